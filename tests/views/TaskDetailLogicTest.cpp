/*
 * Drives TaskDetailLogic without a window and checks what its drafts and picks leave in a Markdown
 * note on disk. A fixture case opens a note, hands the logic a task read from one of its lines,
 * types into the drafts or calls an edit, then drains the queue and compares the whole file. Edits
 * are queued, so the note is compared after drain(), and the task has to be read again and handed
 * back through setTask() before the logic sees the new line. The TaskDetailLogicTables tests need
 * no note and check the static menus, labels and link targets.
 */
#include "tests/state/EditFixture.h"

#include "views/TaskDetailLogic.h"

#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace zembra {
namespace {

class TaskDetailLogicTest : public test::EditFixture {
protected:
    // Has to come first in a case: it puts the note in place, then builds a fresh logic on that
    // state with no task shown. A case still calls setTask() itself.
    void openNote(const QString& text)
    {
        open({ { kNote, text } });
        logic = std::make_unique<TaskDetailLogic>(*state, clock);
    }
    // Writes what is queued and shows the task read back from the note.
    void writeAndShow(int line)
    {
        // The order matters: task() has to read the line after the queued edit has reached the
        // note, or the logic would be handed the old line again. The line is the index where the
        // task stands after the write.
        drain();
        logic->setTask(task(kNote, line));
    }

