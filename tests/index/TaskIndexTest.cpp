/*
 * Builds a TaskIndex from small tables of tasks and a fixed day, then checks which tasks each list
 * holds, in what order, and which subtasks stay nested under a parent. Lists are compared as short
 * text made by place, in which brackets show nesting. One set of rows fixes membership and another
 * fixes nesting, while further tests cover days of unusual length and the order of whole lists.
 * The last two check note order for paths that are alike for a long way, and the map from URLs to
 * slots against a plain std::map.
 */
#include "index/TaskIndex.h"

#include "TaskBuilder.h"
#include "platform/fake/FakeClock.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace zembra;
using zembra::test::ItemTable;
using zembra::test::noteUrl;
using zembra::test::Task;

namespace {

// 09:00 in Berlin on Wednesday 2024-05-15.
const FakeClock clock(QDateTime(QDate(2024, 5, 15), QTime(7, 0), Qt::UTC));
// Initialised from clock, as tomorrow further down is from this. Constants at namespace scope are
// set from top to bottom within a file, so their order must be kept.
const QDate today = clock.today();
const QString dailyNote = QStringLiteral("Daily/2024-05-15.md");

// Turns on both ways of marking a task as waiting, by tag and by mention, because the rows below
// use each of them.
WaitingRule waitingRule()
{
    WaitingSettings settings;
    settings.tagEnabled = true;
    settings.mentionsEnabled = true;
    return WaitingRule { settings, std::nullopt };
}

Vault testVault()
{
    Vault vault;
    vault.id = QStringLiteral("v1");
    vault.name = QStringLiteral("Vault");
    vault.path = QUrl::fromLocalFile(Task::root);
    return vault;
}

// The day is passed in, so results do not depend on the date the tests run. The daily note stays
// that of 2024-05-15 whatever the day is; tests for another day use tables without that note.
TaskIndex::Inputs inputsFor(QDate day, QList<SmartListDefinition> smartLists = {})
{
    TaskIndex::Inputs inputs;
    inputs.vault = testVault();
    inputs.dailyNoteURL = noteUrl(dailyNote);
    inputs.waiting = waitingRule();
    inputs.day = day;
    inputs.smartLists = std::move(smartLists);
    return inputs;
}

// "path:line" of each entry, and of its nested subtasks in brackets.
QString place(const TaskItem& task)
{
    // Cuts off the vault folder and the slash after it, which is the extra 1, so a task on the
    // first line of a note reads "Notes/a.md:0".
    QString s = task.sourceFile.path().mid(Task::root.size() + 1) + QLatin1Char(':') + QString::number(task.lineIndex);
    // Children are written by the same function, so deeper levels nest too: a parent with two
    // subtasks gives "n.md:0[n.md:1 n.md:2]".
    if (!task.subtasks.isEmpty()) {
        QStringList children;
        for (const TaskItem& child : task.subtasks)
            children.append(place(child));
        s += QLatin1Char('[') + children.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    return s;
}

QStringList places(const TaskRows& rows)
{
    QStringList out;
    for (const TaskItem& task : rows.items())
        out.append(place(task));
    return out;
}

// One bit for each list, so a task that belongs to two lists is a single number: InUpcoming |
// InWaiting is 4 + 8 = 12.
enum ListBit { InToday = 1, InInbox = 2, InUpcoming = 4, InWaiting = 8, InCompleted = 16 };

struct MembershipRow {
    const char* name;
    QString note;
    TaskItem task;
    int lists;
};

// The rows fix these rules. A due or scheduled date up to today puts a task in Today, and one in
// the next seven days in Upcoming, unless it is already in Today. Undated tasks go to the Inbox,
// or to Today when they are in today's daily note. Waiting keeps a task out of Today and the Inbox
// but not out of Upcoming. A closed task is in Completed alone, and one with only a start date is
// in none of these lists.
class Membership : public testing::TestWithParam<MembershipRow> { };

TEST_P(Membership, builtInLists)
{
    const MembershipRow& row = GetParam();
    ItemTable table { { noteUrl(row.note), { row.task } } };
    TaskIndex index(table, inputsFor(today));
    // The table has a single task, so a list that contains it has exactly one row. A list that
    // showed it twice would count as not containing it and fail the comparison.
    auto in = [](const TaskRows& list) { return list.size() == 1; };
    const int actual = (in(index.todayTasks()) ? InToday : 0) | (in(index.inboxTasks()) ? InInbox : 0)
        | (in(index.upcomingTasks()) ? InUpcoming : 0) | (in(index.waitingTasks()) ? InWaiting : 0)
        | (in(index.completedTasks()) ? InCompleted : 0);
    EXPECT_EQ(actual, row.lists) << row.name;
    // The counts are compared with the expected lists, not with the lists just read, so a count
    // and a list that are wrong in the same way still fail.
    EXPECT_EQ(index.todayCount(), (row.lists & InToday) ? 1 : 0);
    EXPECT_EQ(index.inboxCount(), (row.lists & InInbox) ? 1 : 0);
    EXPECT_EQ(index.upcomingCount(), (row.lists & InUpcoming) ? 1 : 0);
    EXPECT_EQ(index.waitingCount(), (row.lists & InWaiting) ? 1 : 0);
}

const QString note = QStringLiteral("Notes/a.md");

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, Membership, testing::Values(
    MembershipRow { "overdue", note, Task(note, 0).due(today.addDays(-1)), InToday },
    MembershipRow { "due today", note, Task(note, 0).due(today), InToday },
    MembershipRow { "scheduled today", note, Task(note, 0).scheduled(today), InToday },
    MembershipRow { "scheduled yesterday, due next week", note,
        Task(note, 0).scheduled(today.addDays(-1)).due(today.addDays(6)), InToday },
    MembershipRow { "due tomorrow", note, Task(note, 0).due(today.addDays(1)), InUpcoming },
    MembershipRow { "due in seven days", note, Task(note, 0).due(today.addDays(7)), InUpcoming },
    MembershipRow { "due in eight days", note, Task(note, 0).due(today.addDays(8)), 0 },
    MembershipRow { "only a start date", note, Task(note, 0).start(today.addDays(-2)), 0 },
    MembershipRow { "undated", note, Task(note, 0), InInbox },
    MembershipRow { "undated in progress", note, Task(note, 0).status(TaskStatus::inProgress()), InInbox },
    MembershipRow { "undated custom marker", note, Task(note, 0).status(TaskStatus::custom("?")), InInbox },
    MembershipRow { "done", note, Task(note, 0).done(today), InCompleted },
    MembershipRow { "cancelled due today", note, Task(note, 0).status(TaskStatus::cancelled()).due(today),
        InCompleted },
    MembershipRow { "forwarded due tomorrow", note,
        Task(note, 0).status(TaskStatus::forwarded()).due(today.addDays(1)), InCompleted },
    MembershipRow { "waiting, due today", note, Task(note, 0).tag("waiting").due(today), InWaiting },
    MembershipRow { "waiting, due tomorrow", note, Task(note, 0).tag("waiting").due(today.addDays(1)),
        InUpcoming | InWaiting },
    MembershipRow { "waiting on a mention, undated", note, Task(note, 0).raw("Ask @bob"), InWaiting },
    MembershipRow { "done and tagged waiting", note, Task(note, 0).tag("waiting").done(), InCompleted },
    MembershipRow { "undated in today's daily note", dailyNote, Task(dailyNote, 0), InToday },
    MembershipRow { "waiting in today's daily note", dailyNote, Task(dailyNote, 0).tag("waiting"), InWaiting },
    MembershipRow { "due tomorrow in today's daily note", dailyNote, Task(dailyNote, 0).due(today.addDays(1)),
        InUpcoming },
    MembershipRow { "undated in yesterday's daily note", "Daily/2024-05-14.md", Task("Daily/2024-05-14.md", 0),
        InInbox }));
// clang-format on

TEST(TaskIndexDays, tomorrowIsNeverTodayOnAShortDay)
{
    // 2024-03-31 has 23 hours in Berlin; 12:00 local.
    FakeClock shortDay(QDateTime(QDate(2024, 3, 31), QTime(10, 0), Qt::UTC));
    // Twenty-four hours counted from this day's midnight end at 01:00 on 1 April, so a rule
    // working in hours would take a task due on that day for one due today. Calendar days have to
    // be counted instead.
    const QDate day = shortDay.today();
    ASSERT_EQ(day, QDate(2024, 3, 31));
    ItemTable table { { noteUrl(note),
        { Task(note, 0).due(day.addDays(1)), Task(note, 1).due(day), Task(note, 2).due(day.addDays(7)),
            Task(note, 3).due(day.addDays(8)) } } };
    TaskIndex index(table, inputsFor(day));
    EXPECT_EQ(places(index.todayTasks()), QStringList { "Notes/a.md:1" });
    EXPECT_EQ(places(index.upcomingTasks()), (QStringList { "Notes/a.md:0", "Notes/a.md:2" }));

    // 25-hour day: the window still ends at a midnight, eight calendar days on.
    const QDate longDay(2024, 10, 27);
    // The end day is not part of the window: 27 October plus 8 days is 4 November, so the last day
    // included is 3 November, seven days ahead. This agrees with the membership rows for seven and
    // eight days.
    EXPECT_EQ(ListRules::upcomingRange(longDay), (DayRange { QDate(2024, 10, 28), QDate(2024, 11, 4) }));
}

TEST(TaskIndexOrder, wholeVaultListsInTheirOrders)
{
    const QDate d = today;
    ItemTable table {
        { noteUrl("b.md"),
            { Task("b.md", 0).due(d), Task("b.md", 1).due(d.addDays(2)), Task("b.md", 2),
                Task("b.md", 3).tag("waiting/Zed"), Task("b.md", 4).done(d.addDays(-3)) } },
        { noteUrl("B.md"),
            { Task("B.md", 0).scheduled(d.addDays(-2)), Task("B.md", 1).due(d.addDays(2)), Task("B.md", 2),
                Task("B.md", 3).done() } },
        { noteUrl("a/z.md"),
            { Task("a/z.md", 5).scheduled(d).due(d.addDays(-1)), Task("a/z.md", 6).due(d.addDays(1)),
                Task("a/z.md", 7).tag("waiting").due(d.addDays(1)), Task("a/z.md", 8).done(d.addDays(-1)),
                Task("a/z.md", 9).status(TaskStatus::cancelled()) } },
        { noteUrl(dailyNote), { Task(dailyNote, 0), Task(dailyNote, 1).due(d.addDays(-5)) } },
        { noteUrl("empty.md"), {} },
    };
    TaskIndex index(table, inputsFor(d));

    // Note order: by path, code point order (upper case first).
    QStringList notes;
    for (const QUrl& url : index.noteOrder())
        notes.append(url.path().mid(Task::root.size() + 1));
    EXPECT_EQ(notes, (QStringList { "B.md", "Daily/2024-05-15.md", "a/z.md", "b.md", "empty.md" }));

    // Today: by due, else scheduled; undated daily-note task last.
    EXPECT_EQ(places(index.todayTasks()),
        (QStringList { "Daily/2024-05-15.md:1", "B.md:0", "a/z.md:5", "b.md:0", "Daily/2024-05-15.md:0" }));
    // Inbox: note order, file order.
    EXPECT_EQ(places(index.inboxTasks()), (QStringList { "B.md:2", "b.md:2" }));
    // Upcoming: earliest date, then path, then line.
    EXPECT_EQ(places(index.upcomingTasks()), (QStringList { "a/z.md:6", "a/z.md:7", "B.md:1", "b.md:1" }));
    // Waiting: path, then line.
    EXPECT_EQ(places(index.waitingTasks()), (QStringList { "a/z.md:7", "b.md:3" }));
    // Completed: latest done date first, undated last (note order among them).
    EXPECT_EQ(places(index.completedTasks()), (QStringList { "a/z.md:8", "b.md:4", "B.md:3", "a/z.md:9" }));

    EXPECT_EQ(index.openCount(noteUrl("b.md")), 4);
    // Two of the five tasks are closed, one done and one cancelled, so a cancelled task counts as
    // completed here.
    EXPECT_DOUBLE_EQ(index.completionFraction(noteUrl("a/z.md")), 2.0 / 5.0);
    EXPECT_EQ(index.openCount(noteUrl("empty.md")), 0);
    // With no tasks there is nothing to divide by, and the fraction is defined as 0.
    EXPECT_DOUBLE_EQ(index.completionFraction(noteUrl("empty.md")), 0.0);
    // A note the table does not contain gives 0, the same as a note without tasks.
    EXPECT_EQ(index.openCount(noteUrl("missing.md")), 0);
}

// The three string lists are the expected results in the notation of place, for one top-level task
// with its subtasks.
struct NestingRow {
    const char* name;
    TaskItem task;
    QStringList today;
    QStringList upcoming;
    QStringList waiting;
};

class Nesting : public testing::TestWithParam<NestingRow> { };

TEST_P(Nesting, subtasksNestOrBecomeEntries)
{
    const NestingRow& row = GetParam();
    ItemTable table { { row.task.sourceFile, { row.task } } };
    TaskIndex index(table, inputsFor(today));
    EXPECT_EQ(places(index.todayTasks()), row.today) << row.name;
    EXPECT_EQ(places(index.upcomingTasks()), row.upcoming) << row.name;
    EXPECT_EQ(places(index.waitingTasks()), row.waiting) << row.name;
    // Counts entries only. Today's "n.md:0[n.md:1 n.md:2]" is one entry, although three tasks are
    // shown.
    EXPECT_EQ(index.todayCount(), row.today.size());
}

const QString n = QStringLiteral("n.md");
// The day most Upcoming rows start from, so that none of their tasks also falls into Today. The
// last row shows that each list nests independently: its waiting child stays under the parent in
// Today, but is an entry in Waiting because the parent is not waiting.
const QDate tomorrow = today.addDays(1);

// clang-format off
INSTANTIATE_TEST_SUITE_P(Walk, Nesting, testing::Values(
    NestingRow { "subtask due the day after its parent",
        Task(n, 0).due(tomorrow).sub(Task(n, 1).due(tomorrow.addDays(1))), {}, { "n.md:0", "n.md:1" }, {} },
    NestingRow { "subtask due the same day nests",
        Task(n, 0).due(tomorrow).sub(Task(n, 1).due(tomorrow)), {}, { "n.md:0[n.md:1]" }, {} },
    NestingRow { "today keeps closed and undated subtasks nested",
        Task(n, 0).due(today).sub(Task(n, 1).done()).sub(Task(n, 2)), { "n.md:0[n.md:1 n.md:2]" }, {}, {} },
    NestingRow { "unlisted parent, listed child",
        Task(n, 0).sub(Task(n, 1).due(today)).sub(Task(n, 2)), { "n.md:1" }, {}, {} },
    NestingRow { "grandchild compared with its nearest listed ancestor",
        Task(n, 0).due(tomorrow).sub(Task(n, 1).sub(Task(n, 2).due(tomorrow)).sub(Task(n, 3).due(tomorrow.addDays(1)))),
        {}, { "n.md:0[n.md:1[n.md:2]]", "n.md:3" }, {} },
    NestingRow { "entry ahead of its descendants, siblings in file order",
        Task(n, 0).due(tomorrow).sub(Task(n, 1).due(tomorrow.addDays(2))).sub(Task(n, 2).due(tomorrow.addDays(1))),
        {}, { "n.md:0", "n.md:2", "n.md:1" }, {} },
    NestingRow { "bare waiting parent, child naming a person",
        Task(n, 0).tag("waiting").sub(Task(n, 1).raw("ask @Bob")).sub(Task(n, 2)), {}, {},
        { "n.md:0[n.md:2]", "n.md:1" } },
    NestingRow { "same person in another letter case nests",
        Task(n, 0).raw("ask @Bob").sub(Task(n, 1).raw("and @bob again")), {}, {}, { "n.md:0[n.md:1]" } },
    NestingRow { "another person is an entry of its own",
        Task(n, 0).raw("ask @bob").sub(Task(n, 1).raw("ask @carol")), {}, {}, { "n.md:0", "n.md:1" } },
    NestingRow { "waiting child of a today parent",
        Task(n, 0).due(today).sub(Task(n, 1).tag("waiting").due(today)), { "n.md:0[n.md:1]" }, {}, { "n.md:1" } }));
// clang-format on

TEST(TaskIndexNesting, dailyNoteSubtasksAndInboxKeepWholeTrees)
{
    // Places tasks of the same shape in the daily note and in an ordinary note. An undated parent
    // with a dated subtask is kept whole in both, under Today in the first and in the Inbox in the
    // second.
    ItemTable table {
        { noteUrl(dailyNote),
            { Task(dailyNote, 0).sub(Task(dailyNote, 1)), Task(dailyNote, 2).sub(Task(dailyNote, 3).due(today)) } },
        { noteUrl(note),
            { Task(note, 0).sub(Task(note, 1).due(tomorrow)), Task(note, 2).due(today).sub(Task(note, 3)) } },
    };
    TaskIndex index(table, inputsFor(today));
    // Undated daily-note tasks come last with their subtasks nested, a dated subtask included (same key).
    EXPECT_EQ(places(index.todayTasks()),
        (QStringList { "Notes/a.md:2[Notes/a.md:3]", "Daily/2024-05-15.md:0[Daily/2024-05-15.md:1]",
            "Daily/2024-05-15.md:2[Daily/2024-05-15.md:3]" }));
    // Inbox entries are whole tasks; a subtask is never an entry; the dated task and its subtask are out.
    EXPECT_EQ(places(index.inboxTasks()), QStringList { "Notes/a.md:0[Notes/a.md:1]" });
    // No task here is closed, so the list must be empty and not hold leftovers from the other
    // lists.
    EXPECT_EQ(places(index.completedTasks()), QStringList());
}

} // namespace

