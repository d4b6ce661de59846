/*
 * Drives the planning review from start to close over a real vault, editor and undo stack, with a
 * fake clock. An action marks the review busy at once and does its work in the queue; drain() lets
 * it finish, after which the notes, the card index, the history and the undo stack must agree.
 * Tests therefore check the busy state before draining and the outcome after it. Other cases
 * disturb that path: edits by another app, failed writes, a vault switch while a job runs, and
 * undo or redo started outside the review.
 */
#include "planning/PlanReviewController.h"

#include "tests/state/EditFixture.h"

#include "engine/TaskInsertion.h"
#include "telemetry/UsageEvents.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zembra::test {
namespace {

using Action = PlanToday::Action;
using Outcome = PlanToday::Outcome;

const QString kWork = QStringLiteral("Work.md");
// Today is 2024-05-03 (the fixture's clock). Slip order: B (04-30), A (05-01), C (05-02).
const QString kWorkText = QStringLiteral("# Work\n"
                                         "- [ ] A 📅 2024-05-01\n"
                                         "- [ ] B ⏳ 2024-04-30\n"
                                         "- [ ] C 📅 2024-05-02\n"
                                         "- [ ] D 📅 2024-05-03\n");
const QDate kToday(2024, 5, 3);
const QString kTomorrowNote = QStringLiteral("2024-05-04.md");

// The review beside the real app state over one vault of real notes.
class PlanReviewTest : public EditFixture {
protected:
    // The controller is built on the fixture's state, preferences and clock, so it has to go
    // before they do.
    ~PlanReviewTest() override { plan.reset(); }

    // The notes are opened first because the controller is built on the loaded state. It is kept
    // in a member so that a test can also destroy it early.
    PlanReviewController& openPlan(const QList<std::pair<QString, QString>>& notes = { { kWork, kWorkText } })
    {
        open(notes);
        plan = std::make_unique<PlanReviewController>(PlanReviewController::Dependencies { *state, prefs, clock });
        return *plan;
    }
    // Valid only while a review exists. Closing a finished review or switching vaults empties the
    // optional, so tests check planReview() itself there.
    const PlanReview& review() const { return *plan->planReview(); }
    // Lists the whole queue, including cards already dealt with; the index alone tells how far the
    // review has come.
    QStringList queueTexts() const
    {
        QStringList texts;
        for (const TaskItem& task : review().queue)
            texts.append(task.text);
        return texts;
    }
    // Counts starts of a review, skipping any other recorded event and any other feature.
    int featureEvents() const
    {
        int count = 0;
        for (const auto& [name, properties] : events)
            count += name == UsageEvent::featureUsed
                && properties.value(QStringLiteral("feature")) == UsageFeature::planTodayStarted;
        return count;
    }