    // Null until openNote() runs.
    std::unique_ptr<TaskDetailLogic> logic;
    const QString kNote = QStringLiteral("n.md");
};

TEST_F(TaskDetailLogicTest, TheTitleIsWrittenTrimmedOnceAndNeverBlank)
{
    openNote(QStringLiteral("- [ ] alpha 🔼 📅 2024-05-09\n"));
    logic->setTask(task(kNote, 0));
    // The draft is the bare title. The priority and due date stay out of it, and the write further
    // down has to put them back behind the new title.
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
    // The old note is indented with two spaces. Notes that are rewritten come back indented with a
    // tab, and the blank line between "one" and "two" is dropped, while beta below stays
    // untouched.
    openNote(QStringLiteral("- [ ] alpha\n  old note\n- [ ] beta\n"));
    logic->setTask(task(kNote, 0));
    EXPECT_EQ(logic->draftNotes(), QStringLiteral("old note"));
    logic->setNotesFocused(true);
    logic->setDraftNotes(QStringLiteral("one\n\ntwo"));
    logic->setNotesFocused(false);
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n\tone\n\ttwo\n- [ ] beta\n"));
    EXPECT_EQ(logic->draftNotes(), QStringLiteral("one\n\ntwo")); // the same line: the draft stays as typed
    // The draft now has three lines and the note two, because of the blank one. A visit without
    // typing must still leave the file as it is.
    logic->setNotesFocused(true);
    logic->setNotesFocused(false);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n\tone\n\ttwo\n- [ ] beta\n"));
}

TEST_F(TaskDetailLogicTest, CloseWritesTheTitleThenTheNotesThenClearsTheSelection)
{
    openNote(QStringLiteral("- [ ] alpha\n"));
    // Gives close() a selection to clear; without it the last check would pass from the start.
    state->navigation().setSelection(TaskRef { url(kNote), 0 });
    logic->setTask(task(kNote, 0));
    logic->setTitleFocused(true);
    logic->setDraftText(QStringLiteral("alpha two"));
    // The title was not told that it lost the focus, so both drafts are still pending when close()
    // runs and it has to write the two of them itself.
    logic->setNotesFocused(true); // the notes editor still has the focus
    logic->setDraftNotes(QStringLiteral("a note"));
    logic->close();
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha two\n\ta note\n"));
    EXPECT_FALSE(state->navigation().selection().ref());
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
    // The notes were not marked as focused here. Switching tasks writes a changed draft whether or
    // not its field has the focus.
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
    // This edit writes the priority alone. The half-typed title stays out of the note, which still
    // reads "alpha" below, and lives on in the draft.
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
    // The title is not focused at this point. When the task comes back with a new priority, the
    // draft is replaced by the title in the note, and "not focused" is not written.
    logic->setDraftText(QStringLiteral("not focused"));
    logic->pickPriority(Priority::Low);
    writeAndShow(2);
    EXPECT_EQ(note(kNote), QStringLiteral("# Head\n\n- [ ] alpha being typ 🔽\n  note\n"));
    EXPECT_EQ(logic->draftText(), QStringLiteral("alpha being typ"));
}

TEST_F(TaskDetailLogicTest, FlagStatusAndPriorityEdits)
{
    openNote(QStringLiteral("- [ ] alpha 🔼\n"));
    // The steps run in order on one note, so the line expected from one step is where the next one
    // starts. The flag takes Medium to Highest, then Highest to no priority. Picking option 2
    // ticks the task and adds the clock's day, 2024-05-03; going back to option 0 removes that
    // date again.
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
    // Index 7, used in the last step, is therefore the last option.
    EXPECT_EQ(TaskDetailLogic::statusOptions().size(), 8);
}

struct AddDateCase {
    const char* name;
    QDateTime now; // in Berlin
    // Counts the entries of addDateItems(), whose order TheAddDateMenu pins down: 0 to 2 are due
    // dates, 3 is scheduled, 4 is start.
    int item; // index in the menu
    QString written;
};

class AddDateItems : public TaskDetailLogicTest, public testing::WithParamInterface<AddDateCase> { };

// The menu's days are calendar days after today, also on the night of a clock change.
TEST_P(AddDateItems, WriteCalendarDays)
{
    const AddDateCase& c = GetParam();
    // Zone and time are in place before the logic is built and asked for a date, since "today"
    // depends on both.
    clock.setTimeZone(QTimeZone("Europe/Berlin"));
    clock.set(c.now);
    openNote(QStringLiteral("- [ ] alpha\n"));
    logic->setTask(task(kNote, 0));
    const TaskDetailLogic::AddDateItem& item = TaskDetailLogic::addDateItems()[c.item];
    logic->setDateAhead(item.field, item.daysAhead);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha ") + c.written + u'\n');
}

// Defined ahead of the cases that use it, because objects in one source file are initialised in
// the order they are defined.
const QTimeZone kBerlin("Europe/Berlin");

// Berlin's 2024-03-31 has 23 hours and 2024-10-27 has 25. Adding 86,400 seconds to 23:30 on March
// 30 gives 00:30 on April 1, not March 31; adding them to 00:10 on October 27 gives 23:10 the same
// day, not October 28. Counting days gives the expected dates. The last argument turns the name
// into the test's suffix, so it has to be unique and free of spaces.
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
    // The divider is a flag on the item that follows it, not an entry of its own, so it does not
    // shift the indexes used by AddDateItems.
    for (const TaskDetailLogic::AddDateItem& item : TaskDetailLogic::addDateItems())
        texts.append((item.dividerBefore ? QStringLiteral("-- ") : QString()) + item.text);
    EXPECT_EQ(texts,
        (QStringList {
            "Due 📅 today", "Due 📅 tomorrow", "Due 📅 next week", "-- Scheduled ⏳ today", "Start 🛫 today" }));
}

