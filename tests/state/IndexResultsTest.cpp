/*
 * Runs an AppState over real note folders and a real indexer and checks what each delivered result
 * does to the task table, lists, badge, identity records, cache, reminders and search index. A
 * typical test adds a vault, makes the state, waits for the scan and settles; then it changes a
 * note, has the indexer parse it again and settles once more before looking. What a state should
 * start with, such as options or a saved cache, is set before makeState. ShownNoteTest does the
 * same for a note that loses its tasks while its list is shown, with a grace timer fired by hand.
 */
#include "StateFixture.h"

#include "platform/fake/FakeOneShotTimer.h"

#include <QFile>
#include <QFileInfo>
#include <thread>

using namespace zembra;
using namespace zembra::test;

namespace {

QStringList idsOfLists(const QList<TaskList>& lists)
{
    QStringList ids;
    for (const TaskList& list : lists)
        ids.append(list.id());
    return ids;
}

// A file that can't be opened reads as empty, so two missing files compare equal.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Texts of the rows themselves, in list order; subtasks are left out and tags stay in.
QStringList textsOf(const TaskRows& rows)
{
    QStringList texts;
    for (qsizetype row = 0; row < rows.size(); ++row)
        texts.append(rows.block(row).text(rows.task(row)).toString());
    return texts;
}

} // namespace

class IndexResultsTest : public StateFixture { };

TEST_F(IndexResultsTest, FirstScanFillsTableListsAndCacheAndReconcilesEveryNote)
{
    // Added out of path order and with a capital letter, so the order of the lists below comes
    // from sorting. "empty.md" is there to be counted as scanned without getting a table entry or
    // a list.
    const Vault vault = addVault(QStringLiteral("Work"),
        { { QStringLiteral("b.md"), QStringLiteral("- [ ] two\n") },
            { QStringLiteral("A.md"), QStringLiteral("- [ ] one 📅 2024-05-01\n- [x] done\n") },
            { QStringLiteral("empty.md"), QStringLiteral("no tasks\n") } });
    AppState& s = makeState();
    ASSERT_EQ(s.selectedVault(), vault);
    EXPECT_TRUE(s.isLoading()) << "no cache: loading until the first scan";
    ASSERT_TRUE(waitForScan());
    settle();

    EXPECT_FALSE(s.isLoading());
    EXPECT_EQ(s.scannedNoteCount(), 3);
    EXPECT_EQ(s.tasksByFile().size(), 2);
    // The first four lists are the built-in ones; the note lists follow, "A.md" before "b.md".
    EXPECT_EQ(idsOfLists(s.listReader().lists()).mid(4),
        (QStringList { QStringLiteral("file:") + fileUrlString(noteURL(vault, QStringLiteral("A.md"))),
            QStringLiteral("file:") + fileUrlString(noteURL(vault, QStringLiteral("b.md"))) }));
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.today"));
    EXPECT_EQ(textsOf(s.listReader().activeTasks()), QStringList { QStringLiteral("one") });
    EXPECT_EQ(s.reconcilePassCount(), 1);
    EXPECT_TRUE(s.scanReady().get());
    // Two ids for "A.md": the completed task gets an identity too, although it is not in Today or
    // on the badge.
    EXPECT_EQ(identity.idsForPath(QStringLiteral("A.md")).size(), 2);
    EXPECT_EQ(identity.idsForPath(QStringLiteral("b.md")).size(), 1);
    // Compared by items, because a table loaded from disk has blocks of its own.
    const TasksByFile cached = TaskCache::load(vault);
    EXPECT_EQ(itemsOfTasksByFile(cached), itemsOfTasksByFile(s.tasksByFile()));
    EXPECT_EQ(badge.shown(), 1) << "one overdue task in Today";
}