    std::unique_ptr<PlanReviewController> plan;
};

// Three tasks slipped; after one skip, closing leaves 3 - 1 = 2 and the button offers to continue.
// Starting again brings back the same review, seen by its unchanged id and index, instead of
// building a new queue.
TEST_F(PlanReviewTest, StartOpensTheSlippedTasksAndCloseKeepsAnUnfinishedReview)
{
    PlanReviewController& p = openPlan();
    p.setShowPlanBanner(true);
    EXPECT_EQ(p.planTodayButtonTitle(), QStringLiteral("Plan today \u00B7 3"));

    p.startPlanReview();
    ASSERT_TRUE(p.planReview().has_value());
    // Ordered by date, not by place in the note: B has the oldest date although A stands above it.
    // D is due today and has not slipped.
    EXPECT_EQ(queueTexts(), (QStringList { "B", "A", "C" }));
    EXPECT_TRUE(p.isPlanReviewPresented());
    EXPECT_FALSE(p.showPlanBanner());
    EXPECT_EQ(review().vaultId, vault.id);
    EXPECT_EQ(featureEvents(), 1);
    EXPECT_EQ(p.planTodayButtonTitle(), QStringLiteral("Plan today \u00B7 3")); // not "Continue" while shown

    p.skipPlanTask();
    p.closePlanReview();
    EXPECT_FALSE(p.isPlanReviewPresented());
    ASSERT_TRUE(p.planReview().has_value());
    EXPECT_EQ(p.planTodayButtonTitle(), QStringLiteral("Continue planning \u00B7 2 left"));

    const QUuid id = review().id;
    p.startPlanReview();
    EXPECT_TRUE(p.isPlanReviewPresented());
    EXPECT_EQ(review().id, id);
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(featureEvents(), 1); // resuming is not a new start
    // Listing the note paths is queued work, so the count is settled only after draining. Resuming
    // has not caused a second listing.
    drain();
    EXPECT_EQ(p.notePathListings(), 1); // listed once the review started
}

// A task due today and a completed one from an earlier day both fail to count as slipped. Starting
// then creates no review and sends no usage event.
TEST_F(PlanReviewTest, NothingSlippedOnlyHidesTheBanner)
{
    PlanReviewController& p = openPlan({ { kWork, QStringLiteral("- [ ] D 📅 2024-05-03\n- [x] E 📅 2024-05-01\n") } });
    p.setShowPlanBanner(true);
    EXPECT_EQ(p.planTodayButtonTitle(), std::nullopt);
    p.startPlanReview();
    EXPECT_FALSE(p.showPlanBanner());
    EXPECT_FALSE(p.planReview().has_value());
    EXPECT_FALSE(p.isPlanReviewPresented());
    EXPECT_EQ(featureEvents(), 0);
}

TEST_F(PlanReviewTest, EachActionWritesItsNoteAndRecordsItsOutcome)
{
    struct Row {
        Action action;
        Outcome outcome;
        QString workLine; // the task's line afterwards
        QString dailyNote; // the note that gets the copy, if any
    };
    // Rows follow the queue order B, A, C, since each action applies to whichever card is current.
    // Forwarding counts as KeptToday when the target is today and as MovedLater for the day after.
    const QList<Row> rows {
        { Action::forward(kToday.addDays(1)), Outcome::MovedLater, "- [>] B ⏳ 2024-04-30", kTomorrowNote },
        { Action::forward(kToday), Outcome::KeptToday, "- [>] A 📅 2024-05-01", "2024-05-03.md" },
        { Action::done(), Outcome::Done, "- [x] C 📅 2024-05-02 ✅ 2024-05-03", {} },
    };
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Copied before acting, because the review has moved to the next card by the time the copy
        // in the daily note is checked.
        const TaskItem current = *review().current();
        p.applyPlanAction(rows[i].action);
        // Busy is set before applyPlanAction returns, not when the job starts; this is what keeps
        // a quick second click out.
        EXPECT_TRUE(review().isBusy);
        drain();
        ASSERT_FALSE(review().isBusy);
        EXPECT_EQ(review().message, std::nullopt);
        EXPECT_EQ(review().index, i + 1);
        EXPECT_EQ(review().history.last().outcome, rows[i].outcome);
        // The history entry remembers the editor's undo step, which links undo in the review to
        // undo in the app.
        EXPECT_EQ(review().history.last().undoStepID, state->editor().lastUndoStepID());
        EXPECT_TRUE(note(kWork).contains(rows[i].workLine)) << note(kWork).toStdString();
        if (!rows[i].dailyNote.isEmpty()) {
            EXPECT_TRUE(note(rows[i].dailyNote).contains(QStringLiteral("- [ ] %1 [[Work]]").arg(current.text)))
                << note(rows[i].dailyNote).toStdString();
        }
    }
    EXPECT_TRUE(review().isFinished());
    EXPECT_EQ(review().outcomeCount(Outcome::MovedLater), 1);
    EXPECT_EQ(review().outcomeCount(Outcome::KeptToday), 1);
    EXPECT_EQ(review().outcomeCount(Outcome::Done), 1);
    EXPECT_EQ(review().outcomeCount(Outcome::UndatedOrDropped), 0);
    // Neither forward counts as a completion; the one counted comes from done().
    EXPECT_EQ(donor.completions.load(), 1);
    // A forward changes two notes but is a single undo step, so three actions give three steps.
    EXPECT_EQ(state->editor().undoStack().size(), 3);

