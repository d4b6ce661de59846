/*
 * Checks the JSON file that keeps a vault's task records between launches: its name, its contents,
 * which files are refused, and how saves are delayed, retried and kept from harming an older file.
 * Most load tests deactivate the store, put a file at its path and activate it again, because
 * activation is when the file is read. Saves come from flush(), from leaving the vault or from the
 * fixture's scheduler, which runs pending work when told to. The dirty flag and the counters of
 * written and failed saves show what each one did.
 */
#include "IdentityTestSupport.h"

#include "platform/AppPaths.h"
#include "support/Scopes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zembra;
using namespace zembra::test;
using Store = TaskIdentityStore;
using namespace std::chrono_literals;

namespace {

// Returns nothing because ASSERT_TRUE can only be used in a void function. A failed assertion
// leaves this helper but not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // The identity folder need not exist yet when a test puts a file there before any save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so callers that compare two reads first assert that
// the earlier one is not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists files whose names contain ".zmb-"; tests expect none after a save, whether it worked or
// failed. QDir leaves out names that start with a dot unless Hidden is asked for.
QStringList hiddenFiles(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".zmb-"));
}

// Holds no vaultID, and such a file loads for whichever vault is activated. A test that needs a
// vault's id in the file adds it afterwards.
QByteArray snapshotWith(const QJsonObject& record, int version = 2)
{
    QJsonObject snapshot;
    snapshot.insert(QLatin1String("version"), version);
    snapshot.insert(QLatin1String("savedAt"), QStringLiteral("2024-05-03T09:00:00Z"));
    snapshot.insert(QLatin1String("launchID"), QStringLiteral("L"));
    snapshot.insert(QLatin1String("records"), QJsonArray { record });
    return QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
}

// Every field a record must have, and none of the optional miss fields. Tests copy it and alter
// one value, so that a refusal can be put down to that value. The provenance is "fuzzy" so that a
// load that fell back to "exact" would be noticed.
QJsonObject minimalRecord()
{
    return QJsonObject {
        { QLatin1String("id"), QStringLiteral("a1") },
        { QLatin1String("relativePath"), QStringLiteral("n.md") },
        { QLatin1String("lineIndex"), 3 },
        { QLatin1String("identityDigest"), QStringLiteral("0123456789abcdef") },
        { QLatin1String("verificationDigest"), QStringLiteral("fedcba9876543210") },
        { QLatin1String("identityNormalizedText"), QStringLiteral("task") },
        { QLatin1String("provenance"), QStringLiteral("fuzzy") },
        { QLatin1String("missCount"), 0 },
    };
}

} // namespace

TEST(IdentityFileTest, FileNamesAreInjective)
{
    struct Row {
        QString id;
        QString file;
    };
    // Letters, digits, "-" and "." stay, while "/", "_" and "%" are escaped. Escaping the percent
    // sign keeps "a/b" and "a%2Fb" apart, as "a%2Fb" and "a%252Fb". In "../x" the slash goes, so
    // the name cannot lead out of the folder.
    const Row rows[] = {
        { QStringLiteral("0123abcd4567ef89"), QStringLiteral("0123abcd4567ef89.identity.json") },
        { QStringLiteral("manual-6F9619FF-8B86-D011-B42D-00CF4FC964FF"),
            QStringLiteral("manual-6F9619FF-8B86-D011-B42D-00CF4FC964FF.identity.json") },
        { QStringLiteral("demo-vault"), QStringLiteral("demo-vault.identity.json") },
        { QStringLiteral("a/b"), QStringLiteral("a%2Fb.identity.json") },
        { QStringLiteral("a_b"), QStringLiteral("a%5Fb.identity.json") },
        { QStringLiteral("a%2Fb"), QStringLiteral("a%252Fb.identity.json") },
        { QStringLiteral("../x"), QStringLiteral("..%2Fx.identity.json") },
    };
    QSet<QString> names;
    for (const Row& row : rows) {
        EXPECT_EQ(IdentityFile::fileName(row.id), row.file);
        names.insert(IdentityFile::fileName(row.id));
    }
    // The set is as large as the table only if no two ids share a file name.
    EXPECT_EQ(names.size(), int(std::size(rows)));
}

