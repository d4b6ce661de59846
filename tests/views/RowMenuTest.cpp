/*
 * Checks the row menu's entries, its status cycle and which lists take dropped mail as plain
 * function calls, then runs the same actions, and drags between rows, against real note text. In
 * the second part a test opens notes, picks a row by note and zero-based line number, hands that
 * row to the shared commands object, drains, and compares the whole note. Comparing the whole text
 * also catches a change to a neighbouring line. Rows are snapshots: several tests take one first
 * and edit the note from outside afterwards, so the order of those two steps is what they test.
 */
#include "tests/state/EditFixture.h"

#include "platform/fake/FakeUrlOpener.h"
#include "views/RowCommands.h"
#include "views/RowMenu.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

// Separators become "--", so one list comparison covers the labels, their order and where the
// dividing lines fall.
QStringList titles(const QList<RowMenuEntry>& entries)
{
    QStringList out;
    for (const RowMenuEntry& e : entries)
        out.append(e.kind == RowMenuEntry::Kind::Separator ? QStringLiteral("--") : e.text);
    return out;
}

TEST(RowMenu, EntriesInOrder)
{
    // Without the first flag there is no "Open", and without an editor label no last entry; each
    // takes its separator along, so the short menu has none.
    EXPECT_EQ(titles(RowMenu::entries(false, std::nullopt)), (QStringList { "Status", "Priority", "Cycle status" }));
    EXPECT_EQ(titles(RowMenu::entries(true, QStringLiteral("Open in Obsidian"))),
        (QStringList { "Open", "--", "Status", "Priority", "Cycle status", "--", "Open in Obsidian" }));
    EXPECT_EQ(titles(RowMenu::statusEntries()),
        (QStringList {
            "Open", "In Progress", "Done", "Cancelled", "Forwarded", "Scheduled", "Question", "Important" }));
    EXPECT_EQ(titles(RowMenu::priorityEntries()),
        (QStringList { "Highest", "High", "Medium", "Low", "Lowest", "--", "None" }));
    EXPECT_EQ(RowMenu::priorityEntries().first().action.priority, Priority::Highest);
    // "None" carries no priority, the value that makes SetPriority remove the mark from a line.
    EXPECT_EQ(RowMenu::priorityEntries().last().action.priority, std::nullopt);
}

