#include "app/PlanEntryPoints.h"

#include "app/MainWindowView.h"
#include "app/TaskListArea.h"

#include "app/style/TransitionViews.h"
#include "tests/state/EditFixture.h"

#include "engine/TaskList.h"
#include "planning/PlanReviewController.h"
#include "planning/ui/PlanCardViews.h"
#include "platform/fake/FakeOneShotTimer.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSounds.h"
#include "platform/fake/FakeUrlOpener.h"
#include "views/ListHeaderView.h"
#include "views/TaskListPane.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace zembra::test {
namespace {

const QString kWork = QStringLiteral("Work.md");
// Two slipped tasks and one due today (today is 2024-05-03).
const QString kWorkText = QStringLiteral("- [ ] A 📅 2024-05-01\n- [ ] B ⏳ 2024-04-30\n- [ ] D 📅 2024-05-03\n");

class PlanEntryPointsTest : public EditFixture {
protected:
    ~PlanEntryPointsTest() override
    {
        pane.reset();
        plan.reset();
    }
    void openPane(const TaskList& list, const QString& workText = kWorkText)
    {
        open({ { kWork, workText }, { QStringLiteral("Other.md"), QStringLiteral("- [ ] O\n") } });
        state->navigation().selectList(list.id());
        plan = std::make_unique<PlanReviewController>(PlanReviewController::Dependencies { *state, prefs, clock });
        pane = std::make_unique<TaskListPane>(*state, clock, prefs, opener, nullptr, &style, &sounds, &scheduler);
        entry = new PlanEntryPoints(*pane, *state, *plan, clock, &style, pane.get());
        pane->resize(800, 700);
        pane->show();
        settleViews();
    }
    void settleViews()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        pane->refresh();
        entry->refresh();
    }
    bool bannerShown() const { return entry->banner() && entry->banner()->isVisible(); }
    // Where the Overdue heading's button is hit, if it is drawn.
    std::optional<QPoint> overdueButton() const
    {
        for (int r = 0; r < pane->model()->rowCount(); ++r) {
            if (pane->model()->row(r).isTask())
                continue;
            QStyleOptionViewItem option;
            option.rect = pane->view()->visualRect(pane->model()->index(r));
            option.direction = Qt::LeftToRight;
            for (int y = option.rect.top(); y < option.rect.bottom(); y += 2) {
                for (int x = option.rect.right(); x > option.rect.left(); x -= 4) {
                    const QPoint p(x, y);
                    if (pane->rowView()->hitTest(option, pane->model()->index(r), p).kind
                        == TaskRowView::Hit::OverdueButton)
                        return p;
                }
            }
        }
        return std::nullopt;
    }

    StyleState style;
    FakeUrlOpener opener;
    FakeSounds sounds;
    FakeScheduler scheduler;
    std::unique_ptr<PlanReviewController> plan;
    std::unique_ptr<TaskListPane> pane;
    PlanEntryPoints* entry = nullptr;
};

TEST_F(PlanEntryPointsTest, TodayOffersTheBannerOnceADayAndItsButtonsAct)
{
    openPane(TaskList::today());
    ASSERT_TRUE(bannerShown());
    EXPECT_EQ(entry->banner()->lateCount(), 2);
    EXPECT_EQ(entry->banner()->textLabel()->accessibleName(),
        QStringLiteral("Good morning. 2 tasks slipped from earlier days. Take a minute to plan today?"));
    EXPECT_EQ(prefs.stored(PlanReviewController::kLastPromptDay), QStringLiteral("2024-05-03"));

    // Not now: gone, and not offered again today, also when Today is shown again.
    QTest::mouseClick(entry->banner()->dismissButton(), Qt::LeftButton);
    settleViews();
    EXPECT_FALSE(bannerShown());
    state->navigation().selectList(TaskList::inbox().id());
    state->navigation().selectList(TaskList::today().id());
    settleViews();
    EXPECT_FALSE(bannerShown());

    // The next morning it is offered again; Plan today starts the review and the banner goes.
    clock.advance(24 * 3600);
    state->checkDay();
    settleViews();
    ASSERT_TRUE(bannerShown());
    QTest::mouseClick(entry->banner()->planButton(), Qt::LeftButton);
    settleViews();
    EXPECT_TRUE(plan->isPlanReviewPresented());
    EXPECT_FALSE(bannerShown());
}

struct NoBannerRow {
    const char* name;
    bool today;
    QString workText;
};

class PlanEntryPointsNoBanner : public PlanEntryPointsTest, public ::testing::WithParamInterface<NoBannerRow> { };

