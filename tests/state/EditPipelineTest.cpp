/*
 * Runs edits through the note editor and checks what reaches the note on disk, the undo stack, the
 * error banner and the lists. A test opens a vault, takes a task from the state's table, calls an
 * editor method and then drains, because writes run on a queue and report back through the event
 * loop. Checks made before the drain could still see the old text. Conflicts are staged by the
 * write hook, which saves the note from elsewhere just before it is replaced. Failed edits must
 * leave the text alone and record no undo step.
 */
#include "EditFixture.h"

#include <QSignalSpy>

using namespace zembra;
using namespace zembra::test;

namespace {

const QString kNote = QStringLiteral("n.md");

// Today is 2024-05-03 on the fixture's clock.
struct OpRow {
    // Shown in place of the row's content when a case fails.
    const char* name;
    // May hold more than the task itself, as in the notes row, where an indented note line follows
    // it.
    QString line; // the task's line (line 1 of the note, under a heading)
    std::function<void(AppState&, const TaskItem&)> op;
    // Two lines for a recurring task: the ticked one and its next occurrence.
    QString written; // the lines that replace it
    int completions = 0; // donations
    // Without a value, no usage event at all may be recorded. This is separate from donations:
    // going from done to cancelled donates once and sends no event.
    std::optional<bool> completedEvent; // "task_completed" with this "recurring"
};

// GoogleTest finds this through the type's namespace and uses it to print the parameter, instead
// of dumping the bytes of the struct.
void PrintTo(const OpRow& row, std::ostream* os)
{
    *os << row.name;
}

class EditOperations : public EditFixture, public testing::WithParamInterface<OpRow> { };

TEST_P(EditOperations, WriteTheLineRecordOneStepAndUpdateTheLists)
{
    const OpRow& row = GetParam();
    // The heading and the second task frame the edited line. They put it at index 1 rather than 0
    // and show that its neighbours come through unchanged.
    const QString before = QStringLiteral("# Plan\n") + row.line + QStringLiteral("\n- [ ] other\n");
    AppState& s = open({ { kNote, before } });
    row.op(s, task(kNote, 1));
    drain();

    const QString after = QStringLiteral("# Plan\n") + row.written + QStringLiteral("\n- [ ] other\n");
    EXPECT_EQ(note(kNote), after);
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
    // One operation is one undo step, even where it writes two lines. The step holds the whole
    // text from before and after the edit.
    ASSERT_EQ(s.editor().undoStack().size(), 1);
    EXPECT_EQ(s.editor().undoStack()[0].files, (QList<NoteEditor::EditSnapshot> { { url(kNote), before, after } }));
    EXPECT_TRUE(s.editor().canUndo());
    // The lists show the note as written, without waiting for the watcher.
    const TaskBlockPtr block = s.tasksByFile().value(url(kNote));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->items(), TaskParser::parse(after, url(kNote)));

    (void)QTest::qWaitFor([&] { return donor.completions.load() >= row.completions; }, 2000);
    // Donations may arrive after the drain, hence the wait of up to two seconds just above. It
    // ends at once when none are expected, since 0 >= 0, and its result is ignored because this
    // comparison reports a timeout as well as a surplus.
    EXPECT_EQ(donor.completions.load(), row.completions);
    if (row.completedEvent) {
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].first, QStringLiteral("task_completed"));
        EXPECT_EQ(events[0].second.value(QStringLiteral("recurring")), QVariant(*row.completedEvent));
    } else {
        EXPECT_TRUE(events.isEmpty());
    }
}

