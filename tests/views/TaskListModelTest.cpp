/*
 * Checks that a list's rows stay right while its notes change: notes are parsed into sections,
 * handed to a model, and the rows and signals that result are compared with expected values or
 * with a model filled afresh. noteSections makes the sections of a single note and sectionsOf
 * those of lists read from an index; setSections takes them together with the labels they were
 * built with. The parameterised test also compares the lines from planLines with those from
 * flattenSections. Spies are made after the first fill, so what they hold belongs to the edit
 * under test.
 */
#include "ViewsFixture.h"

#include "views/TaskListModel.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace zembra {
namespace {

// The day the lists are read for, fixed so that dates in the notes keep their sense: 2024-05-02 is
// overdue, 2024-05-03 is today and 2024-05-04 lies ahead.
const QDate kToday(2024, 5, 3);

QList<ListSection> noteSections(const TaskRows& rows, NoteLabels& labels)
{
    SectionInputs inputs;
    inputs.list = TaskList::file(test::vaultNote(QStringLiteral("note.md")), QStringLiteral("note"));
    inputs.tasks = rows;
    inputs.today = kToday;
    return ListSections::sections(inputs, labels);
}

// One string per row: as many > signs as the row is deep, then the text, with headings in square
// brackets. The task a11 at depth 2 gives >>a11, and a heading without text gives an empty pair of
// brackets.
QStringList shown(const TaskListModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString text = model.data(model.index(row), Qt::DisplayRole).toString();
        out.append(QString(model.row(row).depth, u'>') + (model.row(row).isTask() ? text : u'[' + text + u']'));
    }
    return out;
}

TEST(TaskListModel, FlattensSectionsInOutlineOrder)
{
    NoteLabels labels(NoteNamer {}, kToday);
    TaskListModel model;
    // Qt's tester follows the model's signals and, in Fatal mode, ends the run at the first broken
    // rule, such as a row count that does not match an announced insertion. It has to exist before
    // setSections to see that call.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSections(noteSections(test::noteRows(QStringLiteral("- [ ] a\n  - [ ] a1\n    - [ ] a11\n  - [x] a2\n"
                                                                 "## H\n- [ ] b\n")),
                          labels),
        labels);
    EXPECT_EQ(shown(model), (QStringList { "[]", "a", ">a1", ">>a11", ">a2", "[H]", "b" }));
    EXPECT_EQ(model.item(2).text, QStringLiteral("a1"));
    EXPECT_EQ(model.ref(6), (TaskRef { test::vaultNote(QStringLiteral("note.md")), 5 }));
    EXPECT_EQ(model.rowOf(TaskRef { test::vaultNote(QStringLiteral("note.md")), 2 }), 3);
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsSelectable); // headings are not rows to pick
}