TEST_F(TaskDetailLogicTest, ADraftIsWrittenOnceUntilItIsTypedAgain)
{
    openNote(QStringLiteral("- [ ] alpha\n  note\n"));
    state->navigation().setSelection(TaskRef { url(kNote), 0 });
    logic->setTask(task(kNote, 0));
    // Return, then the focus leaves, then Close, and the host follows the cleared selection, all before the line
    // comes back: one write, and no second edit bound to the old line (it would no longer find it).
    logic->setTitleFocused(true);
    logic->setDraftText(QStringLiteral("alpha two"));
    // True means that a write was queued, not that it succeeded; the failing write further down
    // returns true as well.
    EXPECT_TRUE(logic->commitTitle());
    logic->setTitleFocused(false);
    logic->close();
    logic->setTask(std::nullopt);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha two\n  note\n"));
    // A second edit looking for the old line would fail and leave its message here, so an empty
    // error shows that one write went out.
    EXPECT_EQ(state->editor().lastError(), std::nullopt);

    // The same for the notes.
    logic->setTask(task(kNote, 0));
    logic->setNotesFocused(true);
    logic->setDraftNotes(QStringLiteral("new note"));
    logic->setNotesFocused(false);
    logic->close();
    logic->setTask(std::nullopt);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha two\n\tnew note\n"));
    EXPECT_EQ(state->editor().lastError(), std::nullopt);

    // A write that failed: typing the title again and Return write it again.
    logic->setTask(task(kNote, 0));
    setReadOnly(kNote);
    logic->setDraftText(QStringLiteral("alpha three"));
    EXPECT_TRUE(logic->commitTitle());
    drain();
    EXPECT_TRUE(state->editor().lastError().has_value());
    // The same draft was already sent, so Return alone does not send it again, even though that
    // write failed.
    EXPECT_FALSE(logic->commitTitle());
    ::chmod(QFile::encodeName(path(kNote)).constData(), 0644);
    // Typing something else and then the same title again makes the draft count as new. Setting
    // the identical text straight away would not show that.
    logic->setDraftText(QStringLiteral("alpha thre"));
    logic->setDraftText(QStringLiteral("alpha three"));
    EXPECT_TRUE(logic->commitTitle());
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha three\n\tnew note\n"));
}

TEST_F(TaskDetailLogicTest, NotesChangedElsewhereReplaceADraftThatIsNotBeingTyped)
{
    openNote(QStringLiteral("- [ ] alpha\n  old\n"));
    logic->setTask(task(kNote, 0));
    saveFromElsewhere(path(kNote), QStringLiteral("- [ ] alpha\n  theirs\n"));
    state->reparseFile(url(kNote));
    settle();
    // The task's own line is unchanged, so comparing that line alone would miss the new notes.
    logic->setTask(task(kNote, 0)); // the same line: only the notes changed
    EXPECT_EQ(logic->draftNotes(), QStringLiteral("theirs"));
    // Visiting the editor writes nothing back.
    logic->setNotesFocused(true);
    logic->setNotesFocused(false);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n  theirs\n"));

    // While typing, the draft stays.
    logic->setNotesFocused(true);
    logic->setDraftNotes(QStringLiteral("mine"));
    saveFromElsewhere(path(kNote), QStringLiteral("- [ ] alpha\n  theirs again\n"));
    state->reparseFile(url(kNote));
    settle();
    logic->setTask(task(kNote, 0));
    EXPECT_EQ(logic->draftNotes(), QStringLiteral("mine"));
}

TEST(TaskDetailLogicTables, StatusOptionShownAsChosen)
{
    // The number is the index in statusOptions(). A marker that no option stands for gives -1, so
    // nothing is shown as chosen.
    const std::vector<std::pair<TaskStatus, int>> rows = {
        { TaskStatus::open(), 0 },
        { TaskStatus::inProgress(), 1 },
        { TaskStatus::done(), 2 },
        { TaskStatus::cancelled(), 3 },
        { TaskStatus::forwarded(), 4 },
        { TaskStatus::scheduled(), 5 },
        { TaskStatus::question(), 6 },
        { TaskStatus::important(), 7 },
        { TaskStatus::custom(QStringLiteral("~")), -1 },
        { TaskStatus::custom(QStringLiteral("a")), -1 },
    };
    for (const auto& [status, option] : rows) {
        SCOPED_TRACE(status.marker().toStdString());
        EXPECT_EQ(TaskDetailLogic::selectedStatusOption(status), option);
    }
}

