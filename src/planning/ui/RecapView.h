#pragma once

#include "app/style/Components.h"
#include "planning/InsightTexts.h"
#include "planning/Moments.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QTimer>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace zembra {

class AppState;
class RecapChart;

// One segment of a segmented control: a checkable text button painted as the selected pill or as plain text.
class SegmentButton : public QAbstractButton {
    Q_OBJECT
public:
    SegmentButton(const QString& title, QWidget* parent = nullptr, StyleState* style = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QPointer<StyleState> m_style;
};

// A row of segments on a quiet track, one of them checked.
class SegmentedControl : public StyledWidget {
    Q_OBJECT
public:
    SegmentedControl(const QStringList& titles, QWidget* parent = nullptr, StyleState* style = nullptr);
    int current() const;
    void setCurrent(int index);
    QAbstractButton* segment(int index) const;

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QButtonGroup* m_group;
};

// A detail row of the recap: a symbol, then a bold part and the rest in the secondary colour, wrapped on at most
// two lines (cut with an ellipsis after that). Both parts are plain text.
class DetailRowView : public StyledWidget {
    Q_OBJECT
public:
    DetailRowView(const InsightTexts::DetailRow& row, QWidget* parent = nullptr, StyleState* style = nullptr);
    const InsightTexts::DetailRow& row() const { return m_row; }
    // The text as drawn at the given width, "…" ending it when it was cut, and its line count.
    QString shownText(int width) const;
    int lineCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    InsightTexts::DetailRow m_row;
};

// The recap of done tasks: a week, month or year as a bar chart with its totals, a comparison with the same
// stretch before, the best bucket, the longest wait and the busiest note. A window-modal dialog 560 points wide
// over the aurora backdrop; Return or Done closes it. The figures are read from the app state's memos at every
// refresh, and it refreshes when the lists change.
class RecapView : public QDialog {
    Q_OBJECT
public:
    RecapView(AppState& state, Qt::DayOfWeek firstDayOfWeek, QWidget* parent = nullptr, StyleState* style = nullptr);

    Moments::Span span() const { return m_span; }
    void setSpan(Moments::Span span);
    // Reads the figures again and rebuilds the texts.
    void refresh();

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* comparisonLabel() const { return m_comparison; }
    QLabel* emptyLabel() const { return m_empty; }
    SegmentedControl* spanPicker() const { return m_picker; }
    RecapChart* chart() const { return m_chart; }
    QList<Stat*> stats() const { return m_stats; }
    QList<DetailRowView*> detailRows() const { return m_rows; }
    QAbstractButton* doneButton() const { return m_done; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    void applyStyle();
    void fitHeight();

    AppState& m_state;
    Qt::DayOfWeek m_firstDayOfWeek;
    QPointer<StyleState> m_style;
    Moments::Span m_span = Moments::Span::Week;

    QLabel* m_title;
    SegmentedControl* m_picker;
    QLabel* m_subtitle;
    QHBoxLayout* m_statsRow;
    QList<Stat*> m_stats;
    QLabel* m_comparison;
    RecapChart* m_chart;
    FrostedCard* m_details;
    QLabel* m_empty;
    QList<DetailRowView*> m_rows;
    QLabel* m_lockIcon;
    QLabel* m_privacy;
    AuroraButton* m_done;
    QTimer m_refreshSoon;
};

} // namespace zembra
