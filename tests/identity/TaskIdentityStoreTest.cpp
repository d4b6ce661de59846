#include "IdentityTestSupport.h"

#include <QDir>
#include <QFile>
#include <future>
#include <gtest/gtest.h>

using namespace zembra;
using namespace zembra::test;
using Store = TaskIdentityStore;

namespace {

// One task per note in notes n0.md ... n{count-1}.md, reconciled in one pass.
QStringList seedNotes(StoreFixture& f, int count)
{
    QHash<QUrl, ParseOutcome> outcomes;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("n%1.md").arg(i);
        const QString note = QStringLiteral("- [ ] Task number %1").arg(i);
        f.vault.writeText(name, note);
        outcomes.insert(f.vault.url(name), ParseOutcome::parsed(tasksOf(note, f.vault.url(name))));
    }
    f.store->reconcileAll(outcomes);
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids += f.store->idsForPath(QStringLiteral("n%1.md").arg(i));
    return ids;
}

// A store on the fixture's identity file as another process of the same user opens it: saves only when asked.
std::unique_ptr<TaskIdentityStore> sharedStore(StoreFixture& f, const QString& launch)
{
    TaskIdentityStore::Options options;
    options.identityDir = f.identityDir.path();
    options.scheduler = [](std::chrono::milliseconds, std::function<void()>) {};
    options.sharedFile = true;
    auto store = std::make_unique<TaskIdentityStore>(f.clock, launch, options);
    store->activate(f.vaultID, f.vault.url(QString()));
    return store;
}

QHash<QUrl, ParseOutcome> deletions(StoreFixture& f, int from, int to)
{
    QHash<QUrl, ParseOutcome> outcomes;
    for (int i = from; i < to; ++i)
        outcomes.insert(f.vault.url(QStringLiteral("n%1.md").arg(i)), ParseOutcome::deleted());
    return outcomes;
}

int missed(const StoreFixture& f, const QStringList& ids)
{
    int n = 0;
    for (const QString& id : ids)
        n += f.store->record(id) && f.store->record(id)->missCount > 0 ? 1 : 0;
    return n;
}

} // namespace

TEST(TaskIdentityStoreTest, MassLossGuardDiscardsMissesAboveHalfOfTheLiveRecords)
{
    struct Row {
        int deleted;
        bool applied;
    };
    for (const Row& row : { Row { 5, true }, Row { 6, false } }) {
        StoreFixture f;
        const QStringList ids = seedNotes(f, 10);
        ASSERT_EQ(ids.size(), 10);
        LogCapture log;
        f.store->reconcileAll(deletions(f, 0, row.deleted));
        EXPECT_EQ(missed(f, ids), row.applied ? row.deleted : 0) << row.deleted;
        EXPECT_EQ(log.count(QStringLiteral("Mass-loss guard tripped: %1 of 10 records would miss").arg(row.deleted)),
            row.applied ? 0 : 1);
    }
}

TEST(TaskIdentityStoreTest, MassLossGuardKeepsThePassesMatchesAndAppliesWhenNothingIsLive)
{
    StoreFixture f;
    const QStringList ids = seedNotes(f, 4);
    // Three notes vanish while a new note appears in the same pass: the new id stands, no miss counts.
    QHash<QUrl, ParseOutcome> outcomes = deletions(f, 0, 3);
    const QString note = QStringLiteral("- [ ] Brand new");
    outcomes.insert(f.vault.url(QStringLiteral("new.md")),
        ParseOutcome::parsed(tasksOf(note, f.vault.url(QStringLiteral("new.md")))));
    f.store->reconcileAll(outcomes);
    EXPECT_EQ(missed(f, ids), 0);
    EXPECT_EQ(f.store->idsForPath(QStringLiteral("new.md")).size(), 1);

    // A lone record whose note vanished: one of one is above half, the guard holds.
    StoreFixture g;
    const QStringList single = seedNotes(g, 1);
    g.store->reconcileAll(deletions(g, 0, 1));
    ASSERT_EQ(g.store->record(single[0])->missCount, 0);
    // Once it has missed elsewhere, nothing is live and the misses of a pass are counted.
    g.store->reconcileFile(g.vault.url(QStringLiteral("n0.md")), ParseOutcome::deleted());
    ASSERT_EQ(g.store->record(single[0])->missCount, 1);
    g.store->reconcileAll(deletions(g, 0, 1));
    EXPECT_EQ(g.store->record(single[0])->missCount, 2);
}