    // Closing a finished review discards it; the button counts what still slipped.
    p.closePlanReview();
    EXPECT_FALSE(p.planReview().has_value());
    // D is due today and the other three have been handled, so nothing is left to count.
    EXPECT_EQ(p.planTodayButtonTitle(), std::nullopt);
}

// The first card is B, which loses its date and stays open; the second is A, which is marked
// dropped with today's date and keeps its due date. The unused card C and task D must remain as
// they were.
TEST_F(PlanReviewTest, UndateAndDropChangeTheLineInPlace)
{
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    p.applyPlanAction(Action::undate());
    drain();
    p.applyPlanAction(Action::drop());
    drain();
    EXPECT_EQ(note(kWork),
        QStringLiteral(
            "# Work\n- [-] A 📅 2024-05-01 ✅ 2024-05-03\n- [ ] B\n- [ ] C 📅 2024-05-02\n- [ ] D 📅 2024-05-03\n"));
    EXPECT_EQ(review().outcomeCount(Outcome::UndatedOrDropped), 2);
    // Dropping a task counts as a completion here; removing its dates does not.
    EXPECT_EQ(donor.completions.load(), 1);
}

TEST_F(PlanReviewTest, UndateTakesBothDatesOffWhateverTheLineHolds)
{
    // Due only, scheduled only, both (after a priority), both around a start date that stays.
    PlanReviewController& p = openPlan({ { kWork,
        QStringLiteral("- [ ] E 📅 2024-05-01\n"
                       "- [ ] F ⏳ 2024-05-01\n"
                       "- [ ] G 🔼 ⏳ 2024-05-02 📅 2024-04-30\n"
                       "- [ ] H 🛫 2024-04-01 📅 2024-05-01 ⏳ 2024-05-02\n") } });
    p.startPlanReview();
    ASSERT_EQ(review().queue.size(), 4);
    // All four cards are worked through in order, and an empty message on each shows that the line
    // was found and changed whichever dates it held.
    for (int card = 0; card < 4; ++card) {
        p.applyPlanAction(Action::undate());
        drain();
        EXPECT_EQ(review().message, std::nullopt);
        EXPECT_EQ(review().index, card + 1);
    }
    EXPECT_EQ(note(kWork), QStringLiteral("- [ ] E\n- [ ] F\n- [ ] G 🔼\n- [ ] H 🛫 2024-04-01\n"));
}

// The target day's note is the one the task already lives in, so a copy with a link would point at
// itself. The line is changed in place instead: the scheduled date goes and the due date becomes
// the target, 05-01. One file in the undo step proves that no second note was touched.
TEST_F(PlanReviewTest, ForwardToTheTasksOwnDailyNoteReschedulesInPlace)
{
    const QString daily = QStringLiteral("2024-05-01.md");
    PlanReviewController& p = openPlan({ { daily, QStringLiteral("- [ ] old ⏳ 2024-04-29 📅 2024-05-01\n") } });
    p.startPlanReview();
    p.applyPlanAction(Action::forward(QDate(2024, 5, 1)));
    drain();
    EXPECT_EQ(note(daily), QStringLiteral("- [ ] old 📅 2024-05-01\n"));
    // The target lies before today, 05-03, and is still recorded as MovedLater: what is not today
    // falls under that outcome.
    EXPECT_EQ(review().history.last().outcome, Outcome::MovedLater);
    EXPECT_EQ(state->editor().undoStack().last().files.size(), 1);
}

