/*
 * Checks that a task index updated note by note ends up equal to one rebuilt from the same table.
 * Seeded random notes are edited, added and removed over many rounds; after each update the lists,
 * counts and reported changes are compared with a fresh index and with the lists as they stood
 * before. Smaller hand-written cases then pin down what the random rounds do not single out: lists
 * read earlier stay as they were, an update looks at the notes it is given, and inputs compare by
 * selected fields. The table has to be altered before the update that names the altered notes.
 */
#include "index/TaskIndex.h"

#include "TaskBuilder.h"
#include "platform/fake/FakeClock.h"

#include <gtest/gtest.h>
#include <random>

using namespace zembra;
using zembra::test::ItemTable;
using zembra::test::noteUrl;
using zembra::test::Task;

namespace {

// A fixed today: the generator's dates and the day given to the index both come from it, so which
// list a task falls into does not depend on when the tests run.
const FakeClock clock(QDateTime(QDate(2024, 5, 15), QTime(7, 0), Qt::UTC));

// Random but reproducible notes: nested tasks with every status, dates around today, waiting markers, tags.
class VaultGenerator {
public:
    explicit VaultGenerator(unsigned seed)
        : m_random(seed)
    {
    }

    // Draws no random number, so the same n gives the same path at any time and a later round can
    // hit an existing note. For example 7 % 5 is 2, giving projects/note7.md. Two of the folders
    // differ in case alone.
    QString notePath(int n) const
    {
        static const char* folders[] = { "", "Projects/", "projects/", "Daily/", "Área/" };
        return QString::fromUtf8(folders[n % 5]) + QStringLiteral("note%1.md").arg(n);
    }

    // Yields zero to six top-level tasks, so a note may well be empty. A second call for the same
    // path goes on drawing from the engine and in general gives other tasks, which is how a round
    // edits a note.
    QList<TaskItem> tasks(const QString& path)
    {
        QList<TaskItem> top;
        // Shared by reference with the whole recursion, so tasks and subtasks of a note are
        // numbered in one sequence.
        int line = 0;
        const int count = pick(0, 6);
        for (int i = 0; i < count; ++i)
            top.append(task(path, line, 0));
        return top;
    }

private:
    // Both ends are included. The standard fixes the engine's output but not the distribution's,
    // so another standard library may produce other notes from the same seed.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    TaskItem task(const QString& path, int& line, int depth)
    {
        // The line is taken before any subtask is made, so numbers run depth first: a first task
        // with two childless subtasks takes 0, 1 and 2, and the next top-level task gets 3.
        Task t(path, line++);
        static const QString raws[] = { "plain", "ask @bob", "ask @Bob and @carol", "see [[People/Dana]]", "x" };
        t.raw(raws[pick(0, 4)]);
        // Draws 3 to 7 fall to the default, so five in eight tasks keep the builder's initial
        // status.
        switch (pick(0, 7)) {
        case 0:
            // Half of the done tasks have no completion date, the others one from today back to
            // five days ago.
            t.done(pick(0, 1) ? std::optional<QDate>(clock.today().addDays(-pick(0, 5))) : std::nullopt);
            break;
        case 1:
            t.status(TaskStatus::cancelled());
            break;
        case 2:
            t.status(TaskStatus::inProgress());
            break;
        default:
            break;
        }
        // The range runs from overdue through today to beyond the next seven days, so tasks land
        // on both sides of the date limits.
        if (pick(0, 2) == 0)
            t.due(clock.today().addDays(pick(-4, 10)));
        if (pick(0, 3) == 0)
            t.scheduled(clock.today().addDays(pick(-4, 10)));
        if (pick(0, 6) == 0)
            t.start(clock.today().addDays(pick(-4, 4)));
        static const char* tags[] = { "waiting", "waiting/Bob", "work", "work/urgent", "home" };
        // Up to two tags, drawn independently, so the same tag may be added twice.
        for (int i = pick(0, 2); i > 0; --i)
            t.tag(QString::fromUtf8(tags[pick(0, 4)]));
        // Bounds the recursion: a top-level task has up to three subtasks, those have at most one,
        // and the third level has none. That makes at most 1 + 3 + 3 = 7 tasks per tree and 42 per
        // note.
        if (depth < 2) {
            for (int i = pick(0, depth == 0 ? 3 : 1); i > 0; --i)
                t.sub(task(path, line, depth + 1));
        }
        return t;
    }