// Four statuses form the ring; the others, a custom marker included, enter it at open.
TEST(RowMenu, CycleStatusRunsOpenInProgressDoneCancelledOpen)
{
    const QList<std::pair<TaskStatus, TaskStatus>> cases {
        { TaskStatus::open(), TaskStatus::inProgress() },
        { TaskStatus::inProgress(), TaskStatus::done() },
        { TaskStatus::done(), TaskStatus::cancelled() },
        { TaskStatus::cancelled(), TaskStatus::open() },
        { TaskStatus::forwarded(), TaskStatus::open() },
        { TaskStatus::scheduled(), TaskStatus::open() },
        { TaskStatus::question(), TaskStatus::open() },
        { TaskStatus::important(), TaskStatus::open() },
        { TaskStatus::custom(QStringLiteral("~")), TaskStatus::open() },
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(RowMenu::cycleStatus(from), to) << from.marker().toStdString();
}

TEST(RowMenu, MailIsTakenWhereTheListTakesNewTasks)
{
    WaitingSettings noTag;
    noTag.tagEnabled = false;
    WaitingSettings tag;
    tag.tagEnabled = true;
    // Copied from the enabled settings, so the two differ in the tag text alone: a tag of just
    // spaces and tabs counts as no tag, and the waiting list then refuses mail.
    WaitingSettings blankTag = tag;
    blankTag.tag = QStringLiteral("  \t");
    SmartListDefinition smart;
    const QList<std::tuple<std::optional<TaskList>, WaitingSettings, bool>> cases {
        { TaskList::today(), noTag, true },
        { TaskList::upcoming(), noTag, true },
        { TaskList::inbox(), noTag, true },
        { TaskList::file(QUrl::fromLocalFile(QStringLiteral("/v/a.md")), QStringLiteral("a")), noTag, true },
        { TaskList::waiting(), tag, true },
        { TaskList::waiting(), noTag, false },
        { TaskList::waiting(), blankTag, false },
        { TaskList::custom(smart), tag, false },
        { TaskList::completed(), tag, false },
        { std::nullopt, tag, false },
    };
    // The last case has no list, so the failure message must test for one before reading its id.
    for (const auto& [list, waiting, accepted] : cases)
        EXPECT_EQ(rowAcceptsMail(list, waiting), accepted) << (list ? list->id().toStdString() : "none");
}

// ---- The menu and drops against the app state on a temp vault

class RowCommandsTest : public test::EditFixture {
protected:
    // Built on first use, because it binds to the app state that exists at that moment. Each test
    // calls open() before it gets here; a later open() would not rebuild the object.
    RowCommands& commands()
    {
        if (!m_commands)
            m_commands = std::make_unique<RowCommands>(*state, opener, [this](const TaskItem& t) { opened.append(t); });
        return *m_commands;
    }
    // Drains before returning, so the caller can read the note on the next line.
    void act(const TaskItem& task, RowMenuAction action)
    {
        commands().perform(task, action);
        drain();
    }
    static RowMenuAction status(TaskStatus s) { return { RowMenuAction::Kind::SetStatus, s, std::nullopt }; }

    FakeUrlOpener opener;
    QList<TaskItem> opened;
    // Declared after opener and opened, which it uses: members are destroyed in reverse order, so
    // the commands go first.
    std::unique_ptr<RowCommands> m_commands;
    const QString kNote = QStringLiteral("n.md");
};

TEST_F(RowCommandsTest, StatusPriorityAndCycleChangeTheLine)
{
    open({ { kNote, QStringLiteral("- [ ] a 🔁 every day 📅 2024-05-03\n- [-] b\n- [?] c\n") } });
    // "Done" from the menu changes the status only: no next occurrence for a recurring task.
    act(task(kNote, 0), status(TaskStatus::done()));
    // The line gains a done date and keeps its recurrence rule and due date; a next occurrence
    // would show up here as an extra line.
    EXPECT_EQ(note(kNote), QStringLiteral("- [x] a 🔁 every day 📅 2024-05-03 ✅ 2024-05-03\n- [-] b\n- [?] c\n"));
    EXPECT_EQ(donor.completions.load(), 1);
    EXPECT_TRUE(events.isEmpty()); // no usage event from the menu
    // The row is read again for each action, since an earlier one may have rewritten its line and
    // a row whose text no longer matches is refused.
    act(task(kNote, 1), { RowMenuAction::Kind::CycleStatus, {}, std::nullopt }); // cancelled -> open
    act(task(kNote, 2), { RowMenuAction::Kind::CycleStatus, {}, std::nullopt }); // question -> open
    act(task(kNote, 1), { RowMenuAction::Kind::SetPriority, {}, Priority::High });
    EXPECT_EQ(note(kNote), QStringLiteral("- [x] a 🔁 every day 📅 2024-05-03 ✅ 2024-05-03\n- [ ] b ⏫\n- [ ] c\n"));
    act(task(kNote, 1), { RowMenuAction::Kind::SetPriority, {}, std::nullopt });
    EXPECT_EQ(note(kNote), QStringLiteral("- [x] a 🔁 every day 📅 2024-05-03 ✅ 2024-05-03\n- [ ] b\n- [ ] c\n"));
    act(task(kNote, 2), { RowMenuAction::Kind::Open, {}, std::nullopt });
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].text, QStringLiteral("c"));
}