// Two separate states block an action: the review's own busy flag, and the editor restoring files.
// In both, calls are ignored instead of queued, so draining afterwards brings no late effects.
TEST_F(PlanReviewTest, GuardsKeepASecondActionOut)
{
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    p.applyPlanAction(Action::done());
    p.applyPlanAction(Action::done()); // busy
    p.skipPlanTask(); // busy
    p.undoLastPlanStep(); // busy
    drain();
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(state->editor().undoStack().size(), 1);

    // The argument false means redo and true means undo.
    state->editor().performUndoRedo(false); // nothing to redo, but restoring until it hops back
    ASSERT_TRUE(state->editor().isRestoringFiles());
    p.applyPlanAction(Action::done());
    EXPECT_FALSE(review().isBusy);
    drain();
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(state->editor().undoStack().size(), 1);
}

// Undone file actions move from the history to the rewound list, and redo moves them back. A skip
// has no files, so it is simply removed and never enters that list.
TEST_F(PlanReviewTest, UndoLastTakesBackASkipWithoutFilesAndAnActionThroughTheAppsUndo)
{
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    p.applyPlanAction(Action::done());
    drain();
    // Saved now, since undoing takes the entry out of the history and the id is needed to
    // recognise it in the rewound list.
    const QUuid step = *review().history.last().undoStepID;
    p.skipPlanTask();
    ASSERT_EQ(review().index, 2);

    p.undoLastPlanStep(); // the skip
    // The skip is undone at once, without draining and without touching the app's undo stack.
    EXPECT_EQ(review().index, 1);
    EXPECT_TRUE(review().rewound.isEmpty());
    EXPECT_EQ(state->editor().undoStack().size(), 1);

    p.undoLastPlanStep(); // the action: the app's undo restores the note first
    // The index stays until the note has really been restored, so a failed restore would not show
    // a card whose note is still changed.
    EXPECT_EQ(review().index, 1);
    drain();
    EXPECT_EQ(note(kWork), kWorkText);
    EXPECT_EQ(review().index, 0);
    ASSERT_EQ(review().rewound.size(), 1);
    EXPECT_EQ(review().rewound.last().undoStepID, step);

    state->editor().performUndoRedo(false); // the app's Redo moves the review forward again
    drain();
    EXPECT_EQ(review().index, 1);
    EXPECT_TRUE(review().rewound.isEmpty());
    EXPECT_TRUE(note(kWork).contains(QStringLiteral("- [x] B ⏳ 2024-04-30 ✅ 2024-05-03")));

    state->editor().performUndoRedo(true); // and the app's Undo back
    drain();
    EXPECT_EQ(review().index, 0);
}

// The newest undo step now belongs to the edit of D. Undoing from the review would take back that
// edit instead of the review's own, so the call leaves the notes, the index and both undo steps
// alone.
TEST_F(PlanReviewTest, UndoLastDoesNothingOnceAnotherEditIsNewer)
{
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    p.applyPlanAction(Action::done());
    drain();
    state->editor().toggleCompletion(task(kWork, 4)); // D, elsewhere in the app
    drain();
    const QString after = note(kWork);
    p.undoLastPlanStep();
    drain();
    EXPECT_EQ(note(kWork), after);
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(state->editor().undoStack().size(), 2);
}

// The note changes after the queue was built, so the card still shows the old B. The action writes
// nothing, keeps the card and allows a skip, which then clears both the message and the
// permission.
TEST_F(PlanReviewTest, MissingTaskOffersSkip)
{
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    writeFile(kWork, QStringLiteral("# Work\n- [ ] B renamed ⏳ 2024-04-30\n"));
    p.applyPlanAction(Action::done());
    drain();
    EXPECT_EQ(review().index, 0);
    EXPECT_EQ(review().message,
        QStringLiteral("Couldn\u2019t find \u201CB\u201D in Work.md anymore. It may have changed in another app."));
    EXPECT_TRUE(review().canSkip);
    EXPECT_FALSE(review().isOnlySkipAllowed);
    EXPECT_TRUE(state->editor().undoStack().isEmpty());
    p.skipPlanTask();
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(review().message, std::nullopt);
    EXPECT_FALSE(review().canSkip);
}