TEST(TaskDetailLogicTables, PriorityChipsDateRowsAndTexts)
{
    QStringList chips;
    // The chip without a priority prints "-" and has an empty emoji, which is why its expected
    // text has two spaces in a row.
    for (const TaskDetailLogic::PriorityChip& chip : TaskDetailLogic::priorityChips())
        chips.append((chip.priority ? QString::number(rawValue(*chip.priority)) : QStringLiteral("-")) + u' '
            + chip.emoji + u' ' + chip.tooltip);
    EXPECT_EQ(
        chips, (QStringList { "-  No priority", "1 ⏬ Lowest", "2 🔽 Low", "3 🔼 Medium", "4 ⏫ High", "5 🔺 Highest" }));

    QStringList rows;
    for (const TaskDetailLogic::DateRowSpec& row : TaskDetailLogic::dateRows())
        rows.append(row.emoji + u' ' + row.label);
    EXPECT_EQ(rows, (QStringList { "📅 Due", "⏳ Scheduled", "🛫 Start" }));

    // English month names whatever the user's language.
    const QLocale before;
    // The default locale is shared by the whole process, so it is put back afterwards for the
    // tests that run later.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TaskDetailLogic::dateChipText(QDate(2026, 3, 7)), QStringLiteral("Mar 7, 2026"));
    EXPECT_EQ(TaskDetailLogic::dateChipText(QDate(2024, 12, 25)), QStringLiteral("Dec 25, 2024"));
    QLocale::setDefault(before);

    EXPECT_EQ(TaskDetailLogic::tagChipText(QStringLiteral("work")), QStringLiteral("#work"));
    // A tag that already starts with "#" does not get a second one.
    EXPECT_EQ(TaskDetailLogic::tagChipText(QStringLiteral("#work")), QStringLiteral("#work"));

    TaskItem dated;
    EXPECT_TRUE(TaskDetailLogic::offersAddDateMenu(dated));
    // One date of whichever kind is enough to withdraw the menu; here it is the start date, with
    // due and scheduled still empty.
    dated.start = QDate(2024, 5, 1);
    EXPECT_FALSE(TaskDetailLogic::offersAddDateMenu(dated));
    EXPECT_EQ(TaskDetailLogic::dateOf(dated, TaskDetailLogic::DateField::Start), QDate(2024, 5, 1));
    EXPECT_EQ(TaskDetailLogic::dateOf(dated, TaskDetailLogic::DateField::Due), std::nullopt);

    // Lines are trimmed and blank ones dropped, so four lines become two. The same rule turns the
    // draft "one", blank, "two" into two note lines.
    EXPECT_EQ(TaskDetailLogic::notesAsWritten({ " one ", "", "\t", "two" }), (QStringList { "one", "two" }));
}

TEST(TaskDetailLogicTables, OpenTargets)
{
    const Vault plain { QStringLiteral("p"), QStringLiteral("Plain"), QUrl::fromLocalFile(QStringLiteral("/v")) };
    Vault obsidian { QStringLiteral("o"), QStringLiteral("My Notes"), QUrl::fromLocalFile(QStringLiteral("/v")) };
    obsidian.isObsidian = true;
    TaskItem inside;
    inside.sourceFile = QUrl::fromLocalFile(QStringLiteral("/v/Projects/Plan A.md"));
    inside.lineIndex = 4;
    // Copied after the line index is set, so the two tasks differ in their file alone.
    TaskItem outside = inside;
    outside.sourceFile = QUrl::fromLocalFile(QStringLiteral("/elsewhere/Plan.md"));
    // The rows refer to the vaults and tasks above instead of copying them; those locals outlive
    // the array.
    const struct {
        const char* name;
        const Vault& vault;
        const TaskItem& task;
        std::optional<QUrl> target;
    } rows[] = {
        { "plain", plain, inside, inside.sourceFile },
        { "obsidian", obsidian, inside,
            QUrl(QStringLiteral("obsidian://open?vault=My%20Notes&file=Projects/Plan%20A.md")) },
        { "obsidian, outside", obsidian, outside, std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TaskDetailLogic::openTarget(row.task, row.vault), row.target);
    }
}

} // namespace
} // namespace zembra