TEST(TaskIdentityStoreTest, EvictionNeedsALaterLaunchAndADayAfterTheFirstMiss)
{
    StoreFixture f(QStringLiteral("LAUNCH-1"));
    const QString id = f.reconcile(QStringLiteral("gone.md"), QStringLiteral("- [ ] Soon gone")).value(0);
    f.reconcile(QStringLiteral("stay.md"), QStringLiteral("- [ ] Stays\n- [ ] Stays too\n- [ ] And this"));
    const QUrl gone = f.vault.url(QStringLiteral("gone.md"));

    // Three misses in the first launch, spread over two days: kept.
    for (int i = 0; i < 3; ++i) {
        f.store->reconcileFile(gone, ParseOutcome::deleted());
        f.clock.advance(86400);
    }
    ASSERT_TRUE(f.store->record(id));
    EXPECT_EQ(f.store->record(id)->missCount, 3);
    EXPECT_EQ(f.store->record(id)->firstMissLaunchID, QStringLiteral("LAUNCH-1"));
    EXPECT_FALSE(f.store->location(id).has_value()) << "a missed record has no location";

    // A later launch, more than a day after the first miss: the next counted miss evicts.
    f.relaunch(QStringLiteral("LAUNCH-2"));
    ASSERT_TRUE(f.store->record(id)) << "the record came back from the file";
    f.store->reconcileFile(gone, ParseOutcome::deleted());
    EXPECT_FALSE(f.store->record(id).has_value());
    EXPECT_TRUE(f.store->idsForPath(QStringLiteral("gone.md")).isEmpty());
    EXPECT_EQ(f.store->idsForPath(QStringLiteral("stay.md")).size(), 3);
}

TEST(TaskIdentityStoreTest, EvictionWaitsForTheFullDayInTheLaterLaunch)
{
    StoreFixture f(QStringLiteral("LAUNCH-1"));
    const QString id = f.reconcile(QStringLiteral("gone.md"), QStringLiteral("- [ ] Soon gone")).value(0);
    const QUrl gone = f.vault.url(QStringLiteral("gone.md"));
    f.store->reconcileFile(gone, ParseOutcome::deleted());
    f.relaunch(QStringLiteral("LAUNCH-2"));
    f.clock.advance(86399);
    f.store->reconcileFile(gone, ParseOutcome::deleted());
    f.store->reconcileFile(gone, ParseOutcome::deleted());
    ASSERT_TRUE(f.store->record(id)) << "one second short of a day";
    EXPECT_EQ(f.store->record(id)->missCount, 3);
    f.clock.advance(1);
    f.store->reconcileFile(gone, ParseOutcome::deleted());
    EXPECT_FALSE(f.store->record(id).has_value());
}

TEST(TaskIdentityStoreTest, AMatchEndsTheMissSeries)
{
    StoreFixture f(QStringLiteral("LAUNCH-1"));
    const QString note = QStringLiteral("- [ ] Comes back");
    const QString id = f.reconcile(QStringLiteral("a.md"), note).value(0);
    f.store->reconcileFile(f.vault.url(QStringLiteral("a.md")), ParseOutcome::deleted());
    f.relaunch(QStringLiteral("LAUNCH-2"));
    EXPECT_EQ(f.reconcile(QStringLiteral("a.md"), note).value(0), id);
    const Store::Record back = *f.store->record(id);
    EXPECT_EQ(back.missCount, 0);
    EXPECT_FALSE(back.firstMissAt || back.lastMissAt || back.firstMissLaunchID);

    f.store->reconcileFile(f.vault.url(QStringLiteral("a.md")), ParseOutcome::deleted());
    EXPECT_EQ(f.store->record(id)->firstMissLaunchID, QStringLiteral("LAUNCH-2"));
    EXPECT_EQ(f.store->record(id)->firstMissAt, f.clock.now());
}