// Unlike a missing task, a failed save does not offer the skip that goes with the message: the
// task is still there and the action can be tried again. The completion count stays at 0 because
// nothing was saved.
TEST_F(PlanReviewTest, AFailedWriteShowsTheEditFailureAndKeepsTheCard)
{
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    setReadOnly(kWork);
    p.applyPlanAction(Action::done());
    drain();
    EXPECT_EQ(review().index, 0);
    ASSERT_TRUE(review().message.has_value());
    EXPECT_TRUE(review().message->startsWith(QStringLiteral("Couldn't save Work.md: ")));
    EXPECT_FALSE(review().canSkip);
    EXPECT_EQ(note(kWork), kWorkText);
    EXPECT_EQ(donor.completions.load(), 0);
}

TEST_F(PlanReviewTest, AStrandedForwardAllowsOnlySkip)
{
    // While the task's note is written (the copy is in the daily note by then) another editor changes both
    // notes: the copy cannot be taken back. What the task's note then holds decides what the card may say.
    const QList<std::pair<QByteArray, QString>> rows {
        { (kWorkText + QStringLiteral("more\n")).toUtf8(),
            "Couldn\u2019t finish forwarding. The copy is in 2024-05-04.md, and the original is unchanged." },
        { QByteArray("\xc3\x28 not text"), // unreadable: nothing is known about the original
            "Couldn\u2019t finish forwarding. The copy is in 2024-05-04.md; check Work.md." },
    };
    // The first row leaves B's line unmarked with a line added elsewhere, so the message can say
    // the original is unchanged. The second cannot be read as text, so the message asks the user
    // to check the note.
    for (const auto& [taskNote, message] : rows) {
        PlanReviewController& p = openPlan();
        p.startPlanReview();
        bool changed = false;
        onEveryWrite([&] {
            // Waits for the back link to appear in the daily note, the sign that the copy has been
            // written and the task's note is next. The flag limits the interference to one time.
            if (changed || !note(kTomorrowNote).contains(QStringLiteral("[[Work]]")))
                return;
            changed = true;
            // Written as raw bytes because the second row is not valid UTF-8 and could not pass
            // through a QString unchanged.
            QFile file(path(kWork));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(taskNote);
            file.close();
            saveFromElsewhere(path(kTomorrowNote), QStringLiteral("edited\n"));
        });
        p.applyPlanAction(Action::forward(kToday.addDays(1)));
        drain();
        EXPECT_EQ(review().message, message);
        EXPECT_TRUE(review().isOnlySkipAllowed);
        EXPECT_TRUE(review().canSkip);
        EXPECT_TRUE(state->editor().undoStack().isEmpty());

        // Repeating the action could add a second copy to the daily note, so it is refused
        // outright: the review never becomes busy.
        p.applyPlanAction(Action::done());
        EXPECT_FALSE(review().isBusy);
        EXPECT_EQ(review().index, 0);
        p.skipPlanTask();
        EXPECT_EQ(review().index, 1);
        EXPECT_FALSE(review().isOnlySkipAllowed);

        // The hook refers to a local of this loop round and must be cleared before it ends. The
        // controller goes before the state it uses, and both folders are removed so that the next
        // row starts from fresh notes.
        onEveryWrite({});
        plan.reset();
        state.reset();
        QDir(vault.path.toLocalFile()).removeRecursively();
        QDir(temp.filePath(QStringLiteral("app"))).removeRecursively();
    }
}

// The heading is saved for this vault before the review starts. The forward counts as done, so the
// message appears while the next card is already showing.
TEST_F(PlanReviewTest, AMissingHeadingIsToldAfterTheForward)
{
    PlanReviewController& p = openPlan();
    TaskInsertionSettings::save(QStringLiteral("Tasks"), TaskWriter::InsertPosition::Bottom, vault.id, prefs);
    p.startPlanReview();
    p.applyPlanAction(Action::forward(kToday.addDays(1)));
    drain();
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(review().message,
        QStringLiteral("No \u201CTasks\u201D heading in 2024-05-04.md, so the task went at the end."));
}

