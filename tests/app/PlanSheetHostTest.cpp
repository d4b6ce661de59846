/*
 * Walks a plan review through its sheet dialog with real clicks and keys and checks that the
 * controller and the host stay in step. The controller holds the review, and the host watches it:
 * starting a review makes a sheet through the test's factory and shows it in a dialog, and closing
 * from either side has to end with both agreeing. Tests call openHost, then present, and only then
 * press keys, because the sheet does not exist before a review is presented.
 */
#include "app/PlanSheetHost.h"

#include "app/MainWindowView.h"

#include "tests/state/EditFixture.h"

#include "engine/TaskList.h"
#include "planning/PlanReviewController.h"
#include "planning/ui/PlanReviewSheet.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace zembra::test {
namespace {

const QString kWork = QStringLiteral("Work.md");
// Three slipped tasks (today is 2024-05-03).
const QString kWorkText = QStringLiteral("- [ ] A 📅 2024-05-01\n- [ ] B ⏳ 2024-04-30\n- [ ] C 📅 2024-05-02\n");

// The host over a window, bound to the real review.
class PlanSheetHostTest : public EditFixture {
protected:
    ~PlanSheetHostTest() override
    {
        // The host was built on the window and a reference to the controller, so it goes before
        // both of them.
        host.reset();
        window.reset();
        plan.reset();
    }
    void openPlan()
    {
        open({ { kWork, kWorkText } });
        plan = std::make_unique<PlanReviewController>(PlanReviewController::Dependencies { *state, prefs, clock });
    }
    void openHost()
    {
        openPlan();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        // Runs at each presentation that needs a sheet. The tracked pointer turns null when its
        // sheet is deleted, and the count tells a new sheet from a reused one.
        host = std::make_unique<PlanSheetHost>(window.get(), *plan, [this]() -> QWidget* {
            ++made;
            sheet = new PlanReviewSheet(*plan, *state, clock);
            return sheet;
        });
    }
    // Starts the review; the host shows the sheet on its own.
    void present()
    {
        // A failed assertion here leaves only this helper, not the test that called it. The wait
        // for activation matters because the keys sent afterwards are meant for the active dialog.
        plan->startPlanReview();
        ASSERT_TRUE(host->isShown());
        QApplication::setActiveWindow(host->dialog());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == host->dialog(); }));
    }
    // One press of X deals with one card, so handle(1) moves the review from index 0 to index 1.
    // Draining between presses lets each one take effect before the next.
    void handle(int cards)
    {
        for (int i = 0; i < cards; ++i) {
            QTest::keyClick(sheet, Qt::Key_X);
            drain();
        }
    }

    std::unique_ptr<PlanReviewController> plan;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<PlanSheetHost> host;
    QPointer<PlanReviewSheet> sheet;
    int made = 0;
};

enum class Way { CloseButton, Escape, WindowClose, ShowToday };

struct CloseRow {
    const char* name;
    int handled; // of 3 cards
    Way way;
};

class PlanSheetHostClose : public PlanSheetHostTest, public ::testing::WithParamInterface<CloseRow> { };

TEST_P(PlanSheetHostClose, EveryWayOutClosesTheReviewKeepingItOnlyWhenUnfinished)
{
    openHost();
    present();
    EXPECT_EQ(host->dialog()->windowModality(), Qt::WindowModal);
    handle(GetParam().handled);
    switch (GetParam().way) {
    case Way::CloseButton:
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        break;
    case Way::Escape:
        QTest::keyClick(sheet, Qt::Key_Escape);
        break;
    case Way::WindowClose:
        host->dialog()->close();
        break;
    case Way::ShowToday:
        QTest::mouseClick(sheet->showTodayButton(), Qt::LeftButton);
        break;
    }
    // Runs queued events first, so the checks see the state after any delayed closing.
    QCoreApplication::processEvents();
    EXPECT_FALSE(plan->isPlanReviewPresented());
    EXPECT_FALSE(host->isShown());
    const bool finished = GetParam().handled == 3;
    // Asserted, not merely expected, because the block below reads the optional.
    ASSERT_EQ(plan->planReview().has_value(), !finished);
    if (!finished) {
        EXPECT_EQ(plan->planReview()->index, GetParam().handled);
        // Presented again: fresh content at the same card.
        plan->startPlanReview();
        EXPECT_TRUE(host->isShown());
        EXPECT_EQ(made, 2);
        // The index counts from 0 and the label from 1: after one handled card the index is 1 and
        // the label reads "2 of 3".
        EXPECT_EQ(sheet->counterLabel()->text(), QStringLiteral("%1 of 3").arg(GetParam().handled + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, PlanSheetHostClose,
    ::testing::Values(CloseRow { "CloseButtonAfterOne", 1, Way::CloseButton },
        CloseRow { "EscapeAfterOne", 1, Way::Escape }, CloseRow { "WindowCloseAfterOne", 1, Way::WindowClose },
        CloseRow { "EscapeAtTheEnd", 3, Way::Escape }, CloseRow { "WindowCloseAtTheEnd", 3, Way::WindowClose },
        CloseRow { "ShowTodayAtTheEnd", 3, Way::ShowToday }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PlanSheetHostTest, TheSheetGoesWhenTheReviewStopsBeingPresentedElsewhere)
{
    openHost();
    EXPECT_FALSE(host->isShown());
    present();
    EXPECT_EQ(made, 1);
    // Another vault ends the review: the dialog just goes.
    state->selectVault(addVault(QStringLiteral("w"), { { QStringLiteral("x.md"), QStringLiteral("- [ ] x\n") } }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(plan->isPlanReviewPresented());
    // Unlike closing the sheet with cards left, which keeps the review for later, changing the
    // vault drops it.
    EXPECT_FALSE(plan->planReview().has_value());
    EXPECT_FALSE(host->isShown());
}

TEST_F(PlanSheetHostTest, TheMainWindowPresentsTheSheetOfItsReview)
{
    openPlan();
    MainWindowView::Options options;
    options.plan = plan.get();
    options.clock = &clock;
    MainWindowView main(*state, prefs, std::move(options));
    main.show();
    ASSERT_NE(main.planSheetHost(), nullptr);
    EXPECT_FALSE(main.planSheetHost()->isShown());
    plan->startPlanReview();
    ASSERT_TRUE(main.planSheetHost()->isShown());
    EXPECT_EQ(main.planSheetHost()->dialog()->parentWidget(), &main);
    EXPECT_NE(main.planSheetHost()->dialog()->findChild<PlanReviewSheet*>(), nullptr);
    plan->closePlanReview();
    // No event processing comes before this check: the host must hide the dialog within the close
    // call itself.
    EXPECT_FALSE(main.planSheetHost()->isShown());
}

} // namespace
} // namespace zembra::test
