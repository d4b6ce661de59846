#include "planning/ui/PlanReviewSheet.h"

#include "tests/state/EditFixture.h"

#include "engine/TaskList.h"
#include "planning/PlanReviewController.h"
#include "planning/ui/PlanCardViews.h"
#include "app/style/TransitionViews.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace zembra::test {
namespace {

const QString kWork = QStringLiteral("Work.md");
// Today is Friday 2024-05-03 (the fixture's clock). Review order: B (04-30), A (05-01), C (05-02).
const QString kWorkText = QStringLiteral("# Work\n"
                                         "- [ ] A 📅 2024-05-01\n"
                                         "- [ ] B ⏳ 2024-04-30\n"
                                         "- [ ] C 🔼 📅 2024-05-02\n");
const QDate kToday(2024, 5, 3);

// The sheet over the real review and app state, shown in an active window so its keys reach it.
class PlanReviewSheetTest : public EditFixture {
protected:
    ~PlanReviewSheetTest() override
    {
        sheet.reset();
        plan.reset();
    }

    PlanReviewSheet& openSheet(const QString& workText = kWorkText)
    {
        open({ { kWork, workText } });
        plan = std::make_unique<PlanReviewController>(PlanReviewController::Dependencies { *state, prefs, clock });
        plan->startPlanReview();
        EXPECT_TRUE(plan->planReview().has_value());
        sheet = std::make_unique<PlanReviewSheet>(*plan, *state, clock, nullptr, &style);
        sheet->show();
        QApplication::setActiveWindow(sheet.get());
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet.get(); }));
        return *sheet;
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(sheet.get(), Qt::Key(key), modifiers);
    }
    const PlanReview& review() const { return *plan->planReview(); }
    QString line(const QString& file, int index) const { return note(file).split(u'\n').value(index); }

    StyleState style;
    std::unique_ptr<PlanReviewController> plan;
    std::unique_ptr<PlanReviewSheet> sheet;
};

struct KeyRow {
    const char* name;
    int key;
    QString workLine; // B's line afterwards
    QString copyNote; // the daily note that gets B's copy, if any
};

class PlanReviewSheetKeys : public PlanReviewSheetTest, public ::testing::WithParamInterface<KeyRow> { };