    std::mt19937 m_random;
};

// Qt 6.4 cannot form QList<TaskItem>::operator== (TaskItem holds a QList of itself): compare element-wise.
bool sameTasks(const QList<TaskItem>& a, const QList<TaskItem>& b)
{
    // The form with both end iterators also compares lengths, so a list that is merely the
    // beginning of the other is unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
bool sameTasks(const TaskRows& a, const TaskRows& b)
{
    return sameTasks(a.items(), b.items());
}

// Every list of an index as items, built-in lists first, then the smart lists in the inputs' order.
std::vector<QList<TaskItem>> allLists(const TaskIndex& index)
{
    // The order must stay the same as in reported(), because the rounds match the two results by
    // position.
    std::vector<QList<TaskItem>> lists { index.todayTasks().items(), index.inboxTasks().items(),
        index.upcomingTasks().items(), index.waitingTasks().items(), index.completedTasks().items() };
    for (const SmartListDefinition& definition : index.inputs().smartLists)
        lists.push_back(index.customTasks(definition.id).items());
    return lists;
}

// Which of allLists() an update reported as changed.
std::vector<bool> reported(const TaskIndex& index, const TaskIndex::Changes& changes)
{
    std::vector<bool> flags { changes.today, changes.inbox, changes.upcoming, changes.waiting, changes.completed };
    for (const SmartListDefinition& definition : index.inputs().smartLists)
        flags.push_back(changes.custom.contains(definition.id));
    return flags;
}

// Uses expectations that do not abort, so one failing round shows all the lists and counts that
// differ, with the round number in the trace.
void expectSameLists(const TaskIndex& updated, const TaskIndex& rebuilt, const ItemTable& table, int round)
{
    SCOPED_TRACE(round);
    EXPECT_EQ(updated.noteOrder(), rebuilt.noteOrder());
    EXPECT_TRUE(sameTasks(updated.todayTasks(), rebuilt.todayTasks()));
    EXPECT_TRUE(sameTasks(updated.inboxTasks(), rebuilt.inboxTasks()));
    EXPECT_TRUE(sameTasks(updated.upcomingTasks(), rebuilt.upcomingTasks()));
    EXPECT_TRUE(sameTasks(updated.waitingTasks(), rebuilt.waitingTasks()));
    EXPECT_TRUE(sameTasks(updated.completedTasks(), rebuilt.completedTasks()));
    for (const SmartListDefinition& definition : rebuilt.inputs().smartLists)
        EXPECT_TRUE(sameTasks(updated.customTasks(definition.id), rebuilt.customTasks(definition.id)));
    EXPECT_EQ(updated.customOpenCounts(), rebuilt.customOpenCounts());
    EXPECT_EQ(updated.todayCount(), rebuilt.todayCount());
    EXPECT_EQ(updated.inboxCount(), rebuilt.inboxCount());
    EXPECT_EQ(updated.upcomingCount(), rebuilt.upcomingCount());
    EXPECT_EQ(updated.waitingCount(), rebuilt.waitingCount());
    // Walks the notes still in the table; a removed note shows up through the lists and the note
    // order instead.
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        EXPECT_EQ(updated.openCount(it.key()), rebuilt.openCount(it.key()));
        EXPECT_EQ(updated.completionFraction(it.key()), rebuilt.completionFraction(it.key()));
    }
}

// One index lives through all 40 rounds, so a mistake made by an early update is carried on and
// can still surface in a later comparison.
TEST(TaskIndexUpdate, updatingAFewNotesGivesTheListsOfAFullRebuild)
{
    VaultGenerator generator(20240515);
    ItemTable table;
    for (int n = 0; n < 80; ++n)
        table.insert(noteUrl(generator.notePath(n)), generator.tasks(generator.notePath(n)));

    SmartListDefinition work;
    work.tags = { QStringLiteral("work") };
    work.folders = { QStringLiteral("projects") };
    SmartListDefinition soonWaiting;
    soonWaiting.status = SmartListDefinition::StatusFilter::Any;
    soonWaiting.date = SmartListDefinition::DateFilter::Next7Days;
    soonWaiting.waiting = SmartListDefinition::WaitingFilter::Waiting;

    TaskIndex::Inputs inputs;
    inputs.vault = Vault { QStringLiteral("v"), QStringLiteral("Vault"), QUrl::fromLocalFile(Task::root) };
    inputs.dailyNoteURL = noteUrl(generator.notePath(3));
    inputs.waiting.settings.tagEnabled = true;
    inputs.waiting.settings.mentionsEnabled = true;
    inputs.waiting.settings.linksEnabled = true;
    inputs.waiting.peopleNames = QSet<QString> { QStringLiteral("dana") };
    inputs.day = clock.today();
    inputs.smartLists = { work, soonWaiting };

    TaskIndex index(table, inputs);
    // Guards against a hollow pass: comparing empty lists would prove nothing.
    ASSERT_GT(index.todayCount(), 0);
    ASSERT_GT(index.upcomingCount(), 0);
    ASSERT_GT(index.waitingCount(), 0);
    ASSERT_GT(index.inboxCount(), 0);
    ASSERT_FALSE(index.customTasks(work.id).isEmpty());
    ASSERT_FALSE(index.customTasks(soonWaiting.id).isEmpty());

    // An engine separate from the generator's, so the choice of notes per round does not shift
    // when the generator draws more or fewer numbers.
    std::mt19937 random(7);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int nextNote = 80;
    for (int round = 0; round < 40; ++round) {
        // The lists as they were: an update must leave those it does not report exactly as they are.
        const std::vector<QList<TaskItem>> before = allLists(index);

        QSet<QUrl> changed;
        // The same note may be picked twice, in which case the last tasks stand and the set holds
        // it once. A note removed in an earlier round may also come back here.
        for (int i = pick(1, 4); i > 0; --i) {
            const QString path = generator.notePath(pick(0, nextNote - 1));
            table.insert(noteUrl(path), generator.tasks(path));
            changed.insert(noteUrl(path));
        }
        if (pick(0, 2) == 0) {
            const QString path = generator.notePath(nextNote++);
            table.insert(noteUrl(path), generator.tasks(path));
            changed.insert(noteUrl(path));
        }
        // May hit a note edited or added in this very round, or one already gone. It is named as
        // changed in any case, so the update meets notes that the table lacks.
        if (pick(0, 2) == 0) {
            const QUrl gone = noteUrl(generator.notePath(pick(0, nextNote - 1)));
            table.remove(gone);
            changed.insert(gone);
        }
        const TaskIndex::Changes changes = index.update(changed, table);
        TaskIndex rebuilt(table, inputs);
        expectSameLists(index, rebuilt, table, round);
        const std::vector<QList<TaskItem>> after = allLists(index);
        const std::vector<bool> flags = reported(index, changes);
        // Checks one direction: a list not reported must be unchanged. A list reported although
        // its tasks are the same does not fail.
        for (size_t list = 0; list < after.size(); ++list) {
            if (!flags[list]) {
                EXPECT_TRUE(sameTasks(after[list], before[list])) << "round " << round << ", list " << list;
            }
        }
    }
}

// A list read before an update keeps its rows and their tasks, though the update shifted the note's tasks
// (new block, tasks at other indexes) and removed another note; the new list shows the new state.
TEST(TaskIndexUpdate, aListReadBeforeAnUpdateStaysAsItWas)
{
    const QDate today = clock.today();
    ItemTable table {
        { noteUrl("a.md"),
            { Task("a.md", 0).due(today), Task("a.md", 1).due(today.addDays(2)).sub(Task("a.md", 2).due(today)),
                Task("a.md", 3).done(today) } },
        { noteUrl("b.md"), { Task("b.md", 0).scheduled(today.addDays(-1)), Task("b.md", 1).due(today.addDays(3)) } },
    };
    TaskIndex::Inputs inputs;
    inputs.day = today;
    TaskIndex index(table, inputs);
    const TaskRows oldToday = index.todayTasks();
    const TaskRows oldUpcoming = index.upcomingTasks();
    const QList<TaskItem> todayBefore = oldToday.items();
    const QList<TaskItem> upcomingBefore = oldUpcoming.items();
    ASSERT_EQ(todayBefore.size(), 3);
    ASSERT_EQ(upcomingBefore.size(), 2);

    // Two tasks inserted ahead of the others in a.md, b.md gone.
    table[noteUrl("a.md")] = { Task("a.md", 0, "new").due(today.addDays(1)), Task("a.md", 1, "new2").due(today),
        Task("a.md", 2).due(today), Task("a.md", 3).due(today.addDays(2)).sub(Task("a.md", 4).due(today)) };
    table.remove(noteUrl("b.md"));
    const TaskIndex::Changes changes = index.update({ noteUrl("a.md"), noteUrl("b.md") }, table);
    EXPECT_TRUE(changes.today);
    EXPECT_TRUE(changes.upcoming);
    EXPECT_TRUE(changes.completed);
    // The open tasks all have a date, before and after, so none enters or leaves the inbox.
    EXPECT_FALSE(changes.inbox);
    EXPECT_FALSE(changes.waiting);
    EXPECT_TRUE(changes.noteOrder);

    // Every row of the old lists, field by field and through the block, as before the update.
    ASSERT_EQ(oldToday.size(), todayBefore.size());
    for (qsizetype row = 0; row < oldToday.size(); ++row) {
        EXPECT_EQ(oldToday.item(row), todayBefore[row]) << row;
        EXPECT_EQ(oldToday.block(row).line(oldToday.task(row)), todayBefore[row].lineIndex);
        EXPECT_EQ(oldToday.block(row).url(), todayBefore[row].sourceFile);
    }
    EXPECT_TRUE(sameTasks(oldUpcoming.items(), upcomingBefore));

    const TaskRows newToday = index.todayTasks();
    EXPECT_FALSE(newToday.sharesRowsWith(oldToday));
    QStringList texts;
    for (const TaskItem& task : newToday.items())
        texts.append(task.text + QLatin1Char(':') + QString::number(task.lineIndex));
    EXPECT_EQ(texts, (QStringList { "new2:1", "task:2", "task:4" }));
    EXPECT_EQ(index.upcomingTasks().size(), 2);
    EXPECT_TRUE(index.completedTasks().isEmpty());
}

TEST(TaskIndexUpdate, emptySetKeepsCachesAndUnknownNotesChangeNothing)
{
    ItemTable table { { noteUrl("a.md"), { Task("a.md", 0).due(clock.today()) } } };
    TaskIndex::Inputs inputs;
    inputs.day = clock.today();
    TaskIndex index(table, inputs);
    const TaskRows cached = index.todayTasks();
    const QList<QUrl> order = index.noteOrder();

    // The table changed, but an empty set means nothing to re-classify: the list stays.
    table.insert(noteUrl("a.md"), {});
    EXPECT_TRUE(index.update({}, table).isEmpty());
    EXPECT_TRUE(index.todayTasks().sharesRowsWith(cached));
    EXPECT_EQ(index.todayTasks().size(), 1);

    // The note is neither in the table nor in the index. The emptied a.md is not named here, so
    // its old task is still listed.
    EXPECT_TRUE(index.update({ noteUrl("neither.md") }, table).isEmpty());
    EXPECT_EQ(index.noteOrder(), order);
    EXPECT_EQ(index.todayTasks().size(), 1);

    // The same block again changes nothing.
    const TasksByFile blocks = table;
    // Built and updated from one table of blocks, so a.md has the very same block both times.
    TaskIndex same(blocks, inputs);
    EXPECT_TRUE(same.update({ noteUrl("a.md") }, blocks).isEmpty());

    // Naming a.md at last makes the index take over its empty list.
    index.update({ noteUrl("a.md") }, table);
    EXPECT_TRUE(index.todayTasks().isEmpty());
    EXPECT_EQ(index.todayCount(), 0);
}

TEST(TaskIndexInputs, equalityIgnoresVaultNameAndFlags)
{
    TaskIndex::Inputs a;
    a.vault = Vault { QStringLiteral("v"), QStringLiteral("Vault"), QUrl::fromLocalFile(QStringLiteral("/v")) };
    a.day = clock.today();
    TaskIndex::Inputs b = a;
    b.vault->name = QStringLiteral("Renamed");
    b.vault->isObsidian = true;
    EXPECT_EQ(a, b);
    b.vault->path = QUrl::fromLocalFile(QStringLiteral("/w"));
    EXPECT_NE(a, b);
    // Starting again from a before each change makes the next inequality depend on a single field.
    b = a;
    b.day = a.day.addDays(1);
    EXPECT_NE(a, b);
    b = a;
    // An empty set of names is not equal to the initial state, in which no names have been set.
    b.waiting.peopleNames = QSet<QString>();
    EXPECT_NE(a, b);
    b = a;
    b.smartLists.append(SmartListDefinition());
    EXPECT_NE(a, b);
    b = a;
    b.dailyNoteURL = QUrl::fromLocalFile(QStringLiteral("/v/d.md"));
    EXPECT_NE(a, b);
    b = a;
    b.vault.reset();
    EXPECT_NE(a, b);
}

} // namespace