TEST_P(PlanEntryPointsNoBanner, NoBannerOffListOrWithoutSlippedTasks)
{
    openPane(GetParam().today ? TaskList::today() : TaskList::inbox(), GetParam().workText);
    EXPECT_FALSE(bannerShown());
    EXPECT_FALSE(plan->showPlanBanner());
    // Nothing was offered, so the day is not marked either.
    EXPECT_EQ(prefs.stored(PlanReviewController::kLastPromptDay), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanEntryPointsNoBanner,
    ::testing::Values(NoBannerRow { "Inbox", false, kWorkText },
        NoBannerRow { "TodayNothingSlipped", true, QStringLiteral("- [ ] D 📅 2024-05-03\n- [x] E 📅 2024-05-01\n") }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// On the real main window at launch, with the morning banner up: the keys reach the banner's buttons first, in
// their order ("Not now", then "Plan today"), then the rows; Shift+Tab goes back the same way. "Not now" by Space
// takes the banner away and hands the keys to the rows, where Down selects the first task.
TEST_F(PlanEntryPointsTest, WithTheBannerUpTheKeysReachItsButtonsFirst)
{
    style.setReduceMotion(true);
    open({ { kWork, kWorkText } });
    plan = std::make_unique<PlanReviewController>(PlanReviewController::Dependencies { *state, prefs, clock });
    FakeTimerClock timers;
    MainWindowView::Options o;
    o.timers = timers.factory();
    o.urlOpener = &opener;
    o.clock = &clock;
    o.listArea = taskListAreaFactory(clock, prefs, opener, &sounds, {}, plan.get(), &scheduler);
    auto window = std::make_unique<MainWindowView>(*state, prefs, std::move(o), nullptr, &style);
    window->resize(1100, 720);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto focused = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == QLatin1String("planBannerDismiss"); }, 3000))
        << focused().toStdString();

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* focus;
    };
    const Step steps[] = {
        { Qt::Key_Tab, {}, "planBannerPlan" },
        { Qt::Key_Tab, {}, "taskRows" },
        { Qt::Key_Backtab, Qt::ShiftModifier, "planBannerPlan" },
        { Qt::Key_Backtab, Qt::ShiftModifier, "planBannerDismiss" },
        { Qt::Key_Space, {}, "taskRows" },
    };
    for (const Step& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(focused(), QLatin1String(step.focus)) << QKeySequence(step.key).toString().toStdString();
    }
    EXPECT_FALSE(plan->showPlanBanner());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_TRUE(state->navigation().selection().ref().has_value());
    window.reset();
}

TEST_F(PlanEntryPointsTest, TheOverdueHeadingCarriesTheButtonThatStartsOrResumes)
{
    openPane(TaskList::today());
    plan->setShowPlanBanner(false);
    settleViews();
    ASSERT_TRUE(entry->button().has_value());
    EXPECT_EQ(entry->button()->text, QStringLiteral("Plan today"));
    const std::optional<QPoint> point = overdueButton();
    ASSERT_TRUE(point.has_value());
    QTest::mouseClick(pane->view()->viewport(), Qt::LeftButton, {}, *point);
    EXPECT_TRUE(plan->isPlanReviewPresented());
    ASSERT_TRUE(plan->planReview().has_value());
    plan->skipPlanTask();
    plan->closePlanReview();
    settleViews();
    EXPECT_EQ(plan->planTodayButtonTitle(), QStringLiteral("Continue planning \u00B7 1 left"));
    // The button's label drops the count.
    ASSERT_TRUE(entry->button().has_value());
    EXPECT_EQ(entry->button()->text, QStringLiteral("Continue planning"));
    EXPECT_EQ(entry->button()->toolTip, QStringLiteral("Decide what to do with tasks that slipped from earlier days"));
    QTest::mouseClick(pane->view()->viewport(), Qt::LeftButton, {}, *overdueButton());
    EXPECT_TRUE(plan->isPlanReviewPresented());
    EXPECT_EQ(plan->planReview()->index, 1);
}

TEST_F(PlanEntryPointsTest, NoOverdueTasksMeansNoButton)
{
    openPane(TaskList::today(), QStringLiteral("- [ ] D 📅 2024-05-03\n"));
    EXPECT_FALSE(overdueButton().has_value());
    EXPECT_FALSE(entry->button().has_value()); // nothing slipped: no title either
}

