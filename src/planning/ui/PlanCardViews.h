#pragma once

#include "app/style/Components.h"
#include "planning/PlanCardInfo.h"
#include "planning/PlanReview.h"

#include <QAbstractButton>
#include <QDate>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>

class QLabel;
class QSpacerItem;

namespace zembra {

class AppearEffect;

// The short label of a day as the locale writes weekday, day and month ("Fri, Dec 19" in English (US)).
QString planDayLabel(const QDate& day);
// The same, with the year for a day of another year than today's.
QString planDayLabel(const QDate& day, const QDate& today);

// A key cap: the key's text in a small monospaced semibold font inside a rounded outline.
namespace KeyCap {
QFont font();
QSizeF size(const QString& text);
// Draws the cap with its top-left corner at `topLeft`; text and outline in `color` (the outline fainter).
void paint(QPainter& painter, const QPointF& topLeft, const QString& text, const QColor& color);
} // namespace KeyCap

// The task's text on a review card: inline Markdown shown with its formatting, wiki links in the accent colour,
// HTML and everything else as typed; bold, wrapped on as many lines as it needs.
class PlanTaskText : public StyledWidget {
    Q_OBJECT
public:
    explicit PlanTaskText(QWidget* parent = nullptr, StyleState* style = nullptr);
    void setText(const QString& text);
    // The text as shown (links by their display text).
    QString shownText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
};

// The lines under a card's task: the note's path after a document symbol (cut in the middle when too long), then
// the chips in one row when they fit the width, else in one column; a chip is never cut. Late chips are red.
class PlanCardMeta : public StyledWidget {
    Q_OBJECT
public:
    PlanCardMeta(QString notePath, QList<PlanCardInfo::Chip> chips, QFont font, QWidget* parent = nullptr,
        StyleState* style = nullptr);
    void setContent(QString notePath, QList<PlanCardInfo::Chip> chips);
    const QString& notePath() const { return m_path; }
    const QList<PlanCardInfo::Chip>& chips() const { return m_chips; }
    // Whether the chips stand in one row at the given width.
    bool chipsInOneRow(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal chipWidth(const PlanCardInfo::Chip& chip) const;
    qreal lineHeight() const;

    QString m_path;
    QList<PlanCardInfo::Chip> m_chips;
    QFont m_font;
};

// The outcome counts of a review: one statistic per column, `columns` to a row, 12 apart; a caption may use the
// gap beside its column, so a long one is not cut.
class PlanStatGrid : public StyledWidget {
    Q_OBJECT
public:
    PlanStatGrid(QStringList labels, int columns, QWidget* parent = nullptr, StyleState* style = nullptr);
    void setCounts(const QList<int>& counts);
    const QList<int>& counts() const { return m_counts; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int rows() const;
    qreal statHeight() const;

    QStringList m_labels;
    int m_columns;
    QList<int> m_counts;
};

// The end of a review: the "All set" picture and verdict, the four outcome counts, and the buttons the caller
// hands in. The hero fades and grows in the first time it is shown (at once under reduce motion).
class PlanAllSet : public StyledWidget {
    Q_OBJECT
public:
    // Takes `buttons`.
    PlanAllSet(const PlanReview& review, int todayCount, int columns, QFont leadFont, QWidget* buttons,
        QWidget* parent = nullptr, StyleState* style = nullptr);
    void setFigures(const PlanReview& review, int todayCount);

    QLabel* verdictLabel() const { return m_verdict; }
    PlanStatGrid* statGrid() const { return m_stats; }
    const QList<int>& counts() const { return m_stats->counts(); }
    bool isShown() const { return m_shown; }
    qreal appearProgress() const { return m_appear.value(); }

protected:
    void showEvent(QShowEvent* event) override;
    void styleChanged() override;

private:
    void applyProgress();

    QWidget* m_hero;
    QLabel* m_verdict;
    PlanStatGrid* m_stats;
    bool m_shown = false;
    MotionValue m_appear;
    AppearEffect* m_effect;
};

// The morning banner over the Today list: a sun, "Good morning." and how many tasks slipped, with "Not now" and
// "Plan today". It only reports the two choices.
class PlanTodayBanner : public StyledWidget {
    Q_OBJECT
public:
    explicit PlanTodayBanner(int lateCount, QWidget* parent = nullptr, StyleState* style = nullptr);
    void setLateCount(int lateCount);
    int lateCount() const { return m_lateCount; }
    QLabel* textLabel() const { return m_text; }
    AuroraButton* planButton() const { return m_plan; }
    AuroraButton* dismissButton() const { return m_dismiss; }

Q_SIGNALS:
    void planRequested();
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void styleChanged() override;

private:
    int m_lateCount;
    // The sun is drawn art, never read: a place in the row and its picture.
    QSpacerItem* m_sunPlace;
    QPixmap m_sun;
    QLabel* m_text;
    AuroraButton* m_dismiss;
    AuroraButton* m_plan;
};

} // namespace zembra