TEST_F(RowCommandsTest, AnEditAfterLinesWereInsertedAboveChangesThatTask)
{
    open({ { kNote, QStringLiteral("- [ ] first\n- [ ] target\n") } });
    const TaskItem shown = task(kNote, 1); // as the row read it
    // Another editor adds two lines at the top; the row still holds line 1.
    saveFromElsewhere(path(kNote), QStringLiteral("- [ ] new one\n- [ ] new two\n- [ ] first\n- [ ] target\n"));
    act(shown, status(TaskStatus::inProgress()));
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] new one\n- [ ] new two\n- [ ] first\n- [/] target\n"));
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
}

// Here the row's text is gone from the note altogether, so there is no line to follow as in the
// test above, and each kind of edit has to give up.
TEST_F(RowCommandsTest, AChangedLineShowsTheBannerAndWritesNothing)
{
    open({ { kNote, QStringLiteral("- [ ] first\n- [ ] target\n") } });
    const TaskItem shown = task(kNote, 1);
    const QString changed = QStringLiteral("- [ ] first\n- [ ] target renamed\n");
    saveFromElsewhere(path(kNote), changed);
    for (const RowMenuAction& action :
        { status(TaskStatus::done()), RowMenuAction { RowMenuAction::Kind::CycleStatus, {}, std::nullopt },
            RowMenuAction { RowMenuAction::Kind::SetPriority, {}, Priority::Low } }) {
        // Clears the previous round's error, so the check below proves that this action raised
        // one.
        state->editor().dismissError();
        act(shown, action);
        EXPECT_EQ(note(kNote), changed);
        ASSERT_TRUE(state->editor().lastError().has_value());
    }
}

TEST_F(RowCommandsTest, DropsWithinANoteMoveAboveTheRow)
{
    const QString text = QStringLiteral("- [ ] a\n  - [ ] a1\n  notes\n- [ ] b\n- [ ] c\n- [ ] d\n");
    struct Case {
        int dragged;
        int target;
        QString expected;
    };
    const QList<Case> cases {
        { 0, 4, QStringLiteral("- [ ] b\n- [ ] a\n  - [ ] a1\n  notes\n- [ ] c\n- [ ] d\n") }, // down
        { 4, 0, QStringLiteral("- [ ] c\n- [ ] a\n  - [ ] a1\n  notes\n- [ ] b\n- [ ] d\n") }, // up
        { 0, 0, text }, // on itself
        { 0, 1, text }, // on its own subtask
        { 0, 3, text }, // on the row right after its block
    };
    open({ { kNote, text } });
    for (const Case& c : cases) {
        // Each case starts from the same text; the reparse lets task() find the rows at the line
        // numbers the table uses.
        writeFile(kNote, text);
        state->reparseFile(url(kNote));
        settle();
        // The drop counts as handled even when the text stays the same; the empty payload list
        // after the loop is what returns false.
        EXPECT_TRUE(
            commands().handleTaskDrop({ TaskDragPayload::fromTask(task(kNote, c.dragged)) }, task(kNote, c.target)));
        drain();
        EXPECT_EQ(note(kNote), c.expected) << c.dragged << " on " << c.target;
    }
    EXPECT_FALSE(commands().handleTaskDrop({}, task(kNote, 0)));
}

