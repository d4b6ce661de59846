/*
 * Checks how ListRowModel turns sections into one flat run of heading and task rows, and how it
 * moves from one reading of a note to the next. Notes are written as Markdown and pass through the
 * real ListSections code, so the models get the same kind of input as a view would. The item model
 * tester watches the main models and aborts on inconsistent signals.
 */
#include "ViewsFixture.h"

#include "views/ListRowModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zembra {
namespace {

const QDate kToday(2024, 5, 3);

// The caller passes the same labels to setSections afterwards, so both steps name notes alike.
QList<ListSection> noteSections(const TaskRows& rows, NoteLabels& labels)
{
    SectionInputs inputs;
    inputs.list = TaskList::file(test::vaultNote(QStringLiteral("note.md")), QStringLiteral("note"));
    inputs.tasks = rows;
    inputs.today = kToday;
    return ListSections::sections(inputs, labels);
}

// Writes each row as text, with one > per level of depth and headings in square brackets; a
// section without a title gives [].
QStringList shown(const ListRowModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString text = model.data(model.index(row), Qt::DisplayRole).toString();
        out.append(QString(model.row(row).depth, u'>') + (model.row(row).isTask() ? text : u'[' + text + u']'));
    }
    return out;
}

TEST(ListRowModel, FlattensSectionsInOutlineOrder)
{
    NoteLabels labels(NoteNamer {}, kToday);
    ListRowModel model;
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

TEST(ListRowModel, ANewReadingChangesOnlyTheRowsBetweenTheUnchangedEnds)
{
    NoteLabels labels(NoteNamer {}, kToday);
    ListRowModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSections(
        noteSections(test::noteRows(QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n- [ ] d\n")), labels), labels);
    // The spies are created after the first fill, so they count only the signals of the update.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // "b" edited: one row out, one row in; the rows around it stay where they are.
    const QString next = QStringLiteral("- [ ] a\n- [ ] b edited\n- [ ] c\n- [ ] d\n");
    model.setSections(noteSections(test::noteRows(next), labels), labels);
    EXPECT_EQ(shown(model), (QStringList { "[]", "a", "b edited", "c", "d" }));
    ASSERT_EQ(removed.size(), 1);
    // Row 0 is the untitled heading and a is row 1, so b is row 2. Arguments 1 and 2 of the signal
    // are the first and last row.
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(removed[0][2].toInt(), 2);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    // A reset would make views drop their selection and scroll position, so the update must do
    // without one.
    EXPECT_EQ(reset.size(), 0);

    // The same result as a fresh model.
    ListRowModel fresh;
    fresh.setSections(noteSections(test::noteRows(next), labels), labels);
    EXPECT_EQ(shown(fresh), shown(model));
    EXPECT_EQ(fresh.rowIds(), model.rowIds());

    // No sections means no rows at all, not even a heading.
    model.setSections({}, labels);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
} // namespace zembra
