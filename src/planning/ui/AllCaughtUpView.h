#pragma once

#include "app/style/Components.h"
#include "engine/TaskList.h"
#include "planning/Moments.h"
#include "planning/ui/RecapView.h"

#include <QGraphicsEffect>
#include <QPointer>
#include <QTimer>
#include <functional>

class QHBoxLayout;
class QLabel;
class QStackedLayout;

namespace zembra {

class AppState;

// Draws its widget faded and slightly shrunk around the centre while it appears.
class AppearEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit AppearEffect(QObject* parent = nullptr);
    // 0 hidden (transparent, at 0.97 of its size), 1 shown.
    void setProgress(qreal progress);
    qreal progress() const { return m_progress; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_progress = 0;
};

// The "All caught up." card of an empty Today list: today's figures in a sentence and three stats, and a button
// that opens the recap. It springs in the first time it is shown (at once under reduce motion).
class AllCaughtUpView : public StyledWidget {
    Q_OBJECT
public:
    AllCaughtUpView(AppState& state, const Moments::Day& day, Qt::DayOfWeek firstDayOfWeek, QWidget* parent = nullptr,
        StyleState* style = nullptr);

    const Moments::Day& day() const { return m_day; }
    // New figures for the same card: the texts change, the card does not appear again.
    void setDay(const Moments::Day& day);
    // Opens the recap (what the button does); the recap while it is open.
    void showRecap();
    RecapView* recap() const { return m_recap; }

    bool isShown() const { return m_shown; }
    qreal appearProgress() const { return m_appear.value(); }
    QLabel* summaryLabel() const { return m_summary; }
    QList<Stat*> stats() const { return m_stats; }
    AuroraButton* recapButton() const { return m_button; }
    ArtView* artView() const { return m_art; }

protected:
    void showEvent(QShowEvent* event) override;
    void styleChanged() override;

private:
    void applyProgress();

    AppState& m_state;
    Qt::DayOfWeek m_firstDayOfWeek;
    Moments::Day m_day;
    bool m_shown = false;
    MotionValue m_appear;
    AppearEffect* m_effect;
    ArtView* m_art = nullptr;
    QWidget* m_content;
    QLabel* m_summary;
    QHBoxLayout* m_statsRow;
    QList<Stat*> m_stats;
    AuroraButton* m_button;
    QPointer<RecapView> m_recap;
};

// What an empty list shows: on the Today list, with no search and no tag filter, when something was done today,
// the all-caught-up card; otherwise the host's own empty state, unchanged. It follows the search, the tag filter
// and the lists, so typing a search swaps the card for the empty state at once.
class AllCaughtUpOr : public QWidget {
    Q_OBJECT
public:
    // Takes `empty` as its child.
    AllCaughtUpOr(AppState& state, const TaskList& list, QWidget* empty, Qt::DayOfWeek firstDayOfWeek,
        QWidget* parent = nullptr, StyleState* style = nullptr);

    bool showsCard() const;
    AllCaughtUpView* card() const { return m_card; }
    QWidget* empty() const { return m_empty; }
    // Reads the figures and the filters again (done by itself on every change it follows).
    void refresh();

private:
    AppState& m_state;
    TaskList m_list;
    Qt::DayOfWeek m_firstDayOfWeek;
    QPointer<StyleState> m_style;
    QStackedLayout* m_stack;
    QWidget* m_empty;
    QPointer<AllCaughtUpView> m_card;
    QTimer m_refreshSoon;
};

// The same choice as the empty-content hook of a list pane, for hosts that build their own empty state: the card
// for an empty Today list when it is chosen (the same card, with fresh figures, while the choice holds), none
// otherwise so the host keeps its own empty state. The host takes the card.
std::function<QWidget*(const TaskList& list)> allCaughtUpContent(
    AppState& state, Qt::DayOfWeek firstDayOfWeek, StyleState* style = nullptr);

} // namespace zembra