TEST(TaskIdentityStoreTest, StableIDByLineThenByTheOnlyMatchingDigest)
{
    StoreFixture f;
    const QString path = QStringLiteral("dup.md");
    const QMap<int, QString> ids = f.reconcile(path, QStringLiteral("- [ ] Same\n- [ ] Same\n- [ ] Other"));
    const auto task = [&](int line, const QString& raw) {
        TaskItem item;
        item.sourceFile = f.vault.url(path);
        item.lineIndex = line;
        item.rawText = raw;
        return item;
    };
    EXPECT_EQ(f.store->stableID(task(0, QStringLiteral("Same"))), ids.value(0));
    EXPECT_EQ(f.store->stableID(task(1, QStringLiteral("Same"))), ids.value(1));
    // A third identical line not yet reconciled: two records share its digest, none on its line.
    EXPECT_FALSE(f.store->stableID(task(5, QStringLiteral("Same"))).has_value());
    // A moved line whose digest is unique in the note still finds its id; white space does not matter.
    EXPECT_EQ(f.store->stableID(task(9, QStringLiteral("  Other "))), ids.value(2));
    EXPECT_FALSE(f.store->stableID(task(2, QStringLiteral("Other!"))).has_value());
    TaskItem outside = task(0, QStringLiteral("Same"));
    outside.sourceFile = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/elsewhere/dup.md"));
    EXPECT_FALSE(f.store->stableID(outside).has_value());
}

TEST(TaskIdentityStoreTest, LocationAndConfirmingAFuzzyMatch)
{
    StoreFixture f;
    const QString path = QStringLiteral("Sub/notes.md");
    const QString id = f.reconcile(path, QStringLiteral("text\n- [ ] Write the quarterly report")).value(1);
    f.reconcile(path, QStringLiteral("text\n- [ ] Write the quarterly reports"));

    const std::optional<TaskLocation> where = f.store->location(id);
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->fileURL.toLocalFile(), QFileInfo(f.vault.filePath(path)).canonicalFilePath());
    EXPECT_EQ(where->lineIndex, 1);
    EXPECT_EQ(where->provenance, IdentityProvenance::Fuzzy);

    f.store->confirmFuzzyMatch(id, QStringLiteral("0000000000000000"));
    EXPECT_EQ(f.store->location(id)->provenance, IdentityProvenance::Fuzzy) << "another digest confirms nothing";
    f.store->confirmFuzzyMatch(id, where->verificationDigest);
    EXPECT_EQ(f.store->location(id)->provenance, IdentityProvenance::Exact);
    EXPECT_FALSE(f.store->location(QStringLiteral("no-such-id")).has_value());
}

TEST(TaskIdentityStoreTest, ActivationIsKeyedByIdAndFollowsAMovedFolder)
{
    StoreFixture f;
    const QString id = f.reconcile(QStringLiteral("a.md"), QStringLiteral("- [ ] Keep my id")).value(0);

    // The same vault id and folder again: nothing happens, the unsaved change stays in memory.
    f.store->activate(f.vaultID, f.vault.url(QString()));
    EXPECT_TRUE(f.store->record(id).has_value());
    EXPECT_FALSE(QFile::exists(f.identityFile()));

    // The same vault id in a moved folder: records kept, the new folder is the root.
    TempVault moved;
    moved.writeText(QStringLiteral("a.md"), QStringLiteral("- [ ] Keep my id"));
    f.store->activate(f.vaultID, moved.url(QString()));
    EXPECT_EQ(f.store->activeVaultID(), f.vaultID);
    ASSERT_TRUE(f.store->location(id).has_value());
    EXPECT_EQ(f.store->location(id)->fileURL.toLocalFile(),
        QFileInfo(moved.filePath(QStringLiteral("a.md"))).canonicalFilePath());
    const QMap<int, QString> map = f.store->reconcileFile(moved.url(QStringLiteral("a.md")),
        ParseOutcome::parsed(tasksOf(QStringLiteral("- [ ] Keep my id"), moved.url(QStringLiteral("a.md")))));
    EXPECT_EQ(map.value(0), id);
    EXPECT_TRUE(f.store->reconcileFile(f.vault.url(QStringLiteral("a.md")), ParseOutcome::deleted()).isEmpty());
    EXPECT_EQ(f.store->record(id)->missCount, 0) << "the old folder is outside the vault now";

    // Another vault: the old one is saved and its records leave memory.
    f.store->activate(QStringLiteral("other-vault"), moved.url(QString()));
    EXPECT_TRUE(QFile::exists(f.identityFile()));
    EXPECT_FALSE(f.store->record(id).has_value());
    f.store->deactivate();
    EXPECT_FALSE(f.store->activeVaultID().has_value());
    EXPECT_TRUE(f.store->reconcileFile(moved.url(QStringLiteral("a.md")), ParseOutcome::deleted()).isEmpty());
}

