#include "app/TaskListArea.h"

#include "app/PlanEntryPoints.h"
#include "planning/ui/AllCaughtUpView.h"
#include "platform/DayCalendar.h"
#include "views/TaskListPane.h"

#include <QVBoxLayout>

namespace zembra {

namespace {

class TaskListArea final : public ListArea {
public:
    TaskListArea(AppState& state, StyleState& style, const Clock& clock, Preferences& preferences, UrlOpener& opener,
        Sounds* sounds, const std::function<void()>& openDetails, PlanReviewController* plan, Scheduler* scheduler,
        QWidget* parent)
        : ListArea(parent)
        , m_pane(new TaskListPane(state, clock, preferences, opener, this, &style, sounds, scheduler))
    {
        setObjectName(QStringLiteral("taskListArea"));
        // Focusing the area focuses the pane: its rows, or the morning banner while that is up.
        m_pane->setFocusProxy(m_pane->view());
        setFocusProxy(m_pane);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_pane);
        m_pane->setLinkHandler([this](const QUrl& url) { Q_EMIT linkActivated(url); });
        // An empty Today list after a day's work shows the day's figures instead of the plain empty state.
        m_pane->setEmptyContent(allCaughtUpContent(state, DayCalendar().firstWeekday(), &style));
        m_pane->setDetailsOpener(openDetails);
        if (plan)
            new PlanEntryPoints(*m_pane, state, *plan, clock, &style, this);
    }

private:
    TaskListPane* m_pane;
};

} // namespace

ListAreaFactory taskListAreaFactory(const Clock& clock, Preferences& preferences, UrlOpener& opener, Sounds* sounds,
    std::function<void()> openDetails, PlanReviewController* plan, Scheduler* scheduler)
{
    return [&clock, &preferences, &opener, sounds, openDetails, plan, scheduler](
               AppState& state, StyleState& style, QWidget* parent) -> ListArea* {
        return new TaskListArea(state, style, clock, preferences, opener, sounds, openDetails, plan, scheduler, parent);
    };
}

} // namespace zembra