TEST_F(IndexResultsTest, CacheShowsAtOnceThenTheScanReplacesIt)
{
    const Vault vault = addVault(QStringLiteral("Work"),
        { { QStringLiteral("a.md"), QStringLiteral("- [ ] fresh\n") },
            { QStringLiteral("same.md"), QStringLiteral("- [ ] unchanged\n    - [x] sub #tag\n") } });
    // The cached "a.md" differs from the file on disk, the cached "same.md" equals it. The first
    // shows that the scan wins, the second that equal content does not replace a block.
    TasksByFile stale;
    const QUrl a = noteURL(vault, QStringLiteral("a.md"));
    const QUrl same = noteURL(vault, QStringLiteral("same.md"));
    stale.insert(a, TaskParser::parseBlock(QStringLiteral("- [ ] cached 📅 2024-05-03\n"), a));
    stale.insert(same, TaskParser::parseBlock(QStringLiteral("- [ ] unchanged\n    - [x] sub #tag\n"), same));
    ASSERT_TRUE(TaskCache::save(vault, stale, clock));

    AppState& s = makeState();
    // Taken before the scan, to compare the pointer afterwards: equal content in a new block would
    // not be enough.
    const TaskBlockPtr cachedSame = s.tasksByFile().value(same);
    EXPECT_FALSE(s.isLoading()) << "a cache: no loading state";
    EXPECT_EQ(itemsOfTasksByFile(s.tasksByFile()), itemsOfTasksByFile(stale));
    EXPECT_EQ(badge.shown(), 1) << "the badge follows the cached table";
    // The cached table is shown already, but no scan has counted the notes, so the count is null
    // rather than zero.
    EXPECT_FALSE(s.scannedNoteCount().has_value());

    ASSERT_TRUE(waitForScan());
    settle();
    ASSERT_EQ(s.tasksByFile().value(a)->size(), 1);
    EXPECT_EQ(s.tasksByFile().value(a)->text(0), QStringLiteral("fresh"));
    // The cached task was due and the fresh one has no date. With nothing to count the badge is
    // null, not 0.
    EXPECT_EQ(badge.shown(), std::nullopt) << "nothing due any more";
    // TaskBlockPtr is compared as a pointer, so the state and, on the next line, the indexer must
    // both hold the very block that came from the cache.
    EXPECT_EQ(s.tasksByFile().value(same), cachedSame) << "an unchanged note keeps its cached block: held once";
    EXPECT_EQ(s.indexer()->tasksByFile().value(same), cachedSame);
}