namespace {

// Paths that share long starts, so that note order is decided past the first units of the path: nested
// folders, names that differ only late, one name the start of another, and at the same late place a
// character above U+FFFF (two UTF-16 units) against one from U+E000 to U+FFFF, whose UTF-16 order is the
// reverse of their code-point order.
QStringList longSharedPaths(int count)
{
    const QString deep = QStringLiteral("Archive/Health/Recipes/Finance/Ideas/");
    // The emoji is stored in UTF-16 as D83D DE00. Compared unit by unit, D83D is less than E000
    // and FFFD, which puts it first; compared by code point, 1F600 is greater than both, which
    // puts it last. A sort that compares raw units would therefore fail.
    static const QString endings[] = { QStringLiteral("a.md"), QStringLiteral("a.md.md"), QStringLiteral("\U0001F600.md"),
        QStringLiteral("\uFFFD.md"), QStringLiteral("\uE000.md"), QStringLiteral("Z.md"), QStringLiteral("\u00E9.md") };
    QStringList paths;
    for (int n = 0; n < count; ++n) {
        // A third of the paths lie in the deep folder, a third in a subfolder of it and a third
        // elsewhere, so files and a folder have to be ordered against each other after a long
        // common start.
        const QString folder = n % 3 == 0 ? deep : n % 3 == 1 ? deep + QStringLiteral("Sub/") : QStringLiteral("Top/");
        // 97 and 7 have no common factor, so a number and ending pair comes back only after 97 * 7
        // = 679 paths, when the last digit group goes up by one. n = 0 gives "Note 0 a.md0" and n
        // = 679 gives "Note 0 a.md1", so no two names are equal.
        paths.append(folder + QStringLiteral("Note %1 ").arg(n % 97) + endings[n % 7] + QString::number(n / 679));
    }
    paths.removeDuplicates();
    return paths;
}

} // namespace