// Done dates come from the fixture's clock, so a task due on 2024-05-01 is ticked with 2024-05-03.
// The daily task due on the 3rd gets a copy for the 4th below it. A line break in a new text
// becomes a space, "b\nc" giving "b c", as a task has to stay on one line. A comment opener gets a
// backslash so that it cannot hide the text after it.
INSTANTIATE_TEST_SUITE_P(Operations, EditOperations,
    testing::Values(OpRow { "tick an open task", QStringLiteral("- [ ] a 📅 2024-05-01"),
                        [](AppState& s, const TaskItem& item) { s.editor().toggleCompletion(item); },
                        QStringLiteral("- [x] a 📅 2024-05-01 ✅ 2024-05-03"), 1, false },
        OpRow { "tick a recurring task", QStringLiteral("- [ ] a 🔁 every day 📅 2024-05-03"),
            [](AppState& s, const TaskItem& item) { s.editor().toggleCompletion(item); },
            QStringLiteral("- [x] a 🔁 every day 📅 2024-05-03 ✅ 2024-05-03\n- [ ] a 🔁 every day 📅 2024-05-04"), 1,
            true },
        OpRow { "tick a cancelled task reopens it", QStringLiteral("- [-] a ✅ 2024-05-01"),
            [](AppState& s, const TaskItem& item) { s.editor().toggleCompletion(item); }, QStringLiteral("- [ ] a") },
        OpRow { "tick a question makes it done", QStringLiteral("- [?] a"),
            [](AppState& s, const TaskItem& item) { s.editor().toggleCompletion(item); },
            QStringLiteral("- [x] a ✅ 2024-05-03"), 1, false },
        OpRow { "status done to cancelled keeps the date", QStringLiteral("- [x] a ✅ 2024-05-01"),
            [](AppState& s, const TaskItem& item) { s.editor().setStatus(item, TaskStatus::cancelled()); },
            QStringLiteral("- [-] a ✅ 2024-05-01"), 1 },
        OpRow { "status open to in progress", QStringLiteral("- [ ] a"),
            [](AppState& s, const TaskItem& item) { s.editor().setStatus(item, TaskStatus::inProgress()); },
            QStringLiteral("- [/] a") },
        OpRow { "due set", QStringLiteral("- [ ] a ⏫"),
            [](AppState& s, const TaskItem& item) { s.editor().setDue(item, QDate(2024, 6, 1)); },
            QStringLiteral("- [ ] a ⏫ 📅 2024-06-01") },
        OpRow { "due cleared", QStringLiteral("- [ ] a 📅 2024-06-01"),
            [](AppState& s, const TaskItem& item) { s.editor().setDue(item, std::nullopt); },
            QStringLiteral("- [ ] a") },
        OpRow { "scheduled set", QStringLiteral("- [ ] a"),
            [](AppState& s, const TaskItem& item) { s.editor().setScheduled(item, QDate(2024, 5, 9)); },
            QStringLiteral("- [ ] a ⏳ 2024-05-09") },
        OpRow { "start set", QStringLiteral("- [ ] a"),
            [](AppState& s, const TaskItem& item) { s.editor().setStart(item, QDate(2024, 5, 9)); },
            QStringLiteral("- [ ] a 🛫 2024-05-09") },
        OpRow { "priority set", QStringLiteral("- [ ] a"),
            [](AppState& s, const TaskItem& item) { s.editor().setPriority(item, Priority::Highest); },
            QStringLiteral("- [ ] a 🔺") },
        OpRow { "text set keeps the fields", QStringLiteral("- [/] a ⏫ 📅 2024-06-01"),
            [](AppState& s, const TaskItem& item) { s.editor().setText(item, QStringLiteral("b\nc")); },
            QStringLiteral("- [/] b c ⏫ 📅 2024-06-01") },
        OpRow { "text with an unclosed comment opener", QStringLiteral("- [ ] a"),
            [](AppState& s, const TaskItem& item) { s.editor().setText(item, QStringLiteral("see <!-- later")); },
            QStringLiteral("- [ ] see <\\!-- later") },
        OpRow { "notes set", QStringLiteral("- [ ] a\n  old"),
            [](AppState& s, const TaskItem& item) {
                // Replaces the existing note lines instead of adding to them: "old" is gone, and
                // the new lines are indented with a tab whatever the old indent was.
                s.editor().setNotes(item, { QStringLiteral("one"), QStringLiteral("two") });
            },
            QStringLiteral("- [ ] a\n\tone\n\ttwo") }));

TEST_F(EditFixture, AnEditThatChangesNothingWritesAndRecordsNothing)
{
    AppState& s = open({ { kNote, QStringLiteral("- [ ] a ⏫\n") } });
    // Compared later to show that the note was not even rewritten with the same text, which its
    // content could not reveal.
    const QDateTime mtime = QFileInfo(path(kNote)).lastModified();
    QSignalSpy undo(&s.editor(), &NoteEditor::undoStackChanged);
    s.editor().setPriority(task(kNote, 0), Priority::High);
    // A second way to change nothing: the edit succeeds but returns the text it was given.
    s.editor().performFileEdit(url(kNote), [](const QString& text) -> TaskWriter::Result { return text; });
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] a ⏫\n"));
    EXPECT_EQ(QFileInfo(path(kNote)).lastModified(), mtime);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
}