// "c" is first in the payload and moves above "a". Had "b" moved too, it would also stand above
// "a" in the result.
TEST_F(RowCommandsTest, OnlyTheFirstOfSeveralPayloadsMoves)
{
    open({ { kNote, QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n") } });
    commands().handleTaskDrop(
        { TaskDragPayload::fromTask(task(kNote, 2)), TaskDragPayload::fromTask(task(kNote, 1)) }, task(kNote, 0));
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] c\n- [ ] a\n- [ ] b\n"));
}

// The target row picks the note, not the position: the drop is on "t1", yet the block lands after
// "t2". The subtask leaves the old note together with its parent.
TEST_F(RowCommandsTest, ADropFromAnotherNoteLandsAtTheEndOfTheRowsNote)
{
    open({ { QStringLiteral("from.md"), QStringLiteral("- [ ] x\n  - [ ] x1\n- [ ] y\n") },
        { QStringLiteral("to.md"), QStringLiteral("- [ ] t1\n- [ ] t2\n") } });
    commands().handleTaskDrop(
        { TaskDragPayload::fromTask(task(QStringLiteral("from.md"), 0)) }, task(QStringLiteral("to.md"), 0));
    drain();
    EXPECT_EQ(note(QStringLiteral("from.md")), QStringLiteral("- [ ] y\n"));
    EXPECT_EQ(note(QStringLiteral("to.md")), QStringLiteral("- [ ] t1\n- [ ] t2\n- [ ] x\n  - [ ] x1\n"));
}

TEST_F(RowCommandsTest, ASameNoteDropChecksBothLines)
{
    const QString text = QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n");
    open({ { kNote, text } });
    // Both rows are read before the outside save, so the target still carries the text "c" when
    // the drop arrives.
    const TaskItem a = task(kNote, 0);
    const TaskItem c = task(kNote, 2);
    // The target row's line changed: nothing is written.
    const QString targetChanged = QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c edited\n");
    saveFromElsewhere(path(kNote), targetChanged);
    commands().handleTaskDrop({ TaskDragPayload::fromTask(a) }, c);
    drain();
    EXPECT_EQ(note(kNote), targetChanged);
    EXPECT_TRUE(state->editor().lastError().has_value());

    // The dragged line changed, and the payload carries no body: the app's tables still say "a".
    writeFile(kNote, text);
    state->reparseFile(url(kNote));
    settle();
    // Without this the error from the first half would satisfy the last check.
    state->editor().dismissError();
    const QString draggedChanged = QStringLiteral("- [ ] a edited\n- [ ] b\n- [ ] c\n");
    saveFromElsewhere(path(kNote), draggedChanged);
    TaskDragPayload bare = TaskDragPayload::fromTask(task(kNote, 0));
    // With no line text in the payload, the dragged line has to be checked against what the app
    // last read, which no longer matches the file.
    bare.lineBody.reset();
    commands().handleTaskDrop({ bare }, task(kNote, 2));
    drain();
    EXPECT_EQ(note(kNote), draggedChanged);
    EXPECT_TRUE(state->editor().lastError().has_value());
}

// A taken line is appended as an open task with its link kept as it is. A custom list and no list
// at all return false, in agreement with rowAcceptsMail.
TEST_F(RowCommandsTest, MailLinesBecomeTasksOfTheListShown)
{
    open({ { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] old\n") } });
    EXPECT_TRUE(commands().addDroppedLines({ QStringLiteral("Re: hello [message](message:abc)") }, TaskList::inbox()));
    drain();
    EXPECT_EQ(note(QStringLiteral("Inbox.md")), QStringLiteral("- [ ] old\n- [ ] Re: hello [message](message:abc)\n"));
    SmartListDefinition smart;
    EXPECT_FALSE(commands().addDroppedLines({ QStringLiteral("x") }, TaskList::custom(smart)));
    EXPECT_FALSE(commands().addDroppedLines({ QStringLiteral("x") }, std::nullopt));
}

TEST_F(RowCommandsTest, OpenInEditorOpensTheNoteOfAPlainFolder)
{
    open({ { kNote, QStringLiteral("- [ ] a\n") } });
    // The label takes its name from the application set for the "md" extension, so this comes
    // before the label is asked for.
    opener.setApplication(QStringLiteral("md"), QStringLiteral("Text Editor"));
    EXPECT_EQ(commands().openInEditorLabel(task(kNote, 0)), QStringLiteral("Open in Text Editor"));
    commands().perform(task(kNote, 0), { RowMenuAction::Kind::OpenInEditor, {}, std::nullopt });
    EXPECT_EQ(opener.opened(), (QList<QUrl> { url(kNote) }));
}

} // namespace
} // namespace zembra