TEST(TaskListModel, ThePinnedLineKeepsItsRowWhenItsTextChanges)
{
    NoteLabels labels(NoteNamer {}, kToday);
    TaskListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSections(noteSections(test::noteRows(QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n")), labels), labels);
    model.setPinned(TaskRef { test::vaultNote(QStringLiteral("note.md")), 1 });
    // A persistent index moves along with its row and turns invalid when that row is removed, so
    // it tells a kept row from one taken out and put back at the same place.
    const QPersistentModelIndex pinned = model.index(2);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The open card's line rewritten, and a line added after it: the pinned row stays, announced as changed.
    const QString next = QStringLiteral("- [ ] a\n- [ ] b edited ⏫\n- [ ] c\n- [ ] d\n");
    model.setSections(noteSections(test::noteRows(next), labels), labels);
    EXPECT_EQ(shown(model), (QStringList { "[]", "a", "b edited", "c", "d" }));
    EXPECT_EQ(removed.size(), 0);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 4);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_TRUE(pinned.isValid());
    EXPECT_EQ(pinned.row(), 2);

    // The same rows as a fresh model; without a pin the edited line is replaced.
    TaskListModel fresh;
    fresh.setSections(noteSections(test::noteRows(next), labels), labels);
    EXPECT_EQ(fresh.rowIds(), model.rowIds());
    // Without the pin an edited line counts as another row, so b edited goes out and b again comes
    // in. The spy was empty until now, so the one removal in it belongs to this step.
    model.setPinned(std::nullopt);
    model.setSections(
        noteSections(test::noteRows(QStringLiteral("- [ ] a\n- [ ] b again\n- [ ] c\n- [ ] d\n")), labels), labels);
    EXPECT_EQ(removed.size(), 1);
}

// Rows that match at the start and at the end of the two readings are kept, and what lies between
// is replaced. Here the heading and a match from the top, c and d from the bottom, which leaves
// row 2.
TEST(TaskListModel, ANewReadingChangesOnlyTheRowsBetweenTheUnchangedEnds)
{
    NoteLabels labels(NoteNamer {}, kToday);
    TaskListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSections(
        noteSections(test::noteRows(QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n- [ ] d\n")), labels), labels);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // "b" edited: one row out, one row in; the rows around it stay where they are.
    const QString next = QStringLiteral("- [ ] a\n- [ ] b edited\n- [ ] c\n- [ ] d\n");
    model.setSections(noteSections(test::noteRows(next), labels), labels);
    EXPECT_EQ(shown(model), (QStringList { "[]", "a", "b edited", "c", "d" }));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(removed[0][2].toInt(), 2);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(reset.size(), 0);

    // The same result as a fresh model.
    TaskListModel fresh;
    fresh.setSections(noteSections(test::noteRows(next), labels), labels);
    EXPECT_EQ(shown(fresh), shown(model));
    EXPECT_EQ(fresh.rowIds(), model.rowIds());

    model.setSections({}, labels);
    EXPECT_EQ(model.rowCount(), 0);
}

// The rows a model shows with everything a row draws from: id, depth, kind and text.
QStringList drawn(const TaskListModel& model)
{
    // Depth, text and the brackets of headings come from shown. The id and the accessible text are
    // added behind bars, so rows with equal titles still differ if their ids or badges do.
    QStringList out = shown(model);
    for (int row = 0; row < model.rowCount(); ++row)
        out[row] += u'|' + model.row(row).id + u'|' + model.accessibleText(row);
    return out;
}

// Every field of every line.
QStringList lineFields(const QList<ListRow>& rows)
{
    QStringList out;
    for (const ListRow& row : rows) {
        // The block is compared by its address, so a copied line that still pointed at the block
        // of the old reading would differ here. Label and id go into one arg call, which keeps a
        // percent sign and digit inside the label from being taken for a place to fill.
        out.append(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                .arg(int(row.kind))
                .arg(row.section)
                .arg(row.firstSection)
                .arg(quintptr(row.block))
                .arg(row.task)
                .arg(row.depth)
                .arg(row.sectionRow)
                .arg(row.sourceLabel.value_or(QStringLiteral("-")), row.id));
    }
    return out;
}

enum class Shown { Note, Upcoming, Today, Inbox };

struct EditCase {
    const char* name;
    Shown list;
    QList<std::pair<QString, QString>> before;
    QList<std::pair<QString, QString>> after;
    // Rows (by position in the new model) announced as changed; none: not checked.
    std::optional<QList<int>> changedRows = std::nullopt;
    // False means that neither a removal nor an insertion may be announced. Likewise an empty
    // changedRows demands that no kept row is announced, while a missing one leaves that open.
    bool moves = true; // rows are removed or inserted
};

// Reads one list from an index and makes its sections. The TaskList is also handed back through
// the last argument, because the caller needs it for setContext.
QList<ListSection> sectionsOf(const test::NotesIndex& notes, Shown shownList, NoteLabels& labels, TaskList& list)
{
    SectionInputs inputs;
    inputs.today = kToday;
    inputs.vault = test::rowsVault();
    switch (shownList) {
    case Shown::Note:
        list = TaskList::file(test::vaultNote(QStringLiteral("a.md")), QStringLiteral("a"));
        inputs.tasks = TaskRows::ofNote(notes.table.value(test::vaultNote(QStringLiteral("a.md"))));
        break;
    case Shown::Upcoming:
        list = TaskList::upcoming();
        inputs.tasks = notes.index->upcomingTasks();
        break;
    case Shown::Today:
        list = TaskList::today();
        inputs.tasks = notes.index->todayTasks();
        // A collapsed overdue group holds a heading and no tasks, so it is opened here to let
        // edits of late tasks move rows.
        inputs.overdueExpanded = true;
        inputs.overdue = ListReader::selectOverdue(inputs.tasks, kToday);
        inputs.dueToday = ListReader::selectDueToday(inputs.tasks, std::nullopt, kToday);
        break;
    case Shown::Inbox:
        list = TaskList::inbox();
        inputs.tasks = notes.index->inboxTasks();
        break;
    }
    inputs.list = list;
    return ListSections::sections(inputs, labels);
}

class TaskListModelEdits : public testing::TestWithParam<EditCase> { };

// Every edit applied through the difference gives the rows a fresh model shows, keeps the model sound, and
// announces as changed only the kept rows whose look changed.
TEST_P(TaskListModelEdits, TheDifferenceGivesTheRowsOfAFreshBuild)
{
    const EditCase& edit = GetParam();
    NoteLabels labels(NoteNamer { test::rowsVault(), std::nullopt }, kToday, QLocale(QLocale::English));
    TaskList list = TaskList::today();
    const test::NotesIndex before(edit.before, kToday);
    TaskListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<ListSection> first = sectionsOf(before, edit.list, labels, list);
    // The context comes before the sections: a change of list resets the model and drops its rows,
    // so the other order would leave it empty.
    model.setContext(list, kToday, test::rowsVault());
    model.setSections(first, labels);
    ASSERT_GT(model.rowCount(), 0);

    // Unchanged notes keep their blocks, as after an update of the index.
    const test::NotesIndex after(edit.after, kToday, std::nullopt, {}, &before);
    QList<ListSection> next = sectionsOf(after, edit.list, labels, list);
    // Planned against the lines shown, they are the lines made afresh.
    const QList<ListRow> shownLines = flattenSections(first, labels);
    // The plan takes the old lines together with the sections they were flattened from, and the
    // two have to belong to the same reading. Copied lines are then taken out of those old lines
    // by plan.line.
    const ListLinePlan plan = planLines(next, labels, shownLines, first);
    QList<ListRow> planned;
    for (qsizetype line = 0; line < plan.size(); ++line)
        planned.append(plan.line(line, shownLines));
    EXPECT_EQ(lineFields(planned), lineFields(flattenSections(next, labels)));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setContext(list, kToday, test::rowsVault());
    model.setSections(next, labels);

    TaskListModel fresh;
    fresh.setContext(list, kToday, test::rowsVault());
    fresh.setSections(next, labels);
    // A reset would give the right rows too, but views would lose their selection over it, so the
    // count of resets is checked besides the rows.
    EXPECT_EQ(drawn(model), drawn(fresh));
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(!removed.isEmpty() || !inserted.isEmpty(), edit.moves);
    if (edit.changedRows) {
        QList<int> rows;
        // A dataChanged signal covers a span from its first index to its last, so spans are
        // written out row by row. The order of the signals counts: 2 and then 1 does not equal the
        // list 1, 2.
        for (const QList<QVariant>& signal : changed) {
            for (int row = signal[0].toModelIndex().row(); row <= signal[1].toModelIndex().row(); ++row)
                rows.append(row);
        }
        EXPECT_EQ(rows, *edit.changedRows);
    }
}

const QString kA = QStringLiteral("a.md");
const QString kB = QStringLiteral("b.md");

// `count` notes "n00.md", ... with two open tasks each, then `extra` notes; `edit(note, text)` may change any.
QList<std::pair<QString, QString>> manyNotes(int count,
    const std::function<QString(int, QString)>& edit = [](int, QString text) { return text; })
{
    QList<std::pair<QString, QString>> notes;
    for (int n = 0; n < count; ++n) {
        const QString name = QStringLiteral("n%1").arg(n, 2, 10, QLatin1Char('0'));
        // The due day runs from 1 to 5 with the note's number: note 8 gives 1 + 8 % 5 = 4, so
        // 2024-05-04, which is the text the upcoming case below replaces. The first arg call fills
        // in the name three times, the second the day.
        notes.append({ name + QStringLiteral(".md"),
            edit(n, QStringLiteral("- [ ] %1 first\n  - [ ] %1 sub\n- [ ] %1 second 📅 2024-05-0%2\n").arg(name).arg(1 + n % 5)) });
    }
    return notes;
}

// A note of 40 open tasks, or of 40 done ones.
QString bigNote(bool done)
{
    // With its heading the open note takes rows 0 to 40 of the inbox, so the next heading stands
    // in row 41. Done tasks are not in the inbox, so the done form takes the note out of it.
    QString text;
    for (int n = 0; n < 40; ++n)
        text += QStringLiteral("- [%1] big %2\n").arg(QChar(done ? u'x' : u' ')).arg(n);
    return text;
}

// Row numbers count headings. Where notes are added under the last task, the rows are the heading
// 0, one 1 and two 2, so row 2 is redrawn in place. A new title is different: the old row leaves
// and a new one enters, so no kept row is announced. In the cases with a big note, the heading of
// n00.md stays but looks different as the first one, so it is announced in row 0 when the big note
// goes and in row 41 when it returns.
INSTANTIATE_TEST_SUITE_P(Edits, TaskListModelEdits,
    testing::Values(EditCase { "NothingChanged", Shown::Note, { { kA, "- [ ] one\n- [ ] two\n" } },
                        { { kA, "- [ ] one\n- [ ] two\n" } }, QList<int> {}, false },
        EditCase { "OneTitleEdited", Shown::Note, { { kA, "- [ ] one\n- [ ] two\n- [ ] three\n" } },
            { { kA, "- [ ] one\n- [ ] two!\n- [ ] three\n" } }, QList<int> {} },
        EditCase { "TickedTaskMovesBehindTheOpenOnes", Shown::Note, { { kA, "- [ ] one\n- [ ] two\n- [ ] three\n" } },
            { { kA, "- [x] one\n- [ ] two\n- [ ] three\n" } }, QList<int> {} },
        EditCase { "NotesAddedUnderTheLastTaskRedrawOneRow", Shown::Note, { { kA, "- [ ] one\n- [ ] two\n" } },
            { { kA, "- [ ] one\n- [ ] two\n  some notes\n" } }, QList<int> { 2 }, false },
        EditCase { "SubtaskAddedAndHeadingsRegroup", Shown::Note,
            { { kA, "- [ ] one\n## H\n- [ ] two\n## K\n- [ ] three\n" } },
            { { kA, "- [ ] one\n## K\n- [ ] three\n  - [ ] sub\n## H\n- [ ] two\n" } } },
        EditCase { "AnotherNoteLeftAlone", Shown::Inbox, { { kA, "- [ ] a1\n- [ ] a2\n" }, { kB, "- [ ] b1\n" } },
            { { kA, "- [ ] a1\n- [ ] a2\n" }, { kB, "- [ ] b1\n- [ ] b2\n" } }, QList<int> {} },
        EditCase { "NoteEmptiedLosesItsSection", Shown::Inbox, { { kA, "- [ ] a1\n" }, { kB, "- [ ] b1\n- [ ] b2\n" } },
            { { kA, "- [x] a1\n" }, { kB, "- [ ] b1\n- [ ] b2\n" } } },
        EditCase { "TaskMovesToAnotherDay", Shown::Upcoming,
            { { kA, "- [ ] x 📅 2024-05-04\n- [ ] y 📅 2024-05-06\n- [ ] z 📅 2024-05-06\n" } },
            { { kA, "- [ ] x 📅 2024-05-04\n- [ ] y 📅 2024-05-07\n- [ ] z 📅 2024-05-06\n" } } },
        EditCase { "OverdueCountChangesItsHeading", Shown::Today,
            { { kA, "- [ ] late 📅 2024-05-01\n- [ ] later 📅 2024-05-02\n- [ ] now 📅 2024-05-03\n" } },
            { { kA, "- [ ] late 📅 2024-05-01\n- [x] later 📅 2024-05-02\n- [ ] now 📅 2024-05-03\n" } } },
        EditCase { "AllRowsGo", Shown::Note, { { kA, "- [ ] one\n- [ ] two\n" } }, { { kA, "- [ ] other\n" } } },
        // Lists of many notes where unchanged notes keep their blocks: their lines are copied.
        EditCase { "OneNoteOfManyEdited", Shown::Inbox, manyNotes(60),
            manyNotes(60, [](int n, QString text) { return n == 30 ? text.replace("first", "1st") : text; }),
            QList<int> {} },
        EditCase { "OneNoteOfManyGetsASubtask", Shown::Inbox, manyNotes(60),
            manyNotes(60, [](int n, QString text) { return n == 59 ? text + "- [ ] extra\n  - [ ] more\n" : text; }),
            QList<int> {} },
        EditCase { "ADayOfUpcomingGainsARowOfAnotherNote", Shown::Upcoming, manyNotes(50),
            manyNotes(50, [](int n, QString text) { return n == 8 ? text.replace("05-04", "05-05") : text; }),
            QList<int> {} },
        EditCase { "ABigNoteAtTheTopIsDonePastTheLookAhead", Shown::Inbox,
            QList<std::pair<QString, QString>> { { "a0.md", bigNote(false) } } + manyNotes(50),
            QList<std::pair<QString, QString>> { { "a0.md", bigNote(true) } } + manyNotes(50),
            QList<int> { 0 } }, // the next note's heading is the first one now
        EditCase { "ABigNoteComesBackAtTheTop", Shown::Inbox,
            QList<std::pair<QString, QString>> { { "a0.md", bigNote(true) } } + manyNotes(50),
            QList<std::pair<QString, QString>> { { "a0.md", bigNote(false) } } + manyNotes(50),
            QList<int> { 41 } }, // the heading that was first is not any more
        EditCase { "EveryThirdNoteTickedOnToday", Shown::Today, manyNotes(40),
            manyNotes(40, [](int n, QString text) { return n % 3 ? text : text.replace("- [ ] n", "- [x] n"); }) }),
    [](const testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

// After an edit, only the lines of the notes that changed are worked out again; the others are copied, even
// when a big change moved them past the place they are first looked for.
TEST(TaskListModel, AnEditWorksOutOnlyTheLinesOfTheNotesItChanged)
{
    struct Case {
        QList<std::pair<QString, QString>> before;
        QList<std::pair<QString, QString>> after;
        QString changedNote;
    };
    // The second case edits a single line, big 39, yet the 40 tasks of a0.md all count as changed,
    // because a note's tasks share one block and the block is replaced as a whole.
    const QList<Case> cases {
        { manyNotes(60), manyNotes(60, [](int n, QString text) { return n == 30 ? text.replace("first", "1st") : text; }),
            "n30.md" },
        { QList<std::pair<QString, QString>> { { "a0.md", bigNote(false) } } + manyNotes(50),
            QList<std::pair<QString, QString>> { { "a0.md", bigNote(false).replace("big 39", "big 39!") } }
                + manyNotes(50),
            "a0.md" },
    };
    for (const Case& edit : cases) {
        NoteLabels labels(NoteNamer { test::rowsVault(), std::nullopt }, kToday);
        TaskList list = TaskList::inbox();
        const test::NotesIndex before(edit.before, kToday);
        // The earlier index is passed along, so notes with the same text keep the block they had.
        // Without it there would be no shared blocks to copy lines by.
        const test::NotesIndex after(edit.after, kToday, std::nullopt, {}, &before);
        const QList<ListSection> first = sectionsOf(before, Shown::Inbox, labels, list);
        const QList<ListSection> next = sectionsOf(after, Shown::Inbox, labels, list);
        const QList<ListRow> shownLines = flattenSections(first, labels);
        const ListLinePlan plan = planLines(next, labels, shownLines, first);
        int workedOut = 0;
        for (qsizetype line = 0; line < plan.size(); ++line) {
            const ListRow row = plan.line(line, shownLines);
            if (!row.isTask())
                continue;
            const bool changed = row.block->url() == test::vaultNote(edit.changedNote);
            // A line with fresh at 0 or above was worked out for this plan; a negative value marks
            // one copied from shownLines.
            const bool isFresh = plan.lines[size_t(line)].fresh >= 0;
            EXPECT_EQ(isFresh, changed) << row.id.toStdString();
            workedOut += isFresh ? 1 : 0;
        }
        // Makes sure that the changed note was met at all, since the loop would also pass over a
        // plan without it.
        EXPECT_GT(workedOut, 0);
    }
}

TEST(TaskListModel, AnotherListResetsAndAnotherDayRelabelsEveryRow)
{
    NoteLabels labels(NoteNamer {}, kToday);
    TaskListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const TaskList note = TaskList::file(test::vaultNote(QStringLiteral("note.md")), QStringLiteral("note"));
    model.setContext(note, kToday, std::nullopt);
    model.setSections(noteSections(test::noteRows(QStringLiteral("- [ ] a\n- [ ] b\n")), labels), labels);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setContext(note, kToday, std::nullopt); // the same context: nothing to draw again
    EXPECT_EQ(changed.size(), 0);
    // Another day can change how dates are worded, so one signal covers rows 0 to 2: the heading,
    // a and b. The rows themselves stay.
    model.setContext(note, kToday.addDays(1), std::nullopt);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);

    // The list changes and the day goes back in one call. The rows belong to the old list and go
    // with the reset, until setSections brings new ones.
    model.setContext(TaskList::inbox(), kToday, std::nullopt);
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.list().id(), TaskList::inbox().id());
}

} // namespace
} // namespace zembra