TEST_F(EditFixture, OneConflictRedoesTheEditOnTheOtherEditorsText)
{
    AppState& s = open({ { kNote, QStringLiteral("- [ ] a\n") } });
    const QString theirs = QStringLiteral("- [ ] a\n- [ ] theirs\n");
    const QString file = path(kNote);
    // The hook acts once. The first attempt finds the note changed under it, and the retry reads
    // the new text and meets no further save.
    onNextWrite([file, theirs] { saveFromElsewhere(file, theirs); });
    s.editor().toggleCompletion(task(kNote, 0));
    drain();
    const QString after = QStringLiteral("- [x] a ✅ 2024-05-03\n- [ ] theirs\n");
    EXPECT_EQ(note(kNote), after);
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
    ASSERT_EQ(s.editor().undoStack().size(), 1);
    // The step starts from the other editor's text, so undoing the tick would not take their new
    // line away.
    EXPECT_EQ(s.editor().undoStack()[0].files[0].content, theirs); // the text the edit was applied to
    EXPECT_EQ(s.editor().undoStack()[0].files[0].expectedContent, after);
    EXPECT_TRUE(tableHas(kNote, QStringLiteral("theirs")));
}

TEST_F(EditFixture, TwoConflictsKeepTheOtherEditorsTextAndSaySo)
{
    AppState& s = open({ { kNote, QStringLiteral("- [ ] a\n") } });
    const QString file = path(kNote);
    // Shared, because the hook keeps its own copy of the function while the test still has to read
    // the count.
    auto saves = std::make_shared<int>(0);
    onEveryWrite(
        [file, saves] { saveFromElsewhere(file, QStringLiteral("- [ ] a\n- [ ] theirs %1\n").arg(++*saves)); });
    s.editor().toggleCompletion(task(kNote, 0));
    drain();
    // Two saves mean two attempts, the first and a single retry. A third attempt would have left
    // "theirs 3" in the note.
    EXPECT_EQ(*saves, 2);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] a\n- [ ] theirs 2\n"));
    EXPECT_EQ(s.editor().lastError(), QStringLiteral("Couldn't save changes to n.md. Try again."));
    EXPECT_TRUE(s.editor().undoStack().isEmpty());
}

// Before the retry another editor inserts a line above the task: the retry ticks the task where it now is,
// and the task that moved to its old index stays as it was.
TEST_F(EditFixture, ALineInsertedAboveBeforeTheRetryMovesTheEdit)
{
    AppState& s = open({ { kNote, QStringLiteral("- [ ] first\n- [ ] second\n") } });
    const QString file = path(kNote);
    onNextWrite([file] { saveFromElsewhere(file, QStringLiteral("- [ ] inserted\n- [ ] first\n- [ ] second\n")); });
    s.editor().toggleCompletion(task(kNote, 1)); // "second", at line 1
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] inserted\n- [ ] first\n- [x] second ✅ 2024-05-03\n"));
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
}

TEST_F(EditFixture, StaleEditsNeverTouchAnotherTask)
{
    AppState& s = open({ { kNote, QStringLiteral("- [ ] a\n- [ ] b\n") } });
    const TaskItem a = task(kNote, 0);
    // Another editor replaces the note: the task's line is gone, another task stands at its index.
    writeFile(kNote, QStringLiteral("- [ ] c\n- [ ] b\n"));
    // Four kinds of edit share the same lookup rule: the index alone is not enough to accept a
    // line whose text is different. Each one fails and the banner keeps the last sentence.
    s.editor().toggleCompletion(a);
    s.editor().setText(a, QStringLiteral("x"));
    s.editor().setNotes(a, { QStringLiteral("x") });
    s.editor().setDue(a, QDate(2024, 6, 1));
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] c\n- [ ] b\n"));
    EXPECT_EQ(s.editor().lastError(), QStringLiteral("Couldn't find that task in n.md anymore."));
    EXPECT_TRUE(s.editor().undoStack().isEmpty());
}

TEST_F(EditFixture, FailuresShowTheirSentence)
{
    AppState& s = open({ { kNote, QStringLiteral("- [ ] a\nlist #todo\n") } });
    TaskItem todo;
    todo.sourceFile = url(kNote);
    todo.lineIndex = 1;
    todo.rawText = QStringLiteral("list #todo");
    todo.hasCheckbox = false;
    struct Row {
        const char* name;
        std::function<void()> edit;
        QString sentence;
    };
    // The read-only row comes last because its permission change stays on the note and would get
    // in the way of another edit to it. The sentence for the missing note stops at the colon, as
    // the reason after it is not part of what is checked.
    const Row rows[] = {
        { "a missing note",
            [&] { s.editor().setPriority(TaskItem { .sourceFile = url(QStringLiteral("gone.md")) }, {}); },
            QStringLiteral("Couldn't save gone.md: ") },
        { "a #todo line", [&] { s.editor().setPriority(todo, Priority::High); },
            QStringLiteral("That line in n.md is no longer a task.") },
        { "a read-only note",
            [&] {
                setReadOnly(kNote);
                s.editor().toggleCompletion(task(kNote, 0));
            },
            QStringLiteral("Couldn't save n.md: The note is read-only.") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the sentence of the row before, so that an edit which reports nothing cannot pass
        // on an old error.
        s.editor().dismissError();
        row.edit();
        drain();
        ASSERT_TRUE(s.editor().lastError());
        EXPECT_TRUE(s.editor().lastError()->startsWith(row.sentence)) << qPrintable(*s.editor().lastError());
    }
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] a\nlist #todo\n"));
    EXPECT_TRUE(s.editor().undoStack().isEmpty());
}

