/*
 * Drives quick adds and task moves through the state's editor and checks the notes they leave on
 * disk. A typical test opens a vault with given notes, makes one editor call, runs drain() and
 * only then compares the note texts, the undo stack, the last error and the recorded events. Line
 * numbers given to task() and to payloads count from zero. The conflict tests also hook into the
 * writes, so that another editor's save lands at a chosen moment. Tests that loop over rows reset
 * the state before opening the next vault and use SCOPED_TRACE to name the failing row.
 */
#include "EditFixture.h"

#include "engine/TaskInsertion.h"
#include "platform/FileUrl.h"
#include "state/NoteTransaction.h"

#include <QDir>

using namespace zembra;
using namespace zembra::test;

namespace {

const QString kInbox = QStringLiteral("Inbox.md");
const QString kDaily = QStringLiteral("2024-05-03.md"); // the fallback daily note of the fixture's day

// One quick add case. `handed` is the return value expected of quickAdd; when it is false the test
// stops early, so `file` and `written` are left empty in those rows.
struct AddRow {
    const char* name;
    // A function rather than a value, because rows are built when the suite is instantiated,
    // before a fixture exists. The test calls it with itself once the vault is open.
    std::function<TaskList(const EditFixture&)> list;
    QStringList texts;
    bool handed;
    QString file; // the note that receives them
    QString written; // its text afterwards (from an empty note)
    // Empty by default, which tests as false, so a row without it leaves the waiting settings as
    // they are.
    std::function<void(WaitingSettings&)> waiting = {};
};

// GoogleTest finds this overload by the argument's type and prints the row's name for a failing
// case instead of its raw bytes.
void PrintTo(const AddRow& row, std::ostream* os)
{
    *os << row.name;
}

class QuickAdd : public EditFixture, public testing::WithParamInterface<AddRow> {
public:
    const Vault& shown() const { return vault; }
};

TEST_P(QuickAdd, EveryListKind)
{
    const AddRow& row = GetParam();
    AppState& s = open({ { QStringLiteral("Project.md"), QString() } });
    if (row.waiting) {
        // The settings are read, changed and stored whole, so fields the row doesn't touch keep
        // their values.
        WaitingSettings settings = s.waitingSettings();
        row.waiting(settings);
        s.setWaitingSettings(settings);
    }
    EXPECT_EQ(s.editor().quickAdd(row.texts, row.list(*this)), row.handed);
    drain();
    // A refused add must leave no trace: no inbox note is created and no event is sent. The checks
    // further down need a written note, so the test returns here.
    if (!row.handed) {
        EXPECT_FALSE(exists(kInbox));
        EXPECT_TRUE(events.isEmpty());
        return;
    }
    EXPECT_EQ(note(row.file), row.written);
    // One call makes one step however many texts it carries: the inbox row adds both "a" and "b",
    // and a single undo covers them.
    EXPECT_EQ(s.editor().undoStack().size(), 1);
    // ASSERT rather than EXPECT, because the next lines index events[0]. The event too comes once
    // per call, with the number of texts as its count, 3 for the first waiting row.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].first, QStringLiteral("task_created"));
    EXPECT_EQ(events[0].second.value(QStringLiteral("count")), QVariant(int(row.texts.size())));
    (void)QTest::qWaitFor([&] { return donor.captures.load() == 1; }, 2000);
    // The wait above ends as soon as one capture is seen or after two seconds. Its result is
    // dropped because this check reports a count that never arrived.
    EXPECT_EQ(donor.captures.load(), 1);
}

// The fixture's day is 2024-05-03, so an upcoming task gets 📅 2024-05-04, while "Plan ⏳
// 2024-06-01" already has a date and stays as typed. For the waiting list, "#Wait/Bob" counts as
// carrying the tag "wait", since case is ignored and a nested tag matches, but "#waiting" is a
// different tag and gets "#wait" appended.
INSTANTIATE_TEST_SUITE_P(Lists, QuickAdd,
    testing::Values(
        AddRow { "a note", [](const EditFixture&) { return TaskList::file(QUrl(), {}); }, {}, false, {}, {} },
        AddRow { "today: the daily note, created", [](const EditFixture&) { return TaskList::today(); },
            { QStringLiteral("Call Anna") }, true, kDaily, QStringLiteral("- [ ] Call Anna") },
        AddRow { "inbox", [](const EditFixture&) { return TaskList::inbox(); },
            { QStringLiteral("a"), QStringLiteral("b") }, true, kInbox, QStringLiteral("- [ ] a\n- [ ] b") },
        AddRow { "upcoming gets tomorrow", [](const EditFixture&) { return TaskList::upcoming(); },
            { QStringLiteral("Call Anna"), QStringLiteral("Plan ⏳ 2024-06-01") }, true, kInbox,
            QStringLiteral("- [ ] Call Anna 📅 2024-05-04\n- [ ] Plan ⏳ 2024-06-01") },
        AddRow { "waiting gets the tag as a whole tag", [](const EditFixture&) { return TaskList::waiting(); },
            { QStringLiteral("Ask Bob"), QStringLiteral("Ask Bob #Wait/Bob"), QStringLiteral("Ask Al #waiting") }, true,
            kInbox, QStringLiteral("- [ ] Ask Bob #wait\n- [ ] Ask Bob #Wait/Bob\n- [ ] Ask Al #waiting #wait"),
            [](WaitingSettings& w) {
                w.tagEnabled = true;
                // The spaces are deliberate: the expected text has "#wait", so the tag must be
                // trimmed before it is compared or written.
                w.tag = QStringLiteral(" wait ");
            } },
        AddRow { "waiting without a tag takes nothing", [](const EditFixture&) { return TaskList::waiting(); },
            { QStringLiteral("Ask Bob") }, false, {}, {}, [](WaitingSettings& w) { w.tagEnabled = false; } },
        AddRow { "completed takes nothing", [](const EditFixture&) { return TaskList::completed(); },
            { QStringLiteral("x") }, false, {}, {} },
        AddRow { "a smart list takes nothing",
            [](const EditFixture&) { return TaskList::custom(SmartListDefinition {}); }, { QStringLiteral("x") }, false,
            {}, {} }));

// The note list case needs the note's URL, which the row cannot know before the vault exists.
TEST_F(EditFixture, QuickAddToANoteListAndAnEmptyList)
{
    // The note ends in a newline, and the expected text does as well, whereas a line added to an
    // empty note gets no final newline.
    AppState& s = open({ { QStringLiteral("Project.md"), QStringLiteral("# Project\n") } });
    const TaskList list = TaskList::file(url(QStringLiteral("Project.md")), QStringLiteral("Project"));
    EXPECT_TRUE(s.editor().quickAdd({}, list)); // handed, but nothing is written, donated or sent
    EXPECT_TRUE(s.editor().quickAdd({ QStringLiteral("one") }, list));
    drain();
    EXPECT_EQ(note(QStringLiteral("Project.md")), QStringLiteral("# Project\n- [ ] one\n"));
    // Both counts span the two calls above. The empty list returned true but added neither an
    // event nor an undo step, so each stays at 1.
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(s.editor().undoStack().size(), 1);
}

TEST_F(EditFixture, QuickAddUnderTheInsertionHeading)
{
    struct Row {
        const char* name;
        QString heading;
        bool top;
        QString written;
        // The expected lastError(), or nullopt where the heading is found.
        std::optional<QString> banner;
    };
    // The blank line before "# Log" matters for the bottom row: the new tasks must follow "- [ ]
    // t" directly and leave that blank line after them. The top row gives the heading as "tasks",
    // so matching has to ignore case.
    const QString before = QStringLiteral("# Tasks\n- [ ] t\n\n# Log\n- [ ] old\n");
    const Row rows[] = {
        { "top keeps the given order", QStringLiteral("tasks"), true,
            QStringLiteral("# Tasks\n- [ ] a\n- [ ] b\n- [ ] t\n\n# Log\n- [ ] old\n"), std::nullopt },
        { "bottom", QStringLiteral("Tasks"), false,
            QStringLiteral("# Tasks\n- [ ] t\n- [ ] a\n- [ ] b\n\n# Log\n- [ ] old\n"), std::nullopt },
        { "missing heading goes to the end", QStringLiteral("Later"), false,
            QStringLiteral("# Tasks\n- [ ] t\n\n# Log\n- [ ] old\n- [ ] a\n- [ ] b\n"),
            QStringLiteral("No “Later” heading in Inbox.md, so the task went at the end.") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state.reset();
        open({ { kInbox, before } });
        // The insertion place is stored under the vault's id in the same preferences the state is
        // built on, so it is saved after open() and before the add.
        TaskInsertionSettings::save(row.heading,
            row.top ? TaskWriter::InsertPosition::Top : TaskWriter::InsertPosition::Bottom, vault.id, prefs);
        // True for the missing heading as well: the tasks are still written, at the end of the
        // note, and the banner only says where they went.
        EXPECT_TRUE(state->editor().quickAdd({ QStringLiteral("a"), QStringLiteral("b") }, TaskList::inbox()));
        drain();
        EXPECT_EQ(note(kInbox), row.written) << qPrintable(note(kInbox));
        EXPECT_EQ(state->editor().lastError(), row.banner);
    }
}

TEST_F(EditFixture, QuickAddWithoutAVault)
{
    // Without bootstrap no vault is selected. Each add then reports the refusal by returning false
    // alone, with no event and no error banner.
    makeState(false);
    EXPECT_FALSE(state->editor().quickAdd({ QStringLiteral("x") }, TaskList::inbox()));
    EXPECT_FALSE(state->editor().quickAdd({ QStringLiteral("x") }, TaskList::today()));
    EXPECT_FALSE(state->editor().quickAddFromPopover(QStringLiteral("x")));
    drain();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
}

TEST_F(EditFixture, InboxIsCreatedOnlyWhenMissing)
{
    AppState& s = open({});
    EXPECT_FALSE(exists(kInbox));
    EXPECT_TRUE(s.editor().quickAddFromPopover(QStringLiteral("first"))); // a plain folder: Inbox.md
    drain();
    EXPECT_EQ(note(kInbox), QStringLiteral("- [ ] first"));
    // Present: used as it is, never replaced.
    writeFile(kInbox, QStringLiteral("# Mine\n"));
    // Asking for the inbox URL may create the note, so the text is compared right afterwards to
    // show that an existing note is left alone.
    EXPECT_EQ(s.editor().inboxNoteURL(), url(kInbox));
    EXPECT_EQ(note(kInbox), QStringLiteral("# Mine\n"));
    EXPECT_TRUE(s.editor().quickAdd({ QStringLiteral("second") }, TaskList::inbox()));
    drain();
    EXPECT_EQ(note(kInbox), QStringLiteral("# Mine\n- [ ] second\n"));
}

TEST_F(EditFixture, QuickAddFromThePopoverOfAnObsidianVaultGoesToTodaysNote)
{
    // The second argument makes the folder an Obsidian vault, which sends the popover's task to
    // the daily note instead of Inbox.md.
    AppState& s = open({}, true);
    ASSERT_TRUE(s.selectedVault()->isObsidian);
    EXPECT_TRUE(s.editor().quickAddFromPopover(QStringLiteral("Call <!-- Anna")));
    drain();
    // The C++ literal holds one backslash, so the note reads `<\!--`. Unescaped, the typed text
    // would open an HTML comment and hide what follows it in the note.
    EXPECT_EQ(note(kDaily), QStringLiteral("- [ ] Call <\\!-- Anna"));
    EXPECT_FALSE(exists(kInbox));
}

// ---- Moves

TaskDragPayload payloadOf(const TaskItem& task)
{
    return TaskDragPayload::fromTask(task);
}

TEST_F(EditFixture, AMoveWithinANoteIsAnUndoableEdit)
{
    AppState& s = open({ { kInbox, QStringLiteral("- [ ] a\n  - [ ] a1\n- [ ] b\n- [ ] c\n") } });
    s.editor().dropTaskOnRow(payloadOf(task(kInbox, 0)), task(kInbox, 3));
    drain();
    EXPECT_EQ(note(kInbox), QStringLiteral("- [ ] b\n- [ ] a\n  - [ ] a1\n- [ ] c\n"));
    EXPECT_EQ(s.editor().undoStack().size(), 1);
    // On itself: nothing.
    s.editor().dropTaskOnRow(payloadOf(task(kInbox, 0)), task(kInbox, 0));
    drain();
    // Still the one step from the first move: a drop that changes nothing must not add an undo
    // step.
    EXPECT_EQ(s.editor().undoStack().size(), 1);
}

TEST_F(EditFixture, AMoveAcrossNotesTakesTheBlockAsOneUndoStep)
{
    // "a" is nested two spaces deep under "keep". At the target it becomes a top-level task, so
    // the whole block loses two spaces: "a" goes from 2 to 0 and "a1" from 4 to 2.
    const QString from = QStringLiteral("- [ ] keep\n  - [ ] a\n    - [ ] a1\n");
    const QString to = QStringLiteral("# To\n- [ ] t\n");
    AppState& s = open({ { QStringLiteral("from.md"), from }, { QStringLiteral("to.md"), to } });
    s.editor().dropTaskOnRow(payloadOf(task(QStringLiteral("from.md"), 1)), task(QStringLiteral("to.md"), 1));
    drain();
    const QString movedFrom = QStringLiteral("- [ ] keep\n");
    const QString movedTo = QStringLiteral("# To\n- [ ] t\n- [ ] a\n  - [ ] a1\n");
    EXPECT_EQ(note(QStringLiteral("from.md")), movedFrom);
    EXPECT_EQ(note(QStringLiteral("to.md")), movedTo);
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
    // The task table must follow the files: the moved task is listed under its new note only, and
    // undo has to turn that round again.
    EXPECT_TRUE(tableHas(QStringLiteral("to.md"), QStringLiteral("a")));
    EXPECT_FALSE(tableHas(QStringLiteral("from.md"), QStringLiteral("a")));
    ASSERT_EQ(s.editor().undoStack().size(), 1);
    // Source first, then target, each with its text before and after. The list comparison depends
    // on that order, and another test reads files[0] as the source.
    EXPECT_EQ(s.editor().undoStack()[0].files,
        (QList<EditSnapshot> {
            { url(QStringLiteral("from.md")), from, movedFrom }, { url(QStringLiteral("to.md")), to, movedTo } }));

    // The argument picks the direction: true undoes, false redoes. Both notes must change together
    // each way.
    s.editor().performUndoRedo(true);
    drain();
    EXPECT_EQ(note(QStringLiteral("from.md")), from);
    EXPECT_EQ(note(QStringLiteral("to.md")), to);
    EXPECT_TRUE(tableHas(QStringLiteral("from.md"), QStringLiteral("a")));
    EXPECT_FALSE(tableHas(QStringLiteral("to.md"), QStringLiteral("a")));
    s.editor().performUndoRedo(false);
    drain();
    EXPECT_EQ(note(QStringLiteral("from.md")), movedFrom);
    EXPECT_EQ(note(QStringLiteral("to.md")), movedTo);
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
}

// An edit of either note before a move stays undoable after the move is undone: the move's step puts back exactly
// the texts that edit left.
TEST_F(EditFixture, AMoveKeepsEarlierEditsOfEitherNoteUndoable)
{
    const QString from = QStringLiteral("- [ ] keep\n- [ ] a\n");
    const QString to = QStringLiteral("- [ ] t\n");
    for (const QString& edited : { QStringLiteral("from.md"), QStringLiteral("to.md") }) {
        SCOPED_TRACE(edited.toStdString());
        state.reset();
        AppState& s = open({ { QStringLiteral("from.md"), from }, { QStringLiteral("to.md"), to } });
        s.editor().toggleCompletion(task(edited, 0));
        drain();
        s.editor().moveDroppedTask(payloadOf(task(QStringLiteral("from.md"), 1)), url(QStringLiteral("to.md")));
        drain();
        // Makes sure the move happened. Otherwise the undo checks below could pass on notes that
        // were never changed.
        ASSERT_FALSE(note(QStringLiteral("from.md")).contains(QStringLiteral("- [ ] a")));
        ASSERT_EQ(s.editor().undoStack().size(), 2);

        s.editor().performUndoRedo(true); // the move
        drain();
        s.editor().performUndoRedo(true); // the tick
        drain();
        EXPECT_EQ(s.editor().lastError(), std::nullopt);
        EXPECT_EQ(note(QStringLiteral("from.md")), from);
        EXPECT_EQ(note(QStringLiteral("to.md")), to);
        // Both steps have gone over to the redo stack, the tick and the move, hence 2 there and
        // none here.
        EXPECT_TRUE(s.editor().undoStack().isEmpty());
        EXPECT_EQ(s.editor().redoStack().size(), 2);
    }
}

// Another editor saves the source between the move's read and its write: the move is made again on that save.
// When the dragged line is no longer where it was there, the copy is taken back out of the target.
TEST_F(EditFixture, AMoveMeetsAnotherEditorsSaveAtTheSource)
{
    struct Row {
        const char* name;
        QString theirs; // the other editor's save of from.md
        QString from; // from.md afterwards
        QString to; // to.md afterwards
        std::optional<QString> sentence;
    };
    const Row rows[] = {
        { "retried on their save", QStringLiteral("- [ ] keep\n- [ ] a\n- [ ] theirs\n"),
            QStringLiteral("- [ ] keep\n- [ ] theirs\n"), QStringLiteral("- [ ] t\n- [ ] a\n"), std::nullopt },
        { "line moved in their save", QStringLiteral("- [ ] new\n- [ ] keep\n- [ ] a\n"),
            QStringLiteral("- [ ] new\n- [ ] keep\n- [ ] a\n"), QStringLiteral("- [ ] t\n"),
            QStringLiteral("Couldn't find that task in from.md anymore.") },
    };
    // The hook is global, and a failing ASSERT returns from the test at once. The destructor
    // clears the hook on that path too, so it can't run in a later test.
    struct HookGuard {
        ~HookGuard() { NoteTransaction::testing::setBeforeWrite({}); }
    } guard;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state.reset();
        AppState& s = open({ { QStringLiteral("from.md"), QStringLiteral("- [ ] keep\n- [ ] a\n") },
            { QStringLiteral("to.md"), QStringLiteral("- [ ] t\n") } });
        const QUrl source = url(QStringLiteral("from.md"));
        // Shared, because the hook keeps its own copy of what it captures while the test reads the
        // flag afterwards.
        auto saved = std::make_shared<bool>(false);
        NoteTransaction::testing::setBeforeWrite([=, theirs = row.theirs](const QUrl& note) {
            // The exchange lets the other editor save only once, before the first write of
            // from.md. Without it the retry's write would meet a fresh save again.
            if (note == source && !std::exchange(*saved, true))
                saveFromElsewhere(source.toLocalFile(), theirs);
        });
        s.editor().moveDroppedTask(payloadOf(task(QStringLiteral("from.md"), 1)), url(QStringLiteral("to.md")));
        drain();
        NoteTransaction::testing::setBeforeWrite({});
        // Shows that the conflict really took place, so the row can't pass on an undisturbed move.
        EXPECT_TRUE(*saved);
        EXPECT_EQ(note(QStringLiteral("from.md")), row.from);
        EXPECT_EQ(note(QStringLiteral("to.md")), row.to);
        EXPECT_EQ(s.editor().lastError(), row.sentence);
        if (row.sentence) {
            EXPECT_TRUE(s.editor().undoStack().isEmpty());
            continue;
        }
        // The step holds their save, so undoing the move gives it back whole.
        ASSERT_EQ(s.editor().undoStack().size(), 1);
        // files[0] is the source. Its earlier text is the other editor's save, not the text the
        // note had when the drag began.
        EXPECT_EQ(s.editor().undoStack()[0].files[0].content, row.theirs);
        s.editor().performUndoRedo(true);
        drain();
        EXPECT_EQ(note(QStringLiteral("from.md")), row.theirs);
        EXPECT_EQ(note(QStringLiteral("to.md")), QStringLiteral("- [ ] t\n"));
    }
}

TEST_F(EditFixture, SeveralPayloadsFromOneNoteMoveInDescendingLineOrder)
{
    AppState& s = open({ { QStringLiteral("from.md"), QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n") },
        { QStringLiteral("to.md"), QStringLiteral("- [ ] t\n") } });
    s.editor().moveDroppedTasks(
        { payloadOf(task(QStringLiteral("from.md"), 0)), payloadOf(task(QStringLiteral("from.md"), 2)),
            payloadOf(task(QStringLiteral("from.md"), 0)) },
        url(QStringLiteral("to.md")));
    drain();
    EXPECT_EQ(note(QStringLiteral("from.md")), QStringLiteral("- [ ] b\n"));
    EXPECT_EQ(note(QStringLiteral("to.md")), QStringLiteral("- [ ] t\n- [ ] c\n- [ ] a\n"));
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
}

// Payloads can come from any program: anything but a task line of a .md note in the vault leaves both notes be.
TEST_F(EditFixture, HostilePayloadsAreRefused)
{
    // By line: 1 is inside the frontmatter, 3 is the one real task, 4 is plain text and 6 is
    // inside the code fence.
    const QString from = QStringLiteral("---\n- [ ] front\n---\n- [ ] a\nplain\n```\n- [ ] code\n```\n");
    const QString to = QStringLiteral("- [ ] t\n");
    AppState& s = open({ { QStringLiteral("from.md"), from }, { QStringLiteral("to.md"), to },
        { QStringLiteral("notes.txt"), QStringLiteral("- [ ] txt\n") } });
    const QString outside = temp.writeText(QStringLiteral("elsewhere/o.md"), QStringLiteral("- [ ] o\n"));
    // The link's own path lies in the vault and ends in .md, so only resolving it shows that the
    // note is elsewhere.
    QFile::link(outside, path(QStringLiteral("link.md")));
    const QString fromURL = fileUrlString(url(QStringLiteral("from.md")));
    // Each payload holds a note's URL as text, a line and the text of the dragged task. The rows
    // with an empty text must be refused on their URL or line alone.
    const QList<TaskDragPayload> payloads = {
        { fileUrlString(QUrl::fromLocalFile(outside)), 0, {} }, // outside the vault
        { fileUrlString(url(QStringLiteral("link.md"))), 0, {} }, // a link to a note outside
        { fileUrlString(url(QStringLiteral("notes.txt"))), 0, {} }, // not a .md note
        { QStringLiteral("https://example.com/from.md"), 3, {} }, // not a file URL
        { QStringLiteral("not a url at all"), 3, {} }, { fromURL, 4, {} }, // not a task line
        { fromURL, 1, {} }, // frontmatter
        { fromURL, 6, {} }, // code
        { fromURL, 99, {} }, // past the end
        { fromURL, -1, {} },
        { fromURL, 3, QStringLiteral("another task") }, // the app's payload of a line that changed since
    };
    for (const TaskDragPayload& payload : payloads)
        s.editor().moveDroppedTask(payload, url(QStringLiteral("to.md")));
    drain();
    EXPECT_EQ(note(QStringLiteral("from.md")), from);
    EXPECT_EQ(note(QStringLiteral("to.md")), to);
    EXPECT_EQ(temp.read(QStringLiteral("elsewhere/o.md")), QByteArray("- [ ] o\n"));
    EXPECT_EQ(note(QStringLiteral("notes.txt")), QStringLiteral("- [ ] txt\n"));
    // A target outside the vault is refused too.
    s.editor().moveDroppedTask({ fromURL, 3, {} }, QUrl::fromLocalFile(outside));
    drain();
    EXPECT_EQ(note(QStringLiteral("from.md")), from);
    EXPECT_EQ(temp.read(QStringLiteral("elsewhere/o.md")), QByteArray("- [ ] o\n"));
}

// The source cannot be written after the target was: the copy is taken out of the target again; when that fails
// too (another editor saves the target meanwhile) the copy stays, and the task is in both notes, never in neither.
TEST_F(EditFixture, AFailingSecondWriteNeverLosesTheTask)
{
    struct Row {
        const char* name;
        bool targetChanged;
        QString to;
        QString sentence;
    };
    // Both rows fail to write from.md once to.md has its copy. They differ in whether the copy can
    // be removed again, and the sentence mentions both notes only when it can't.
    const Row rows[] = {
        { "taken back", false, QStringLiteral("- [ ] t\n"),
            QStringLiteral("Couldn't save from.md: The note is read-only.") },
        { "left as a duplicate", true, QStringLiteral("- [ ] t\n- [ ] a\n- [ ] theirs\n"),
            QStringLiteral(
                "Couldn't save from.md: The note is read-only. The task is now in both from.md and to.md.") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state.reset();
        open({ { QStringLiteral("from.md"), QStringLiteral("- [ ] a\n") },
            { QStringLiteral("to.md"), QStringLiteral("- [ ] t\n") } });
        const TaskDragPayload payload = payloadOf(task(QStringLiteral("from.md"), 0));
        setReadOnly(QStringLiteral("from.md")); // refused before any replace: no hook call
        const QString to = path(QStringLiteral("to.md"));
        // Counts hook calls. The read-only source makes none, so call 1 is the copy going into
        // to.md and call 2 its removal.
        auto writes = std::make_shared<int>(0);
        onEveryWrite([to, writes, changed = row.targetChanged] {
            // 1: the target's write; 2: taking the copy out again.
            if (++*writes == 2 && changed)
                saveFromElsewhere(to, QStringLiteral("- [ ] t\n- [ ] a\n- [ ] theirs\n"));
        });
        state->editor().moveDroppedTask(payload, url(QStringLiteral("to.md")));
        drain();
        // The hook holds this row's path and flag, so it is cleared before the next row opens its
        // notes.
        onEveryWrite({});
        EXPECT_EQ(state->editor().lastError(), row.sentence);
        // Holds in both rows: the source keeps its task whatever happens to the copy.
        EXPECT_EQ(note(QStringLiteral("from.md")), QStringLiteral("- [ ] a\n"));
        EXPECT_EQ(note(QStringLiteral("to.md")), row.to);
    }
}

} // namespace
