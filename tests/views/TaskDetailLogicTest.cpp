#include "tests/state/EditFixture.h"

#include "views/TaskDetailLogic.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace zembra {
namespace {

class TaskDetailLogicTest : public test::EditFixture {
protected:
    void openNote(const QString& text)
    {
        open({ { kNote, text } });
        logic = std::make_unique<TaskDetailLogic>(*state, clock);
    }
    // Writes what is queued and shows the task read back from the note.
    void writeAndShow(int line)
    {
        drain();
        logic->setTask(task(kNote, line));
    }

    std::unique_ptr<TaskDetailLogic> logic;
    const QString kNote = QStringLiteral("n.md");
};

TEST_F(TaskDetailLogicTest, TheTitleIsWrittenTrimmedOnceAndNeverBlank)
{
    openNote(QStringLiteral("- [ ] alpha 🔼 📅 2024-05-09\n"));
    logic->setTask(task(kNote, 0));
    EXPECT_EQ(logic->draftText(), QStringLiteral("alpha"));

    logic->setDraftText(QStringLiteral("   "));
    EXPECT_FALSE(logic->commitTitle()); // blank: nothing written, the field keeps it
    EXPECT_EQ(logic->draftText(), QStringLiteral("   "));
    logic->setDraftText(QStringLiteral("alpha"));
    EXPECT_FALSE(logic->commitTitle()); // unchanged

    // A pasted break shows as a space and is written as one.
    logic->setDraftText(QStringLiteral("  new\r\n\ntitle \t"));
    EXPECT_EQ(logic->draftText(), QStringLiteral("  new title \t"));
    EXPECT_TRUE(logic->commitTitle());
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] new title 🔼 📅 2024-05-09\n"));
    EXPECT_EQ(logic->draftText(), QStringLiteral("new title"));
    EXPECT_FALSE(logic->commitTitle()); // Return again: the same title
}

TEST_F(TaskDetailLogicTest, NotesKeepTheirLinesAndLosingFocusWritesThem)
{
    openNote(QStringLiteral("- [ ] alpha\n  old note\n- [ ] beta\n"));
    logic->setTask(task(kNote, 0));
    EXPECT_EQ(logic->draftNotes(), QStringLiteral("old note"));
    logic->setNotesFocused(true);
    logic->setDraftNotes(QStringLiteral("one\n\ntwo"));
    logic->setNotesFocused(false);
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n\tone\n\ttwo\n- [ ] beta\n"));
    EXPECT_EQ(logic->draftNotes(), QStringLiteral("one\n\ntwo")); // the same line: the draft stays as typed
    logic->setNotesFocused(true);
    logic->setNotesFocused(false);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n\tone\n\ttwo\n- [ ] beta\n"));
}

TEST_F(TaskDetailLogicTest, CloseWritesTheTitleThenTheNotesThenClearsTheSelection)
{
    openNote(QStringLiteral("- [ ] alpha\n"));
    state->setSelection(TaskRef { url(kNote), 0 });
    logic->setTask(task(kNote, 0));
    logic->setTitleFocused(true);
    logic->setDraftText(QStringLiteral("alpha two"));
    logic->setNotesFocused(true); // the notes editor still has the focus
    logic->setDraftNotes(QStringLiteral("a note"));
    logic->close();
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha two\n\ta note\n"));
    EXPECT_FALSE(state->selection().ref());
}

TEST_F(TaskDetailLogicTest, DraftsPendingWhenThePaneStopsShowingATaskAreWrittenToThatTask)
{
    openNote(QStringLiteral("- [ ] alpha\n- [ ] beta\n"));
    // The selection cleared elsewhere while the title was being typed.
    logic->setTask(task(kNote, 0));
    logic->setTitleFocused(true);
    logic->setDraftText(QStringLiteral("alpha typed"));
    logic->setTask(std::nullopt);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha typed\n- [ ] beta\n"));
    EXPECT_EQ(logic->draftText(), QString());

    // Another task selected: the changed drafts go to the task they were typed for, then the drafts are beta's.
    logic->setTask(task(kNote, 0));
    logic->setTitleFocused(true);
    logic->setDraftText(QStringLiteral("alpha again"));
    logic->setDraftNotes(QStringLiteral("for alpha"));
    logic->setTask(task(kNote, 1));
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha again\n\tfor alpha\n- [ ] beta\n"));
    EXPECT_EQ(logic->draftText(), QStringLiteral("beta"));
    EXPECT_EQ(logic->draftNotes(), QString());
}