TEST(IdentityFileTest, AStoreWrittenAndReadBack)
{
    StoreFixture f(QStringLiteral("LAUNCH-1"));
    // The two equal tasks must come back as two records, told apart by id and line.
    f.reconcile(QStringLiteral("b.md"), QStringLiteral("- [ ] Bee 📅 2024-05-01\n- [ ] Same\n- [ ] Same"));
    f.reconcile(QStringLiteral("a/Ω.md"), QStringLiteral("text\n- [x] Alpha ✅ 2024-05-02\n  - [ ] Child"));
    f.reconcile(QStringLiteral("gone.md"), QStringLiteral("- [ ] Gone"));
    // Deleting the note does not drop its record at once: it is kept with one miss, which gives
    // the file one record that has the miss fields.
    f.store->reconcileFile(f.vault.url(QStringLiteral("gone.md")), ParseOutcome::deleted());
    QList<Store::Record> before = f.store->records();
    // Three tasks in b.md, two in a/Ω.md and the one whose note was deleted.
    ASSERT_EQ(before.size(), 6);
    // One hour on the fake clock. The expected 10:00 below shows that savedAt is the time of the
    // save, not of the last change.
    f.clock.advance(3600);
    f.store->flush();

    const QJsonObject json = f.identityJson();
    EXPECT_EQ(json.value(QLatin1String("version")).toInt(), 2);
    EXPECT_EQ(json.value(QLatin1String("savedAt")).toString(), QStringLiteral("2024-05-03T10:00:00Z"));
    EXPECT_EQ(json.value(QLatin1String("launchID")).toString(), QStringLiteral("LAUNCH-1"));
    EXPECT_EQ(json.value(QLatin1String("vaultID")).toString(), f.vaultID);
    const QJsonArray records = json.value(QLatin1String("records")).toArray();
    ASSERT_EQ(records.size(), 6);
    QStringList order;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        order.append(QStringLiteral("%1:%2")
                         .arg(record.value(QLatin1String("relativePath")).toString())
                         .arg(record.value(QLatin1String("lineIndex")).toInt()));
        // The three miss fields are left out of the file altogether when nothing was missed,
        // instead of being written as null.
        const bool missed = record.value(QLatin1String("missCount")).toInt() > 0;
        EXPECT_EQ(record.contains(QLatin1String("firstMissAt")), missed);
        EXPECT_EQ(record.contains(QLatin1String("lastMissAt")), missed);
        EXPECT_EQ(record.contains(QLatin1String("firstMissLaunchID")), missed);
    }
    // Sorted by path and then by line, although b.md was reconciled first.
    EXPECT_EQ(order, QStringList({ "a/Ω.md:1", "a/Ω.md:2", "b.md:0", "b.md:1", "b.md:2", "gone.md:0" }));

    f.relaunch(QStringLiteral("LAUNCH-2"));
    QList<Store::Record> after = f.store->records();
    // The store promises no order that would survive a reload, so both lists are sorted by id
    // before they are compared.
    const auto byID = [](const Store::Record& a, const Store::Record& b) { return a.id < b.id; };
    std::sort(before.begin(), before.end(), byID);
    std::sort(after.begin(), after.end(), byID);
    EXPECT_EQ(after, before);
    EXPECT_EQ(f.store->idsForPath(QStringLiteral("b.md")).size(), 3);
}

TEST(IdentityFileTest, UnusableFilesLoadEmptyWithAMessage)
{
    // Each variant below has a single fault in an otherwise valid record, and that one fault makes
    // the whole file unusable.
    QJsonObject withoutMissCount = minimalRecord();
    withoutMissCount.remove(QLatin1String("missCount"));
    QJsonObject badProvenance = minimalRecord();
    badProvenance.insert(QLatin1String("provenance"), QStringLiteral("guess"));
    QJsonObject lineAsText = minimalRecord();
    lineAsText.insert(QLatin1String("lineIndex"), QStringLiteral("3"));
    QJsonObject badDate = minimalRecord();
    badDate.insert(QLatin1String("firstMissAt"), QStringLiteral("yesterday"));
    // Digests are accepted in lowercase only, even though the capitals spell the same hexadecimal
    // number.
    QJsonObject upperDigest = minimalRecord();
    upperDigest.insert(QLatin1String("identityDigest"), QStringLiteral("0123456789ABCDEF"));
    QJsonObject shortDigest = minimalRecord();
    // Fifteen digits where sixteen are needed.
    shortDigest.insert(QLatin1String("verificationDigest"), QStringLiteral("fedcba987654321"));
    // The record itself is valid here; only the vault named in the file differs from the one being
    // activated.
    QJsonObject otherVault = QJsonDocument::fromJson(snapshotWith(minimalRecord())).object();
    otherVault.insert(QLatin1String("vaultID"), QStringLiteral("another-vault"));

    struct Row {
        const char* name;
        QByteArray bytes;
    };
    const Row rows[] = {
        { "version 1", snapshotWith(minimalRecord(), 1) },
        { "no missCount", snapshotWith(withoutMissCount) },
        { "unknown provenance", snapshotWith(badProvenance) },
        { "line index as text", snapshotWith(lineAsText) },
        { "bad date", snapshotWith(badDate) },
        { "written for another vault", QJsonDocument(otherVault).toJson() },
        { "not JSON", QByteArray("{\"version\": 2,") },
        { "digest in capitals", snapshotWith(upperDigest) },
        { "digest too short", snapshotWith(shortDigest) },
        { "text after the snapshot", snapshotWith(minimalRecord()) + QByteArray(" {}") },
    };
    for (const Row& row : rows) {
        StoreFixture f;
        // The file has to be in place before activation, and an active store could still write
        // over it.
        f.store->deactivate();
        writeFile(f.identityFile(), row.bytes);
        // Created just before activation, so the count below covers the messages of this load.
        LogCapture log;
        f.store->activate(f.vaultID, f.vault.url(QString()));
        EXPECT_TRUE(f.store->records().isEmpty()) << row.name;
        EXPECT_EQ(
            log.count(QStringLiteral("Identity store for %1 missing or unreadable; starting empty").arg(f.vaultID)), 1)
            << row.name;
        // Kept aside, as it was, before anything is written in its place.
        EXPECT_EQ(readFile(f.identityFile() + QStringLiteral(".unusable")), row.bytes) << row.name;
        // The file was moved, not copied, so its path is free for the next save.
        EXPECT_FALSE(QFileInfo::exists(f.identityFile())) << row.name;

        // The next save writes a version 2 file of this vault in its place.
        f.reconcile(QStringLiteral("n.md"), QStringLiteral("- [ ] Fresh"));
        f.store->flush();
        EXPECT_EQ(f.identityJson().value(QLatin1String("version")).toInt(), 2) << row.name;
        EXPECT_EQ(f.identityJson().value(QLatin1String("vaultID")).toString(), f.vaultID) << row.name;
    }

    // A missing file is silently empty.
    StoreFixture quiet;
    // An id that no save has used, so there is no file for it. That is the normal start of a new
    // vault and must not look like damage in the log.
    quiet.store->deactivate();
    LogCapture log;
    quiet.store->activate(QStringLiteral("never-saved"), quiet.vault.url(QString()));
    EXPECT_EQ(log.count(QStringLiteral("missing or unreadable")), 0);
}