// The stored day is what stops a second prompt: after the banner is dismissed, another update on
// 05-03 leaves it hidden.
TEST_F(PlanReviewTest, MorningPromptOncePerDayWhileTasksSlipped)
{
    PlanReviewController& p = openPlan();
    QSignalSpy banner(&p, &PlanReviewController::showPlanBannerChanged);
    p.updateMorningPrompt();
    EXPECT_TRUE(p.showPlanBanner());
    EXPECT_EQ(prefs.stored(PlanReviewController::kLastPromptDay), QStringLiteral("2024-05-03"));
    p.setShowPlanBanner(false);
    p.updateMorningPrompt();
    EXPECT_FALSE(p.showPlanBanner());
    // Two changes, shown and hidden; the repeated update did not signal.
    EXPECT_EQ(banner.count(), 2);

    clock.advance(24 * 3600);
    prefs.set(PlanReviewController::kMorningPrompt, false);
    p.updateMorningPrompt();
    EXPECT_FALSE(p.showPlanBanner());
    // Stored under the plain name so that a value of the wrong type gets past the typed key.
    prefs.set(PlanReviewController::kMorningPrompt.name(), QStringLiteral("not a bool")); // counts as on
    // The app state has to notice the new day before the prompt is updated for 05-04.
    state->checkDay();
    p.updateMorningPrompt();
    EXPECT_TRUE(p.showPlanBanner());
    EXPECT_EQ(prefs.stored(PlanReviewController::kLastPromptDay), QStringLiteral("2024-05-04"));
}

// The day stays unrecorded, so a morning without slipped tasks does not use up its one prompt.
TEST_F(PlanReviewTest, MorningPromptDoesNotMarkADayWithoutSlippedTasks)
{
    PlanReviewController& p = openPlan({ { kWork, QStringLiteral("- [ ] D 📅 2024-05-03\n") } });
    p.updateMorningPrompt();
    EXPECT_FALSE(p.showPlanBanner());
    EXPECT_FALSE(prefs.contains(PlanReviewController::kLastPromptDay));
}

// No note changes here. Once the date is 05-04, D's due date of 05-03 lies in the past and the
// count rises from 3 to 4.
TEST_F(PlanReviewTest, ADayChangeAloneRecountsTheSlippedTasks)
{
    PlanReviewController& p = openPlan();
    EXPECT_EQ(p.lateCount(), 3);
    // Without this, a title change still pending from opening the vault could reach the spy and be
    // taken for the one under test.
    QCoreApplication::processEvents(); // the first title is settled
    QSignalSpy title(&p, &PlanReviewController::planTodayButtonTitleChanged);
    clock.advance(24 * 3600);
    state->checkDay();
    ASSERT_TRUE(title.wait(2000));
    EXPECT_EQ(p.planTodayButtonTitle(), QStringLiteral("Plan today \u00B7 4")); // D slipped overnight
    EXPECT_EQ(p.lateCount(), 4);
}

// Hiding the review does not cancel its job. The index moves and the undo step is recorded without
// the review being shown again.
TEST_F(PlanReviewTest, TheResultOfAHiddenReviewStillMovesIt)
{
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    p.applyPlanAction(Action::done());
    // The busy review is closed unfinished, so it is kept; the result still lands on it.
    p.closePlanReview();
    drain();
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(state->editor().undoStack().size(), 1);
    EXPECT_FALSE(p.isPlanReviewPresented());
}

TEST_F(PlanReviewTest, SelectingAnotherVaultDropsTheReviewAndItsLateResult)
{
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    p.applyPlanAction(Action::done());
    // The other vault has a note with the same name and text, so a result matched by those alone
    // would wrongly fit it.
    const Vault other = addVault(QStringLiteral("w"), { { kWork, kWorkText } });
    state->selectVault(other);
    EXPECT_FALSE(p.planReview().has_value());
    EXPECT_FALSE(p.isPlanReviewPresented());
    drain();
    // The job had been queued and wrote its note, but its result belongs to the vault left behind.
    EXPECT_FALSE(p.planReview().has_value());
    EXPECT_TRUE(state->editor().undoStack().isEmpty());
}