TEST_F(TaskDetailLogicTest, TheSameTaskReadAgainKeepsTheFocusedDraft)
{
    openNote(QStringLiteral("- [ ] alpha\n  note\n"));
    logic->setTask(task(kNote, 0));
    logic->setTitleFocused(true);
    logic->setDraftText(QStringLiteral("alpha being typ"));
    logic->pickPriority(Priority::High); // the line changes under the typing (its id with it)
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha ⏫\n  note\n"));
    EXPECT_EQ(logic->draftText(), QStringLiteral("alpha being typ"));
    EXPECT_EQ(logic->draftNotes(), QStringLiteral("note"));

    // Lines added above move the task: still the same task, still the focused draft.
    saveFromElsewhere(path(kNote), QStringLiteral("# Head\n\n- [ ] alpha ⏫\n  note\n"));
    state->reparseFile(url(kNote));
    settle();
    logic->setTask(task(kNote, 2));
    EXPECT_EQ(logic->draftText(), QStringLiteral("alpha being typ"));
    logic->setTitleFocused(false);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("# Head\n\n- [ ] alpha being typ ⏫\n  note\n"));

    // Without the focus, the draft follows the task.
    logic->setTask(task(kNote, 2));
    logic->setDraftText(QStringLiteral("not focused"));
    logic->pickPriority(Priority::Low);
    writeAndShow(2);
    EXPECT_EQ(note(kNote), QStringLiteral("# Head\n\n- [ ] alpha being typ 🔽\n  note\n"));
    EXPECT_EQ(logic->draftText(), QStringLiteral("alpha being typ"));
}

TEST_F(TaskDetailLogicTest, FlagStatusAndPriorityEdits)
{
    openNote(QStringLiteral("- [ ] alpha 🔼\n"));
    const std::vector<std::pair<std::function<void()>, QString>> steps = {
        { [&] { logic->toggleFlag(); }, QStringLiteral("- [ ] alpha 🔺\n") },
        { [&] { logic->toggleFlag(); }, QStringLiteral("- [ ] alpha\n") },
        { [&] { logic->pickPriority(Priority::Lowest); }, QStringLiteral("- [ ] alpha ⏬\n") },
        { [&] { logic->pickPriority(std::nullopt); }, QStringLiteral("- [ ] alpha\n") },
        { [&] { logic->pickStatus(TaskDetailLogic::statusOptions()[2].status); },
            QStringLiteral("- [x] alpha ✅ 2024-05-03\n") },
        { [&] { logic->pickStatus(TaskDetailLogic::statusOptions()[0].status); }, QStringLiteral("- [ ] alpha\n") },
        { [&] { logic->pickStatus(TaskDetailLogic::statusOptions()[7].status); }, QStringLiteral("- [!] alpha\n") },
    };
    logic->setTask(task(kNote, 0));
    for (const auto& [step, expected] : steps) {
        step();
        writeAndShow(0);
        EXPECT_EQ(note(kNote), expected);
    }
    EXPECT_EQ(TaskDetailLogic::statusOptions().size(), 8);
}

struct AddDateCase {
    const char* name;
    QDateTime now; // in Berlin
    int item; // index in the menu
    QString written;
};

class AddDateItems : public TaskDetailLogicTest, public testing::WithParamInterface<AddDateCase> { };

// The menu's days are calendar days after today, also on the night of a clock change.
TEST_P(AddDateItems, WriteCalendarDays)
{
    const AddDateCase& c = GetParam();
    clock.setTimeZone(QTimeZone("Europe/Berlin"));
    clock.set(c.now);
    openNote(QStringLiteral("- [ ] alpha\n"));
    logic->setTask(task(kNote, 0));
    const TaskDetailLogic::AddDateItem& item = TaskDetailLogic::addDateItems()[c.item];
    logic->setDateAhead(item.field, item.daysAhead);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha ") + c.written + u'\n');
}

const QTimeZone kBerlin("Europe/Berlin");

INSTANTIATE_TEST_SUITE_P(Dst, AddDateItems,
    testing::Values(AddDateCase { "TodayLateOnTheNightBeforeSpring",
                        QDateTime(QDate(2024, 3, 30), QTime(23, 30), kBerlin), 0, QStringLiteral("📅 2024-03-30") },
        AddDateCase { "TomorrowIsTheShortDay", QDateTime(QDate(2024, 3, 30), QTime(23, 30), kBerlin), 1,
            QStringLiteral("📅 2024-03-31") },
        AddDateCase { "NextWeekOverTheSpringChange", QDateTime(QDate(2024, 3, 30), QTime(23, 30), kBerlin), 2,
            QStringLiteral("📅 2024-04-06") },
        AddDateCase { "TomorrowJustAfterMidnightOfTheLongDay", QDateTime(QDate(2024, 10, 27), QTime(0, 10), kBerlin), 1,
            QStringLiteral("📅 2024-10-28") },
        AddDateCase { "ScheduledToday", QDateTime(QDate(2024, 10, 27), QTime(23, 50), kBerlin), 3,
            QStringLiteral("⏳ 2024-10-27") },
        AddDateCase { "StartToday", QDateTime(QDate(2024, 10, 27), QTime(23, 50), kBerlin), 4,
            QStringLiteral("🛫 2024-10-27") }),
    [](const testing::TestParamInfo<AddDateCase>& param) { return std::string(param.param.name); });

TEST(TaskDetailLogicTables, TheAddDateMenu)
{
    QStringList texts;
    for (const TaskDetailLogic::AddDateItem& item : TaskDetailLogic::addDateItems())
        texts.append((item.dividerBefore ? QStringLiteral("-- ") : QString()) + item.text);
    EXPECT_EQ(texts,
        (QStringList {
            "Due 📅 today", "Due 📅 tomorrow", "Due 📅 next week", "-- Scheduled ⏳ today", "Start 🛫 today" }));
}

} // namespace
} // namespace zembra