// Past the first few thousand notes the order is sorted in pieces on several threads; every adjacent pair must
// still be in code-point order.
TEST(TaskIndexOrder, notesSharingLongPathStartsFollowCodePointOrder)
{
    for (const bool outside : { false, true }) {
    // The small count stays below the point where sorting is split over threads and the large one
    // goes beyond it, so both ways of sorting must give the same order.
    for (const int count : { 40, 6000 }) {
        SCOPED_TRACE(count);
        const QStringList paths = longSharedPaths(count);
        TasksByFile table;
        for (const QString& path : paths)
            table.insert(noteUrl(path), TaskBlock::fromItems(noteUrl(path), {}));
        // Notes outside the vault's folder, one of them in a folder whose name starts like the vault's.
        if (outside) {
            // The first path starts with the vault's folder name but continues with "2/" and not
            // with a slash. Code that only compares the start of the string would treat it as a
            // note inside the vault.
            for (const QString& path : { Task::root + QStringLiteral("2/a.md"), QStringLiteral("/a.md") })
                table.insert(QUrl::fromLocalFile(path), TaskBlock::fromItems(QUrl::fromLocalFile(path), {}));
        }
        const TaskIndex index(table, inputsFor(today));
        const QList<QUrl> order = index.noteOrder();
        // The order must contain as many notes as the table. Checking the pairs alone would not
        // notice a note that was left out.
        ASSERT_EQ(order.size(), table.size());
        // Since the comparison must be strictly less than 0, a note listed twice in a row fails as
        // well.
        for (qsizetype i = 1; i < order.size(); ++i)
            ASSERT_LT(ListRules::comparePaths(order[i - 1].path(), order[i].path()), 0)
                << order[i - 1].path().toStdString() << " before " << order[i].path().toStdString();
    }
    }
}

