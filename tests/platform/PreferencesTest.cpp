/*
 * Checks the Preferences store: typed values held in memory and in one JSON file that several
 * processes may share. A store loads the file when it is built; set and remove then work under a
 * lock file, merge the change onto what is on disk, and emit changed. A change that cannot be
 * saved is not kept in memory either. Cases stand in for separate processes by opening several
 * stores over one path, and look at the file itself through SharedFile. Contents that cannot be
 * used are moved aside at opening, while reload leaves them in place.
 */
#include "platform/Preferences.h"
#include "support/TempVault.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSet>
#include <QSignalSpy>
#include <QSize>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zembra;

TEST(Preferences, KeepsTypesAcrossAReload)
{
    test::TempVault dir;
    const QString path = dir.filePath(QStringLiteral("prefs/preferences.json"));
    {
        // The inner scope ends the first store, so the values read after it can only come from the
        // file.
        Preferences prefs(path);
        ASSERT_TRUE(prefs.set(QStringLiteral("flag"), true));
        ASSERT_TRUE(prefs.set(QStringLiteral("count"), 42));
        ASSERT_TRUE(prefs.set(QStringLiteral("ratio"), 0.5));
        ASSERT_TRUE(prefs.set(QStringLiteral("name"), QStringLiteral("Inbox")));
        // The length is given because the bytes start with a zero, at which a plain C string would
        // end.
        ASSERT_TRUE(prefs.set(QStringLiteral("bookmark"), QByteArray("\x00\x01raw", 5)));
        ASSERT_TRUE(prefs.set(QStringLiteral("text-bytes"), QByteArray("abc")));
        ASSERT_TRUE(prefs.set(QStringLiteral("list"), QVariantList { 1, QStringLiteral("two"), QByteArray("3") }));
        // Bytes are stored as an object with the single key $data, so a real map of the same shape
        // must be told apart from them when the file is read back.
        ASSERT_TRUE(
            prefs.set(QStringLiteral("map"), QVariantMap { { QStringLiteral("$data"), QStringLiteral("not bytes") } }));
    }
    Preferences prefs(path);
    EXPECT_EQ(prefs.boolValue(QStringLiteral("flag")), true);
    EXPECT_EQ(prefs.integer(QStringLiteral("count")), 42);
    EXPECT_EQ(prefs.number(QStringLiteral("ratio")), 0.5);
    EXPECT_EQ(prefs.string(QStringLiteral("name")), QStringLiteral("Inbox"));
    EXPECT_EQ(prefs.data(QStringLiteral("bookmark")), QByteArray("\x00\x01raw", 5));
    // Bytes stay bytes and never read as a string, and the other way round.
    EXPECT_FALSE(prefs.string(QStringLiteral("text-bytes")).has_value());
    EXPECT_FALSE(prefs.data(QStringLiteral("name")).has_value());
    const auto list = prefs.array(QStringLiteral("list"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(2).typeId(), QMetaType::QByteArray);
    const auto map = prefs.map(QStringLiteral("map"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->value(QStringLiteral("$data")).typeId(), QMetaType::QString);
}

TEST(Preferences, AbsentDiffersFromWrongType)
{
    Preferences prefs;
    prefs.set(QStringLiteral("k"), QStringLiteral("yes"));
    EXPECT_TRUE(prefs.contains(QStringLiteral("k")));
    EXPECT_FALSE(prefs.boolValue(QStringLiteral("k")).has_value());
    EXPECT_FALSE(prefs.contains(QStringLiteral("missing")));
    // A QSize is no type the store accepts: the call reports failure and leaves no key behind.
    EXPECT_FALSE(prefs.set(QStringLiteral("bad"), QVariant::fromValue(QSize(1, 2))));
    EXPECT_FALSE(prefs.contains(QStringLiteral("bad")));
}

TEST(Preferences, SignalsChangesAndRemovals)
{
    Preferences prefs;
    QSignalSpy spy(&prefs, &Preferences::changed);
    prefs.set(QStringLiteral("a"), 1);
    prefs.remove(QStringLiteral("a"));
    // Removing a key that is already gone emits nothing, hence two signals for three calls.
    prefs.remove(QStringLiteral("a"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("a"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("a")));
}

// A preferences file the store cannot use is moved aside unread, so start-up never blocks or fills memory and
// the first change never writes over it.
TEST(Preferences, AnUnusableFileIsKeptAsideAndStartsEmpty)
{
    using Make = std::function<void(test::TempVault&, const QString&)>;
    // Each row puts one kind of unusable item at p.json. A failed ASSERT inside a lambda returns
    // from that lambda only, but the lstat check in the loop then stops the test if nothing was
    // made.
    const std::vector<std::pair<const char*, Make>> rows {
        { "not JSON", [](test::TempVault& dir, const QString&) { dir.write(QStringLiteral("p.json"), "{not json"); } },
        { "not an object", [](test::TempVault& dir, const QString&) { dir.write(QStringLiteral("p.json"), "[1]"); } },
        { "fifo",
            [](test::TempVault&, const QString& path) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            } },
        { "link to /dev/zero",
            [](test::TempVault&, const QString& path) {
                ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0);
            } },
        { "folder", [](test::TempVault& dir, const QString&) { dir.mkdir(QStringLiteral("p.json")); } },
        { "sparse file over the cap",
            [](test::TempVault&, const QString& path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // Sets the length without writing data, so the 64 MiB take almost no room where
                // the file system supports sparse files.
                ASSERT_TRUE(file.resize(64LL * 1024 * 1024));
            } },
    };
    for (const auto& [what, make] : rows) {
        test::TempVault dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        make(dir, path);
        struct stat before { };
        // lstat and not stat, since the link row needs the inode of the link itself, not that of
        // /dev/zero.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0) << what;
        // An earlier kept file is never replaced.
        dir.write(QStringLiteral("p.json.unusable"), "earlier");

        Preferences prefs(path);
        // Nothing but the record of the kept file, for the window app to tell.
        EXPECT_EQ(prefs.keys(), QStringList { Preferences::kUnusableFileKept.name() }) << what;
        EXPECT_EQ(prefs.stored(Preferences::kUnusableFileKept), QStringLiteral("p.json.unusable-2")) << what;
        EXPECT_EQ(prefs.keptAsideByThisProcess(), QStringLiteral("p.json.unusable-2")) << what;
        EXPECT_EQ(Preferences(path).stored(Preferences::kUnusableFileKept), QStringLiteral("p.json.unusable-2"))
            << what << ": the record is on disk";
        struct stat aside { };
        ASSERT_EQ(::lstat(QFile::encodeName(path + QStringLiteral(".unusable-2")).constData(), &aside), 0) << what;
        // The same inode means the item was renamed, not copied. A copy would have to read it,
        // which can block on the pipe and never ends on /dev/zero.
        EXPECT_EQ(aside.st_ino, before.st_ino) << what;
        EXPECT_EQ(dir.read(QStringLiteral("p.json.unusable")), QByteArray("earlier")) << what;

        // The path is free again after the move, so an ordinary save works and a fresh store can
        // read it.
        ASSERT_TRUE(prefs.set(QStringLiteral("k"), 1)) << what;
        EXPECT_EQ(Preferences(path).integer(QStringLiteral("k")), 1) << what;
    }
}

TEST(Preferences, FailedWriteKeepsThePreviousValue)
{
    test::TempVault dir;
    // A regular file where the folder should be makes the save fail for root as well, which taking
    // away permissions would not do.
    dir.write(QStringLiteral("blocker"), "file");
    Preferences prefs(dir.filePath(QStringLiteral("blocker/preferences.json")));
    EXPECT_FALSE(prefs.set(QStringLiteral("k"), 1));
    EXPECT_FALSE(prefs.contains(QStringLiteral("k")));
}

TEST(Preferences, ConcurrentWritersLoseNothing)
{
    Preferences prefs;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. The store is
        // shared by reference and must outlive them, which the joins below ensure.
        threads.emplace_back([&prefs, t] {
            for (int i = 0; i < 200; ++i)
                prefs.set(QStringLiteral("k%1-%2").arg(t).arg(i), i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads with 200 distinct keys each; a lost update would leave fewer than 800.
    EXPECT_EQ(prefs.keys().size(), 800);
}

namespace {

// One preferences file and what is on disk, for stores that stand for separate processes.
struct SharedFile {
    test::TempVault dir;
    // Built from dir, so dir has to stay declared before it.
    QString path = dir.filePath(QStringLiteral("config/preferences.json"));

    void seed(const QByteArray& json) { dir.write(QStringLiteral("config/preferences.json"), json); }
    // Reads straight from disk, past the stores. Text that is not a JSON object comes back as an
    // empty object, so a damaged file looks the same as one holding {}.
    QJsonObject onDisk() const
    {
        return QJsonDocument::fromJson(dir.read(QStringLiteral("config/preferences.json"))).object();
    }
    // The file's inode and modification time: a save that writes replaces the file, so both change.
    std::pair<ino_t, qint64> identity() const
    {
        struct stat st { };
        // A missing file counts as {0, 0}, so one that is absent both before and after compares as
        // unchanged.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return { 0, 0 };
        // Time in nanoseconds: 2 s and 5 ns give 2000000005, so two saves within one second can
        // still differ.
        return { st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
    }
};

// Parsed objects compare without regard to key order or spacing, so the expected text can be laid
// out freely.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

// Two stores over one file, as the window app and a command are: each save lands on the file as it is on disk, so
// neither drops the other's keys, a removed key never comes back, and the keys the other wrote come in at the
// save (with `changed`).
TEST(Preferences, SavesMergeOntoTheFileAsItIsOnDisk)
{
    struct Row {
        const char* what;
        const char* seed; // the file when both stores open; empty: no file
        std::function<void(Preferences& first, Preferences& second)> act;
        const char* expected; // the file afterwards
        QStringList secondHears; // keys the first changed that the second's last save brought in
    };
    const std::vector<Row> rows {
        { "each keeps the other's new key", R"({"shared": "x"})",
            [](Preferences& first, Preferences& second) {
                // The second store was opened before this save and does not know the key; its own
                // save has to pick it up from disk.
                ASSERT_TRUE(first.set(QStringLiteral("zmb.theme"), QStringLiteral("coral")));
                ASSERT_TRUE(second.set(QStringLiteral("zmb.telemetry.enabled"), false));
            },
            R"({"shared": "x", "zmb.theme": "coral", "zmb.telemetry.enabled": false})", { "zmb.theme" } },
        { "a key removed by one is not brought back by the other", R"({"a": 1, "b": 2})",
            [](Preferences& first, Preferences& second) {
                // The second store still holds a = 1 from opening. Writing out its whole memory
                // would bring the key back.
                ASSERT_TRUE(first.remove(QStringLiteral("a")));
                ASSERT_TRUE(second.set(QStringLiteral("c"), 3));
            },
            R"({"b": 2, "c": 3})", { "a" } },
        { "each removes its own key", R"({"a": 1, "b": 2, "c": 3})",
            [](Preferences& first, Preferences& second) {
                ASSERT_TRUE(first.remove(QStringLiteral("a")));
                ASSERT_TRUE(second.remove(QStringLiteral("b")));
            },
            R"({"c": 3})", { "a" } },
        { "the later write of one key wins, the other key stays", "",
            [](Preferences& first, Preferences& second) {
                // No file exists yet, so this save creates it. k becomes 1 and then 2, and the
                // second store's save also brings in only-first.
                ASSERT_TRUE(first.set(QStringLiteral("k"), 1));
                ASSERT_TRUE(first.set(QStringLiteral("only-first"), true));
                ASSERT_TRUE(second.set(QStringLiteral("k"), 2));
            },
            R"({"k": 2, "only-first": true})", { "only-first" } },
    };
    for (const Row& row : rows) {
        SharedFile file;
        if (*row.seed)
            file.seed(row.seed);
        // Both open before act runs, so they start from the same contents and each later change is
        // news to the other store.
        Preferences first(file.path);
        Preferences second(file.path);
        QSignalSpy heard(&second, &Preferences::changed);
        row.act(first, second);

        EXPECT_EQ(file.onDisk(), json(row.expected)) << row.what;
        const QJsonObject expected = json(row.expected);
        const QStringList held = second.keys();
        const QStringList onDisk = expected.keys();
        // Compared as sets, since the order of keys does not matter. Only names are checked here;
        // the values are checked on the file above.
        EXPECT_EQ(QSet<QString>(held.begin(), held.end()), QSet<QString>(onDisk.begin(), onDisk.end()))
            << row.what << ": the second store holds what is on disk";
        QStringList heardKeys;
        for (const QList<QVariant>& signal : std::as_const(heard))
            heardKeys << signal.at(0).toString();
        // The listed keys only have to be among those heard: the second store also signals changes
        // of its own, which the rows do not list.
        for (const QString& key : row.secondHears)
            EXPECT_TRUE(heardKeys.contains(key)) << row.what << ": " << key.toStdString();
    }
}

// A save that changes nothing on disk writes nothing: the file keeps its inode and time, or stays absent.
TEST(Preferences, ASaveThatChangesNothingWritesNothing)
{
    struct Row {
        const char* what;
        const char* seed;
        std::function<void(Preferences&)> act;
    };
    // These calls return true although nothing is written: success means that the file already
    // says what was asked.
    const std::vector<Row> rows {
        { "the value it already holds", R"({"k": 1, "s": "x"})",
            [](Preferences& prefs) { ASSERT_TRUE(prefs.set(QStringLiteral("s"), QStringLiteral("x"))); } },
        { "a key that is not there removed", R"({"k": 1})",
            [](Preferences& prefs) { ASSERT_TRUE(prefs.remove(QStringLiteral("gone"))); } },
        { "a removal with no file", "", [](Preferences& prefs) { ASSERT_TRUE(prefs.remove(QStringLiteral("k"))); } },
    };
    for (const Row& row : rows) {
        SharedFile file;
        if (*row.seed)
            file.seed(row.seed);
        // Taken before the store is built, so a write during opening would show too.
        const auto before = file.identity();
        Preferences prefs(file.path);
        row.act(prefs);
        EXPECT_EQ(file.identity(), before) << row.what;
        EXPECT_EQ(QFileInfo::exists(file.path), *row.seed != '\0') << row.what;
    }
}

// While another process holds the file's lock past the wait, a change is refused and nothing is written.
TEST(Preferences, ALockHeldElsewhereRefusesTheChange)
{
    SharedFile file;
    file.seed(R"({"k": 1})");
    Preferences prefs(file.path, std::chrono::milliseconds(50));
    // The lock is a file beside the preferences, with .lock added to the name. A second QLockFile
    // object conflicts with it even inside one process, so it can play the other process.
    QLockFile other(file.path + QStringLiteral(".lock"));
    ASSERT_TRUE(other.tryLock(0));
    const auto before = file.identity();

    EXPECT_FALSE(prefs.set(QStringLiteral("k"), 2));
    EXPECT_FALSE(prefs.remove(QStringLiteral("k")));
    EXPECT_EQ(prefs.integer(QStringLiteral("k")), 1) << "the store keeps what it had";
    EXPECT_EQ(file.identity(), before);

    other.unlock();
    // The refusals leave nothing behind: the same store can save as soon as the lock is free.
    EXPECT_TRUE(prefs.set(QStringLiteral("k"), 2));
    EXPECT_EQ(file.onDisk(), json(R"({"k": 2})"));
}

// A process that never saves takes the file as it is now on a reload; a damaged file leaves it as it was.
TEST(Preferences, AReloadTakesTheFileAsItIsNow)
{
    SharedFile file;
    file.seed(R"({"spotlightIndexingEnabled": false, "old": 1})");
    Preferences reader(file.path);
    QSignalSpy heard(&reader, &Preferences::changed);
    {
        Preferences writer(file.path);
        ASSERT_TRUE(writer.set(QStringLiteral("spotlightIndexingEnabled"), true));
        ASSERT_TRUE(writer.remove(QStringLiteral("old")));
    }
    // The file has changed by now, but the reader shows the values it loaded until it is told to
    // reload.
    EXPECT_EQ(reader.boolValue(QStringLiteral("spotlightIndexingEnabled")), false);
    reader.reload();
    EXPECT_EQ(reader.boolValue(QStringLiteral("spotlightIndexingEnabled")), true);
    EXPECT_FALSE(reader.contains(QStringLiteral("old")));
    // One signal for the key that changed and one for the key that was removed.
    EXPECT_EQ(heard.count(), 2);

    file.seed("{damaged");
    // Opening a store on this file would move it aside; reload keeps the values already loaded.
    reader.reload();
    EXPECT_EQ(reader.boolValue(QStringLiteral("spotlightIndexingEnabled")), true);
    EXPECT_TRUE(QFileInfo::exists(file.path)) << "a reload never moves the file";
}

// A file as the app has always written it loads unchanged, and a save leaves the other entries as they were.
TEST(Preferences, AFileInTheStoredFormatLoadsUnchanged)
{
    SharedFile file;
    // Bytes appear as base64 under $data, both at the top level and inside a map.
    const QByteArray stored = R"({
    "ObsidianConfigBookmark": {"$data": "eyJwYXRoIjoiL2hvbWUvYSJ9"},
    "VaultBookmarks": {"v1": {"$data": "AAE="}},
    "manualVaultEntries": [{"id": "v1", "name": "Notes", "path": "/home/a/Notes"}],
    "demoModeEnabled": false,
    "reminderMinuteOfDay": 540,
    "zmb.theme": "coral",
    "zmb.vault.v1.smartLists": {"$data": "W10="},
    "zmb.vault.v1.expandedFolders": ["Areas", "Projects"]
})";
    file.seed(stored);
    Preferences prefs(file.path);
    // The caller gets the decoded bytes, not the base64 text or the object around it.
    EXPECT_EQ(prefs.data(QStringLiteral("ObsidianConfigBookmark")), QByteArray(R"({"path":"/home/a"})"));
    EXPECT_EQ(prefs.integer(QStringLiteral("reminderMinuteOfDay")), 540);
    EXPECT_EQ(prefs.boolValue(QStringLiteral("demoModeEnabled")), false);

    ASSERT_TRUE(prefs.set(QStringLiteral("zmb.firstRunComplete"), true));
    // The save must carry over entries this case never reads, such as the list of maps. The
    // comparison is on parsed JSON, so a change of layout would not fail it.
    QJsonObject expected = QJsonDocument::fromJson(stored).object();
    expected.insert(QStringLiteral("zmb.firstRunComplete"), true);
    EXPECT_EQ(file.onDisk(), expected);
}

// A typed key reads its default while nothing, or a value of another type, is stored; and writes its own type.
TEST(Preferences, TypedKeysReadTheirTypeOrTheirDefault)
{
    const PreferenceKey<bool> flag { "flag", true };
    const PreferenceKey<qint64> minute { "minute", 540 };
    const PreferenceKey<QString> mode { "mode", QStringLiteral("card") };
    const PreferenceKey<QStringList> folders { "folders" };
    Preferences prefs;

    EXPECT_EQ(prefs.get(flag), true);
    // get falls back to the key's default, while stored gives nothing. Use stored to tell an unset
    // key from one set to its default value.
    EXPECT_EQ(prefs.stored(flag), std::nullopt);
    EXPECT_EQ(prefs.get(minute), 540);
    EXPECT_EQ(prefs.get(mode), QStringLiteral("card"));

    // Setting by plain name skips the key's type, which is how values of another type get into the
    // store here.
    prefs.set(flag.name(), QStringLiteral("yes"));
    prefs.set(mode.name(), 3);
    prefs.set(folders.name(), QVariantList { QStringLiteral("a"), 3 });
    EXPECT_EQ(prefs.get(flag), true) << "another type reads as the default";
    // contains looks at the name alone, so it is true even though the value cannot be read as a
    // bool.
    EXPECT_TRUE(prefs.contains(flag));
    EXPECT_EQ(prefs.stored(mode), std::nullopt);
    EXPECT_EQ(prefs.stored(folders), std::nullopt) << "a list holding a number is no list of strings";

    // The default is true, so the false read back below can only come from the stored value.
    ASSERT_TRUE(prefs.set(flag, false));
    ASSERT_TRUE(prefs.set(minute, 75));
    ASSERT_TRUE(prefs.set(folders, QStringList { QStringLiteral("b"), QStringLiteral("a") }));
    // A key's name can also be put together at run time, as needed for names that carry a vault's
    // id.
    ASSERT_TRUE(prefs.set(PreferenceKey<QByteArray>(QStringLiteral("zmb.vault.v1.smartLists"), {}), QByteArray("[]")));
    EXPECT_EQ(prefs.boolValue(QStringLiteral("flag")), false);
    EXPECT_EQ(prefs.integer(QStringLiteral("minute")), 75);
    EXPECT_EQ(prefs.get(folders), (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
    EXPECT_EQ(prefs.data(QStringLiteral("zmb.vault.v1.smartLists")), QByteArray("[]"));
    ASSERT_TRUE(prefs.remove(flag));
    EXPECT_FALSE(prefs.contains(QStringLiteral("flag")));
}