// Something other than a file the store wrote sits at the identity file's path: it is read without blocking
// or filling memory, and moved aside before the first save.
TEST(IdentityFileTest, AnIdentityPathThatIsNoFileIsKeptAside)
{
    using Make = std::function<bool(const QString&)>;
    // Each maker puts one obstacle at the given path and returns whether that worked. Opening a
    // fifo for reading would normally wait for a writer, and /dev/zero never ends. The sparse file
    // is one byte over 512 MiB but takes up hardly any disk space.
    const std::vector<std::pair<const char*, Make>> rows {
        { "fifo", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; } },
        { "link to /dev/zero",
            [](const QString& path) { return ::symlink("/dev/zero", QFile::encodeName(path).constData()) == 0; } },
        { "folder", [](const QString& path) { return QDir().mkpath(path + QStringLiteral("/inside")); } },
        { "sparse file over the cap",
            [](const QString& path) {
                QFile file(path);
                return file.open(QIODevice::WriteOnly) && file.resize(512LL * 1024 * 1024 + 1);
            } },
    };
    for (const auto& [what, make] : rows) {
        StoreFixture f;
        f.store->deactivate();
        // The makers need the parent folder, which no save has created yet.
        QDir().mkpath(f.identityDir.path());
        ASSERT_TRUE(make(f.identityFile())) << what;
        struct stat before { };
        // lstat() looks at the link itself; stat() would follow it and describe /dev/zero instead.
        ASSERT_EQ(::lstat(QFile::encodeName(f.identityFile()).constData(), &before), 0) << what;
        f.store->activate(f.vaultID, f.vault.url(QString()));
        EXPECT_TRUE(f.store->records().isEmpty()) << what;
        struct stat aside { };
        ASSERT_EQ(::lstat(QFile::encodeName(f.identityFile() + QStringLiteral(".unusable")).constData(), &aside), 0)
            << what;
        // The same inode under the new name proves a rename. Copying would have meant reading the
        // fifo or the endless device.
        EXPECT_EQ(aside.st_ino, before.st_ino) << what;

        f.reconcile(QStringLiteral("n.md"), QStringLiteral("- [ ] Fresh"));
        f.store->flush();
        EXPECT_EQ(f.identityJson().value(QLatin1String("records")).toArray().size(), 1) << what;
    }
}

// When an unusable file cannot be moved aside (every kept-aside name is taken here), saves leave it alone.
TEST(IdentityFileTest, AnUnusableFileThatCannotBeMovedIsNeverWrittenOver)
{
    StoreFixture f;
    f.store->deactivate();
    writeFile(f.identityFile(), "{corrupt");
    writeFile(f.identityFile() + QStringLiteral(".unusable"), "kept");
    // Together with the plain ".unusable" this takes all 100 names, with numbers running from 2 to
    // 100.
    for (int n = 2; n <= 100; ++n)
        writeFile(f.identityFile() + QStringLiteral(".unusable-%1").arg(n), "kept");
    f.store->activate(f.vaultID, f.vault.url(QString()));
    f.reconcile(QStringLiteral("n.md"), QStringLiteral("- [ ] Fresh"));
    f.store->flush();
    // The save is refused and counted as failed, and the store stays dirty, so the new record is
    // held in memory for a later attempt.
    EXPECT_EQ(f.store->savesFailed(), 1);
    EXPECT_TRUE(f.store->isDirty());
    EXPECT_EQ(readFile(f.identityFile()), QByteArray("{corrupt"));

    // Once a name is free again, the next save moves the file aside and writes.
    ASSERT_TRUE(QFile::remove(f.identityFile() + QStringLiteral(".unusable-50")));
    f.store->flush();
    EXPECT_FALSE(f.store->isDirty());
    // The gap in the middle of the numbers is found and used, and the moved file keeps its bytes.
    EXPECT_EQ(readFile(f.identityFile() + QStringLiteral(".unusable-50")), QByteArray("{corrupt"));
    EXPECT_EQ(f.identityJson().value(QLatin1String("records")).toArray().size(), 1);
}

