#pragma once

#include "app/style/TransitionViews.h"
#include "planning/ui/PlanCardViews.h"
#include "views/TaskRowView.h"

#include <QDate>
#include <QObject>
#include <QPointer>

namespace zembra {

class AppState;
class Clock;
class PlanReviewController;
class StyleState;
class TaskListPane;

// The ways into the morning review on the Today list: the banner in the list's banner place (while the review
// offers it and tasks slipped) and the Plan today button at the end of the Overdue heading. While Today is shown
// it asks the review to offer the banner when the list appears, when the slipped tasks or the day change and when
// the application becomes active; never for another list. While the banner is up its buttons come first in the
// keyboard order, before the rows.
class PlanEntryPoints : public QObject {
    Q_OBJECT
public:
    PlanEntryPoints(TaskListPane& pane, AppState& state, PlanReviewController& plan, const Clock& clock,
        StyleState* style = nullptr, QObject* parent = nullptr);

    // The banner while it is shown.
    PlanTodayBanner* banner() const { return m_banner; }
    // The banner's place in the list while the banner is shown or still leaving: it springs open and closed.
    EdgeReveal* bannerPlace() const { return m_bannerPlace; }
    // What the Overdue heading's button reads (none: no button).
    const std::optional<TaskRowView::TrailingButton>& button() const { return m_button; }
    // Reads the review's offer, the count and the button's title again (done by itself after every change it
    // follows, on the next turn of the event loop).
    void refresh();

private:
    bool showsToday() const;
    void focusBannerFirst();
    void scheduleOffer();
    void scheduleRefresh();

    TaskListPane& m_pane;
    AppState& m_state;
    PlanReviewController& m_plan;
    const Clock& m_clock;
    QPointer<StyleState> m_style;
    QPointer<PlanTodayBanner> m_banner;
    QPointer<EdgeReveal> m_bannerPlace;
    std::optional<TaskRowView::TrailingButton> m_button;
    QDate m_day;
    bool m_offerPending = false;
    bool m_refreshPending = false;
};

} // namespace zembra
