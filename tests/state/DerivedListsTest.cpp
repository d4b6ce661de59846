/*
 * Checks how the list reader turns a vault's tasks into lists: on the main thread for small
 * vaults, through queued background builds for large ones, and from a memo between changes. A test
 * adds a vault, makes it the default, creates the state, then waits for the scan and settles
 * before it reads anything. A build handed to the executor lands in `jobs`, and the lists change
 * once the test has run it and processed events. Edits go straight to the indexer, and a later
 * read picks them up. Counters such as the derived version and the memo size show whether work was
 * done or reused.
 */
#include "StateFixture.h"

#include <deque>
#include <functional>

using namespace zembra;
using namespace zembra::test;

namespace {

// Keeps the order of the rows, so comparisons with its result check sorting as well as content. A
// row is resolved in two steps: its block, then the index of its task within that block.
QStringList textsOf(const TaskRows& rows)
{
    QStringList texts;
    for (qsizetype row = 0; row < rows.size(); ++row)
        texts.append(rows.block(row).text(rows.task(row)).toString());
    return texts;
}

// `notes` notes of `perNote` top-level tasks each, all due on the fixture's day.
QList<std::pair<QString, QString>> dueNotes(int notes, int perNote)
{
    QList<std::pair<QString, QString>> out;
    for (int n = 0; n < notes; ++n) {
        QString text;
        for (int t = 0; t < perNote; ++t)
            text += QStringLiteral("- [ ] n%1 t%2 📅 2024-05-03\n").arg(n).arg(t);
        // Note and task numbers are part of each text, so no two tasks read the same: dueNotes(2,
        // 1) gives "n0 t0" in n0.md and "n1 t0" in n1.md.
        out.append({ QStringLiteral("n%1.md").arg(n), text });
    }
    return out;
}

} // namespace