TEST(IdentityFileTest, OptionalMissFieldsMayBeAbsentOrNull)
{
    QJsonObject nulls = minimalRecord();
    nulls.insert(QLatin1String("firstMissAt"), QJsonValue::Null);
    nulls.insert(QLatin1String("lastMissAt"), QJsonValue::Null);
    nulls.insert(QLatin1String("firstMissLaunchID"), QJsonValue::Null);
    // An unknown key must not make the file unusable.
    nulls.insert(QLatin1String("somethingNew"), 42);
    QJsonObject set = minimalRecord();
    set.insert(QLatin1String("missCount"), 2);
    // Written with an offset of two hours, so it has to come back as 06:00 UTC, which the check
    // below expects.
    set.insert(QLatin1String("firstMissAt"), QStringLiteral("2024-05-01T08:00:00+02:00"));
    set.insert(QLatin1String("lastMissAt"), QStringLiteral("2024-05-02T06:00:00Z"));
    set.insert(QLatin1String("firstMissLaunchID"), QStringLiteral("OLD"));

    // Absent, null and set miss fields in turn; the first two must load alike.
    for (const QJsonObject& record : { minimalRecord(), nulls, set }) {
        StoreFixture f;
        f.store->deactivate();
        writeFile(f.identityFile(), snapshotWith(record));
        f.store->activate(f.vaultID, f.vault.url(QString()));
        const QList<Store::Record> loaded = f.store->records();
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(loaded[0].provenance, IdentityProvenance::Fuzzy);
        EXPECT_EQ(loaded[0].lineIndex, 3);
        // Only the last record has a launch id that is a string. In the second the key is present
        // but null, so checking for the key alone would send it into the wrong branch.
        if (record.contains(QLatin1String("firstMissLaunchID"))
            && record.value(QLatin1String("firstMissLaunchID")).isString()) {
            EXPECT_EQ(loaded[0].missCount, 2);
            EXPECT_EQ(loaded[0].firstMissAt, QDateTime(QDate(2024, 5, 1), QTime(6, 0), Qt::UTC));
            EXPECT_EQ(loaded[0].lastMissAt, QDateTime(QDate(2024, 5, 2), QTime(6, 0), Qt::UTC));
            EXPECT_EQ(loaded[0].firstMissLaunchID, QStringLiteral("OLD"));
        } else {
            // Null has to read as no value, not as an invalid date or an empty text.
            EXPECT_FALSE(loaded[0].firstMissAt || loaded[0].lastMissAt || loaded[0].firstMissLaunchID);
        }
    }
}