TEST_P(PlanReviewSheetKeys, EachActionKeyAppliesItsActionToTheCurrentCard)
{
    PlanReviewSheet& s = openSheet();
    EXPECT_EQ(s.counterLabel()->text(), QStringLiteral("1 of 3"));
    EXPECT_EQ(s.taskText()->shownText(), QStringLiteral("B"));
    key(GetParam().key);
    drain();
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(s.counterLabel()->text(), QStringLiteral("2 of 3"));
    EXPECT_EQ(s.taskText()->shownText(), QStringLiteral("A"));
    EXPECT_EQ(line(kWork, 2), GetParam().workLine);
    if (!GetParam().copyNote.isEmpty()) {
        EXPECT_TRUE(note(GetParam().copyNote).contains(QStringLiteral("- [ ] B")))
            << note(GetParam().copyNote).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PlanReviewSheetKeys,
    ::testing::Values(KeyRow { "TodayT", Qt::Key_T, QStringLiteral("- [>] B ⏳ 2024-04-30"), "2024-05-03.md" },
        KeyRow { "TomorrowM", Qt::Key_M, QStringLiteral("- [>] B ⏳ 2024-04-30"), "2024-05-04.md" },
        // Next week from a Friday is the Monday after.
        KeyRow { "NextWeekW", Qt::Key_W, QStringLiteral("- [>] B ⏳ 2024-04-30"), "2024-05-06.md" },
        KeyRow { "UndateU", Qt::Key_U, QStringLiteral("- [ ] B"), {} },
        KeyRow { "DoneX", Qt::Key_X, QStringLiteral("- [x] B ⏳ 2024-04-30 ✅ 2024-05-03"), {} },
        KeyRow { "DropMinus", Qt::Key_Minus, QStringLiteral("- [-] B ⏳ 2024-04-30 ✅ 2024-05-03"), {} }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PlanReviewSheetTest, TheGridShowsItsKeysAndDaysAndIgnoresKeysWhileBusy)
{
    PlanReviewSheet& s = openSheet();
    ASSERT_EQ(s.actionButtons().size(), 7);
    QStringList keys;
    QStringList labels;
    QStringList details;
    for (PlanActionButton* button : s.actionButtons()) {
        keys.append(button->key());
        labels.append(button->label());
        details.append(button->detail());
    }
    EXPECT_EQ(keys, (QStringList { "T", "M", "W", "D", "U", "X", "-" }));
    EXPECT_EQ(labels, (QStringList { "T", "M", "W", "D", "U", "X", QStringLiteral("\u2212") }));
    EXPECT_EQ(details,
        (QStringList { QStringLiteral("to today\u2019s Daily"), "Sat, May 4", "Mon, May 6", QStringLiteral("\u2026"),
            "back to Inbox", "complete", "cancel [-]" }));
    EXPECT_EQ(s.actionButton(QStringLiteral("-"))->toolTip(), QStringLiteral("Drop (\u2212)"));

    // A second key while the first action runs does nothing: one step, one written line.
    key(Qt::Key_X);
    EXPECT_TRUE(review().isBusy);
    EXPECT_FALSE(s.actionButton(QStringLiteral("T"))->isEnabled());
    EXPECT_FALSE(s.undoButton()->isEnabled());
    key(Qt::Key_T);
    key(Qt::Key_Minus);
    drain();
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(review().history.size(), 1);
    EXPECT_EQ(line(kWork, 2), QStringLiteral("- [x] B ⏳ 2024-04-30 ✅ 2024-05-03"));
    EXPECT_EQ(line(kWork, 1), QStringLiteral("- [ ] A 📅 2024-05-01"));
    EXPECT_TRUE(s.actionButton(QStringLiteral("T"))->isEnabled());
}

TEST_F(PlanReviewSheetTest, TheDatePanelStartsTwoDaysAheadRefusesPastDaysAndTakesReturnAndEscape)
{
    PlanReviewSheet& s = openSheet();
    key(Qt::Key_Return); // nothing on the card with the panel closed
    key(Qt::Key_D);
    ASSERT_TRUE(s.isPickingDate());
    EXPECT_TRUE(s.calendar()->isVisible());
    EXPECT_FALSE(s.actionButton(QStringLiteral("T"))->isVisible());
    EXPECT_EQ(s.calendar()->minimumDate(), kToday);
    EXPECT_EQ(s.calendar()->selectedDate(), kToday.addDays(2));
    EXPECT_EQ(s.panelTitle()->text(), QStringLiteral("Forward to Sun, May 5"));

    // Days before today cannot be chosen; the title follows the selection.
    struct Pick {
        QDate asked;
        QDate chosen;
        QString title;
    };
    for (const Pick& pick : { Pick { kToday.addDays(-3), kToday, QStringLiteral("Forward to today") },
             Pick { kToday.addDays(1), kToday.addDays(1), QStringLiteral("Forward to tomorrow") },
             Pick { kToday.addDays(10), kToday.addDays(10), QStringLiteral("Forward to Mon, May 13") } }) {
        s.calendar()->setSelectedDate(pick.asked);
        EXPECT_EQ(s.pickedDate(), pick.chosen);
        EXPECT_EQ(s.panelTitle()->text(), pick.title);
    }

    // The arrows move the day in the calendar, never before today.
    s.calendar()->setSelectedDate(kToday.addDays(2));
    QWidget* days = QApplication::focusWidget();
    ASSERT_NE(days, nullptr);
    ASSERT_TRUE(s.calendar()->isAncestorOf(days));
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(days, Qt::Key_Left);
    EXPECT_EQ(s.pickedDate(), kToday);
    QTest::keyClick(days, Qt::Key_Right);
    EXPECT_EQ(s.panelTitle()->text(), QStringLiteral("Forward to tomorrow"));

    // The grid's keys and Z do nothing while the panel is open; Escape closes the panel, not the sheet.
    key(Qt::Key_X);
    key(Qt::Key_Z);
    drain();
    EXPECT_EQ(review().index, 0);
    key(Qt::Key_Escape);
    EXPECT_FALSE(s.isPickingDate());
    EXPECT_TRUE(plan->isPlanReviewPresented());
    EXPECT_TRUE(s.actionButton(QStringLiteral("T"))->isVisible());

    // Opened again it starts on the day after tomorrow; Return sets it, and the panel stays until the card moves.
    key(Qt::Key_D);
    EXPECT_EQ(s.pickedDate(), kToday.addDays(2));
    key(Qt::Key_Return);
    EXPECT_TRUE(review().isBusy);
    EXPECT_TRUE(s.isPickingDate());
    EXPECT_FALSE(s.setButton()->isEnabled());
    drain();
    EXPECT_EQ(review().index, 1);
    EXPECT_FALSE(s.isPickingDate());
    EXPECT_TRUE(note(QStringLiteral("2024-05-05.md")).contains(QStringLiteral("- [ ] B")));
    EXPECT_EQ(review().history.last().outcome, PlanToday::Outcome::MovedLater);
}

TEST_F(PlanReviewSheetTest, UndoIsUsableOnlyWithAStepAndNotWhileBusy)
{
    PlanReviewSheet& s = openSheet();
    EXPECT_FALSE(s.undoButton()->isEnabled());
    key(Qt::Key_Z);
    key(Qt::Key_Z, Qt::ControlModifier);
    drain();
    EXPECT_EQ(review().index, 0);

    const QString before = note(kWork);
    struct Way {
        const char* name;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Way& way : { Way { "Z", Qt::NoModifier }, Way { "Ctrl+Z", Qt::ControlModifier } }) {
        SCOPED_TRACE(way.name);
        key(Qt::Key_X);
        EXPECT_FALSE(s.undoButton()->isEnabled()); // busy
        drain();
        ASSERT_EQ(review().index, 1);
        EXPECT_TRUE(s.undoButton()->isEnabled());
        key(Qt::Key_Z, way.modifiers);
        drain();
        EXPECT_EQ(review().index, 0);
        EXPECT_EQ(note(kWork), before);
        EXPECT_FALSE(s.undoButton()->isEnabled());
    }
}

TEST_F(PlanReviewSheetTest, AMissingTaskShowsItsMessageWithSkip)
{
    PlanReviewSheet& s = openSheet();
    EXPECT_FALSE(s.messageRow()->isVisible());
    writeFile(kWork, QStringLiteral("# Work\n- [ ] A 📅 2024-05-01\n- [ ] C 🔼 📅 2024-05-02\n"));
    key(Qt::Key_X);
    drain();
    EXPECT_EQ(review().index, 0);
    EXPECT_TRUE(s.messageRow()->isVisible());
    EXPECT_EQ(s.messageLabel()->text(),
        QStringLiteral("Couldn\u2019t find \u201CB\u201D in Work.md anymore. It may have changed in another app."));
    ASSERT_TRUE(s.skipButton()->isVisible());
    QTest::mouseClick(s.skipButton(), Qt::LeftButton);
    EXPECT_EQ(review().index, 1);
    EXPECT_FALSE(s.messageRow()->isVisible());
    EXPECT_EQ(review().history.last().outcome, PlanToday::Outcome::Skipped);
}

TEST_F(PlanReviewSheetTest, TheFinishedStateSumsUpAndReturnShowsToday)
{
    PlanReviewSheet& s = openSheet();
    state->navigation().selectList(TaskList::inbox().id());
    for (int k : { Qt::Key_X, Qt::Key_T, Qt::Key_Minus }) {
        key(k);
        drain();
    }
    ASSERT_EQ(s.content(), PlanReviewSheet::Content::Finished);
    EXPECT_FALSE(s.closeButton()->isVisible()); // no header in the summary
    ASSERT_NE(s.allSet(), nullptr);
    EXPECT_EQ(s.allSet()->counts(), (QList<int> { 1, 0, 1, 1 }));
    // Today holds the task kept for today (its copy in today's note).
    EXPECT_EQ(s.allSet()->verdictLabel()->text(),
        QStringLiteral("Today: 1 task. That\u2019s a doable day.\nYou planned 3 overdue tasks."));
    EXPECT_TRUE(s.finishedUndoButton()->isEnabled());

    // Undo last goes back to the last card; finishing again shows a fresh summary.
    key(Qt::Key_Z);
    drain();
    EXPECT_EQ(s.content(), PlanReviewSheet::Content::Card);
    EXPECT_EQ(s.counterLabel()->text(), QStringLiteral("3 of 3"));
    key(Qt::Key_U);
    drain();
    ASSERT_EQ(s.content(), PlanReviewSheet::Content::Finished);
    EXPECT_EQ(s.allSet()->counts(), (QList<int> { 1, 0, 1, 1 }));

    key(Qt::Key_Return);
    EXPECT_FALSE(plan->isPlanReviewPresented());
    EXPECT_FALSE(plan->planReview().has_value());
    EXPECT_EQ(state->navigation().activeListId(), TaskList::today().id());
}

TEST_F(PlanReviewSheetTest, EscapeOnTheCardClosesAndKeepsTheReview)
{
    PlanReviewSheet& s = openSheet();
    key(Qt::Key_X);
    drain();
    key(Qt::Key_Escape);
    EXPECT_FALSE(plan->isPlanReviewPresented());
    ASSERT_TRUE(plan->planReview().has_value());
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(plan->planTodayButtonTitle(), QStringLiteral("Continue planning \u00B7 2 left"));
    EXPECT_EQ(s.content(), PlanReviewSheet::Content::Card);
}

TEST_F(PlanReviewSheetTest, TheCardShowsThePathAndTheChips)
{
    PlanReviewSheet& s = openSheet(QStringLiteral("- [ ] <b>x</b> & [[Plans|plan]] 🔼 🔁 every week ⏳ 2024-05-02 "
                                                  "📅 2024-04-30\n"));
    EXPECT_EQ(s.taskText()->shownText(), QStringLiteral("<b>x</b> & plan"));
    EXPECT_EQ(s.cardMeta()->notePath(), kWork);
    const QList<PlanCardInfo::Chip> chips {
        { QStringLiteral("flag"), QStringLiteral("Medium"), false },
        { QStringLiteral("hourglass"), QStringLiteral("Planned yesterday \u00B7 1 d ago"), true },
        { QStringLiteral("calendar"), QStringLiteral("Due Tue, Apr 30 \u00B7 3 d late"), true },
        { QStringLiteral("repeat"), QStringLiteral("every week"), false },
    };
    EXPECT_EQ(s.cardMeta()->chips(), chips);
    EXPECT_TRUE(s.cardMeta()->chipsInOneRow(560));
    EXPECT_FALSE(s.cardMeta()->chipsInOneRow(200));
    EXPECT_GT(s.cardMeta()->heightForWidth(200), s.cardMeta()->heightForWidth(560));
    EXPECT_EQ(s.width(), PlanReviewSheet::kWidth);
}

// What the card's transition looked like right after the review moved to another card.
struct CardChange {
    int index = -1;
    TransitionLook card;
    QList<TransitionLook> leaving;
    QString text;
};

TEST_F(PlanReviewSheetTest, ANewCardComesInFromTheRightWhileTheOldOneFades)
{
    PlanReviewSheet& s = openSheet();
    std::optional<CardChange> change;
    std::optional<int> stopHalfWayAt; // the card whose coming in is stopped half-way as soon as it starts
    // Connected after the sheet, so it sees the sheet as it has just redrawn.
    QObject::connect(plan.get(), &PlanReviewController::planReviewChanged, sheet.get(), [&] {
        if (stopHalfWayAt == review().index && s.cardTransition().isRunning())
            s.cardTransition().seek(0.5);
        if (!change || change->index != review().index)
            change = CardChange { review().index, s.cardTransition().look(), s.cardTransition().leavingLooks(),
                s.taskText()->shownText() };
    });
    change = CardChange { 0 };
    key(Qt::Key_X);
    drain();
    ASSERT_TRUE(change.has_value());
    ASSERT_EQ(change->index, 1);
    // The new task is on the card at once, drawn 12 to the right and clear; the old card's picture is opaque.
    EXPECT_EQ(change->text, QStringLiteral("A"));
    EXPECT_EQ(change->card, (TransitionLook { 0, QPointF(12, 0) }));
    ASSERT_EQ(change->leaving.size(), 1);
    EXPECT_EQ(change->leaving[0], (TransitionLook { 1, QPointF() }));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !s.cardTransition().isRunning() && s.cardTransition().leavingLooks().isEmpty(); }, 2000));
    EXPECT_TRUE(s.cardTransition().look().isAtRest());

    // An undo while the card is half-way in: it leaves from where it was, the picture before it keeps fading.
    stopHalfWayAt = 2;
    key(Qt::Key_M);
    drain();
    ASSERT_EQ(review().index, 2);
    ASSERT_EQ(s.cardTransition().progress(), 0.5);
    key(Qt::Key_Z);
    drain();
    ASSERT_EQ(change->index, 1);
    EXPECT_EQ(change->text, QStringLiteral("A"));
    EXPECT_EQ(change->card, (TransitionLook { 0, QPointF(12, 0) }));
    ASSERT_EQ(change->leaving.size(), 2);
    EXPECT_EQ(change->leaving[0], (TransitionLook { 0.5, QPointF() }));
    EXPECT_EQ(change->leaving[1], (TransitionLook { 0.5, QPointF(6, 0) }));
    s.cardTransition().seek(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.cardTransition().leavingLooks().isEmpty(); }, 2000));

    // With reduce motion the next card is simply there.
    style.setReduceMotion(true);
    key(Qt::Key_X);
    drain();
    ASSERT_EQ(change->index, 2);
    EXPECT_EQ(change->text, QStringLiteral("C"));
    EXPECT_TRUE(change->card.isAtRest());
    EXPECT_TRUE(change->leaving.isEmpty());
}