TEST_F(IndexResultsTest, AnEqualResultReconcilesAndSavesButAnnouncesNothing)
{
    const Vault vault
        = addVault(QStringLiteral("Work"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] task\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    // The first scan has left calls and badge changes behind; they are cleared so that what is
    // checked below comes from the second result alone. Search indexing is switched on here, after
    // the scan.
    hooks.reset();
    badge.clearHistory();
    prefs.set(QStringLiteral("spotlightIndexingEnabled"), true);
    QSignalSpy table(&s, &AppState::tasksByFileChanged);
    QSignalSpy lists(&s.listReader(), &ListReader::listsChanged);
    QSignalSpy done(&s, &AppState::initialScanDidComplete);

    const QUrl a = noteURL(vault, QStringLiteral("a.md"));
    // Hands the indexer the items the table already has, which produces a result equal to the one
    // shown.
    s.indexer()->setTasks(s.tasksByFile().value(a)->items(), a);
    settle();

    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(lists.count(), 0);
    EXPECT_TRUE(badge.history().isEmpty()) << "the badge is refreshed only when the table changed";
    // One pass for the first scan and one for the equal result. initialScanDidComplete is also
    // emitted for the equal result, as its spy was set up after the scan.
    EXPECT_EQ(s.reconcilePassCount(), 2);
    EXPECT_EQ(done.count(), 1);
    // Reminders are synced on the main thread while the pass runs on the reconcile queue: either may come first.
    QStringList calls = hooks.calls();
    calls.sort();
    EXPECT_EQ(calls, (QStringList { QStringLiteral("reminders:1"), QStringLiteral("search:0/0") }));
}

TEST_F(IndexResultsTest, RemovedNotesGetDeletedOutcomesOnlyWhenTheFileIsGone)
{
    const Vault vault = addVault(QStringLiteral("Work"),
        { { QStringLiteral("emptied.md"), QStringLiteral("- [ ] soon gone\n") },
            { QStringLiteral("deleted.md"), QStringLiteral("- [ ] file goes\n") },
            { QStringLiteral("kept.md"), QStringLiteral("- [ ] stays\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    // value(0) gives an empty string when the note has no id, which the assertions below catch
    // before the id is used.
    const QString emptiedId = identity.idsForPath(QStringLiteral("emptied.md")).value(0);
    const QString deletedId = identity.idsForPath(QStringLiteral("deleted.md")).value(0);
    ASSERT_FALSE(emptiedId.isEmpty());
    ASSERT_FALSE(deletedId.isEmpty());

    // Both notes lose their tasks in the table, but one file still exists. The indexer gets both
    // in one call.
    writeNote(vault.path.toLocalFile(), QStringLiteral("emptied.md"), QStringLiteral("no tasks now\n"));
    QFile::remove(noteURL(vault, QStringLiteral("deleted.md")).toLocalFile());
    s.indexer()->reparse(
        { noteURL(vault, QStringLiteral("emptied.md")), noteURL(vault, QStringLiteral("deleted.md")) });
    settle();

    // In the table and the lists the two notes look alike: "kept.md" is left, beside the four
    // built-in lists. The difference shows in the identity records alone.
    EXPECT_EQ(s.tasksByFile().size(), 1);
    EXPECT_EQ(s.listReader().lists().size(), 4 + 1);
    ASSERT_TRUE(identity.record(emptiedId).has_value());
    EXPECT_EQ(identity.record(emptiedId)->missCount, 0) << "an existing note without tasks is not reconciled";
    ASSERT_TRUE(identity.record(deletedId).has_value());
    EXPECT_EQ(identity.record(deletedId)->missCount, 1) << "a deleted note's tasks are missed";
}

TEST_F(IndexResultsTest, CallsFollowTheirOrderAcrossStartAndResults)
{
    addVault(QStringLiteral("Work"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] task\n") } });
    prefs.set(QStringLiteral("spotlightIndexingEnabled"), true);
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    // Start: the search index of the (absent) previous index is cleared first; the result then syncs reminders
    // on the main thread and updates the search index after reconciling.
    QStringList calls = hooks.calls();
    // The size is asserted before the first call is taken off. "clear" is checked by its position,
    // so it is removed before the rest is sorted; the other two come from different threads and
    // have no fixed order.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls.takeFirst(), QStringLiteral("clear"));
    calls.sort();
    EXPECT_EQ(calls, (QStringList { QStringLiteral("reminders:1"), QStringLiteral("search:1/0") }));
    EXPECT_TRUE(s.scanReady().get());

    hooks.reset();
    s.loadVaults(); // the same vault again: its index restarts
    // Read before the event loop runs again, so the restarted index can't have set the flag anew.
    EXPECT_FALSE(s.scanReady().get()) << "cleared when an index starts";
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.scannedNoteCount().has_value(); }, 10000));
    settle();
    // value(0) gives an empty string when there were no calls, so the check fails instead of
    // reading past the end.
    EXPECT_EQ(hooks.calls().value(0), QStringLiteral("clear"));
    EXPECT_TRUE(s.scanReady().get());
}

TEST_F(IndexResultsTest, ReindexingTheSearchIndexClearsThenAddsOnlyWhenSwitchedOn)
{
    addVault(QStringLiteral("Work"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] task\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    for (const bool on : { false, true }) {
        SCOPED_TRACE(on ? "on" : "off");
        prefs.set(QStringLiteral("spotlightIndexingEnabled"), on);
        // Reset after the preference is set, so the list starts empty for the two requests below.
        hooks.reset();
        s.reindexSpotlight();
        s.rescheduleNotifications();
        s.waitUntilIdle();
        QStringList calls = hooks.calls();
        // Checks that reminders were synced exactly once and takes that call out, as it may fall
        // anywhere between the search calls. The order of the remaining calls is then compared as
        // it is.
        EXPECT_EQ(calls.removeAll(QStringLiteral("reminders:1")), 1);
        // Switched off, the search index is still cleared but nothing is added to it.
        const QStringList expected = on ? QStringList { QStringLiteral("clear"), QStringLiteral("search:1/0") }
                                        : QStringList { QStringLiteral("clear") };
        EXPECT_EQ(calls, expected);
    }
}

// A delivery that was queued by one vault's indexer must not land after another vault was selected.
TEST_F(IndexResultsTest, StaleDeliveriesAreDropped)
{
    const Vault a = addVault(QStringLiteral("A"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] of A\n") } });
    // B's folder is gone, so its own indexer delivers nothing while the stale delivery is pending.
    const Vault b = addVault(QStringLiteral("B"), { { QStringLiteral("b.md"), QStringLiteral("- [ ] of B\n") } });
    ASSERT_TRUE(QDir(b.path.toLocalFile()).removeRecursively());
    // Both vaults are known at the start; this preference makes A the selected one.
    prefs.set(QStringLiteral("defaultVaultId"), a.id);
    AppState& s = makeState();
    ASSERT_EQ(s.selectedVault(), a);
    ASSERT_TRUE(waitForScan());
    settle();

    struct Case {
        const char* name;
        std::function<void()> leave; // what happens between the indexer's emit and the event loop
        bool otherVault;
    };
    // The order matters: the first case ends in vault B, which makes the loop select A again for
    // the second. Stopping leaves A selected, so a case after it would find no running index.
    const QList<Case> cases {
        { "another vault selected", [&] { s.selectVault(b); }, true },
        { "index stopped", [&] { s.stopIndexing(); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings A back with a finished scan, so each case starts with a live indexer and nothing
        // pending.
        if (s.selectedVault() != a) {
            s.selectVault(a);
            ASSERT_TRUE(waitForScan());
            settle();
        }
        // The values to hold against later: a stale table that got through would add a reconcile
        // pass or change A's cache file.
        const int passes = s.reconcilePassCount();
        const QByteArray cacheBefore = readFile(TaskCache::filePath(a).value());
        const QUrl file = noteURL(a, QStringLiteral("a.md"));
        // Queues a delivery and leaves it there: the event loop does not run between this call and
        // leave(), so the index has already changed when the delivery is taken up.
        s.indexer()->setTasks(TaskParser::parse(QStringLiteral("- [ ] stale edit\n"), file), file);
        c.leave();
        // Taken after leave(), because selecting B empties the table by itself. From here on
        // nothing may change it.
        const TasksByFile tableBefore = s.tasksByFile();
        // The stale delivery is queued; spin until it and anything it could have started have run.
        QCoreApplication::processEvents();
        // Waits for background work the delivery might have started, then lets its answers in too,
        // so a late change would be seen by the checks below.
        s.waitUntilIdle();
        QCoreApplication::processEvents();

        EXPECT_EQ(itemsOfTasksByFile(s.tasksByFile()), itemsOfTasksByFile(tableBefore));
        if (c.otherVault) {
            EXPECT_FALSE(s.tasksByFile().contains(file));
        }
        EXPECT_EQ(s.reconcilePassCount(), passes);
        EXPECT_EQ(readFile(TaskCache::filePath(a).value()), cacheBefore) << "the stale table was not cached";
    }
}

TEST_F(IndexResultsTest, SelectingAnotherVaultEmptiesTheTableUntilItsTasksArrive)
{
    const Vault a = addVault(QStringLiteral("A"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] of A\n") } });
    const Vault b = addVault(QStringLiteral("B"), { { QStringLiteral("b.md"), QStringLiteral("- [ ] of B\n") } });
    prefs.set(QStringLiteral("defaultVaultId"), a.id);
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    // A list that exists in A alone, so the switch has to choose another active list.
    s.navigation().selectList(QStringLiteral("file:") + fileUrlString(noteURL(a, QStringLiteral("a.md"))));

    s.selectVault(b);
    // Checked right after the switch, before B's scan has been waited for: A's tasks must not be
    // shown under B in the meantime.
    EXPECT_TRUE(s.tasksByFile().isEmpty());
    EXPECT_TRUE(s.isLoading());
    EXPECT_EQ(s.listReader().lists().size(), 4) << "only the built-in lists until B's tasks arrive";
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.today"));
    ASSERT_TRUE(waitForScan());
    settle();
    EXPECT_EQ(s.tasksByFile().keys(), QList<QUrl> { noteURL(b, QStringLiteral("b.md")) });
}

TEST_F(IndexResultsTest, AVaultFolderThatGoesAwayKeepsItsTableAndComesBack)
{
    const Vault vault
        = addVault(QStringLiteral("Away"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] task\n") } });
    // Short enough for the banner to go while the test waits; it has to be set before the state is
    // made.
    options.errorDisplayTime = std::chrono::milliseconds(200);
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    const TasksByFile before = s.tasksByFile();
    const QString root = vault.path.toLocalFile();
    const QString moved = root + QStringLiteral("-moved");
    // Renaming the whole folder makes the vault vanish with its notes intact, so it can be brought
    // back later.
    ASSERT_TRUE(QDir().rename(root, moved));

    // The note can't be found, but neither can its vault. That must count as an absent vault and
    // not as a deleted note, or the table would lose its tasks.
    s.indexer()->reparse({ noteURL(vault, QStringLiteral("a.md")) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.vaultUnavailableReason().has_value(); }, 5000));
    EXPECT_EQ(itemsOfTasksByFile(s.tasksByFile()), itemsOfTasksByFile(before));
    EXPECT_TRUE(s.editor().lastError().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.editor().lastError().has_value(); }, 5000))
        << "the banner clears itself";
    EXPECT_TRUE(s.vaultUnavailableReason().has_value()) << "the reason stays while the folder is away";

    s.checkVaultAvailability();
    EXPECT_TRUE(s.vaultUnavailableReason().has_value()) << "still away";

    ASSERT_TRUE(QDir().rename(moved, root));
    // Nobody tells the indexer about this note, so it can appear in the table just through the new
    // scan.
    writeNote(root, QStringLiteral("new.md"), QStringLiteral("- [ ] added while away\n"));
    // Kept for its address alone; once indexing restarts, the old indexer must not be used through
    // it.
    VaultIndexer* old = s.indexer();
    s.checkVaultAvailability();
    EXPECT_NE(s.indexer(), old) << "indexing restarted";
    EXPECT_FALSE(s.vaultUnavailableReason().has_value());
    ASSERT_TRUE(waitForScan());
    settle();
    EXPECT_EQ(s.tasksByFile().size(), 2);
}

// Every applied result reads the index (the badge), so the notes of one result are applied together: as one
// update up to 32 notes, by a rebuild beyond.
TEST_F(IndexResultsTest, ChangedNotesUpdateTheIndexUpToThirtyTwoThenRebuild)
{
    QList<std::pair<QString, QString>> notes;
    // One due task per note, so the size of Today tells how many notes hold an open task.
    for (int i = 0; i < 40; ++i)
        notes.append({ QStringLiteral("n%1.md").arg(i), QStringLiteral("- [ ] task %1 📅 2024-05-03\n").arg(i) });
    const Vault vault = addVault(QStringLiteral("Many"), notes);
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    ASSERT_EQ(s.listReader().listTasks(TaskList::today()).size(), 40);
    ASSERT_EQ(s.listReader().indexPendingFiles(), QSet<QUrl> {});

    struct Row {
        const char* name;
        int notes;
        QString line;
        qsizetype today;
        bool rebuilt;
    };
    // The rows build on each other. Completing the tasks of 32 notes leaves 40 - 32 = 8 in Today.
    // The second row writes open tasks into n0 to n32, which with the untouched n33 to n39 makes
    // 40 again.
    const QList<Row> rows {
        { "32 notes: one update", 32, QStringLiteral("- [x] task %1 📅 2024-05-03 ✅ 2024-05-03\n"), 8, false },
        { "33 notes: a rebuild", 33, QStringLiteral("- [ ] task %1 again 📅 2024-05-03\n"), 40, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The address tells the two ways apart: an update changes the index in place, a rebuild
        // puts another object there.
        const TaskIndex* before = &s.listReader().currentTaskIndex();
        const int version = s.listReader().derivedVersion();
        QList<QUrl> changed;
        for (int i = 0; i < row.notes; ++i) {
            writeNote(vault.path.toLocalFile(), QStringLiteral("n%1.md").arg(i), row.line.arg(i));
            changed.append(noteURL(vault, QStringLiteral("n%1.md").arg(i)));
        }
        // All changed notes go in one call. One call per note could arrive as several results, and
        // the limit of 32 would never be reached.
        s.indexer()->reparse(changed);
        settle();
        EXPECT_EQ(s.listReader().indexPendingFiles(), QSet<QUrl> {}) << "applied at the badge's read";
        // The version rises by one for the whole batch, whichever way it was applied; applying
        // note by note would have raised it by 32 or 33.
        EXPECT_EQ(s.listReader().derivedVersion(), version + 1);
        EXPECT_EQ(&s.listReader().currentTaskIndex() != before, row.rebuilt);
        EXPECT_EQ(s.listReader().listTasks(TaskList::today()).size(), row.today);
    }
    // Reading a list brings the index up to date first, so a read without changes must leave the
    // version alone.
    const int version = s.listReader().derivedVersion();
    s.listReader().listTasks(TaskList::today());
    EXPECT_EQ(s.listReader().derivedVersion(), version) << "nothing changed: the index is kept";
}

// A pass belongs to the index it was queued for: once another index started (a vault switch, a re-index), the old
// pass can no longer mark the new vault ready.
TEST(ScanReadyFlagTest, OnlyAPassOfTheCurrentIndexSetsTheFlag)
{
    ScanReadyFlag flag;
    EXPECT_FALSE(flag.get());
    // Each clear() returns a number for the index that starts. The second call makes the first
    // number outdated, as a vault switch does while a pass is still running.
    const quint64 first = flag.clear();
    const quint64 second = flag.clear();
    EXPECT_FALSE(flag.setFor(first));
    EXPECT_FALSE(flag.get()) << "a pass of the replaced index";
    EXPECT_TRUE(flag.setFor(second));
    EXPECT_TRUE(flag.get());
    // Clearing also makes the number outdated that had just been accepted, so a late pass with it
    // can neither set the flag nor report success.
    flag.clear();
    EXPECT_FALSE(flag.get());
    EXPECT_FALSE(flag.setFor(second));
    EXPECT_FALSE(flag.get());
}

// What the scriptable actions ask of the state: a note of the vault parsed again at once, anything else left alone;
// every pass observed on the main thread after the flag is set.
TEST_F(IndexResultsTest, ReparseFileAndPassObserversForTheActions)
{
    const Vault vault = addVault(QStringLiteral("Work"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] one\n") } });
    // Written beside the vault, in a folder no index knows.
    const QString outside = writeNote(
        temp.filePath(QStringLiteral("elsewhere")), QStringLiteral("b.md"), QStringLiteral("- [ ] outside\n"));
    AppState& s = makeState();
    int passes = 0;
    bool readyWhenObserved = false;
    // The actions see the state through this interface, so the test calls it the same way.
    IntentAppServices& services = s;
    // Registered before the scan is waited for, so that the first pass is observed. The flag is
    // read inside the callback, because a later look could not tell whether it was set before the
    // observer ran.
    services.observeScanComplete([&] {
        ++passes;
        readyWhenObserved = services.isScanReady();
    });
    ASSERT_TRUE(waitForScan());
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes > 0; }, 10000));
    EXPECT_TRUE(readyWhenObserved);

    writeNote(vault.path.toLocalFile(), QStringLiteral("a.md"), QStringLiteral("- [ ] one\n- [ ] two\n"));
    // The outside note is asked for first; once the vault's note has been parsed, a request that
    // was wrongly accepted has had its turn as well.
    services.reparseFile(fileUrl(outside));
    services.reparseFile(noteURL(vault, QStringLiteral("a.md")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // value() gives a null block for a note that is not in the table, so the pointer is
            // tested before its size.
            const TaskBlockPtr block = s.tasksByFile().value(noteURL(vault, QStringLiteral("a.md")));
            return block && block->size() == 2;
        },
        10000));
    settle();
    // Still one note: the one outside has not been added.
    EXPECT_EQ(s.tasksByFile().size(), 1) << "a note outside the vault is never parsed into it";
}

// A shown note that another program empties or removes, over the real indexer driven by hand; the grace timer
// fires only when the test says its time has passed.
class ShownNoteTest : public StateFixture {
protected:
    // Put into the options before any state is made, so the state uses this timer from its start.
    ShownNoteTest() { options.goneNoteTimer = &goneTimer; }
    // The timer is a member of this class and would be destroyed before the base class's members.
    // The state holds a pointer to it, so the state has to go first.
    ~ShownNoteTest() override { state.reset(); }

    static constexpr const char* kPlan = "# Plan\n- [ ] first\n- [ ] second\n";

    AppState& openPlan()
    {
        vault = addVault(QStringLiteral("Work"),
            { { QStringLiteral("Plan.md"), QString::fromUtf8(kPlan) },
                { QStringLiteral("Other.md"), QStringLiteral("- [ ] elsewhere\n") } });
        AppState& s = makeState();
        // An EXPECT, because the ASSERT macros return without a value and can't be used in a
        // function that returns a reference.
        EXPECT_TRUE(waitForScan());
        settle();
        plan = noteURL(vault, QStringLiteral("Plan.md"));
        listId = QStringLiteral("file:") + fileUrlString(plan);
        // The list is chosen first, then a task in it is selected and its card opened, so a test
        // starts with all three to lose.
        s.navigation().selectList(listId);
        s.navigation().setSelection(TaskRef { plan, 2 });
        s.navigation().setOpenCard(TaskRef { plan, 2 });
        return s;
    }
    // What another program does to the note, seen by the indexer.
    void writePlan(const QString& text)
    {
        writeNote(vault.path.toLocalFile(), QStringLiteral("Plan.md"), text);
        state->indexer()->reparse({ plan });
        settle();
    }
    void removePlan()
    {
        // The file goes, but its vault stays, so the indexer takes the note as deleted.
        QFile::remove(plan.toLocalFile());
        state->indexer()->reparse({ plan });
        settle();
    }
    QStringList shownTexts() { return textsOf(state->listReader().activeTasks()); }
    bool planListed() { return idsOfLists(state->listReader().lists()).contains(listId); }

    FakeOneShotTimer goneTimer;
    Vault vault;
    QUrl plan;
    QString listId;
};

TEST_F(ShownNoteTest, NoteEmptiedOrRemovedAndWrittenAgainKeepsItsListSelectionAndCard)
{
    AppState& s = openPlan();
    // The second round starts from what the first one restored, so it also shows that coming back
    // leaves nothing of the wait behind.
    for (const bool removed : { false, true }) {
        SCOPED_TRACE(removed ? "removed" : "truncated");
        if (removed)
            removePlan();
        else
            writePlan(QString());
        // Allows both forms of having no tasks: no entry for the note, or an entry with an empty
        // block.
        ASSERT_FALSE(s.tasksByFile().value(plan) && !s.tasksByFile().value(plan)->isEmpty());

        EXPECT_EQ(s.navigation().activeListId(), listId) << "the list stays while the note is away";
        ASSERT_TRUE(s.listReader().currentList().has_value());
        EXPECT_EQ(s.listReader().currentList()->displayName(), QStringLiteral("Plan"));
        EXPECT_TRUE(planListed()) << "still in the sidebar, so it stays selected there";
        EXPECT_TRUE(shownTexts().isEmpty());
        EXPECT_EQ(s.listReader().heldNote(), plan);
        // The fake timer does not run out by itself, so an active timer means the state is
        // waiting. Its delay is the grace the reader defines.
        EXPECT_TRUE(goneTimer.isActive());
        EXPECT_EQ(goneTimer.delay(), ListReader::kGoneNoteGrace);

        // 300 ms later (well within the grace) the note is back byte for byte.
        writePlan(QString::fromUtf8(kPlan));
        EXPECT_EQ(s.navigation().activeListId(), listId);
        EXPECT_EQ(shownTexts(), (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
        EXPECT_FALSE(s.listReader().heldNote().has_value());
        EXPECT_FALSE(goneTimer.isActive()) << "nothing left to fall back from";
        EXPECT_EQ(s.navigation().selection().ref(), (TaskRef { plan, 2 }));
        EXPECT_EQ(s.navigation().openCard().ref(), (TaskRef { plan, 2 }));
    }
}

TEST_F(ShownNoteTest, NoteStillWithoutTasksAfterTheGraceFallsBackToToday)
{
    AppState& s = openPlan();
    // The file is still there and has text, but a note without tasks is treated like one that is
    // gone.
    writePlan(QStringLiteral("# Plan\nnotes only\n"));
    EXPECT_EQ(s.navigation().activeListId(), listId);

    // Stands for the end of the grace. The note has no tasks yet, so the hold ends: its list
    // leaves the sidebar and Today is shown.
    ASSERT_TRUE(goneTimer.fire());
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.today"));
    EXPECT_FALSE(planListed());
    EXPECT_FALSE(s.listReader().heldNote().has_value());

    // Tasks written later make the note a list again, without showing it.
    writePlan(QString::fromUtf8(kPlan));
    EXPECT_TRUE(planListed());
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.today"));
}

TEST_F(ShownNoteTest, OwnEditOrAnotherListEndsTheWaitAtOnce)
{
    {
        SCOPED_TRACE("the user's own edit removes the last task");
        AppState& s = openPlan();
        // The edit returns the whole new text of the note. Since the change is the app's own, the
        // missing tasks are meant and no grace is given; the timer must not be left running.
        s.editor().performFileEdit(
            plan, [](const QString&) -> TaskWriter::Result { return QStringLiteral("# Plan\n"); });
        s.editor().waitForFileWrites();
        settle();
        EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.today"));
        EXPECT_FALSE(planListed());
        EXPECT_FALSE(goneTimer.isActive());
    }
    {
        SCOPED_TRACE("the user chooses another list while the note is away");
        // Goes on with the state of the first block. The note was just emptied and Today is shown,
        // so its tasks are written again and its list chosen before the note is removed.
        AppState& s = *state;
        writePlan(QString::fromUtf8(kPlan));
        s.navigation().selectList(listId);
        removePlan();
        ASSERT_TRUE(planListed());
        // The list was held because it was being shown. Leaving it removes it at once, without the
        // timer having fired.
        s.navigation().selectList(QStringLiteral("smart.inbox"));
        EXPECT_FALSE(planListed());
        EXPECT_FALSE(s.listReader().heldNote().has_value());
        EXPECT_FALSE(goneTimer.isActive());
    }
}

TEST_F(ShownNoteTest, SelectionAndCardFollowTheirTaskWhenLinesComeOrGoAbove)
{
    AppState& s = openPlan(); // "second" on line 2 is selected, its card open
    // Another program puts lines above it.
    writePlan(QStringLiteral("# Plan\n- [ ] zero\n\n- [ ] first\n- [ ] second\n"));
    EXPECT_EQ(s.navigation().selection().ref(), (TaskRef { plan, 4 }));
    EXPECT_EQ(s.navigation().openCard().ref(), (TaskRef { plan, 4 })) << "the card stays open on its task";
    ASSERT_TRUE(s.listReader().selectedTask().has_value());
    EXPECT_EQ(s.listReader().selectedTask()->text, QStringLiteral("second"));

    // This app's own edit takes lines out above it.
    s.navigation().setOpenCard(std::nullopt);
    s.editor().performFileEdit(plan, [](const QString& text) -> TaskWriter::Result {
        return QString(text).replace(QStringLiteral("- [ ] zero\n\n"), QString());
    });
    s.editor().waitForFileWrites();
    settle();
    EXPECT_EQ(s.navigation().selection().ref(), (TaskRef { plan, 2 }));
    EXPECT_EQ(s.listReader().selectedTask()->text, QStringLiteral("second"));

    // Its own text changed: the selection stays on its line.
    writePlan(QStringLiteral("# Plan\n- [ ] first\n- [ ] second, renamed\n"));
    EXPECT_EQ(s.navigation().selection().ref(), (TaskRef { plan, 2 }));
}

// The cache read on a worker, as the window app launches: until its table arrives the vault shows its loading
// state and no indexer runs; then the lists, the shown rows and the badge are those of the reading on the
// caller's thread, before and after the scan. A read that another vault overtook is never shown.
TEST_F(IndexResultsTest, ACacheReadInTheBackgroundShowsTheSameListsAsOneReadAtOnce)
{
    const Vault vault = addVault(QStringLiteral("Work"),
        { { QStringLiteral("a.md"), QStringLiteral("- [ ] fresh 📅 2024-05-02\n") },
            { QStringLiteral("same.md"), QStringLiteral("- [ ] unchanged\n    - [x] sub #tag\n") },
            { QStringLiteral("Projects/p.md"), QStringLiteral("- [ ] plan 📅 2024-05-01\n") } });
    // "a.md" differs from the file on disk, in text and date, and the other two equal it, so the
    // scan changes one shown task and leaves the rest.
    TasksByFile stale;
    const QList<std::pair<QString, QString>> cachedNotes {
        { QStringLiteral("a.md"), QStringLiteral("- [ ] cached 📅 2024-05-03\n") },
        { QStringLiteral("same.md"), QStringLiteral("- [ ] unchanged\n    - [x] sub #tag\n") },
        { QStringLiteral("Projects/p.md"), QStringLiteral("- [ ] plan 📅 2024-05-01\n") },
    };
    for (const auto& [file, text] : cachedNotes) {
        const QUrl url = noteURL(vault, file);
        stale.insert(url, TaskParser::parseBlock(text, url));
    }
    ASSERT_TRUE(TaskCache::save(vault, stale, clock));

    // All that is compared between the two launches. The defaulted comparison covers each member,
    // so one check tells whether anything differs.
    struct Seen {
        QStringList lists;
        QStringList shown;
        std::optional<int> badge;
        QHash<QUrl, QList<TaskItem>> items;
        bool operator==(const Seen&) const = default;
    };
    // Reads the fixture's state at the time of the call, so the same function serves the second
    // state as well.
    const auto seen = [this] {
        return Seen { idsOfLists(state->listReader().lists()), textsOf(state->listReader().activeTasks()),
            badge.shown(), itemsOfTasksByFile(state->tasksByFile()) };
    };

    // The reading on the caller's thread.
    makeState();
    const Seen cachedAtOnce = seen();
    ASSERT_EQ(cachedAtOnce.items, itemsOfTasksByFile(stale));
    ASSERT_TRUE(waitForScan());
    settle();
    const Seen scannedAtOnce = seen();
    // If the scan changed nothing in Today, the later comparisons could not tell the cached rows
    // from the scanned ones.
    ASSERT_NE(scannedAtOnce.shown, cachedAtOnce.shown) << "the scan changed what Today shows";
    // The first state goes before the cache is written again. Its scan had replaced the cached
    // table with the scanned one, and the second launch needs the same stale cache to start from.
    state.reset();
    ASSERT_TRUE(TaskCache::save(vault, stale, clock));

    // The same launch with the cache read by a worker the test runs by hand.
    QList<std::function<void()>> reads;
    // Stores the job instead of running it, so the test decides when, on which thread and in which
    // order the reads happen.
    options.cacheLoadExecutor = [&reads](std::function<void()> read) { reads.append(std::move(read)); };
    AppState& s = makeState();
    ASSERT_EQ(reads.size(), 1);
    EXPECT_TRUE(s.isLoading());
    EXPECT_TRUE(s.tasksByFile().isEmpty());
    EXPECT_EQ(s.indexer(), nullptr) << "the indexer waits for the cached blocks it keeps";
    // The read runs on another thread and has ended after join(). Its table still has to reach the
    // main thread, which takes the event loop run by the wait below.
    std::thread worker(reads.takeFirst());
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&s] { return !s.tasksByFile().isEmpty(); }, 10000));
    EXPECT_FALSE(s.isLoading());
    EXPECT_EQ(seen(), cachedAtOnce);
    const TaskBlockPtr cachedSame = s.tasksByFile().value(noteURL(vault, QStringLiteral("same.md")));
    ASSERT_TRUE(waitForScan());
    settle();
    EXPECT_EQ(seen(), scannedAtOnce);
    EXPECT_EQ(s.tasksByFile().value(noteURL(vault, QStringLiteral("same.md"))), cachedSame)
        << "an unchanged note keeps its cached block";

    // A read that arrives after another vault was selected is dropped; the other vault's own read is shown.
    const Vault other
        = addVault(QStringLiteral("Home"), { { QStringLiteral("h.md"), QStringLiteral("- [ ] home\n") } });
    // Selecting the vault again asks for a new cache read; the job of the launch was already
    // taken, so this is the only one waiting.
    s.selectVault(vault);
    ASSERT_EQ(reads.size(), 1);
    s.selectVault(other);
    ASSERT_EQ(reads.size(), 2);
    // The oldest job belongs to the vault that was left. It runs to its end, and its result must
    // be dropped when it arrives.
    reads.takeFirst()();
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.tasksByFile().isEmpty()) << "the first vault's cache never reaches the second";
    // The overtaken read must not start an indexer either; that waits for the second vault's own
    // read.
    EXPECT_EQ(s.indexer(), nullptr);
    // No cache was ever saved for this vault, so the read finds nothing. It must still let the
    // indexer start, and the scan then fills the table.
    reads.takeFirst()();
    ASSERT_TRUE(waitForScan());
    settle();
    EXPECT_EQ(s.tasksByFile().keys(), QList<QUrl> { noteURL(other, QStringLiteral("h.md")) });
}