TEST(IdentityFileTest, EveryValueSurvivesLoadAndSave)
{
    // Ids that are not lowercase UUIDs, texts and paths that need escaping, a repeated id (the later record
    // wins, listed under its own path) and miss fields.
    const auto record = [](const QString& id, const QString& path, int line, const QString& text) {
        // Starts from the valid record and replaces the four values in which these records differ.
        QJsonObject object = minimalRecord();
        object.insert(QLatin1String("id"), id);
        object.insert(QLatin1String("relativePath"), path);
        object.insert(QLatin1String("lineIndex"), line);
        object.insert(QLatin1String("identityNormalizedText"), text);
        return object;
    };
    // The same UUID in two cases makes two different ids. Storing ids as plain UUID values would
    // merge them or lose the capitals.
    const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString upperUuid = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Quotes, a backslash, a control character, a line break and a character outside the basic
    // plane all have to pass through JSON escaping both ways.
    const QString oddPath = QStringLiteral("Q \"quoted\"\\/\u0001\n📅.md");
    const QString oddText = QStringLiteral("say \"hi\"\\\n\u0002 ünï 👍🏽");
    QJsonObject missed = record(QStringLiteral("a1"), QStringLiteral("b.md"), 0, QStringLiteral("tab\there"));
    missed.insert(QLatin1String("missCount"), 2);
    missed.insert(QLatin1String("firstMissAt"), QStringLiteral("2024-05-01T08:00:00Z"));
    missed.insert(QLatin1String("lastMissAt"), QStringLiteral("2024-05-02T08:00:00Z"));
    missed.insert(QLatin1String("firstMissLaunchID"), QStringLiteral("OLD \"launch\""));
    const QJsonArray records {
        record(uuid, QStringLiteral("a.md"), 1, QStringLiteral("first")),
        record(upperUuid, oddPath, 2, oddText),
        missed,
        record(uuid, QStringLiteral("c.md"), 5, QStringLiteral("replaces the first")),
    };
    // Keeps the header of the ready-made snapshot and replaces its list of records.
    QJsonObject snapshot = QJsonDocument::fromJson(snapshotWith(minimalRecord())).object();
    snapshot.insert(QLatin1String("records"), records);

    StoreFixture f;
    f.store->deactivate();
    writeFile(f.identityFile(), QJsonDocument(snapshot).toJson());
    f.store->activate(f.vaultID, f.vault.url(QString()));
    QList<Store::Record> loaded = f.store->records();
    // Four records were written, but two share an id.
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(f.store->record(uuid)->relativePath, QStringLiteral("c.md"));
    EXPECT_EQ(f.store->record(uuid)->identityNormalizedText, QStringLiteral("replaces the first"));
    // The replaced record must also leave the list of its old path, or a.md would still claim an
    // id that now belongs to c.md.
    EXPECT_TRUE(f.store->idsForPath(QStringLiteral("a.md")).isEmpty());
    EXPECT_EQ(f.store->idsForPath(oddPath), QStringList { upperUuid });
    EXPECT_EQ(f.store->record(upperUuid)->identityNormalizedText, oddText);
    const Store::Record a1 = *f.store->record(QStringLiteral("a1"));
    EXPECT_EQ(a1.missCount, 2);
    EXPECT_EQ(a1.firstMissLaunchID, QStringLiteral("OLD \"launch\""));
    EXPECT_EQ(a1.lastMissAt, QDateTime(QDate(2024, 5, 2), QTime(8, 0), Qt::UTC));

    // A change makes the store save; the file reads back to the same records, in path order.
    f.store->confirmFuzzyMatch(upperUuid, QStringLiteral("fedcba9876543210"));
    ASSERT_TRUE(f.store->isDirty());
    // Loads the records anew from the saved file, so what follows compares a full round trip and
    // not the state still in memory.
    f.relaunch(QStringLiteral("LAUNCH-2"));
    QList<Store::Record> reloaded = f.store->records();
    const auto byID = [](const Store::Record& a, const Store::Record& b) { return a.id < b.id; };
    std::sort(loaded.begin(), loaded.end(), byID);
    std::sort(reloaded.begin(), reloaded.end(), byID);
    ASSERT_EQ(reloaded.size(), 3);
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        // Confirming turned this record from fuzzy to exact. That is the one intended difference,
        // so the expected value is adjusted before comparing.
        if (loaded[i].id == upperUuid)
            loaded[i].provenance = IdentityProvenance::Exact;
        EXPECT_EQ(reloaded[i], loaded[i]) << qPrintable(loaded[i].id);
    }
    QStringList paths;
    for (const QJsonValue& value : f.identityJson().value(QLatin1String("records")).toArray())
        paths.append(value.toObject().value(QLatin1String("relativePath")).toString());
    // The odd path comes first because a capital "Q" sorts before a small "b". The replaced
    // record's path, a.md, is gone from the file.
    EXPECT_EQ(paths, QStringList({ oddPath, QStringLiteral("b.md"), QStringLiteral("c.md") }));
}

TEST(IdentityFileTest, ChangesWithinTheDelayShareOneSave)
{
    StoreFixture f;
    f.reconcile(QStringLiteral("a.md"), QStringLiteral("- [ ] One"));
    f.reconcile(QStringLiteral("a.md"), QStringLiteral("- [ ] One\n- [ ] Two"));
    f.reconcile(QStringLiteral("b.md"), QStringLiteral("- [ ] Three"));
    // Three changes arm a single timer of two seconds; the later ones neither add another nor
    // restart it.
    EXPECT_EQ(f.scheduler.delays(), QList<std::chrono::milliseconds>({ 2000ms }));
    // Nothing is written until the timer runs, so the file's absence shows that no change saved on
    // its own.
    EXPECT_FALSE(QFile::exists(f.identityFile()));
    f.scheduler.runPending();
    EXPECT_EQ(f.store->savesWritten(), 1);
    // Each reconciliation gives the note's full text, so a.md ends with two tasks and b.md with
    // one.
    EXPECT_EQ(f.identityJson().value(QLatin1String("records")).toArray().size(), 3);

    // The next change arms the next save.
    f.reconcile(QStringLiteral("b.md"), QStringLiteral("- [ ] Three\n- [ ] Four"));
    // The finished save must have cleared its timer, or this change would wait for a save that
    // never comes.
    EXPECT_EQ(f.scheduler.pendingCount(), 1);
}

TEST(IdentityFileTest, LeavingAVaultSavesOnlyWhatChanged)
{
    StoreFixture f;
    f.reconcile(QStringLiteral("a.md"), QStringLiteral("- [ ] One"));
    f.store->deactivate();
    // Leaving the vault saves at once instead of waiting for the timer, which would come too late
    // for the records being dropped.
    EXPECT_EQ(f.store->savesWritten(), 1);
    EXPECT_TRUE(QFile::exists(f.identityFile()));

    f.store->activate(f.vaultID, f.vault.url(QString()));
    EXPECT_EQ(f.store->records().size(), 1);
    f.store->deactivate();
    EXPECT_EQ(f.store->savesWritten(), 1) << "clean records are not written again";
    // The save that was armed before finds nothing to do.
    f.scheduler.runPending();
    // The timer armed by the first change is still pending after the vault was left and entered
    // again, so its callback must cope with a clean store.
    EXPECT_EQ(f.store->savesWritten(), 1);
}

