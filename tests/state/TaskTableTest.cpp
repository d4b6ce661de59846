// The task table and its comparisons: a copy changed in a few notes differs from its source in exactly those notes,
// the source never sees the change, and walks visit every note once.
#include "state/TaskTable.h"
#include "engine/TaskModel.h"
#include "engine/TaskParser.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace zembra;

namespace {

QUrl noteUrl(int n)
{
    return QUrl::fromLocalFile(QStringLiteral("/vault/Notes/n%1.md").arg(n));
}

// Makes a new block on each call, so two calls with the same text give separate blocks with equal
// tasks. The sameTasks edits depend on this.
TaskBlockPtr block(const QUrl& url, const QString& text)
{
    TaskItem task;
    task.sourceFile = url;
    task.text = text;
    task.rawText = QStringLiteral("- [ ] ") + text;
    return TaskBlock::fromItems(url, { task });
}

using Plain = std::map<QString, TaskBlockPtr>;

// Copies a table into a sorted map, so two tables can be compared whatever order they are walked
// in, and checks the walk on the way.
Plain plain(const TasksByFile& table)
{
    Plain out;
    qsizetype visits = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // An EXPECT and not an ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(out.emplace(it.key().toString(), it.value()).second)
            << "visited twice: " << it.key().toString().toStdString();
        ++visits;
    }
    // No key came twice, so a visit count equal to the size means that no note was missed.
    EXPECT_EQ(visits, table.size());
    return out;
}

// How many notes of each kind to edit. replaced, sameTasks and removed together must not exceed
// the 700 notes of the source, or the search for an untouched note would never end.
struct Edits {
    int replaced = 0; // a new block with other tasks
    int sameTasks = 0; // a new block with the same tasks
    int added = 0;
    int removed = 0;
};

class TaskTableEdits : public ::testing::TestWithParam<Edits> { };

} // namespace

TEST_P(TaskTableEdits, TheDiffOfAChangedCopyNamesExactlyTheChangedNotesAndTheSourceKeepsItsEntries)
{
    const Edits edits = GetParam();
    // The fixed seed picks the same notes on each run, so a failure can be repeated.
    QRandomGenerator random(11);
    TasksByFile source;
    for (int n = 0; n < 700; ++n)
        source.insert(noteUrl(n), block(noteUrl(n), QStringLiteral("task %1").arg(n)));
    const Plain sourceBefore = plain(source);

    TasksByFile copy = source;
    std::set<QString> changed, removed;
    std::set<int> touched;
    // Draws until it hits a number not used before. That keeps the kinds of edit apart: a note
    // replaced and then removed would make the expected sets wrong.
    auto untouched = [&] {
        int n;
        do
            n = int(random.bounded(700));
        while (!touched.insert(n).second);
        return n;
    };
    for (int i = 0; i < edits.replaced; ++i) {
        const int n = untouched();
        copy.insert(noteUrl(n), block(noteUrl(n), QStringLiteral("edited %1").arg(n)));
        changed.insert(noteUrl(n).toString());
    }
    for (int i = 0; i < edits.sameTasks; ++i) {
        const int n = untouched();
        // The text is the one the source has, so the note isn't put into changed: the diff goes by
        // tasks and not by which block holds them.
        copy.insert(noteUrl(n), block(noteUrl(n), QStringLiteral("task %1").arg(n)));
    }
    for (int i = 0; i < edits.added; ++i) {
        // Numbers from 1000 up can't meet the source's 0 to 699.
        const int n = 1000 + i;
        copy.insert(noteUrl(n), block(noteUrl(n), QStringLiteral("new")));
        changed.insert(noteUrl(n).toString());
    }
    for (int i = 0; i < edits.removed; ++i) {
        const int n = untouched();
        EXPECT_TRUE(copy.remove(noteUrl(n)));
        // A removed note is expected in both lists, since diff.changed covers removals as well.
        changed.insert(noteUrl(n).toString());
        removed.insert(noteUrl(n).toString());
    }

    EXPECT_EQ(plain(source), sourceBefore) << "a change to the copy reached the source";
    const TaskTable::Diff diff = TaskTable::diff(source, copy);
    std::set<QString> diffChanged, diffRemoved;
    for (const QUrl& url : diff.changed)
        diffChanged.insert(url.toString());
    for (const QUrl& url : diff.removed)
        diffRemoved.insert(url.toString());
    EXPECT_EQ(diffChanged, changed);
    EXPECT_EQ(diffRemoved, removed);
    // Replacing blocks alone leaves this flag false, however many notes it touches.
    EXPECT_EQ(diff.notesAddedOrRemoved, edits.added + edits.removed > 0);
    EXPECT_EQ(TaskTable::equal(source, copy), changed.empty());
    // In the mixed row this is 700 + 30 - 30 = 700, so an equal size doesn't mean that nothing
    // changed.
    EXPECT_EQ(copy.size(), 700 + edits.added - edits.removed);
    // Writing a block with the same tasks also ends the sharing, although the tables still compare
    // equal.
    EXPECT_EQ(copy.isSharedWith(source), edits.replaced + edits.sameTasks + edits.added + edits.removed == 0);

    // The same notes inserted in another order into a table of their own: not shared, equal all the same.
    TasksByFile rebuilt;
    const QList<QUrl> keys = copy.keys();
    // Walks the keys backwards, so the new table is filled in the opposite order.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        rebuilt.insert(*it, copy.value(*it));
    EXPECT_TRUE(rebuilt == copy);
    EXPECT_TRUE(TaskTable::diff(copy, rebuilt).isEmpty());
}