// The copy keeps the vault's id and differs in name alone. Selecting it must count as the same
// vault, so the running job's result still arrives, unlike after a switch to another vault.
TEST_F(PlanReviewTest, ANewNameForTheShownVaultKeepsTheReviewRunning)
{
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    p.applyPlanAction(Action::done()); // B, in flight while the vault is renamed
    Vault renamed = vault;
    renamed.name = QStringLiteral("Renamed");
    state->selectVault(renamed);
    ASSERT_TRUE(p.planReview().has_value());
    EXPECT_TRUE(p.isPlanReviewPresented());
    drain();
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(review().history.last().outcome, Outcome::Done);

    // A further action shows that the review can still write to the notes after the rename, not
    // just receive the earlier result.
    p.applyPlanAction(Action::done()); // A, after the rename
    drain();
    EXPECT_EQ(review().index, 2);
    EXPECT_TRUE(note(kWork).contains(QStringLiteral("- [x] A 📅 2024-05-01 ✅ 2024-05-03"))) << note(kWork).toStdString();
    EXPECT_EQ(state->editor().undoStack().size(), 2);
}

TEST_F(PlanReviewTest, UndoLastLeavesAForwardThatCannotBeUndoneWhereItIs)
{
    // While the task's note is written, another editor saves it with the task forwarded and a line more: the
    // forward landed among other changes, so it pushed nothing to undo.
    PlanReviewController& p = openPlan();
    p.startPlanReview();
    bool changed = false;
    // Acts once, after the copy has reached the daily note, so that the interference falls on the
    // second write of the forward.
    onEveryWrite([&] {
        if (changed || !note(kTomorrowNote).contains(QStringLiteral("[[Work]]")))
            return;
        changed = true;
        QString other = kWorkText;
        other.replace(QStringLiteral("- [ ] B"), QStringLiteral("- [>] B"));
        saveFromElsewhere(path(kWork), other + QStringLiteral("more\n"));
    });
    p.applyPlanAction(Action::forward(kToday.addDays(1)));
    drain();
    onEveryWrite({});
    // Confirms that the other editor really stepped in; otherwise the checks below would be about
    // an ordinary forward.
    ASSERT_TRUE(changed);
    EXPECT_EQ(review().message,
        QStringLiteral("Forwarded, but Work.md also changed in another app, so this step can't be undone."));
    EXPECT_EQ(review().index, 1);
    EXPECT_TRUE(state->editor().undoStack().isEmpty());
    // Both notes are recorded after the forward, to show that the refused undo changes neither of
    // them.
    const QString work = note(kWork);
    const QString daily = note(kTomorrowNote);

    p.undoLastPlanStep();
    drain();
    // Going back to B would invite a second forward of a task whose copy already exists, so the
    // index and the history entry both stay.
    EXPECT_EQ(review().index, 1) << "the card of the forwarded task is not offered again";
    EXPECT_EQ(review().history.size(), 1);
    EXPECT_EQ(review().current()->text, QStringLiteral("A"));
    EXPECT_EQ(review().message, QStringLiteral("The last step can\u2019t be undone, so the review stays where it is."));
    EXPECT_EQ(note(kWork), work);
    EXPECT_EQ(note(kTomorrowNote), daily);

    // The review goes on from there; a skip after it is undone as before.
    p.skipPlanTask();
    // A skip needs no undo step from the editor, so it can be taken back even with the stack
    // empty. The index goes from 2 to 1 and the earlier message is cleared.
    p.undoLastPlanStep();
    EXPECT_EQ(review().index, 1);
    EXPECT_EQ(review().message, std::nullopt);
}

} // namespace
} // namespace zembra::test