TEST(IdentityFileTest, AFailedSaveKeepsTheOldFileAndRetriesWithGrowingPauses)
{
    StoreFixture f;
    f.reconcile(QStringLiteral("a.md"), QStringLiteral("- [ ] One"));
    f.store->flush();
    const QByteArray good = readFile(f.identityFile());
    ASSERT_FALSE(good.isEmpty());

    // The target becomes a folder with something in it: the rename fails.
    f.reconcile(QStringLiteral("a.md"), QStringLiteral("- [ ] One\n- [ ] Two"));
    // The file has to go first, since a folder cannot be created under a name already in use. The
    // child folder keeps the obstacle from being empty.
    ASSERT_TRUE(QFile::remove(f.identityFile()));
    ASSERT_TRUE(QDir().mkpath(f.identityFile() + QStringLiteral("/keep")));
    // Remembers how many delays were already recorded, so that the later comparison sees only the
    // pauses between retries.
    const qsizetype armedBefore = f.scheduler.delays().size();

    LogCapture log;
    // Each round runs one attempt, which fails and must arm exactly one more. A second timer, or
    // none at all, would stop the test at the first assertion.
    for (int attempt = 0; attempt < 7; ++attempt) {
        ASSERT_EQ(f.scheduler.pendingCount(), 1);
        f.scheduler.runPending();
        EXPECT_TRUE(f.store->isDirty());
        // A failed attempt has to remove its own temporary file, or each retry would leave another
        // behind.
        EXPECT_TRUE(hiddenFiles(f.identityDir.path()).isEmpty());
        EXPECT_TRUE(QFileInfo(f.identityFile() + QStringLiteral("/keep")).isDir());
    }
    EXPECT_EQ(f.store->savesFailed(), 7);
    EXPECT_EQ(log.count(QStringLiteral("Failed to persist identity store")), 1) << "one message per run of failures";
    // Each pause doubles the one before, starting from the normal two seconds: 4, 8, 16 and 32
    // seconds. The next would be 64 and is capped at 60, where it stays.
    EXPECT_EQ(f.scheduler.delays().mid(armedBefore),
        QList<std::chrono::milliseconds>({ 4000ms, 8000ms, 16000ms, 32000ms, 60000ms, 60000ms, 60000ms }));

    // The obstacle goes; the pending retry saves, and the store is clean.
    ASSERT_TRUE(QDir(f.identityFile()).removeRecursively());
    f.scheduler.runPending();
    EXPECT_FALSE(f.store->isDirty());
    EXPECT_EQ(f.identityJson().value(QLatin1String("records")).toArray().size(), 2);
    // A successful save must not leave a retry armed.
    EXPECT_EQ(f.scheduler.pendingCount(), 0);

    // A later failure starts a new run: logged again, pauses start over.
    ASSERT_TRUE(QFile::remove(f.identityFile()));
    ASSERT_TRUE(QDir().mkpath(f.identityFile() + QStringLiteral("/keep")));
    f.reconcile(QStringLiteral("a.md"), QStringLiteral("- [ ] One\n- [ ] Two\n- [ ] Three"));
    f.scheduler.runPending();
    EXPECT_EQ(log.count(QStringLiteral("Failed to persist identity store")), 2);
    // The last run ended at the cap, so a pause of four seconds shows that success reset the
    // growth.
    EXPECT_EQ(f.scheduler.delays().last(), 4000ms);
}

TEST(IdentityFileTest, AFailedWriteLeavesThePreviousFileIntact)
{
    StoreFixture f;
    // An id whose file name fits but whose temporary file name is too long: writing the temporary file fails.
    const QString longID(210, u'v');
    // The suffix ".identity.json" adds 14 characters to the 210 of the id. The resulting 224 fit
    // within the usual limit of 255 bytes for a file name, but leave little room for a longer
    // temporary name.
    const QString target = f.identityDir.path() + QLatin1Char('/') + IdentityFile::fileName(longID);
    writeFile(target, snapshotWith(minimalRecord()));
    const QByteArray before = readFile(target);
    ASSERT_FALSE(before.isEmpty());

    f.store->activate(longID, f.vault.url(QString()));
    // The existing file was read, so it is a usable one and is not moved aside; what follows is
    // purely about the failed write.
    ASSERT_EQ(f.store->records().size(), 1);
    f.reconcile(QStringLiteral("a.md"), QStringLiteral("- [ ] One"));
    f.store->flush();
    EXPECT_EQ(f.store->savesFailed(), 1);
    EXPECT_TRUE(f.store->isDirty());
    // The new content goes to another file first, so a failure at that point cannot touch the old
    // bytes.
    EXPECT_EQ(readFile(target), before);
    EXPECT_TRUE(hiddenFiles(f.identityDir.path()).isEmpty());
}