// No edit, each kind of edit alone, a mix of all four, and a copy in which 600 of the 700 notes
// differ.
INSTANTIATE_TEST_SUITE_P(Table, TaskTableEdits,
    ::testing::Values(Edits {}, Edits { 1, 0, 0, 0 }, Edits { 0, 1, 0, 0 }, Edits { 0, 0, 1, 0 }, Edits { 0, 0, 0, 1 },
        Edits { 40, 40, 30, 30 }, Edits { 600, 0, 0, 0 }));

TEST(TaskTableWalk, ErasingWhileWalkingRemovesExactlyTheMatchedNotesAndLeavesACopyWhole)
{
    TasksByFile table;
    for (int n = 0; n < 500; ++n)
        table.insert(noteUrl(n), block(noteUrl(n), QStringLiteral("task")));
    const TasksByFile copy = table;
    for (auto it = table.begin(); it != table.end();) {
        // The file name is n, the number and .md, so a 7 can only come from the number.
        if (it.key().fileName().contains(QLatin1Char('7')))
            it = table.erase(it);
        else
            ++it;
    }
    Plain expected;
    for (int n = 0; n < 500; ++n) {
        if (!QString::number(n).contains(QLatin1Char('7')))
            expected.emplace(noteUrl(n).toString(), copy.value(noteUrl(n)));
    }
    EXPECT_EQ(plain(table), expected);
    EXPECT_EQ(copy.size(), 500);
    // Of 0 to 499, 5 * 9 * 9 = 405 numbers have no 7, so 95 notes have to be reported as removed.
    EXPECT_EQ(TaskTable::diff(copy, table).removed.size(), 500 - qsizetype(expected.size()));
}

namespace {

struct FollowCase {
    const char* name;
    const char* before;
    const char* after;
    // Counted from zero in the old text; expected is counted the same way in the new one.
    int line;
    std::optional<int> expected;
};

class FollowTask : public ::testing::TestWithParam<FollowCase> { };

} // namespace

TEST_P(FollowTask, FindsTheTaskAsAnEditWould)
{
    const FollowCase& c = GetParam();
    const QUrl url = noteUrl(1);
    const TaskBlockPtr before = TaskTable::NoteTasks(TaskParser::parseBlock(QString::fromUtf8(c.before), url));
    const TaskBlockPtr after = TaskTable::NoteTasks(TaskParser::parseBlock(QString::fromUtf8(c.after), url));
    EXPECT_EQ(TaskTable::followTask(before, after, c.line), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, FollowTask,
    ::testing::Values(FollowCase { "Unchanged", "- [ ] a\n- [ ] b\n", "- [ ] a\n- [ ] b\n", 1, 1 },
        FollowCase { "LinesInsertedAbove", "- [ ] a\n- [ ] b\n", "# Head\n\n- [ ] new\n- [ ] a\n- [ ] b\n", 1, 4 },
        FollowCase { "LineRemovedAbove", "x\n- [ ] a\n- [ ] b\n", "- [ ] a\n- [ ] b\n", 2, 1 },
        // A ticked recurring task's next occurrence takes the line of the task below it, which moves down.
        FollowCase { "NewOccurrenceTakesItsLine", "- [ ] pay 🔁 every week 📅 2024-05-03\n- [ ] next\n",
            "- [x] pay 🔁 every week 📅 2024-05-03 ✅ 2024-05-03\n- [ ] pay 🔁 every week 📅 2024-05-10\n- [ ] next\n", 1,
            2 },
        FollowCase { "SameTextNearestWins", "- [ ] call\nx\n- [ ] call\n", "y\n- [ ] call\nx\n- [ ] call\n", 0, 1 },
        FollowCase { "SubtaskKeepsItsIndent", "- [ ] a\n  - [ ] sub\n", "z\n- [ ] a\n  - [ ] sub\n", 1, 2 },
        // Its own text, status or depth changed: not the same line any more, so it is not followed.
        FollowCase { "TextChanged", "- [ ] a\n", "- [ ] a renamed\n", 0, std::nullopt },
        FollowCase { "StatusChanged", "- [ ] a\n", "- [x] a\n", 0, std::nullopt },
        FollowCase { "IndentChanged", "- [ ] a\n- [ ] b\n", "- [ ] a\n  - [ ] b\n", 1, std::nullopt },
        FollowCase { "NoTaskOnTheLine", "text\n- [ ] a\n", "- [ ] a\n", 0, std::nullopt },
        FollowCase { "NoteEmptied", "- [ ] a\n", "", 0, std::nullopt }),
    [](const ::testing::TestParamInfo<FollowCase>& row) { return std::string(row.param.name); });