// Background builds run through an executor the test steps by hand.
class DerivedListsTest : public StateFixture {
protected:
    DerivedListsTest()
    {
        // The executor just queues the job and returns, so a build stays pending for as long as
        // the test wants to look at that phase.
        options.indexBuildExecutor = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    // Runs the build started `fromLast` builds before the newest, then lets its result reach the main thread.
    void runBuild(size_t index)
    {
        // A failed ASSERT leaves this helper only; the calling test goes on with its own checks.
        ASSERT_LT(index, jobs.size());
        // Index 0 is the oldest waiting build, because new ones are appended. The job is taken out
        // of the queue before it runs: delivering its result can start another build, and `jobs`
        // must then hold just the builds still waiting.
        auto job = std::move(jobs[index]);
        jobs.erase(jobs.begin() + std::ptrdiff_t(index));
        job();
        QCoreApplication::processEvents();
    }
    void runAllBuilds()
    {
        // Loops until the queue is empty instead of counting first, since installing one build may
        // queue the next. Going from the front runs them in the order they were started.
        while (!jobs.empty())
            runBuild(0);
    }
    // Replaces all tasks of one note in the indexer without touching the note on disk. An empty
    // text therefore leaves the note with no tasks.
    void edit(const Vault& vault, const QString& file, const QString& text)
    {
        const QUrl url = noteURL(vault, file);
        state->indexer()->setTasks(TaskParser::parse(text, url), url);
        QCoreApplication::processEvents();
    }

    // Builds started and not yet run, oldest first.
    std::deque<std::function<void()>> jobs;
};

TEST_F(DerivedListsTest, TheThresholdDecidesWhereTheIndexIsBuilt)
{
    struct Row {
        const char* name;
        int notes;
        int perNote;
        bool background;
    };
    // The two rows sit on either side of the limit: 40 * 50 = 2000 is still built in place, 1 *
    // 2001 is not. The larger vault has a single note, so it is the number of tasks that decides,
    // not the number of notes.
    const QList<Row> rows {
        { "2,000 top-level tasks: on the main thread", 40, 50, false },
        { "2,001 top-level tasks: in the background", 1, 2001, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Vault vault
            = addVault(QStringLiteral("Limit%1").arg(row.notes * row.perNote), dueNotes(row.notes, row.perNote));
        // Set before the state is made, because by the second row two vaults exist and the new one
        // has to be the one shown.
        prefs.set(QStringLiteral("defaultVaultId"), vault.id);
        jobs.clear();
        AppState& s = makeState();
        ASSERT_TRUE(waitForScan());
        settle();
        const int total = row.notes * row.perNote;
        if (!row.background) {
            EXPECT_TRUE(jobs.empty());
            EXPECT_FALSE(s.listReader().isIndexBuildPending());
            EXPECT_EQ(s.listReader().activeTasks().size(), total);
            // Ends this row's state before the next row adds a vault and makes its own. `s`
            // dangles from here on.
            state.reset();
            continue;
        }
        // The placeholder: empty lists until the build is installed, however often it is read.
        EXPECT_TRUE(s.listReader().isIndexBuildPending());
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(s.listReader().activeTasks().size(), 0);
        EXPECT_EQ(s.listReader().currentTaskIndex().todayCount(), 0);
        EXPECT_EQ(jobs.size(), 1u) << "equal inputs start no second build";
        // While the build is pending the badge has no value at all, which is different from
        // showing the placeholder's zero.
        EXPECT_EQ(badge.shown(), std::nullopt);

        // Created after the placeholder reads, so that the one signal counted belongs to the
        // install.
        QSignalSpy generation(&s.listReader(), &ListReader::indexGenerationChanged);
        runBuild(0);
        EXPECT_EQ(generation.count(), 1) << "installing a build is announced";
        EXPECT_FALSE(s.listReader().isIndexBuildPending());
        EXPECT_EQ(s.listReader().activeTasks().size(), total);
        // Every task is due on the fixture's day, which is why the badge equals the full total.
        EXPECT_EQ(badge.shown(), total) << "the badge follows the installed lists";
        state.reset();
    }
}

TEST_F(DerivedListsTest, OnlyTheNewestBuildForTheShownVaultIsInstalled)
{
    const Vault big = addVault(QStringLiteral("Big"), dueNotes(1, 2001));
    const Vault other = addVault(QStringLiteral("Other"), dueNotes(1, 2001));
    prefs.set(QStringLiteral("defaultVaultId"), big.id);
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    // Installs the first build, so both rows below start with full lists and an empty queue.
    runAllBuilds();
    ASSERT_EQ(s.listReader().activeTasks().size(), 2001);

    // Two different inputs in a row start two builds; whichever finishes first, only the second is installed.
    struct Row {
        const char* name;
        bool newestFirst;
    };
    for (const Row& row : { Row { "older finishes first", false }, Row { "newest finishes first", true } }) {
        SCOPED_TRACE(row.name);
        SmartListDefinition first;
        first.name = QStringLiteral("First");
        s.listReader().setSmartLists({ first });
        // This read makes the reader take up "First" before "Second" replaces it. Without it the
        // two changes could be seen as one and a single build be queued.
        s.listReader().currentTaskIndex();
        SmartListDefinition second;
        second.name = QStringLiteral("Second");
        s.listReader().setSmartLists({ second });
        const TaskIndex& kept = s.listReader().currentTaskIndex();
        EXPECT_TRUE(kept.inputs().smartLists.isEmpty() || kept.inputs().smartLists.front().name != "Second")
            << "the previous lists stay until the build is installed";
        ASSERT_EQ(jobs.size(), 2u);
        // The derived version goes up by one for each installed build, so it tells an installed
        // result from a dropped one. The queue is now First at 0 and Second at 1.
        const int version = s.listReader().derivedVersion();
        runBuild(row.newestFirst ? 1 : 0);
        if (row.newestFirst) {
            EXPECT_EQ(s.listReader().derivedVersion(), version + 1);
            // Second was taken from index 1, so First is still at the front.
            runBuild(0);
            EXPECT_EQ(s.listReader().derivedVersion(), version + 1) << "the older build is dropped";
        } else {
            EXPECT_EQ(s.listReader().derivedVersion(), version) << "a superseded build is dropped";
            // First has left the queue, so Second has moved up to index 0.
            runBuild(0);
            EXPECT_EQ(s.listReader().derivedVersion(), version + 1);
        }
        EXPECT_EQ(s.listReader().currentTaskIndex().inputs().smartLists, QList<SmartListDefinition> { second });
        // Goes back to no smart lists and builds that. Otherwise the index kept at the start of
        // the next row would already hold "Second", and the check on the previous lists would
        // fail.
        s.listReader().setSmartLists({});
        s.listReader().currentTaskIndex();
        runAllBuilds();
    }

    // A build for a vault no longer shown is dropped, even as the newest one.
    s.listReader().setSmartLists({});
    s.listReader().currentTaskIndex();
    runAllBuilds();
    SmartListDefinition third;
    third.name = QStringLiteral("Third");
    s.listReader().setSmartLists({ third });
    s.listReader().currentTaskIndex();
    ASSERT_EQ(jobs.size(), 1u);
    s.selectVault(other);
    // Read after the switch, so a version change caused by selecting the vault is not mistaken for
    // an install. The build for "Third" is still at index 0, as anything started by the switch
    // queues behind it.
    const int version = s.listReader().derivedVersion();
    runBuild(0);
    EXPECT_EQ(s.listReader().derivedVersion(), version);
    ASSERT_TRUE(waitForScan());
    settle();
    EXPECT_EQ(s.listReader().activeTasks().size(), 0) << "the other vault's placeholder";
    runAllBuilds();
    EXPECT_EQ(s.listReader().activeTasks().size(), 2001);
    // Both vaults hold 2001 tasks, so the count alone could not tell whose lists are shown; the
    // vault id in the index's inputs does.
    EXPECT_EQ(s.listReader().currentTaskIndex().inputs().vault->id, other.id);
}

TEST_F(DerivedListsTest, EditsMadeDuringABuildAreAppliedAfterItOrRebuild)
{
    struct Row {
        const char* name;
        int editedNotes;
        bool rebuild;
    };
    // The limit is on edited notes, not tasks. Of 40 * 51 = 2040 open tasks, 32 edited notes leave
    // 8 * 51 = 408 and 33 leave 7 * 51 = 357.
    const QList<Row> rows {
        { "32 notes edited: applied as an update", 32, false },
        { "33 notes edited: built again", 33, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Vault vault = addVault(QStringLiteral("Edits%1").arg(row.editedNotes), dueNotes(40, 51));
        prefs.set(QStringLiteral("defaultVaultId"), vault.id);
        jobs.clear();
        AppState& s = makeState();
        ASSERT_TRUE(waitForScan());
        settle();
        ASSERT_EQ(jobs.size(), 1u);
        // Each edited note keeps its 51 tasks, closed, so the vault stays above the limit.
        const QString closed = QStringLiteral("- [x] closed ✅ 2024-05-03\n").repeated(51);
        for (int n = 0; n < row.editedNotes; ++n)
            edit(vault, QStringLiteral("n%1.md").arg(n), closed);
        // Taken once the edits are in and before the first build runs, so a difference later on is
        // a build started because of those edits.
        const quint64 builds = s.listReader().indexBuildCount();
        runBuild(0);
        // With a value, the edits made meanwhile can be applied note by note to the installed
        // index. Empty means that the index has to be built again as a whole.
        EXPECT_EQ(s.listReader().indexPendingFiles().has_value(), !row.rebuild);
        const qsizetype expected = qsizetype(40 - row.editedNotes) * 51;
        if (row.rebuild) {
            EXPECT_EQ(s.listReader().activeTasks().size(), 40 * 51) << "the snapshot's lists until the new build lands";
            EXPECT_EQ(s.listReader().indexBuildCount(), builds + 1);
            runAllBuilds();
        }
        // In the update row this read alone has to bring in the 32 edited notes, as no further
        // build is run.
        EXPECT_EQ(s.listReader().activeTasks().size(), expected);
        EXPECT_EQ(s.listReader().indexBuildCount(), builds + (row.rebuild ? 1 : 0));
        state.reset();
    }
}

TEST_F(DerivedListsTest, MemoReusesValuesUntilTheIndexMovesAndKeysNeverCollide)
{
    const Vault vault = addVault(QStringLiteral("Memo"),
        { { QStringLiteral("a.md"), QStringLiteral("- [ ] plain a\n- [ ] mentions b.md here\n") },
            { QStringLiteral("a.md|b.md"), QStringLiteral("- [ ] in the piped note\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();

    // Reuse: the same rows come back, nothing is computed again while the index stands.
    const TaskRows first = s.listReader().activeTasks();
    const TaskRows overdue = s.listReader().overdueTasks();
    s.listReader().dueTasks();
    s.listReader().activeTags(8);
    const qsizetype held = s.listReader().memoSize();
    EXPECT_EQ(held, 3) << "active, overdue and due (made together), tags";
    const int version = s.listReader().derivedVersion();
    // Compares the storage of the rows, not their content: an equal list that was computed again
    // would not pass.
    EXPECT_TRUE(s.listReader().activeTasks().sharesRowsWith(first));
    EXPECT_TRUE(s.listReader().overdueTasks().sharesRowsWith(overdue));
    s.listReader().dueTasks();
    s.listReader().activeTags(8);
    EXPECT_EQ(s.listReader().memoSize(), held);
    EXPECT_EQ(s.listReader().derivedVersion(), version);

    // An edit moves the index at the next read, which empties the memo.
    edit(vault, QStringLiteral("a.md"), QStringLiteral("- [ ] plain a 📅 2024-05-03\n"));
    // The edit dates "plain a" on the fixture's day, and it alone is in the shown list; the
    // undated task of the other note is not.
    EXPECT_EQ(textsOf(s.listReader().activeTasks()), QStringList { QStringLiteral("plain a") });
    EXPECT_EQ(s.listReader().derivedVersion(), version + 1);
    EXPECT_EQ(s.listReader().memoSize(), held - 2)
        << "emptied, then refilled by the badge's read of the shown list (it counts without keeping rows)";
    // The count has to agree with the two lists. It is checked after the memo size, because
    // reading the lists adds to the memo.
    EXPECT_EQ(
        s.listReader().overdueAndDueCount(), s.listReader().overdueTasks().size() + s.listReader().dueTasks().size());

    // A value stored under a key with another type is computed again.
    const QString key = QStringLiteral("typed");
    // The second call would give 8 if its function ran, so getting 7 again proves that the held
    // value was used.
    EXPECT_EQ(s.listReader().memoized<int>(key, [] { return 7; }), 7);
    EXPECT_EQ(s.listReader().memoized<int>(key, [] { return 8; }), 7);
    EXPECT_EQ(s.listReader().memoized<QString>(key, [] { return QStringLiteral("text"); }), QStringLiteral("text"));

    // The note "a.md|b.md" unfiltered against the note "a.md" searched for "b.md": by plain concatenation both
    // would be "active|file:…a.md|b.md||" (were "|" kept as it is in the list id).
    edit(vault, QStringLiteral("a.md"), QStringLiteral("- [ ] plain a\n- [ ] mentions b.md here\n"));
    const QString piped = QStringLiteral("file:") + fileUrlString(noteURL(vault, QStringLiteral("a.md|b.md")));
    const QString plain = QStringLiteral("file:") + fileUrlString(noteURL(vault, QStringLiteral("a.md")));
    s.navigation().selectList(piped);
    EXPECT_EQ(textsOf(s.listReader().activeTasks()), QStringList { QStringLiteral("in the piped note") });
    s.navigation().selectList(plain);
    s.listReader().setSearchQuery(QStringLiteral("b.md"));
    EXPECT_EQ(textsOf(s.listReader().activeTasks()), QStringList { QStringLiteral("mentions b.md here") });
    // Checks the keys themselves, so the result does not rest on the two lists having different
    // content. The second pair covers the backslash: joined with bare bars, both sides would end
    // in x\||.
    EXPECT_NE(ListReader::memoKey(QStringLiteral("active"), { plain + QStringLiteral("|b.md"), QString(), QString() }),
        ListReader::memoKey(QStringLiteral("active"), { plain, QStringLiteral("b.md"), QString() }));
    EXPECT_NE(ListReader::memoKey(QStringLiteral("active"), { QStringLiteral("x\\"), QStringLiteral("|") }),
        ListReader::memoKey(QStringLiteral("active"), { QStringLiteral("x\\|"), QString() }));
}

TEST_F(DerivedListsTest, OverdueAndDueTodayFollowCalendarDaysAcrossDayAndDaylightSavingChanges)
{
    // Berlin enters summer time on 2024-03-31: that day has 23 hours; it leaves it on 2024-10-27 (25 hours).
    const QTimeZone berlin("Europe/Berlin");
    struct Row {
        const char* name;
        QDateTime now;
        QStringList overdue;
        QStringList due;
    };
    // On the long day 23:50 is 24 hours and 50 minutes after midnight. Days counted as 24 hours
    // would already call it the 28th, making "on the 27th" overdue. The first two rows are just 40
    // minutes apart, yet the date changes between them.
    const QList<Row> rows {
        { "the evening before the short day", QDateTime(QDate(2024, 3, 30), QTime(23, 30), berlin), {},
            { QStringLiteral("on the 30th") } },
        { "just after midnight of the short day", QDateTime(QDate(2024, 3, 31), QTime(0, 10), berlin),
            { QStringLiteral("on the 30th") }, { QStringLiteral("on the 31st") } },
        { "late on the short day", QDateTime(QDate(2024, 3, 31), QTime(23, 50), berlin),
            { QStringLiteral("on the 30th") }, { QStringLiteral("on the 31st") } },
        { "late on the long day", QDateTime(QDate(2024, 10, 27), QTime(23, 50), berlin),
            { QStringLiteral("on the 30th"), QStringLiteral("on the 31st") }, { QStringLiteral("on the 27th") } },
    };
    // The 31st is a scheduled date and the others are due dates, so both kinds are covered. The
    // closed task is past its date from the second row on and must stay out of the overdue list.
    const Vault vault = addVault(QStringLiteral("Days"),
        { { QStringLiteral("a.md"),
            QStringLiteral("- [ ] on the 30th 📅 2024-03-30\n- [ ] on the 31st ⏳ 2024-03-31\n"
                           "- [x] closed 📅 2024-03-30\n- [ ] on the 27th 📅 2024-10-27\n"
                           "- [ ] on the 28th 📅 2024-10-28\n") } });
    clock.set(rows.front().now);
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    s.navigation().selectList(QStringLiteral("file:") + fileUrlString(noteURL(vault, QStringLiteral("a.md"))));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clock.set(row.now);
        // One state lives through all rows, so lists kept from an earlier day would show up here
        // as wrong texts.
        s.checkDay();
        EXPECT_EQ(textsOf(s.listReader().overdueTasks()), row.overdue);
        EXPECT_EQ(textsOf(s.listReader().dueTasks()), row.due);
    }
}

// The sidebar's reads of one vault: the folder tree (nested, ordered, pruned, cached on `lists`), folder open
// counts with subfolders and without subtasks, and the folders the smart-list editor offers.
TEST_F(DerivedListsTest, SidebarTreeCountsAndSmartListFolders)
{
    const Vault vault = addVault(QStringLiteral("Tree"),
        { { QStringLiteral("e.md"), QStringLiteral("- [ ] top\n") },
            { QStringLiteral("a/d.md"), QStringLiteral("- [ ] one\n    - [ ] sub\n- [x] done\n") },
            { QStringLiteral("a/b/c.md"), QStringLiteral("- [ ] two\n- [ ] three\n") },
            { QStringLiteral("beta/x.md"), QStringLiteral("- [ ] four\n") },
            { QStringLiteral("Alpha/y.md"), QStringLiteral("- [ ] five\n") },
            { QStringLiteral("empty/z.md"), QStringLiteral("no tasks here\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();

    QStringList builtIn;
    for (const TaskList& list : s.listReader().builtInLists())
        builtIn.append(list.id());
    EXPECT_EQ(builtIn,
        (QStringList {
            TaskList::today().id(), TaskList::upcoming().id(), TaskList::inbox().id(), TaskList::completed().id() }))
        << "no waiting tag set: no Waiting on others list";
    EXPECT_TRUE(s.listReader().customLists().isEmpty());

    const FolderNode& root = s.listReader().sidebarTree();
    EXPECT_EQ(root.id(), QStringLiteral("__root__"));
    ASSERT_EQ(root.lists.size(), 1);
    EXPECT_EQ(root.lists[0].fileURL(), noteURL(vault, QStringLiteral("e.md")));
    QStringList top;
    for (const FolderNode& child : root.children)
        top.append(child.displayName);
    // In a case-sensitive order "Alpha" would come before "a".
    EXPECT_EQ(top, (QStringList { QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("beta") }))
        << "case-insensitive order; the folder without tasks is left out";
    const FolderNode& a = root.children[0];
    ASSERT_EQ(a.children.size(), 1);
    EXPECT_EQ(a.children[0].id(), QStringLiteral("a/b"));
    EXPECT_EQ(a.children[0].displayName, QStringLiteral("b"));

    EXPECT_EQ(s.listReader().openTaskCount(a), 3)
        << "one in a/d.md (its subtask and done task not counted), two in a/b";
    EXPECT_EQ(s.listReader().openTaskCount(a.children[0]), 2);
    // One each in e.md, a/d.md, beta and Alpha, and two in a/b make 6.
    EXPECT_EQ(s.listReader().openTaskCount(root), 6);

    // The tree flattened to paths, each parent before its subfolders and without the root.
    EXPECT_EQ(s.listReader().smartListFolders(),
        (QStringList { QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("Alpha"), QStringLiteral("beta") }));

    // Tasks changing inside notes that keep their lists keep the tree; the counts follow.
    const FolderNode* before = &s.listReader().sidebarTree();
    // A copy is needed beside the pointer: a tree changed in place would keep its address and pass
    // the first check alone.
    const FolderNode kept = *before;
    edit(vault, QStringLiteral("a/b/c.md"), QStringLiteral("- [ ] two\n- [x] three\n"));
    EXPECT_EQ(&s.listReader().sidebarTree(), before);
    EXPECT_EQ(s.listReader().sidebarTree(), kept);
    // One open task in a/d.md and one left in a/b/c.md, down from 3.
    EXPECT_EQ(s.listReader().openTaskCount(s.listReader().sidebarTree().children[0]), 2);

    // A folder whose last note loses its last task leaves the tree at the next read.
    edit(vault, QStringLiteral("beta/x.md"), QString());
    QStringList after;
    // Reads the tree afresh, as `root` and `before` were taken before this edit and may no longer
    // refer to the current tree.
    for (const FolderNode& child : s.listReader().sidebarTree().children)
        after.append(child.displayName);
    EXPECT_EQ(after, (QStringList { QStringLiteral("a"), QStringLiteral("Alpha") }));
    EXPECT_FALSE(s.listReader().smartListFolders().contains(QStringLiteral("beta")));
}