TEST_F(PlanReviewSheetTest, TheDatePanelSpringsTheSheetsHeightAndAtOnceUnderReduceMotion)
{
    PlanReviewSheet& s = openSheet();
    const int gridHeight = s.height();
    key(Qt::Key_D);
    ASSERT_TRUE(s.isPickingDate());
    // The keys follow the panel at once, while the height moves.
    EXPECT_TRUE(s.calendar()->isVisible());
    EXPECT_FALSE(s.actionButton(QStringLiteral("T"))->isVisible());
    EXPECT_TRUE(s.actionPlace()->isAnimating());
    s.actionPlace()->swap().seek(0.5);
    const int halfHeight = s.height();
    s.actionPlace()->swap().seek(1);
    const int panelHeight = s.height();
    EXPECT_GT(halfHeight, gridHeight);
    EXPECT_LT(halfHeight, panelHeight);
    EXPECT_NEAR(halfHeight, (gridHeight + panelHeight) / 2.0, 1);

    key(Qt::Key_Escape);
    ASSERT_FALSE(s.isPickingDate());
    EXPECT_TRUE(s.actionButton(QStringLiteral("T"))->isVisible());
    EXPECT_TRUE(s.actionPlace()->isAnimating());
    EXPECT_EQ(s.height(), panelHeight);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.actionPlace()->isAnimating(); }, 2000));
    EXPECT_EQ(s.height(), gridHeight);

    style.setReduceMotion(true);
    key(Qt::Key_D);
    EXPECT_FALSE(s.actionPlace()->isAnimating());
    EXPECT_EQ(s.height(), panelHeight);
    key(Qt::Key_Escape);
    EXPECT_EQ(s.height(), gridHeight);
}

} // namespace
} // namespace zembra::test