TEST(IdentityFileTest, TheDelayedSaveRunsOnTheFlushQueue)
{
    // Builds its own store instead of using the fixture, whose scheduler does nothing until told
    // to. Here the real delay and the real queue have to do the work.
    TempVault vault;
    QTemporaryDir data;
    // Redirects the application's folders to a temporary one. It must be in place before the store
    // is activated, since the identity file is looked up under AppPaths.
    const AppPathsRoot appRoot(data.path());
    FakeClock clock;
    {
        TaskIdentityStore::Options options;
        // Much shorter than the normal delay, to keep the test quick.
        options.flushDelay = 50ms;
        TaskIdentityStore store(clock, QStringLiteral("L"), options);
        store.activate(QStringLiteral("v"), vault.url(QString()));
        const QString note = QStringLiteral("- [ ] Saved later");
        store.reconcileFile(
            vault.url(QStringLiteral("a.md")), ParseOutcome::parsed(tasksOf(note, vault.url(QStringLiteral("a.md")))));
        const QString file = AppPaths::identityDir() + QStringLiteral("/v.identity.json");
        // No flush is requested, so the count can only rise through the delayed save. Ten seconds
        // is an upper limit for slow machines; the wait ends as soon as the save is counted.
        EXPECT_TRUE(QTest::qWaitFor([&] { return store.savesWritten() == 1; }, 10000));
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_FALSE(store.isDirty());
    }
}

TEST(IdentityFileTest, ConcurrentSavesEndWithTheNewestSnapshot)
{
    StoreFixture f;
    std::atomic<bool> stop { false };
    // Flushes without pause while the main thread changes the records and flushes too, so
    // snapshots taken at different moments compete for the same file.
    std::thread saver([&] {
        while (!stop.load())
            f.store->flush();
    });
    QStringList note;
    for (int i = 0; i < 40; ++i) {
        note.append(QStringLiteral("- [ ] Task %1").arg(i));
        // The note grows by one task each round, so the number of records in a snapshot tells how
        // recent it is.
        f.reconcile(QStringLiteral("a.md"), note.join(QLatin1Char('\n')));
        f.store->flush();
    }
    // The thread has to be stopped and joined before the fixture is used alone again and before it
    // is destroyed.
    stop = true;
    saver.join();
    f.store->flush();
    // Fewer than 40 would mean that an older snapshot was written over a newer one. The last flush
    // might not repair that, since the store could already count itself clean.
    EXPECT_EQ(f.identityJson().value(QLatin1String("records")).toArray().size(), 40);
    EXPECT_TRUE(hiddenFiles(f.identityDir.path()).isEmpty());
}

TEST(IdentityFileTest, ANegativeMissCountKeepsItsOwnMissFields)
{
    QJsonObject negative = minimalRecord();
    // Loads as it stands: the count is neither refused nor raised to zero. It is not zero, yet the
    // record has no miss fields.
    negative.insert(QLatin1String("missCount"), -1);
    QJsonObject other = minimalRecord();
    other.insert(QLatin1String("id"), QStringLiteral("b2"));
    other.insert(QLatin1String("relativePath"), QStringLiteral("m.md"));
    QJsonObject snapshot = QJsonDocument::fromJson(snapshotWith(negative)).object();
    snapshot.insert(QLatin1String("records"), QJsonArray { negative, other });

    StoreFixture f;
    f.store->deactivate();
    writeFile(f.identityFile(), QJsonDocument(snapshot).toJson());
    f.store->activate(f.vaultID, f.vault.url(QString()));
    // Gives the other record its first miss, which creates miss fields while the negative record
    // is loaded beside it.
    f.store->reconcileFile(f.vault.url(QStringLiteral("m.md")), ParseOutcome::deleted());
    const Store::Record missed = *f.store->record(QStringLiteral("b2"));
    EXPECT_EQ(missed.missCount, 1);
    EXPECT_EQ(missed.firstMissLaunchID, f.store->launchID());
    const Store::Record untouched = *f.store->record(QStringLiteral("a1"));
    EXPECT_EQ(untouched.missCount, -1);
    // The fields created for the other record must not show up here, as they would if both records
    // shared one entry.
    EXPECT_FALSE(untouched.firstMissAt || untouched.lastMissAt || untouched.firstMissLaunchID);
}