TEST(TaskIdentityStoreTest, ActivationReturnsAtOnceAndEveryUseWaitsForTheRecordsRead)
{
    StoreFixture f;
    const QString id = f.reconcile(QStringLiteral("a.md"), QStringLiteral("- [ ] Keep my id")).value(0);
    f.store->flush();
    ASSERT_TRUE(QFile::exists(f.identityFile()));

    // A second store whose file is read only when the test runs the load it was handed.
    std::function<void()> pending;
    TaskIdentityStore::Options options;
    options.identityDir = f.identityDir.path();
    options.scheduler = f.scheduler.scheduler();
    options.loadRunner = [&pending](std::function<void()> load) { pending = std::move(load); };
    TaskIdentityStore store(f.clock, QStringLiteral("LAUNCH-2"), options);
    store.activate(f.vaultID, f.vault.url(QString()));
    ASSERT_TRUE(pending) << "activate hands the reading over instead of doing it";

    // Uses made meanwhile, on other threads, wait and then see the records read from the file.
    auto found = std::async(std::launch::async, [&store, &id] { return store.record(id).has_value(); });
    auto mapped = std::async(std::launch::async, [&store, &f] {
        return store.reconcileFile(f.vault.url(QStringLiteral("a.md")),
            ParseOutcome::parsed(tasksOf(QStringLiteral("- [ ] Keep my id"), f.vault.url(QStringLiteral("a.md")))));
    });
    EXPECT_EQ(found.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(mapped.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    pending();
    EXPECT_TRUE(found.get());
    EXPECT_EQ(mapped.get().value(0), id) << "the reconcile matched the stored record, not a fresh one";
    EXPECT_EQ(store.recordCount(), 1);
    EXPECT_EQ(store.activeVaultID(), f.vaultID);
}

TEST(TaskIdentityStoreTest, FilesOutsideTheVaultAreSkippedWithAMessage)
{
    StoreFixture f;
    TempVault elsewhere;
    const QString note = QStringLiteral("- [ ] Outside");
    elsewhere.writeText(QStringLiteral("x.md"), note);
    LogCapture log;
    QHash<QUrl, ParseOutcome> outcomes;
    outcomes.insert(elsewhere.url(QStringLiteral("x.md")),
        ParseOutcome::parsed(tasksOf(note, elsewhere.url(QStringLiteral("x.md")))));
    f.vault.writeText(QStringLiteral("in.md"), note);
    outcomes.insert(f.vault.url(QStringLiteral("in.md")),
        ParseOutcome::parsed(tasksOf(note, f.vault.url(QStringLiteral("in.md")))));
    f.store->reconcileAll(outcomes);
    EXPECT_EQ(log.count(QStringLiteral("Skipping out-of-vault file in reconcileAll")), 1);
    EXPECT_EQ(f.store->records().size(), 1);

    EXPECT_TRUE(f.store->reconcileFile(elsewhere.url(QStringLiteral("x.md")), ParseOutcome::deleted()).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Refusing to reconcile a file outside the vault root")), 1);
}

TEST(TaskIdentityStoreTest, RelativePathComparesResolvedNormalisedComponents)
{
    TempVault base;
    base.mkdir(QStringLiteral("Vault/Notes"));
    base.mkdir(QStringLiteral("Outside"));
    base.writeText(QStringLiteral("Outside/secret.md"), QStringLiteral("x"));
    ASSERT_TRUE(QFile::link(base.filePath(QStringLiteral("Outside")), base.filePath(QStringLiteral("Vault/link"))));
    ASSERT_TRUE(QFile::link(base.filePath(QStringLiteral("Vault")), base.filePath(QStringLiteral("VaultAlias"))));
    const QUrl root = base.url(QStringLiteral("Vault"));
    const auto url = [&](const QString& relative) { return base.url(relative); };
    const QString decomposed = QStringLiteral("Notes/Cafe\u0301.md");

    struct Row {
        QUrl file;
        QUrl root;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        { url(QStringLiteral("Vault/Notes/a.md")), root, QStringLiteral("Notes/a.md") },
        { url(QStringLiteral("Vault/Notes/missing/deleted.md")), root, QStringLiteral("Notes/missing/deleted.md") },
        { url(QStringLiteral("vault/Notes/a.md")), root, std::nullopt },
        { url(QStringLiteral("Vault/Notes/a.md")), url(QStringLiteral("vault")), std::nullopt },
        { url(QStringLiteral("Vault")), root, std::nullopt },
        { url(QStringLiteral("Vault/Notes/../../Outside/secret.md")), root, std::nullopt },
        // Listed inside the vault, so inside, as for the index; where the link leads does not matter here.
        { url(QStringLiteral("Vault/link/secret.md")), root, QStringLiteral("link/secret.md") },
        { url(QStringLiteral("VaultAlias/Notes/a.md")), root, QStringLiteral("Notes/a.md") },
        { url(QStringLiteral("Vault/Notes/a.md")), url(QStringLiteral("VaultAlias")), QStringLiteral("Notes/a.md") },
        { url(QStringLiteral("Vault/") + decomposed), root, QStringLiteral("Notes/Café.md") },
        { QUrl(QStringLiteral("https://example.com/Vault/a.md")), root, std::nullopt },
    };
    for (const Row& row : rows)
        EXPECT_EQ(Store::relativePath(row.file, row.root), row.expected) << qPrintable(row.file.toString());
}

TEST(TaskIdentityStoreTest, EvictedRecordsLeaveEveryOtherIdFindable)
{
    StoreFixture f(QStringLiteral("LAUNCH-1"));
    const QStringList ids = seedNotes(f, 300);
    ASSERT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 300);
    // Every third note goes; its record is evicted on the third counted miss, a day later in a later launch.
    QHash<QUrl, ParseOutcome> gone;
    for (int i = 0; i < 300; i += 3)
        gone.insert(f.vault.url(QStringLiteral("n%1.md").arg(i)), ParseOutcome::deleted());
    f.store->reconcileAll(gone);
    f.clock.advance(86400);
    f.relaunch(QStringLiteral("LAUNCH-2"));
    f.store->reconcileAll(gone);
    f.store->reconcileAll(gone);
    // New tasks take the freed places.
    const QMap<int, QString> fresh = f.reconcile(QStringLiteral("new.md"), QStringLiteral("- [ ] A\n- [ ] B\n- [ ] C"));

    EXPECT_EQ(f.store->recordCount(), 200 + 3);
    for (int i = 0; i < 300; ++i) {
        const std::optional<TaskLocation> where = f.store->location(ids[i]);
        if (i % 3 == 0) {
            EXPECT_FALSE(f.store->record(ids[i]).has_value()) << i;
            continue;
        }
        ASSERT_TRUE(where.has_value()) << i;
        EXPECT_TRUE(where->fileURL.toLocalFile().endsWith(QStringLiteral("/n%1.md").arg(i))) << i;
    }
    for (const QString& id : fresh) {
        EXPECT_FALSE(ids.contains(id));
        EXPECT_TRUE(f.store->location(id).has_value());
    }
}

// Two processes on one identity file, each saving under a lock they share. The second takes in the first's save
// before its own: the first's records stay, the second keeps the ids it handed out for notes only it matched, and
// a note both matched is matched again, as it reads now, on the first's records.
TEST(TaskIdentityStoreTest, ASharedFileTakesInWhatAnotherProcessSaved)
{
    StoreFixture f;
    const QUrl inbox = f.vault.url(QStringLiteral("Inbox.md"));
    const QUrl mine = f.vault.url(QStringLiteral("Mine.md"));
    const QUrl theirs = f.vault.url(QStringLiteral("Theirs.md"));
    f.reconcile(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Shared one\n"));
    f.store->flush();
    const QString sharedOne = f.store->idsForPath(QStringLiteral("Inbox.md")).value(0);

    auto first = sharedStore(f, QStringLiteral("FIRST"));
    auto second = sharedStore(f, QStringLiteral("SECOND"));
    ASSERT_EQ(first->recordCount(), 1);
    ASSERT_EQ(second->recordCount(), 1);
    int rereads = 0;
    const TaskIdentityStore::NoteRereader reread = [&f, &rereads](const QUrl& file) {
        ++rereads;
        QFile note(file.toLocalFile());
        EXPECT_TRUE(note.open(QIODevice::ReadOnly));
        return f.outcomeOf(QString::fromUtf8(note.readAll()), file);
    };
    // Nobody saved since the second read the file: nothing to take in.
    EXPECT_FALSE(second->takeInSaved(reread));

    // Both match notes; the second matched the inbox before the first's task landed there.
    f.vault.writeText(QStringLiteral("Mine.md"), QStringLiteral("- [ ] Only mine\n"));
    second->reconcileFile(mine, f.outcomeOf(QStringLiteral("- [ ] Only mine\n"), mine));
    const QString onlyMine = second->idsForPath(QStringLiteral("Mine.md")).value(0);
    const QString staleInbox = QStringLiteral("- [ ] Shared one\n- [ ] Seen by the second\n");
    second->reconcileFile(inbox, f.outcomeOf(staleInbox, inbox));

    f.vault.writeText(QStringLiteral("Theirs.md"), QStringLiteral("- [ ] Only theirs\n"));
    first->reconcileFile(theirs, f.outcomeOf(QStringLiteral("- [ ] Only theirs\n"), theirs));
    const QString inboxNow = QStringLiteral("- [ ] Shared one\n- [ ] Seen by the second\n- [ ] Added by the first\n");
    f.vault.writeText(QStringLiteral("Inbox.md"), inboxNow);
    const QMap<int, QString> firstInbox = first->reconcileFile(inbox, f.outcomeOf(inboxNow, inbox));
    first->flush();
    ASSERT_EQ(first->savesWritten(), 1);

    ASSERT_TRUE(second->takeInSaved(reread));
    EXPECT_EQ(rereads, 1) << "only the note both matched is read again";
    second->flush();

    // What the second saved, read by a third.
    auto third = sharedStore(f, QStringLiteral("THIRD"));
    EXPECT_EQ(third->idsForPath(QStringLiteral("Mine.md")), QStringList { onlyMine });
    EXPECT_EQ(third->idsForPath(QStringLiteral("Theirs.md")), first->idsForPath(QStringLiteral("Theirs.md")));
    QMap<int, QString> inboxIds;
    for (const TaskIdentityStore::Record& record : third->records()) {
        if (record.relativePath == QStringLiteral("Inbox.md") && record.missCount == 0)
            inboxIds.insert(record.lineIndex, record.id);
    }
    EXPECT_EQ(inboxIds, firstInbox);
    EXPECT_EQ(inboxIds.value(0), sharedOne);
    EXPECT_EQ(third->recordCount(), 5);

    // The second's own save is the file it knows now: nothing to take in.
    EXPECT_FALSE(second->takeInSaved(reread));
}

// A command reads the identity file beside the cache: when another process saved the identity file meanwhile, the
// records are read again before any note is matched; a store that matched notes, or one whose file is as it read
// it, keeps its records.
TEST(TaskIdentityStoreTest, ASharedFileReplacedSinceItWasReadIsReadAgain)
{
    StoreFixture f;
    const QUrl inbox = f.vault.url(QStringLiteral("Inbox.md"));
    f.reconcile(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] First task\n"));
    f.store->flush();

    auto reader = sharedStore(f, QStringLiteral("READER"));
    auto matched = sharedStore(f, QStringLiteral("MATCHED"));
    ASSERT_EQ(reader->recordCount(), 1);
    ASSERT_EQ(matched->recordCount(), 1);
    EXPECT_FALSE(reader->readAgainIfReplaced()) << "nobody saved since it was read";
    matched->reconcileFile(inbox, f.outcomeOf(QStringLiteral("- [ ] First task\n- [ ] Mine\n"), inbox));
    const QStringList matchedIds = matched->idsForPath(QStringLiteral("Inbox.md"));
    ASSERT_EQ(matchedIds.size(), 2);

    // Another process saves a second task.
    const QString now = QStringLiteral("- [ ] First task\n- [ ] Second task\n");
    f.vault.writeText(QStringLiteral("Inbox.md"), now);
    f.reconcile(QStringLiteral("Inbox.md"), now);
    f.store->flush();
    const QStringList saved = f.store->idsForPath(QStringLiteral("Inbox.md"));
    ASSERT_EQ(saved.size(), 2);

    EXPECT_TRUE(reader->readAgainIfReplaced());
    EXPECT_EQ(reader->idsForPath(QStringLiteral("Inbox.md")), saved);
    EXPECT_FALSE(reader->isDirty());
    EXPECT_FALSE(reader->readAgainIfReplaced()) << "the file is the one it read last";

    EXPECT_FALSE(matched->readAgainIfReplaced()) << "its own matches are not dropped";
    EXPECT_EQ(matched->idsForPath(QStringLiteral("Inbox.md")), matchedIds);
}