// The URL to slot map keeps finding every URL while slots are erased and reused in any order.
TEST(TaskIndexSlots, findsEveryUrlThroughErasesAndReuse)
{
    // A slot is an index into this vector. The map is given only hashes and slot numbers, so find
    // needs the vector to compare the real URLs, and the two must be kept in step.
    std::vector<QUrl> urls;
    std::vector<std::uint32_t> hashes;
    for (int n = 0; n < 3000; ++n) {
        urls.push_back(noteUrl(QStringLiteral("n%1.md").arg(n)));
        hashes.push_back(detail::SlotMap::hashOf(urls.back()));
    }
    detail::SlotMap map;
    // Gives each hash its position as its slot, so hashes must be in the same order as urls.
    map.rebuild(hashes);
    // The reference to compare with: it records which slots are in use and by which URL,
    // independently of the hash map.
    std::map<std::uint32_t, QUrl> present; // slot to URL
    for (std::uint32_t slot = 0; slot < urls.size(); ++slot)
        present.emplace(slot, urls[slot]);

    // The seed is fixed, so each run makes the same sequence of erases and inserts and a failure
    // can be repeated.
    std::mt19937 random(11);
    // Counts up and is never reset, so a new URL has not been used before in any round.
    int fresh = 3000;
    for (int round = 0; round < 6; ++round) {
        for (auto it = present.begin(); it != present.end();) {
            if (random() % 2) {
                // The hash is taken from the URL before it is cleared on the next line. The slot
                // is passed as well, because two URLs may have the same hash and only the entry
                // for this slot is to go.
                map.erase(detail::SlotMap::hashOf(it->second), it->first);
                // An empty URL marks the slot as free for the refill below, and keeps the old URL
                // from being matched through this slot.
                urls[it->first] = QUrl();
                // erase returns the next element, which is why the loop header does not advance
                // the iterator itself.
                it = present.erase(it);
            } else {
                ++it;
            }
        }
        // Refills about a third of the free slots, so the rest stay free into later rounds and the
        // map works with gaps as well as reused slots. After about 1500 erases in the first round,
        // roughly 500 slots are taken again.
        for (std::uint32_t slot = 0; slot < urls.size(); ++slot) {
            if (urls[slot].isEmpty() && random() % 3 == 0) {
                urls[slot] = noteUrl(QStringLiteral("n%1.md").arg(fresh++));
                // The slot number is an old one but the hash is that of the new URL, which has to
                // be in urls already when find compares it.
                map.insert(detail::SlotMap::hashOf(urls[slot]), slot);
                present.emplace(slot, urls[slot]);
            }
        }
        // Looks up every URL still in use after each round, not just the ones changed, because an
        // erase can break the search path to an entry that was not touched.
        for (const auto& [slot, url] : present)
            ASSERT_EQ(map.find(url, urls), std::optional<std::uint32_t>(slot)) << "round " << round;
        // These 50 numbers start at the next unused one, so none of the URLs has been inserted
        // yet. The search must end with no result even when it passes places left by erased
        // entries.
        for (int n = fresh; n < fresh + 50; ++n)
            EXPECT_FALSE(map.find(noteUrl(QStringLiteral("n%1.md").arg(n)), urls).has_value());
    }
}