TEST_F(PlanEntryPointsTest, TheBannerSpringsInAndOutOfItsPlaceAndAtOnceUnderReduceMotion)
{
    openPane(TaskList::today());
    ASSERT_TRUE(bannerShown());
    QPointer<EdgeReveal> place = entry->bannerPlace();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->content(), entry->banner());
    // It opens to the banner's full height, moving down from the top edge while fading in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !place->isAnimating(); }, 2000));
    const int height = entry->banner()->heightForWidth(place->width());
    EXPECT_GT(height, 0);
    // The list lays the place out again on the next turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return place->height() == height; }, 2000)) << place->height();
    EXPECT_TRUE(place->look().isAtRest());
    // At rest the rows start as far below the banner's card as the card stands below the counts line (the card
    // is painted 4 below the banner's top and leaves 8 under it for its shadow). The rows follow the place's last
    // resize on the next turn of the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const auto top = [this](const QWidget* w) { return w->mapTo(pane.get(), QPoint()).y(); };
    const int countsBottom = top(pane->header()) + pane->header()->height();
    const int cardTop = top(place) + 4;
    const int cardBottom = top(place) + place->height() - 8;
    EXPECT_EQ(top(pane->view()) - cardBottom, cardTop - countsBottom);

    // Not now: the banner is gone at once for the entry points, its place closes and then leaves the pane.
    QTest::mouseClick(entry->banner()->dismissButton(), Qt::LeftButton);
    entry->refresh();
    EXPECT_FALSE(bannerShown());
    ASSERT_TRUE(place);
    EXPECT_FALSE(place->isShown());
    EXPECT_TRUE(place->isAnimating());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !place; }, 2000));
    EXPECT_EQ(entry->bannerPlace(), nullptr);
    // Without it the rows keep the list's own gap under the counts line, as on a list that never had a banner.
    QCoreApplication::processEvents();
    const int todayGap = top(pane->view()) - (top(pane->header()) + pane->header()->height());
    EXPECT_GT(todayGap, cardTop - countsBottom);
    state->navigation().selectList(TaskList::inbox().id());
    settleViews();
    EXPECT_EQ(top(pane->view()) - (top(pane->header()) + pane->header()->height()), todayGap);
    state->navigation().selectList(TaskList::today().id());
    settleViews();

    // Under reduce motion the next morning's banner stands at full height at once, and goes at once.
    style.setReduceMotion(true);
    clock.advance(24 * 3600);
    state->checkDay();
    settleViews();
    ASSERT_TRUE(bannerShown());
    place = entry->bannerPlace();
    ASSERT_TRUE(place);
    EXPECT_FALSE(place->isAnimating());
    EXPECT_EQ(place->heightForWidth(place->width()), entry->banner()->heightForWidth(place->width()));
    QTest::mouseClick(entry->banner()->dismissButton(), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(entry->bannerPlace(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(place);
}

TEST_F(PlanEntryPointsTest, ThePlanTodayButtonGivesWhilePressedAndActsOnReleaseOverIt)
{
    openPane(TaskList::today());
    plan->setShowPlanBanner(false);
    settleViews();
    const std::optional<QPoint> point = overdueButton();
    ASSERT_TRUE(point.has_value());
    QWidget* viewport = pane->view()->viewport();
    TaskRowView* rows = pane->rowView();

    // Pressed and dragged off before the release: it gives, stands up again, and nothing starts.
    QTest::mousePress(viewport, Qt::LeftButton, {}, *point);
    EXPECT_FALSE(plan->isPlanReviewPresented());
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows->overdueButtonScale() <= 0.9701; }, 2000));
    const QPoint away(viewport->width() / 2, viewport->height() - 5);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, away);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows->overdueButtonScale() >= 0.9999; }, 2000));
    EXPECT_FALSE(plan->isPlanReviewPresented());

    // Released over it: the review starts.
    QTest::mousePress(viewport, Qt::LeftButton, {}, *point);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows->overdueButtonScale() < 1; }, 2000));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, *point);
    EXPECT_TRUE(plan->isPlanReviewPresented());
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows->overdueButtonScale() >= 0.9999; }, 2000));

    // Under reduce motion it never moves.
    plan->closePlanReview();
    style.setReduceMotion(true);
    settleViews();
    QTest::mousePress(viewport, Qt::LeftButton, {}, *overdueButton());
    QTest::qWait(50);
    EXPECT_DOUBLE_EQ(rows->overdueButtonScale(), 1);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, *overdueButton());
    EXPECT_TRUE(plan->isPlanReviewPresented());
}

} // namespace
} // namespace zembra::test
