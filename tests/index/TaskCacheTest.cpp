/*
 * Stores tables of parsed tasks through TaskCache in a temporary folder and checks what a load
 * gives back: the same tasks, or an empty table when the file cannot be used. Tables come from
 * TaskParser or TaskBlock::fromItems, go to disk through save or as hand-made bytes, and are
 * compared item by item after load. Other tests change the file while it is being read, through a
 * hook in NoteReader, or put something other than a regular cache file at its path. The last two
 * drive TaskCacheSaver, which must be settled or destroyed before its result on disk is read.
 */
#include "index/TaskCache.h"

#include "engine/TaskParser.h"
#include "platform/AppPaths.h"
#include "platform/NoteReader.h"
#include "platform/fake/FakeClock.h"
#include "support/Scopes.h"
#include "support/TempVault.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace zembra;

namespace {

// Holds two separate temporary folders, one given to the app's paths and one playing the user's
// vault, so cache files never mix with the notes.
class TaskCacheTest : public ::testing::Test {
protected:
    // Vaults made here share one name and one folder and differ only in id. A test that expects
    // two of them to be told apart therefore relies on the id alone.
    Vault vault(const QString& id) const
    {
        Vault v;
        v.id = id;
        v.name = QStringLiteral("Notes");
        v.path = QUrl::fromLocalFile(m_notes.path());
        return v;
    }
    // Covers a nested subtask, a note line below it, several status markers, dates, priorities and
    // a recurrence. One path has spaces, so its URL looks different once encoded. Repeated calls
    // in one test give equal tables, which some tests use as their expected value.
    TasksByFile sampleTable() const
    {
        TasksByFile table;
        const QUrl plan = m_notes.url(QStringLiteral("Projects/Plan with space.md"));
        table.insert(plan,
            TaskParser::parseBlock(
                QStringLiteral("## Week\n- [ ] Ship 📅 2024-05-03 ⏫ #work\n  - [x] Draft ✅ 2024-05-01\n"
                               "    note line\n- [/] Review 🔁 every week ⏳ 2024-05-02\n"),
                plan, ParserSettings {}));
        const QUrl inbox = m_notes.url(QStringLiteral("Inbox.md"));
        table.insert(inbox,
            TaskParser::parseBlock(QStringLiteral("- [~] Custom 🛫 2024-04-30 🔽\n"), inbox, ParserSettings {}));
        return table;
    }
    // Puts bytes at the cache path without going through TaskCache::save, so a test can plant
    // content that save would not write. An existing file is truncated. A failed ASSERT here
    // leaves only this helper, and the calling test runs on.
    void writeCache(const Vault& v, const QByteArray& bytes) const
    {
        const QString path = *TaskCache::filePath(v);
        // The cache folder may not exist yet, because some tests call this before any save, and
        // opening a file does not create its parent folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Must stay above m_appRoot, which is built from its path. Members are destroyed in reverse
    // order, so the folder also outlives the object that refers to it.
    test::TempVault m_root;
    const test::AppPathsRoot m_appRoot { m_root.path() };
    test::TempVault m_notes;
    FakeClock m_clock;
};

TEST_F(TaskCacheTest, SavedTableLoadsBackEqual)
{
    const Vault v = vault(QStringLiteral("0123abcd"));
    const TasksByFile table = sampleTable();
    ASSERT_EQ(table.size(), 2);
    ASSERT_TRUE(TaskCache::save(v, table, m_clock));
    EXPECT_EQ(itemsOfTasksByFile(TaskCache::load(v)), itemsOfTasksByFile(table));

    QFile file(*TaskCache::filePath(v));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(root.value(QStringLiteral("version")).toInt(), 2);
    // The time is taken from m_clock and not from the system, which is why an exact string can be
    // expected.
    EXPECT_EQ(root.value(QStringLiteral("savedAt")).toString(), QStringLiteral("2024-05-03T09:00:00Z"));
    // Keys are fully encoded URLs, so the spaces are stored as %20 and the key ends in
    // Projects/Plan%20with%20space.md.
    EXPECT_TRUE(root.value(QStringLiteral("tasksByFile"))
                    .toObject()
                    .contains(m_notes.url(QStringLiteral("Projects/Plan with space.md")).toString(QUrl::FullyEncoded)));
    // The user's task texts are readable by the user alone, whatever the umask.
    const mode_t umask = ::umask(0);
    // With a umask of 0 the system takes no permission bits away, so a result of 0600 can only
    // come from the mode the save itself asks for.
    ASSERT_TRUE(TaskCache::save(v, table, m_clock));
    ::umask(umask);
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(*TaskCache::filePath(v)).constData(), &st), 0);
    // The mask 07777 drops the file type from st_mode but keeps the setuid, setgid and sticky
    // bits, so none of those may be set either.
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    // It lists the user's tasks: the user's alone, also when it replaces a file others could read.
    EXPECT_EQ(file.permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Makes the existing file readable by group and others, so that the next save would fail the
    // check if it took over the mode of the file it replaces.
    ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(TaskCache::save(v, table, m_clock));
    // A new QFile object looks the path up afresh. Qt keeps each permission class in one hex
    // digit, so 0x0777 selects user, group and other and leaves out the separate owner digit,
    // 0x7000.
    EXPECT_EQ(QFile(*TaskCache::filePath(v)).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(TaskCacheTest, EmptyTableIsAValidDocument)
{
    const Vault v = vault(QStringLiteral("empty"));
    ASSERT_TRUE(TaskCache::save(v, {}, m_clock));
    EXPECT_TRUE(TaskCache::load(v).isEmpty());
    // A refused file also loads as an empty table, so the existence of the file is checked on its
    // own to show that saving no tasks still writes something.
    EXPECT_TRUE(QFile::exists(*TaskCache::filePath(v)));
}

TEST_F(TaskCacheTest, FileNamesOfDifferentVaultsNeverCollide)
{
    // Each id defeats a simple way of making a file name. Used as it is, "a/b" would land in a
    // subfolder; with the slash turned into "_" it would equal the second id, and with the slash
    // percent-encoded but "%" left alone it would equal the third. ".." would name the parent
    // folder.
    const QStringList ids { QStringLiteral("a/b"), QStringLiteral("a_b"), QStringLiteral("a%2Fb"),
        QStringLiteral("..") };
    QSet<QString> names;
    for (const QString& id : ids) {
        const QString path = *TaskCache::filePath(vault(id));
        EXPECT_EQ(QFileInfo(path).absolutePath(), AppPaths::cacheDir()) << path.toStdString();
        names.insert(path);
    }
    // A set holds equal paths once, so four entries for four ids means that no two ids share a
    // file.
    EXPECT_EQ(names.size(), ids.size());
    // An id made of letters, digits and hyphens is kept unchanged in the name, with upper case
    // preserved, and only gets the ending .tasks.json.
    EXPECT_TRUE(TaskCache::filePath(vault(QStringLiteral("manual-6F1C2A43-8D1E-4E55-9A77-0C3B1F2E9D10")))
                    ->endsWith(QStringLiteral("/manual-6F1C2A43-8D1E-4E55-9A77-0C3B1F2E9D10.tasks.json")));
}

TEST_F(TaskCacheTest, AnotherVaultsFileIsNotUsed)
{
    const Vault first = vault(QStringLiteral("first"));
    ASSERT_TRUE(TaskCache::save(first, sampleTable(), m_clock));
    QFile file(*TaskCache::filePath(first));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const Vault second = vault(QStringLiteral("second"));
    // The bytes are valid and their notes lie in the folder both vaults share. Only the vault id
    // stored inside, "first", disagrees with the vault that loads them.
    writeCache(second, bytes);
    EXPECT_TRUE(TaskCache::load(second).isEmpty());
}

struct BadCacheRow {
    const char* name;
    const char* json;
};

// Takes the helpers from the fixture and adds the parameter, so each row runs with its own
// temporary folders.
class UnusableCache : public TaskCacheTest, public ::testing::WithParamInterface<BadCacheRow> { };

TEST_P(UnusableCache, LoadsAsEmpty)
{
    // The id equals the vaultId written in the rows, so a mismatch between the two is not what
    // empties the table.
    const Vault v = vault(QStringLiteral("v"));
    writeCache(v, QByteArray(GetParam().json));
    EXPECT_TRUE(TaskCache::load(v).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, UnusableCache,
    ::testing::Values(BadCacheRow { "not json", "{oops" },
        BadCacheRow { "version 1", R"({"version":1,"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":{}})" },
        BadCacheRow { "no savedAt", R"({"version":2,"vaultId":"v","tasksByFile":{}})" },
        BadCacheRow { "no vault id", R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","tasksByFile":{}})" },
        BadCacheRow {
            "tasks not an object", R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":[]})" },
        BadCacheRow { "priority out of range",
            R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":{"file:///n.md":[{"id":"x","sourceFile":"file:///n.md","lineIndex":0,"lineCount":1,"indentLevel":0,"status":" ","text":"a","rawText":"a","descriptionLines":[],"subtasks":[],"tags":[],"hasCheckbox":true,"priority":6}]}})" }),
    [](const ::testing::TestParamInfo<BadCacheRow>& row) {
        // GoogleTest accepts only letters, digits and underscores in the name of a parameterised
        // test, so "version 1" becomes "version_1".
        std::string name = row.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A cache with the right vault id but written for another folder, or edited, must not bring notes from
// elsewhere into the lists (where edits would reach them).
TEST_F(TaskCacheTest, ANoteOutsideTheVaultMakesTheCacheUnusable)
{
    const Vault v = vault(QStringLiteral("same id"));
    test::TempVault elsewhere;
    Vault other = v;
    other.path = QUrl::fromLocalFile(elsewhere.path());
    TasksByFile foreign;
    const QUrl note = elsewhere.url(QStringLiteral("a.md"));
    foreign.insert(note, TaskParser::parseBlock(QStringLiteral("- [ ] elsewhere\n"), note, ParserSettings {}));
    ASSERT_TRUE(TaskCache::save(other, foreign, m_clock));
    // Loading the file for the vault it was written for must work first. Otherwise the empty
    // result below could come from a bad file and not from the different folder.
    ASSERT_EQ(itemsOfTasksByFile(TaskCache::load(other)), itemsOfTasksByFile(foreign));
    QFile file(*TaskCache::filePath(other));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The argument is evaluated before writeCache opens and truncates its target, so the bytes are
    // already in memory even if both vaults, having the same id, use one path.
    writeCache(v, file.readAll());
    EXPECT_TRUE(TaskCache::load(v).isEmpty());

    // One foreign entry among good ones, a path that climbs out, the vault folder itself, or another scheme.
    const TasksByFile good = sampleTable();
    // Takes the tasks of whichever note the table gives first. The cases below vary the URL the
    // tasks are filed under, so it does not matter which tasks they are.
    const QList<TaskItem> tasks = good.begin().value()->items();
    const auto only = [&](const QUrl& url) { return TasksByFile { { url, TaskBlock::fromItems(url, tasks) } }; };
    TasksByFile withForeign = good;
    withForeign.insert(note, TaskBlock::fromItems(note, tasks));
    const QList<TasksByFile> bad {
        withForeign,
        only(QUrl::fromLocalFile(m_notes.path() + QStringLiteral("/../a.md"))),
        only(QUrl::fromLocalFile(m_notes.path())),
        only(QUrl(QStringLiteral("https://example.com/a.md"))),
    };
    for (const TasksByFile& table : bad) {
        // Encodes the table directly, so the file is well formed and carries the right vault id;
        // what is wrong with it is the URL of a note.
        writeCache(v, TaskCache::encode(v, table, m_clock.now()));
        EXPECT_TRUE(TaskCache::load(v).isEmpty()) << table.begin().key().toString().toStdString();
    }

    // A task filed under a note elsewhere, inside a note of the vault (a block never writes one: edited in).
    const QUrl inside = good.begin().key();
    QJsonObject root = QJsonDocument::fromJson(TaskCache::encode(v, good, m_clock.now())).object();
    QJsonObject byFile = root.value(QStringLiteral("tasksByFile")).toObject();
    const QString key = inside.toString(QUrl::FullyEncoded);
    QJsonArray noteTasks = byFile.value(key).toArray();
    ASSERT_FALSE(noteTasks.isEmpty());
    QJsonObject stray = noteTasks.at(0).toObject();
    // Confirms the member's name and the form of its value before the edit. If either differed,
    // the insert below would add an unrelated member and the test would prove nothing.
    ASSERT_EQ(stray.value(QStringLiteral("sourceFile")).toString(), key);
    stray.insert(QStringLiteral("sourceFile"), note.toString(QUrl::FullyEncoded));
    // QJsonObject and QJsonArray are values, so the edited task is a copy. It has to be put back
    // level by level, into the note's array, then the table, then the root, before the document is
    // written.
    noteTasks.replace(0, stray);
    byFile.insert(key, noteTasks);
    root.insert(QStringLiteral("tasksByFile"), byFile);
    writeCache(v, QJsonDocument(root).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(TaskCache::load(v).isEmpty()) << "a task filed under a note outside the vault";

    // The same route with nothing altered must load, which shows that encoding and writing by hand
    // do not themselves cause the refusals above.
    writeCache(v, TaskCache::encode(v, good, m_clock.now()));
    EXPECT_EQ(itemsOfTasksByFile(TaskCache::load(v)), itemsOfTasksByFile(good));
}

// The cache file is read whole before it is parsed: a file that another program shortens during the read
// (a second instance, a sync tool) gives an unusable cache, never a crash.
namespace {
// The hook lambda captures nothing, so the path and the new size reach it through these globals.
QString g_shrinkPath;
qint64 g_shrinkTo = 0;
// Cuts the file from inside the load, at the point where NoteReader calls its hook. The globals
// are set before the hook is installed, since the hook reads them. There is one hook and one set
// of globals, so two of these must not be alive at once.
struct ShrinkDuringRead {
    ShrinkDuringRead(const QString& path, qint64 size)
    {
        g_shrinkPath = path;
        g_shrinkTo = size;
        NoteReader::setBeforeReadHookForTesting([](const QString& read) {
            // Reads of other files pass through untouched. The ASSERT below returns from the
            // lambda only, so a failed truncate is reported while the load carries on.
            if (read == g_shrinkPath) {
                ASSERT_EQ(::truncate(QFile::encodeName(read).constData(), g_shrinkTo), 0);
            }
        });
    }
    // Takes the hook away at the end of the scope, so that later loads, in this test and in
    // others, read the file undisturbed.
    ~ShrinkDuringRead() { NoteReader::setBeforeReadHookForTesting(nullptr); }
};
} // namespace

TEST_F(TaskCacheTest, ACacheShrinkingWhileItIsReadIsUnusable)
{
    const Vault v = vault(QStringLiteral("shrink"));
    TasksByFile table = sampleTable();
    // Large enough to span many pages.
    const QList<TaskItem> tasks = table.begin().value()->items();
    for (int i = 0; i < 300; ++i) {
        const QUrl url = m_notes.url(QStringLiteral("n/%1.md").arg(i));
        table.insert(url, TaskBlock::fromItems(url, tasks));
    }
    const QString path = *TaskCache::filePath(v);
    // The fractions empty the file, leave a few bytes, cut it in half and take off only the end.
    // For a file of 100000 bytes that keeps 0, 100, 50000 and 99900 bytes.
    for (const double keep : { 0.0, 0.001, 0.5, 0.999 }) {
        // Each round needs a whole file again, because the round before it cut the file down.
        ASSERT_TRUE(TaskCache::save(v, table, m_clock));
        const qint64 size = QFileInfo(path).size();
        // More than 12288 bytes, so the file covers more than three pages of 4096 bytes.
        ASSERT_GT(size, 3 * 4096);
        {
            ShrinkDuringRead shrink(path, qint64(double(size) * keep));
            EXPECT_TRUE(TaskCache::load(v).isEmpty()) << keep;
        }
        EXPECT_LT(QFileInfo(path).size(), size) << "the hook did not run";
    }
    // With the hook gone the same table must load in full, so the empty results above were due to
    // the shrinking and not to the table.
    ASSERT_TRUE(TaskCache::save(v, table, m_clock));
    EXPECT_EQ(itemsOfTasksByFile(TaskCache::load(v)), itemsOfTasksByFile(table));
}

// A file that grows during the read (another instance saving in place) is read to its new end: a small one, and
// a large one, read into memory of its own whose notes are found in pieces.
namespace {
QString g_growPath;
struct GrowDuringRead {
    explicit GrowDuringRead(const QString& path)
    {
        g_growPath = path;
        NoteReader::setBeforeReadHookForTesting([](const QString& read) {
            if (read == g_growPath) {
                // Append mode leaves the saved bytes alone. The QFile closes when the lambda
                // returns, which flushes the white space to disk before the read goes on.
                QFile file(read);
                ASSERT_TRUE(file.open(QIODevice::Append));
                // Trailing white space: the document stays valid, and the read must go past two larger buffers.
                ASSERT_EQ(file.write(QByteArray(150000, ' ')), 150000);
            }
        });
    }
    ~GrowDuringRead() { NoteReader::setBeforeReadHookForTesting(nullptr); }
};
} // namespace

TEST_F(TaskCacheTest, ACacheGrowingWhileItIsReadIsReadWhole)
{
    const Vault v = vault(QStringLiteral("grow"));
    const QList<TaskItem> tasks
        = sampleTable().value(m_notes.url(QStringLiteral("Projects/Plan with space.md")))->items();
    const QString path = *TaskCache::filePath(v);
    for (const int notes : { 3, 6000 }) {
        TasksByFile table;
        for (int i = 0; i < notes; ++i) {
            // Quotes, braces and spaces mean something in JSON or need encoding in a URL, so these
            // names check that note boundaries and keys are still found correctly.
            const QUrl url = m_notes.url(QStringLiteral("n/%1 \"q\" {b}.md").arg(i));
            table.insert(url, TaskBlock::fromItems(url, tasks));
        }
        ASSERT_TRUE(TaskCache::save(v, table, m_clock));
        const qint64 size = QFileInfo(path).size();
        if (notes > 3) {
            // 4 << 20 is 4194304 bytes. The check keeps the second round in the large case even if
            // the encoding becomes more compact.
            ASSERT_GT(size, 4 << 20);
        }
        EXPECT_EQ(itemsOfTasksByFile(TaskCache::load(v)), itemsOfTasksByFile(table)) << notes;
        {
            GrowDuringRead grow(path);
            EXPECT_EQ(itemsOfTasksByFile(TaskCache::load(v)), itemsOfTasksByFile(table)) << notes;
        }
        // Exactly one append of 150000 bytes shows that the hook ran once during the load, and
        // that the load left the file where it was.
        EXPECT_EQ(QFileInfo(path).size(), size + 150000) << "the hook did not run";
    }
}

// A cache path holding something the app never writes there is read without blocking or filling memory, and
// moved aside before a save can replace it.
TEST_F(TaskCacheTest, AFileThatIsNoCacheIsKeptAside)
{
    const Vault v = vault(QStringLiteral("odd"));
    const QString path = *TaskCache::filePath(v);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    using Make = std::function<bool()>;
    // Opening a fifo for reading normally waits for a writer, and /dev/zero never reaches an end.
    // The sparse file only has its length set, to 1073741825 bytes, one more than 1 GiB, so
    // creating it writes no data. The functions run one at a time in the loop because they all use
    // the same path.
    const std::vector<std::pair<const char*, Make>> rows {
        { "fifo", [&] { return ::mkfifo(name.constData(), 0600) == 0; } },
        { "link to /dev/zero", [&] { return ::symlink("/dev/zero", name.constData()) == 0; } },
        { "folder", [&] { return QDir().mkdir(path); } },
        { "sparse file over the cap",
            [&] {
                QFile f(path);
                return f.open(QIODevice::WriteOnly) && f.resize((qint64(1) << 30) + 1);
            } },
    };
    for (const auto& [what, make] : rows) {
        ASSERT_TRUE(make()) << what;
        struct stat before { };
        // lstat describes a symbolic link itself and not its target, so the number kept here is
        // that of the link and not of /dev/zero.
        ASSERT_EQ(::lstat(name.constData(), &before), 0);
        EXPECT_TRUE(TaskCache::load(v).isEmpty()) << what;
        struct stat aside { };
        const QByteArray asideName = QFile::encodeName(path + QStringLiteral(".unusable"));
        ASSERT_EQ(::lstat(asideName.constData(), &aside), 0) << what;
        // An equal inode number means the very same object was renamed, not copied or made anew.
        EXPECT_EQ(aside.st_ino, before.st_ino) << what;
        EXPECT_FALSE(QFileInfo::exists(path)) << what;
        // The next save writes a new cache beside the kept file.
        ASSERT_TRUE(TaskCache::save(v, sampleTable(), m_clock)) << what;
        EXPECT_EQ(itemsOfTasksByFile(TaskCache::load(v)), itemsOfTasksByFile(sampleTable())) << what;
        EXPECT_EQ(::lstat(asideName.constData(), &aside), 0) << what;
        // Both names are cleared so that the next row can create its object at the path.
        // QFile::remove cannot delete a folder, hence the second attempt with rmdir.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(
            QFile::remove(path + QStringLiteral(".unusable")) || QDir().rmdir(path + QStringLiteral(".unusable")));
    }
}

// The stamps of the read go into the file beside the table and come back with it; a damaged stamp member costs the
// stamps only, never the table, and a path that climbs out of the vault folder is no stamp.
TEST_F(TaskCacheTest, StampsComeBackWithTheTable)
{
    const Vault v = vault(QStringLiteral("stamps"));
    const TasksByFile table = sampleTable();
    const QByteArray root = QFile::encodeName(m_notes.path());
    // The large numbers are above 9007199254740992 (2 to the power 53), where a double no longer
    // holds every integer, so they match only if they are stored and read exactly. The third note
    // has no entry in the table and a name outside ASCII, so stamps must not depend on a note
    // having tasks.
    const NoteScan::KnownNotes stamps { {
                                            { root + "/Inbox.md", { 21, 1577836800123456789, 42 } },
                                            { root + "/Projects/Plan with space.md", { 210, 1577836801000000007, 43 } },
                                            { root + "/Projects/No tasks \xC3\xA9.md", { 0, 1577836802000000000, 44 } },
                                        },
        1700000000000000001, "0123abcd" };
    ASSERT_TRUE(TaskCache::save(v, table, m_clock, stamps));
    NoteScan::KnownNotes loaded;
    EXPECT_EQ(itemsOfTasksByFile(TaskCache::load(v, &loaded)), itemsOfTasksByFile(table));
    EXPECT_EQ(loaded, stamps);
    QFile file(*TaskCache::filePath(v));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    const QJsonObject document = QJsonDocument::fromJson(saved).object();
    EXPECT_EQ(document.value(QStringLiteral("version")).toInt(), 2) << "the version stays";
    EXPECT_EQ(document.value(QStringLiteral("tasksByFile")).toObject().size(), 2);

    // Each pair is a text replacement in the saved file: a number turned into a string, a path
    // that climbs out, an absolute path, a renamed member and a list one number short. The opening
    // quote in "Inbox.md" matters: the table's own keys are full URLs ending in /Inbox.md, so they
    // do not match and stay intact.
    const QList<std::pair<QByteArray, QByteArray>> damages {
        { "[21,", "[\"21\"," },
        { "\"Inbox.md\"", "\"../Inbox.md\"" },
        { "\"Inbox.md\"", "\"/Inbox.md\"" },
        { "\"readStart\"", "\"readStarted\"" },
        { "[21,1577836800123456789,42]", "[21,1577836800123456789]" },
    };
    for (const auto& [from, to] : damages) {
        QByteArray damaged = saved;
        // If the text were not found, the replacement would change nothing and the row would load
        // an undamaged file.
        ASSERT_TRUE(damaged.contains(from)) << from.toStdString();
        damaged.replace(from, to);
        writeCache(v, damaged);
        NoteScan::KnownNotes none;
        EXPECT_EQ(itemsOfTasksByFile(TaskCache::load(v, &none)), itemsOfTasksByFile(table)) << to.toStdString();
        // One damaged entry discards the stamps of all the notes, not just its own.
        EXPECT_TRUE(none.isEmpty()) << to.toStdString();
    }
}

TEST_F(TaskCacheTest, SaverWritesTheNewestTableLast)
{
    const Vault v = vault(QStringLiteral("saver"));
    TaskCacheSaver saver(m_clock);
    const TasksByFile full = sampleTable();
    for (int i = 0; i < 50; ++i) {
        TasksByFile table = full;
        // Each table holds the full sample and one note of its own, so the file on disk tells
        // which save it came from.
        table.insert(m_notes.url(QStringLiteral("n/%1.md").arg(i)), full.begin().value());
        saver.save(v, table);
    }
    // A write may still be pending or under way when save returns, so the file is read only after
    // this.
    saver.waitUntilIdle();
    const TasksByFile loaded = TaskCache::load(v);
    EXPECT_TRUE(loaded.contains(m_notes.url(QStringLiteral("n/49.md"))));
    // One note more than the sample means the last table replaced the earlier ones and was not
    // merged with them.
    EXPECT_EQ(loaded.size(), full.size() + 1);
    // The count depends on timing: a newer table may take the place of one not yet written. Only
    // the bounds are fixed, at least one write and at most one for each save.
    EXPECT_LE(saver.writesPerformed(), 50);
    EXPECT_GE(saver.writesPerformed(), 1);
}

// Held saves: nothing reaches the disk until the saver is asked to settle, then one write of the newest table; a
// save still held when the saver goes is written then.
TEST_F(TaskCacheTest, SaverHeldUntilIdleWritesTheNewestTableOnce)
{
    const Vault v = vault(QStringLiteral("held"));
    const QString path = TaskCache::filePath(v).value_or(QString());
    ASSERT_FALSE(path.isEmpty());
    const TasksByFile full = sampleTable();
    const auto tableWith = [&](int note) {
        TasksByFile table = full;
        table.insert(m_notes.url(QStringLiteral("n/%1.md").arg(note)), full.begin().value());
        return table;
    };
    {
        // The inner block exists to end the saver's life before the last checks, since its
        // destructor has to write the save still held.
        TaskCacheSaver saver(m_clock, TaskCacheSaver::Timing::WhenIdle);
        for (int i = 0; i < 3; ++i)
            saver.save(v, tableWith(i));
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(saver.writesPerformed(), 0);

        saver.waitUntilIdle();
        // Three saves led to one write, and the checks below show that it was the third table.
        EXPECT_EQ(saver.writesPerformed(), 1);
        TasksByFile loaded = TaskCache::load(v);
        EXPECT_TRUE(loaded.contains(m_notes.url(QStringLiteral("n/2.md"))));
        EXPECT_FALSE(loaded.contains(m_notes.url(QStringLiteral("n/1.md"))));

        saver.waitUntilIdle();
        EXPECT_EQ(saver.writesPerformed(), 1) << "nothing new to write";
        saver.save(v, tableWith(7));
    }
    // Read straight after the block, so the destructor must not return before its write has
    // finished.
    const TasksByFile last = TaskCache::load(v);
    EXPECT_TRUE(last.contains(m_notes.url(QStringLiteral("n/7.md"))));
    EXPECT_EQ(last.size(), full.size() + 1);
}

} // namespace