namespace zembra::test {
namespace {

// The banner spans the list's width: its card's shadow must fade out inside the widget, so no edge of the widget
// cuts a band of shadow off square, in either appearance.
TEST(PlanTodayBannerLook, ShadowFadesOutBeforeTheWidgetsEdges)
{
    for (const Appearance appearance : { Appearance::Light, Appearance::Dark }) {
        SCOPED_TRACE(appearance == Appearance::Dark ? "dark" : "light");
        StyleState style;
        style.setAppearance(appearance);
        PlanTodayBanner banner(4, nullptr, &style);
        banner.resize(640, banner.sizeHint().height());
        const QRgb canvas = ColorToken::canvas().resolve(appearance).rgb();
        QImage image(banner.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(canvas);
        banner.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // A level or two of the blur's far tail is no edge anyone sees.
        const auto canvasShows = [canvas](QRgb pixel) {
            return std::abs(qRed(pixel) - qRed(canvas)) <= 2 && std::abs(qGreen(pixel) - qGreen(canvas)) <= 2
                && std::abs(qBlue(pixel) - qBlue(canvas)) <= 2;
        };
        const int bottom = image.height() - 1;
        int shaded = 0;
        for (int x = 0; x < image.width(); ++x)
            shaded += !canvasShows(image.pixel(x, bottom));
        EXPECT_EQ(shaded, 0) << "pixels of shadow on the bottom edge";
        // Below the card's face (8 points above the bottom), the side edges show the canvas too.
        for (int y = bottom - 14; y <= bottom; ++y) {
            EXPECT_TRUE(canvasShows(image.pixel(0, y))) << "left edge, row " << y;
            EXPECT_TRUE(canvasShows(image.pixel(image.width() - 1, y))) << "right edge, row " << y;
        }
        // The shadow is there: under the middle of the card, just below its face, it darkens the white canvas (on
        // the dark one a faint black shadow hardly shows, as with every card).
        if (appearance == Appearance::Light) {
            EXPECT_LT(qGray(image.pixel(image.width() / 2, bottom - 12)), qGray(canvas) - 2);
        }
    }
}

} // namespace
} // namespace zembra::test