// Needs no state, since the message depends on the error and the note's file name alone:
// "/v/Inbox.md" appears as "Inbox.md". The reason of an I/O error and the name of a heading are
// passed on, while line numbers, the error number and the text of other errors are left out.
TEST(EditFailureMessage, EachErrorHasItsSentence)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/v/Inbox.md"));
    const std::pair<NoteEditor::EditError, QString> rows[] = {
        { SafeFileWriter::Error(SafeFileWriter::IoError { 13, QStringLiteral("Permission denied") }),
            QStringLiteral("Couldn't save Inbox.md: Permission denied") },
        { SafeFileWriter::Error(SafeFileWriter::Conflict {}),
            QStringLiteral("Couldn't save changes to Inbox.md. Try again.") },
        { TaskWriter::WriteError::lineNotFound(3), QStringLiteral("Couldn't find that task in Inbox.md anymore.") },
        { TaskWriter::WriteError::notATaskLine(3), QStringLiteral("That line in Inbox.md is no longer a task.") },
        { TaskWriter::WriteError::headingNotFound(QStringLiteral("Tasks")),
            QStringLiteral("Couldn't find the Tasks section in Inbox.md.") },
        { NoteEditor::OtherEditError { QStringLiteral("odd") }, QStringLiteral("Edit failed in Inbox.md.") },
    };
    for (const auto& [error, sentence] : rows)
        EXPECT_EQ(NoteEditor::editFailureMessage(error, url), sentence);
}

TEST_F(EditFixture, TheBannerIsReplacedClearedAndDismissed)
{
    AppState& s = open({});
    QSignalSpy changed(&s.editor(), &NoteEditor::lastErrorChanged);
    s.editor().dismissError(); // nothing shown: nothing changes
    EXPECT_EQ(changed.count(), 0);

    s.editor().showError(QStringLiteral("first"));
    s.editor().showError(QStringLiteral("second"));
    EXPECT_EQ(s.editor().lastError(), QStringLiteral("second"));
    // If the first sentence's time kept running, it would clear the second one too early.
    EXPECT_EQ(timer.starts(), 2); // the newer sentence starts its own time
    EXPECT_EQ(timer.delay(), std::chrono::milliseconds(4000));
    ASSERT_TRUE(timer.fire());
    EXPECT_EQ(s.editor().lastError(), std::nullopt);

    s.editor().showError(QStringLiteral("third"));
    s.editor().dismissError();
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
    // Firing reports whether a clear was still waiting. One left over from a dismissed sentence
    // could wipe out a later one.
    EXPECT_FALSE(timer.fire()); // the dismissed sentence's clear was cancelled
    // Three sentences shown, one cleared by the timer and one dismissed make 5. The dismissal at
    // the start had nothing to clear and does not count.
    EXPECT_EQ(changed.count(), 5);
}

// The note writer keeps to the vault: a note outside it is never changed, and nothing is recorded.
TEST_F(EditFixture, ANoteOutsideTheVaultIsNotWritten)
{
    AppState& s = open({ { kNote, QStringLiteral("- [ ] a\n") } });
    const QString outside = temp.writeText(QStringLiteral("elsewhere/o.md"), QStringLiteral("- [ ] o\n"));
    // Made by hand, as the state's table holds no note from outside the vault. Its text matches
    // the line there, so the refusal is about where the note is: the sentence says it could not be
    // saved, not that the task was not found.
    TaskItem o;
    o.sourceFile = QUrl::fromLocalFile(outside);
    o.rawText = QStringLiteral("o");
    s.editor().toggleCompletion(o);
    drain();
    EXPECT_EQ(temp.read(QStringLiteral("elsewhere/o.md")), QByteArray("- [ ] o\n"));
    ASSERT_TRUE(s.editor().lastError());
    EXPECT_TRUE(s.editor().lastError()->startsWith(QStringLiteral("Couldn't save o.md: ")))
        << qPrintable(*s.editor().lastError());
    EXPECT_TRUE(s.editor().undoStack().isEmpty());
}

} // namespace