// A file of many records, as the store writes it, is read in parts on several threads: the records come back
// as a read in one pass gives them, and a fault anywhere makes the whole file unusable.
TEST(IdentityFileTest, ALargeFileReadsBackWhole)
{
    constexpr int kRecords = 24000; // well over 4 MiB
    // Used for the first and the last record, so that the duplicate is met in different parts of
    // the file when it is read in pieces.
    const QString repeated = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const auto recordJson = [&](int i, const QString& provenance) {
        QJsonObject object = minimalRecord();
        // A text id, a repeated id at both ends of the file, and the other records with ids of their own.
        const QString id = i == 1 ? QStringLiteral("text id")
            : i == kRecords - 5   ? QStringLiteral("another text id")
            : (i == 0 || i == kRecords - 1)
            ? repeated
            : QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        object.insert(QLatin1String("id"), id);
        object.insert(QLatin1String("relativePath"), QStringLiteral("Folder %1/note.md").arg(i / 7));
        object.insert(QLatin1String("lineIndex"), i % 7);
        // A text that holds what a record boundary looks like, escaped.
        object.insert(QLatin1String("identityNormalizedText"),
            i % 1000 == 5 ? QStringLiteral("},{\"id\":\"x\"} %1").arg(i) : QStringLiteral("task number %1").arg(i));
        object.insert(QLatin1String("provenance"), provenance);
        // Matches records 3, 5003, 10003, 15003 and 20003. Their launch ids alternate between
        // "launch 0" and "launch 1", so values that recur across the file must still reach the
        // right record.
        if (i % 5000 == 3) {
            object.insert(QLatin1String("missCount"), 1);
            object.insert(QLatin1String("firstMissAt"), QStringLiteral("2024-05-01T08:00:00Z"));
            object.insert(QLatin1String("firstMissLaunchID"), QStringLiteral("launch %1").arg(i / 5000 % 2));
        }
        // Compact output puts no spaces between records, so the escaped text above comes as close
        // as possible to a real boundary.
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    };
    StoreFixture f;
    QByteArrayList records;
    for (int i = 0; i < kRecords; ++i)
        records.append(recordJson(i, QStringLiteral("exact")));
    // Gives the whole file as bytes. An index replaces that record with one of unknown provenance;
    // -1 leaves all of them valid.
    const auto snapshot = [&](int brokenRecord) {
        QByteArrayList written = records;
        if (brokenRecord >= 0)
            written[brokenRecord] = recordJson(brokenRecord, QStringLiteral("guess"));
        return "{\"version\":2,\"savedAt\":\"2024-05-03T09:00:00Z\",\"launchID\":\"L\",\"vaultID\":\""
            + f.vaultID.toUtf8() + "\",\"records\":[" + written.join(',') + "]}";
    };

    f.store->deactivate();
    const QByteArray whole = snapshot(-1);
    // Stops the test if shorter records ever bring the file below the size it is meant to
    // exercise.
    ASSERT_GT(whole.size(), 4 * 1024 * 1024);
    writeFile(f.identityFile(), whole);
    f.store->activate(f.vaultID, f.vault.url(QString()));
    // One fewer than was written, because the repeated id counts once.
    ASSERT_EQ(f.store->recordCount(), kRecords - 1);
    // The later of the repeated records wins.
    EXPECT_EQ(f.store->record(repeated)->relativePath, QStringLiteral("Folder %1/note.md").arg((kRecords - 1) / 7));
    EXPECT_EQ(f.store->record(QStringLiteral("text id"))->identityNormalizedText, QStringLiteral("task number 1"));
    EXPECT_EQ(f.store->record(QStringLiteral("another text id"))->identityNormalizedText,
        QStringLiteral("task number %1").arg(kRecords - 5));
    // Records 5 and 15005 carry the text that imitates a record boundary. The others sample the
    // start, middle and end of the file.
    for (int i : { 2, 5, 12345, 15005, kRecords - 2 }) {
        const std::optional<Store::Record> record
            = f.store->record(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        ASSERT_TRUE(record) << i;
        EXPECT_EQ(record->relativePath, QStringLiteral("Folder %1/note.md").arg(i / 7)) << i;
        EXPECT_EQ(record->lineIndex, i % 7) << i;
        EXPECT_EQ(record->identityNormalizedText,
            i % 1000 == 5 ? QStringLiteral("},{\"id\":\"x\"} %1").arg(i) : QStringLiteral("task number %1").arg(i))
            << i;
    }
    // The same records that were given miss fields above. They have no lastMissAt, which does not
    // stop them from loading.
    for (int i : { 3, 5003, 10003, 15003, 20003 }) {
        const std::optional<Store::Record> record
            = f.store->record(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        ASSERT_TRUE(record) << i;
        EXPECT_EQ(record->missCount, 1) << i;
        EXPECT_EQ(record->firstMissLaunchID, QStringLiteral("launch %1").arg(i / 5000 % 2)) << i;
        EXPECT_EQ(record->firstMissAt, QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC)) << i;
    }
    // Records 700 to 706, all under one path, even if a split fell between them.
    EXPECT_EQ(f.store->idsForPath(QStringLiteral("Folder 100/note.md")).size(), 7);

    // One bad record near the end spoils the file.
    for (int broken : { kRecords - 3, kRecords / 2 }) {
        StoreFixture g;
        g.store->deactivate();
        writeFile(g.identityFile(), snapshot(broken));
        g.store->activate(g.vaultID, g.vault.url(QString()));
        // Zero, and not merely one fewer: the valid records from the other parts must be dropped
        // as well.
        EXPECT_EQ(g.store->recordCount(), 0) << broken;
    }
}
