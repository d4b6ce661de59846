#include "app/PlanEntryPoints.h"

#include "app/style/TransitionViews.h"
#include "engine/TaskList.h"
#include "planning/PlanCardInfo.h"
#include "planning/PlanReviewController.h"
#include "planning/ui/PlanCardViews.h"
#include "planning/ui/PlanMotion.h"
#include "platform/Clock.h"
#include "state/AppState.h"
#include "views/TaskListPane.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <utility>

namespace zembra {

PlanEntryPoints::PlanEntryPoints(TaskListPane& pane, AppState& state, PlanReviewController& plan, const Clock& clock,
    StyleState* style, QObject* parent)
    : QObject(parent)
    , m_pane(pane)
    , m_state(state)
    , m_plan(plan)
    , m_clock(clock)
    , m_style(style)
    , m_day(clock.today())
{
    // The offer is made on the next turn of the event loop, once the state has settled.
    connect(&m_state.navigation(), &Navigation::activeListIdChanged, this, &PlanEntryPoints::scheduleOffer);
    // The title changes with the slipped-task count and with the review's progress.
    connect(&m_plan, &PlanReviewController::planTodayButtonTitleChanged, this, &PlanEntryPoints::scheduleOffer);
    connect(&m_plan, &PlanReviewController::showPlanBannerChanged, this, &PlanEntryPoints::scheduleRefresh);
    connect(&m_plan, &PlanReviewController::planReviewChanged, this, &PlanEntryPoints::scheduleRefresh);
    connect(&m_state.listReader(), &ListReader::indexInputsChanged, this, [this] {
        // A new day may leave the count as it was and still be a new morning.
        const QDate day = m_clock.today();
        if (day != m_day) {
            m_day = day;
            scheduleOffer();
        } else {
            scheduleRefresh();
        }
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState applicationState) {
            if (applicationState == Qt::ApplicationActive)
                scheduleOffer();
        });
    }
    connect(m_pane.rowView(), &TaskRowView::overdueButtonPressed, &m_plan, &PlanReviewController::startPlanReview);
    m_offerPending = true;
    refresh();
}

bool PlanEntryPoints::showsToday() const
{
    return m_state.navigation().activeListId() == TaskList::today().id();
}

void PlanEntryPoints::scheduleOffer()
{
    m_offerPending = true;
    scheduleRefresh();
}

void PlanEntryPoints::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending)
            refresh();
    });
}

void PlanEntryPoints::focusBannerFirst()
{
    // While the banner is up, its buttons come first in the keyboard order, "Not now" then "Plan today", and then
    // the rows: the list's focus lands on the banner, also when the banner arrives while the rows have it.
    m_banner->setFocusProxy(m_banner->dismissButton());
    m_bannerPlace->setFocusProxy(m_banner);
    m_pane.setFocusProxy(m_bannerPlace);
    QWidget::setTabOrder(m_banner->dismissButton(), m_banner->planButton());
    QWidget::setTabOrder(m_banner->planButton(), m_pane.view());
    if (m_pane.view()->hasFocus())
        m_banner->dismissButton()->setFocus(Qt::OtherFocusReason);
}

void PlanEntryPoints::refresh()
{
    m_refreshPending = false;
    if (std::exchange(m_offerPending, false) && showsToday())
        m_plan.updateMorningPrompt();
    // The button: only the Overdue heading has its place, so it shows on Today alone.
    const std::optional<QString> title = m_plan.planTodayButtonTitle();
    if (title)
        m_button = TaskRowView::TrailingButton { PlanTodayTexts::buttonLabel(*title), PlanTodayTexts::buttonTooltip };
    else
        m_button.reset();
    m_pane.rowView()->setOverdueButton(m_button);
    m_pane.view()->viewport()->update();

    const int late = showsToday() && m_plan.showPlanBanner() ? m_plan.lateCount() : 0;
    if (late > 0) {
        if (!m_banner && m_bannerPlace) {
            // Offered again while it was leaving: it turns back.
            m_banner = static_cast<PlanTodayBanner*>(m_bannerPlace->content());
            m_bannerPlace->setShown(true);
            focusBannerFirst();
        }
        if (m_banner) {
            m_banner->setLateCount(late);
        } else {
            auto* banner = new PlanTodayBanner(late, nullptr, m_style);
            connect(banner, &PlanTodayBanner::planRequested, &m_plan, &PlanReviewController::startPlanReview);
            connect(banner, &PlanTodayBanner::dismissRequested, this, [this] { m_plan.setShowPlanBanner(false); });
            auto* place = new EdgeReveal(PlanMotion::banner(), nullptr, m_style);
            place->setObjectName(QStringLiteral("planBannerPlace"));
            place->setContent(banner);
            connect(place, &EdgeReveal::closed, this, [this, place] {
                if (m_bannerPlace == place) {
                    m_bannerPlace = nullptr;
                    m_pane.setBanner(nullptr);
                }
            });
            m_banner = banner;
            m_bannerPlace = place;
            m_pane.setBanner(place);
            place->setShown(true);
            focusBannerFirst();
        }
    } else if (m_banner) {
        // It leaves from the pane once it has closed; the keys go back to the rows at once.
        QWidget* focus = QApplication::focusWidget();
        const bool hadFocus = m_bannerPlace && focus && m_bannerPlace->isAncestorOf(focus);
        m_banner = nullptr;
        m_pane.setFocusProxy(m_pane.view());
        if (hadFocus)
            m_pane.view()->setFocus(Qt::OtherFocusReason);
        if (m_bannerPlace)
            m_bannerPlace->setShown(false);
    }
}

} // namespace zembra
