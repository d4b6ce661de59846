#include "index/VaultIndexer.h"

#include "engine/SafeFileWriter.h"
#include "engine/TaskParser.h"
#include "platform/NoteReader.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeOneShotTimer.h"
#include "support/FileFaults.h"
#include "support/TempVault.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zembra;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 10000;

class VaultIndexerTest : public ::testing::Test {
protected:
    Vault vault() const
    {
        Vault v;
        v.id = QStringLiteral("test-vault");
        v.name = QStringLiteral("Test");
        v.path = QUrl::fromLocalFile(m_vault.path());
        return v;
    }
    std::unique_ptr<VaultIndexer> makeIndexer(
        bool watch = true, OneShotTimerFactory timers = {}, const Clock* clock = nullptr)
    {
        VaultIndexer::Options options;
        options.watch = watch;
        options.clock = clock;
        if (timers)
            options.timers = std::move(timers);
        options.latency = 100ms;
        auto indexer = std::make_unique<VaultIndexer>(vault(), ParserSettings {}, options);
        m_published = 0;
        QObject::connect(
            indexer.get(), &VaultIndexer::tasksByFileChanged, [this](const TasksByFile&) { ++m_published; });
        return indexer;
    }
    std::unique_ptr<VaultIndexer> startedIndexer(bool watch = true, OneShotTimerFactory timers = {})
    {
        auto indexer = makeIndexer(watch, std::move(timers));
        indexer->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return indexer->scannedNoteCount().has_value(); }, kWaitMs));
        if (watch) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return indexer->isWatching(); }, kWaitMs));
        }
        return indexer;
    }
    QUrl url(const QString& relative) const { return m_vault.url(relative); }
    // What the watcher reports when a folder of three notes (0.md, 1.md, 2.md) is removed.
    QList<FileWatcher::Event> removalOf(const QString& folder) const
    {
        using Change = FileWatcher::Change;
        QList<FileWatcher::Event> batch;
        for (int i = 0; i < 3; ++i)
            batch.append({ m_vault.filePath(folder + QStringLiteral("/%1.md").arg(i)), Change::Removed });
        batch.append({ m_vault.filePath(folder), Change::Directory | Change::Removed });
        return batch;
    }
    static QStringList texts(const VaultIndexer& indexer, const QUrl& file)
    {
        QStringList out;
        if (const TaskBlockPtr block = indexer.tasksByFile().value(file)) {
            for (int task = 0; task < block->size(); task = block->subtreeEnd(task))
                out.append(block->text(task).toString());
        }
        return out;
    }
    bool waitForTexts(const VaultIndexer& indexer, const QUrl& file, const QStringList& expected)
    {
        return QTest::qWaitFor([&] { return texts(indexer, file) == expected; }, kWaitMs);
    }

    test::TempVault m_vault;
    int m_published = 0;
};

TEST_F(VaultIndexerTest, InitialScanKeepsNotesWithTasksAndSkipsHiddenFolders)
{
    m_vault.writeText(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] One\n- [x] Two\n"));
    m_vault.writeText(QStringLiteral("Deep/Folder/Plan.MD"), QStringLiteral("# P\n- [ ] Upper-case extension\n"));
    m_vault.writeText(QStringLiteral("NoTasks.md"), QStringLiteral("just text\n"));
    m_vault.writeText(QStringLiteral(".obsidian/x.md"), QStringLiteral("- [ ] hidden\n"));
    m_vault.writeText(QStringLiteral(".trash/y.md"), QStringLiteral("- [ ] hidden\n"));
    m_vault.writeText(QStringLiteral("Folder/.hidden/z.md"), QStringLiteral("- [ ] hidden\n"));
    m_vault.writeText(QStringLiteral("notes.txt"), QStringLiteral("- [ ] not a note\n"));
    m_vault.write(QStringLiteral("Latin.md"), QByteArray("- [ ] caf\xE9\n"));
    m_vault.mkdir(QStringLiteral("Folder.md"));

    auto indexer = startedIndexer(false);
    EXPECT_EQ(indexer->scannedNoteCount(), 4);
    const TasksByFile& table = indexer->tasksByFile();
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(texts(*indexer, url(QStringLiteral("Inbox.md"))),
        (QStringList { QStringLiteral("One"), QStringLiteral("Two") }));
    EXPECT_EQ(texts(*indexer, url(QStringLiteral("Deep/Folder/Plan.MD"))),
        QStringList { QStringLiteral("Upper-case extension") });
    EXPECT_EQ(texts(*indexer, url(QStringLiteral("Latin.md"))), QStringList { QStringLiteral("caf\u00E9") });
    EXPECT_FALSE(table.contains(url(QStringLiteral("NoTasks.md"))));
}

TEST_F(VaultIndexerTest, ReparseAndSetTasksPublishOnceAndNeverStoreEmptyLists)
{
    m_vault.writeText(QStringLiteral("a.md"), QStringLiteral("- [ ] A\n"));
    auto indexer = startedIndexer(false);
    const int before = m_published;

    m_vault.writeText(QStringLiteral("a.md"), QStringLiteral("no more tasks\n"));
    m_vault.writeText(QStringLiteral("b.md"), QStringLiteral("- [ ] B\n"));
    indexer->reparse({ url(QStringLiteral("a.md")), url(QStringLiteral("b.md")), url(QStringLiteral("gone.md")) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_published == before + 1; }, kWaitMs));
    EXPECT_FALSE(indexer->tasksByFile().contains(url(QStringLiteral("a.md"))));
    EXPECT_EQ(texts(*indexer, url(QStringLiteral("b.md"))), QStringList { QStringLiteral("B") });

    indexer->setTasks({}, url(QStringLiteral("never-there.md")));
    EXPECT_EQ(m_published, before + 2);
    EXPECT_FALSE(indexer->tasksByFile().contains(url(QStringLiteral("never-there.md"))));

    indexer->stop();
    indexer->setTasks({}, url(QStringLiteral("b.md")));
    EXPECT_TRUE(indexer->tasksByFile().contains(url(QStringLiteral("b.md"))));
}

// An edit of this app hands its note over: the entry is the written block at once, and every later read keeps
// that very block, publishing nothing, while the file holds the text written. A note another program saved
// between the write and the hand-over, or after it, ends with that program's tasks; a block parsed with other
// settings than the indexer's is never taken.
TEST_F(VaultIndexerTest, WrittenNoteIsKeptOnlyWhileTheFileHoldsTheTextWritten)
{
    struct Row {
        const char* name;
        QString written; // what this app wrote
        QString before; // what the file holds when the hand-over arrives
        std::optional<QString> after; // another program's save after the hand-over
        bool otherSettings;
        QStringList expected;
        bool keepsBlock;
    };
    const QString mine = QStringLiteral("- [ ] Mine\n- [ ] Second\n");
    const std::vector<Row> rows {
        { "as written", mine, mine, std::nullopt, false, { QStringLiteral("Mine"), QStringLiteral("Second") }, true },
        { "saved before the hand-over", mine, QStringLiteral("- [ ] Theirs\n"), std::nullopt, false,
            { QStringLiteral("Theirs") }, false },
        { "saved before, same length", mine, QStringLiteral("- [ ] Mind\n- [ ] Second\n"), std::nullopt, false,
            { QStringLiteral("Mind"), QStringLiteral("Second") }, false },
        { "emptied before the hand-over", mine, QStringLiteral("no tasks\n"), std::nullopt, false, {}, false },
        { "saved after the hand-over", mine, mine, QStringLiteral("- [x] Later\n"), false,
            { QStringLiteral("Later") }, false },
        { "parsed with other settings", QStringLiteral("- [ ] Mine\n* [ ] Starred\n"),
            QStringLiteral("- [ ] Mine\n* [ ] Starred\n"), std::nullopt, true, { QStringLiteral("Mine") }, false },
        { "written without tasks", QStringLiteral("done\n"), QStringLiteral("done\n"), std::nullopt, false, {},
            true },
    };
    const auto settle = [](VaultIndexer& indexer) {
        for (int i = 0; i < 3; ++i) {
            indexer.waitForParseQueue();
            QCoreApplication::processEvents();
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = m_vault.writeText(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Old\n"));
        const QUrl note = url(QStringLiteral("Inbox.md"));
        auto indexer = startedIndexer(false);
        ASSERT_EQ(texts(*indexer, note), QStringList { QStringLiteral("Old") });

        ParserSettings settings;
        settings.allowAlternateBullets = row.otherSettings;
        const WrittenNote written(row.written, TaskParser::parseBlock(row.written, note, settings), settings);
        m_vault.writeText(QStringLiteral("Inbox.md"), row.before);
        indexer->setWrittenNote(written, note);
        if (!row.otherSettings) {
            EXPECT_EQ(indexer->tasksByFile().value(note), written.block()) << "taken at once";
        }
        const int published = m_published;
        // The watcher reports the write.
        indexer->handleFileEvents({ path });
        settle(*indexer);
        if (row.keepsBlock) {
            EXPECT_EQ(m_published, published) << "nothing new to publish";
        }
        if (row.after) {
            m_vault.writeText(QStringLiteral("Inbox.md"), *row.after);
            indexer->handleFileEvents({ path });
            settle(*indexer);
        }
        EXPECT_EQ(texts(*indexer, note), row.expected);
        EXPECT_EQ(indexer->tasksByFile().value(note) == written.block(), row.keepsBlock);
        EXPECT_EQ(indexer->tasksByFile().contains(note), !row.expected.isEmpty());
    }
}

// Two edits in a row: a read checked against the first hand-over, merged after the second one, leaves the note
// with the second edit's block.
TEST_F(VaultIndexerTest, ALaterHandOverWinsOverAReadOfAnEarlierOne)
{
    const QString path = m_vault.writeText(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Old\n"));
    const QUrl note = url(QStringLiteral("Inbox.md"));
    auto indexer = startedIndexer(false);
    const QString first = QStringLiteral("- [ ] First\n");
    const QString second = QStringLiteral("- [ ] First\n- [ ] Second\n");
    const WrittenNote one(first, TaskParser::parseBlock(first, note), {});
    const WrittenNote two(second, TaskParser::parseBlock(second, note), {});

    m_vault.writeText(QStringLiteral("Inbox.md"), first);
    indexer->setWrittenNote(one, note);
    m_vault.writeText(QStringLiteral("Inbox.md"), second);
    indexer->setWrittenNote(two, note);
    indexer->handleFileEvents({ path });
    for (int i = 0; i < 3; ++i) {
        indexer->waitForParseQueue();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(indexer->tasksByFile().value(note), two.block());
    EXPECT_EQ(texts(*indexer, note), (QStringList { QStringLiteral("First"), QStringLiteral("Second") }));
}

TEST_F(VaultIndexerTest, StopDuringTheScanDiscardsItsResult)
{
    for (int i = 0; i < 200; ++i)
        m_vault.writeText(QStringLiteral("n%1.md").arg(i), QStringLiteral("- [ ] Task %1\n").arg(i));
    auto indexer = makeIndexer(false);
    indexer->start();
    indexer->stop();
    QTest::qWait(0);
    QThreadPool::globalInstance()->waitForDone(kWaitMs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(indexer->scannedNoteCount().has_value());
    EXPECT_TRUE(indexer->tasksByFile().isEmpty());
}

// A scan handed the table of an earlier one hands that very table on when every note is as it was; otherwise a
// table of its own, in which the unchanged notes still keep the known blocks.
TEST_F(VaultIndexerTest, InitialScanHandsOnTheKnownTableWhenNothingChanged)
{
    struct Row {
        const char* name;
        std::function<void(const test::TempVault&)> change;
        bool shared;
    };
    const std::vector<Row> rows {
        { "nothing", [](const test::TempVault&) {}, true },
        { "edited", [](const test::TempVault& v) { v.writeText(QStringLiteral("b.md"), QStringLiteral("- [x] B\n")); },
            false },
        { "added", [](const test::TempVault& v) { v.writeText(QStringLiteral("c.md"), QStringLiteral("- [ ] C\n")); },
            false },
        { "removed", [](const test::TempVault& v) { QFile::remove(v.filePath(QStringLiteral("b.md"))); }, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_vault.writeText(QStringLiteral("a.md"), QStringLiteral("- [ ] A\n"));
        m_vault.writeText(QStringLiteral("b.md"), QStringLiteral("- [ ] B\n"));
        QFile::remove(m_vault.filePath(QStringLiteral("c.md")));
        const TasksByFile known = startedIndexer(false)->tasksByFile();
        ASSERT_EQ(known.size(), 2);
        row.change(m_vault);

        auto indexer = makeIndexer(false);
        indexer->setKnownTasks(known);
        indexer->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return indexer->scannedNoteCount().has_value(); }, kWaitMs));
        const TasksByFile& table = indexer->tasksByFile();
        EXPECT_EQ(table.isSharedWith(known), row.shared);
        EXPECT_EQ(table.value(url(QStringLiteral("a.md"))), known.value(url(QStringLiteral("a.md"))));
        EXPECT_EQ(texts(*indexer, url(QStringLiteral("a.md"))), QStringList { QStringLiteral("A") });
    }
}

// A scan handed the stamps of an earlier read leaves the notes that still show them unread: they keep the known
// blocks (a note with none had no tasks), while a changed note is read. Every entry set afterwards loses its
// stamp, so a later save never vouches for an entry that was not read from the file as stamped.
TEST_F(VaultIndexerTest, InitialScanTrustsTheStampsOfAnEarlierRead)
{
    const QString a = m_vault.writeText(QStringLiteral("Projects/a.md"), QStringLiteral("- [ ] A\n"));
    const QString b = m_vault.writeText(QStringLiteral("b.md"), QStringLiteral("- [ ] B\n"));
    const QString plain = m_vault.writeText(QStringLiteral("plain.md"), QStringLiteral("no tasks\n"));
    // Modified long before the read, so the stamps are trusted.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const QString& path : { a, b, plain }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    auto first = startedIndexer(false);
    const TasksByFile known = first->tasksByFile();
    const NoteScan::KnownNotes stamps = first->noteStamps();
    ASSERT_EQ(stamps.stamps.size(), 3) << "the note without tasks has its stamp too";
    first.reset();

    // What the earlier read knew of a.md differs from its file, which shows the same stamp: the known block
    // stands. b.md changed size and is read again.
    TasksByFile handed = known;
    handed.insert(url(QStringLiteral("Projects/a.md")),
        TaskParser::parseBlock(QStringLiteral("- [ ] as known\n"), url(QStringLiteral("Projects/a.md"))));
    m_vault.writeText(QStringLiteral("b.md"), QStringLiteral("- [ ] Bee\n"));

    auto indexer = makeIndexer(false);
    indexer->setKnownTasks(handed);
    indexer->setKnownStamps(stamps);
    indexer->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexer->scannedNoteCount().has_value(); }, kWaitMs));
    EXPECT_EQ(indexer->scannedNoteCount(), 3);
    EXPECT_EQ(texts(*indexer, url(QStringLiteral("Projects/a.md"))), QStringList { QStringLiteral("as known") });
    EXPECT_EQ(texts(*indexer, url(QStringLiteral("b.md"))), QStringList { QStringLiteral("Bee") });
    EXPECT_FALSE(indexer->tasksByFile().contains(url(QStringLiteral("plain.md"))));
    EXPECT_EQ(indexer->noteStamps().stamps.size(), 3);
    EXPECT_NE(indexer->noteStamps().stamps.value(QFile::encodeName(b)), stamps.stamps.value(QFile::encodeName(b)));

    indexer->setTasks({}, url(QStringLiteral("Projects/a.md")));
    EXPECT_FALSE(indexer->noteStamps().stamps.contains(QFile::encodeName(a)));
    const int before = m_published;
    indexer->reparse({ url(QStringLiteral("b.md")) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_published > before; }, kWaitMs));
    EXPECT_FALSE(indexer->noteStamps().stamps.contains(QFile::encodeName(b)));
    EXPECT_TRUE(indexer->noteStamps().stamps.contains(QFile::encodeName(plain)));
}

// The threads that read notes, gathered by the note reader's hook.
struct ReadingThreads {
    static inline std::mutex mutex;
    static inline std::set<std::thread::id> seen;
    ReadingThreads()
    {
        seen.clear();
        NoteReader::setBeforeReadHookForTesting([](const QString&) {
            {
                std::lock_guard lock(mutex);
                seen.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(5ms);
        });
    }
    ~ReadingThreads() { NoteReader::setBeforeReadHookForTesting(nullptr); }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

// The notes of one folder are shared among the threads too.
TEST_F(VaultIndexerTest, InitialScanReadsOnSeveralThreadsByDefault)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core";
    for (int note = 0; note < 24; ++note)
        m_vault.writeText(QStringLiteral("Inbox/n%1.md").arg(note), QStringLiteral("- [ ] T\n"));
    ReadingThreads threads;
    auto indexer = startedIndexer(false);
    EXPECT_EQ(indexer->scannedNoteCount(), 24);
    EXPECT_EQ(indexer->tasksByFile().size(), 24);
    EXPECT_GE(threads.count(), 2u);
}

TEST_F(VaultIndexerTest, UnreachableVaultKeepsItsTable)
{
    m_vault.writeText(QStringLiteral("Keep.md"), QStringLiteral("- [ ] Keep me\n"));
    auto indexer = startedIndexer(false);
    ASSERT_EQ(indexer->tasksByFile().size(), 1);
    QSignalSpy unavailable(indexer.get(), &VaultIndexer::vaultUnavailable);

    const QString moved = m_vault.path() + QStringLiteral("-moved");
    ASSERT_TRUE(QDir().rename(m_vault.path(), moved));
    indexer->reparse({ url(QStringLiteral("Keep.md")) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return unavailable.count() >= 1; }, kWaitMs));

    // A fresh scan of the missing folder must not wipe the table either.
    indexer->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unavailable.count() >= 2; }, kWaitMs));
    EXPECT_EQ(texts(*indexer, url(QStringLiteral("Keep.md"))), QStringList { QStringLiteral("Keep me") });
    ASSERT_TRUE(QDir().rename(moved, m_vault.path()));
}

TEST_F(VaultIndexerTest, FolderRescanReplacesEverythingBelowIt)
{
    m_vault.writeText(QStringLiteral("Old/a.md"), QStringLiteral("- [ ] A\n"));
    m_vault.writeText(QStringLiteral("Old/sub/b.md"), QStringLiteral("- [ ] B\n"));
    m_vault.writeText(QStringLiteral("Oldish.md"), QStringLiteral("- [ ] Sibling\n"));
    auto indexer = startedIndexer(false);
    ASSERT_EQ(indexer->tasksByFile().size(), 3);

    ASSERT_TRUE(QDir().rename(m_vault.filePath(QStringLiteral("Old")), m_vault.filePath(QStringLiteral("New"))));
    indexer->rescanFolder(m_vault.filePath(QStringLiteral("Old")));
    indexer->rescanFolder(m_vault.filePath(QStringLiteral("New")));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("New/sub/b.md")), QStringList { QStringLiteral("B") }));
    EXPECT_FALSE(indexer->tasksByFile().contains(url(QStringLiteral("Old/a.md"))));
    EXPECT_FALSE(indexer->tasksByFile().contains(url(QStringLiteral("Old/sub/b.md"))));
    EXPECT_TRUE(indexer->tasksByFile().contains(url(QStringLiteral("Oldish.md"))));
    EXPECT_EQ(indexer->tasksByFile().size(), 3);
}

TEST_F(VaultIndexerTest, EventPathsAreFilteredToVisibleNotesInsideTheVault)
{
    auto indexer = startedIndexer(false);
    m_vault.writeText(QStringLiteral("a.md"), QStringLiteral("- [ ] A\n"));
    m_vault.writeText(QStringLiteral(".obsidian/b.md"), QStringLiteral("- [ ] B\n"));
    m_vault.writeText(QStringLiteral(".Trash-like/c.md"), QStringLiteral("- [ ] C\n"));
    m_vault.writeText(QStringLiteral("d.txt"), QStringLiteral("- [ ] D\n"));
    indexer->handleFileEvents({ m_vault.filePath(QStringLiteral(".obsidian/b.md")),
        m_vault.filePath(QStringLiteral(".Trash-like/c.md")), m_vault.filePath(QStringLiteral("d.txt")),
        QStringLiteral("/elsewhere/e.md"), m_vault.filePath(QStringLiteral("a.md")) });
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("a.md")), QStringList { QStringLiteral("A") }));
    indexer->waitForParseQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(indexer->tasksByFile().size(), 1);
}

// With the watcher running: every change made by another editor reaches the table.
TEST_F(VaultIndexerTest, WatcherFollowsNotesAndFolders)
{
    m_vault.writeText(QStringLiteral("Start.md"), QStringLiteral("- [ ] Start\n"));
    auto indexer = startedIndexer(true);

    // create, edit, rename, delete a note
    m_vault.writeText(QStringLiteral("New.md"), QStringLiteral("- [ ] Created\n"));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("New.md")), QStringList { QStringLiteral("Created") }));
    m_vault.writeText(QStringLiteral("New.md"), QStringLiteral("- [ ] Edited\n"));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("New.md")), QStringList { QStringLiteral("Edited") }));
    ASSERT_TRUE(
        QFile::rename(m_vault.filePath(QStringLiteral("New.md")), m_vault.filePath(QStringLiteral("Renamed.md"))));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("Renamed.md")), QStringList { QStringLiteral("Edited") }));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("New.md")), QStringList {}));
    ASSERT_TRUE(QFile::remove(m_vault.filePath(QStringLiteral("Renamed.md"))));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("Renamed.md")), QStringList {}));

    // a folder created with a note, renamed, then deleted
    m_vault.writeText(QStringLiteral("Dir/inner.md"), QStringLiteral("- [ ] Inner\n"));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("Dir/inner.md")), QStringList { QStringLiteral("Inner") }));
    ASSERT_TRUE(QDir().rename(m_vault.filePath(QStringLiteral("Dir")), m_vault.filePath(QStringLiteral("Moved"))));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("Moved/inner.md")), QStringList { QStringLiteral("Inner") }));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("Dir/inner.md")), QStringList {}));
    ASSERT_TRUE(QDir(m_vault.filePath(QStringLiteral("Moved"))).removeRecursively());
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("Moved/inner.md")), QStringList {}));

    // a whole folder tree copied in (files written before any watch on it existed)
    test::TempVault outside;
    outside.writeText(QStringLiteral("Tree/a.md"), QStringLiteral("- [ ] Copied A\n"));
    outside.writeText(QStringLiteral("Tree/deeper/b.md"), QStringLiteral("- [ ] Copied B\n"));
    ASSERT_TRUE(QDir().rename(outside.filePath(QStringLiteral("Tree")), m_vault.filePath(QStringLiteral("Tree"))));
    ASSERT_TRUE(
        waitForTexts(*indexer, url(QStringLiteral("Tree/deeper/b.md")), QStringList { QStringLiteral("Copied B") }));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("Tree/a.md")), QStringList { QStringLiteral("Copied A") }));

    // a folder tree copied file by file: most files land before the new folders' watches exist
    for (int i = 0; i < 20; ++i)
        m_vault.writeText(QStringLiteral("Copy/%1/deep/n%1.md").arg(i), QStringLiteral("- [ ] Copy %1\n").arg(i));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("Copy/%1/deep/n%1.md").arg(i)),
            QStringList { QStringLiteral("Copy %1").arg(i) }));
    }

    // hidden folders stay out
    m_vault.writeText(QStringLiteral(".git/x.md"), QStringLiteral("- [ ] Hidden\n"));
    m_vault.writeText(QStringLiteral("Marker.md"), QStringLiteral("- [ ] Marker\n"));
    ASSERT_TRUE(waitForTexts(*indexer, url(QStringLiteral("Marker.md")), QStringList { QStringLiteral("Marker") }));
    EXPECT_FALSE(indexer->tasksByFile().contains(url(QStringLiteral(".git/x.md"))));
}

TEST_F(VaultIndexerTest, VaultFolderRemovedUnderTheWatcherKeepsTheTable)
{
    m_vault.writeText(QStringLiteral("A/Keep.md"), QStringLiteral("- [ ] Keep\n"));
    m_vault.writeText(QStringLiteral("B.md"), QStringLiteral("- [ ] B\n"));
    auto indexer = startedIndexer(true);
    QSignalSpy unavailable(indexer.get(), &VaultIndexer::vaultUnavailable);
    const QString moved = m_vault.path() + QStringLiteral("-gone");
    ASSERT_TRUE(QDir().rename(m_vault.path(), moved));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unavailable.count() >= 1; }, kWaitMs));
    indexer->waitForParseQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(indexer->tasksByFile().size(), 2);
    ASSERT_TRUE(QDir().rename(moved, m_vault.path()));
}

// A note writer killed between naming its new file and putting it in place leaves a hidden temporary file. The
// next open of the vault removes it once it is more than an hour old; another program's file of a like name stays.
TEST_F(VaultIndexerTest, AKilledWritersLeftoverGoesAtTheNextOpen)
{
    const QString note = m_vault.writeText(QStringLiteral("Projects/Inbox.md"), QStringLiteral("- [ ] a\n"));
    const QString lookAlike = QStringLiteral("Projects/.Inbox.md.zmb-backup");
    m_vault.writeText(lookAlike, QStringLiteral("another program's\n"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeFileWriter::testing::setHook(SafeFileWriter::testing::Stage::BeforeReplace, [] { ::raise(SIGKILL); });
        const QUrl url = QUrl::fromLocalFile(note);
        const auto basis = SafeFileWriter::read(url);
        if (basis)
            (void)SafeFileWriter::write(QStringLiteral("- [x] a\n"), url, *basis, vault().path);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const QString projects = m_vault.filePath(QStringLiteral("Projects"));
    const QStringList left = test::temporaryFiles(projects);
    ASSERT_EQ(left.size(), 2) << left.join(u' ').toStdString(); // the leftover and the look-alike

    const auto open = [&](const FakeClock& clock) {
        auto indexer = makeIndexer(false, {}, &clock);
        indexer->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return indexer->scannedNoteCount().has_value(); }, kWaitMs));
        EXPECT_EQ(texts(*indexer, url(QStringLiteral("Projects/Inbox.md"))), QStringList { QStringLiteral("a") });
    };
    // Within the hour the writer may still be on its way: the file stays.
    open(FakeClock(QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(test::temporaryFiles(projects), left);
    open(FakeClock(QDateTime::currentDateTimeUtc().addSecs(2 * 3600)));
    EXPECT_EQ(test::temporaryFiles(projects), QStringList { QStringLiteral(".Inbox.md.zmb-backup") });
    EXPECT_EQ(m_vault.read(QStringLiteral("Projects/Inbox.md")), QByteArray("- [ ] a\n"));
}

// An "rm -rf" of the vault as the main thread sees it: each batch is handled, and its work merged, before the
// next one comes. The first batch goes out at once while the vault folder is still there; the folder goes in the
// last one, with or without the watcher noticing it. No note's entry goes one by one. A folder removed while
// the vault stays loses its entries once the settle delay has passed.
TEST_F(VaultIndexerTest, VaultFolderDeletedOverThreeBatchesRemovesNoEntry)
{
    struct Row {
        const char* name;
        bool rootRemoved;
        bool rootEvent;
    };
    const Row rows[] = {
        { "root reported gone in the last batch", true, true },
        { "root gone, watcher never says so", true, false },
        { "two folders removed, vault stays", false, false },
    };
    using Change = FileWatcher::Change;
    const QStringList folders { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(QDir().mkpath(m_vault.path()));
        for (const QString& folder : folders) {
            for (int i = 0; i < 3; ++i)
                m_vault.writeText(
                    folder + QStringLiteral("/%1.md").arg(i), QStringLiteral("- [ ] %1%2\n").arg(folder).arg(i));
        }
        m_vault.writeText(QStringLiteral("Top.md"), QStringLiteral("- [ ] Top\n"));
        FakeTimerClock timers;
        auto indexer = startedIndexer(false, timers.factory());
        const TasksByFile before = indexer->tasksByFile();
        ASSERT_EQ(before.size(), 10);
        QSignalSpy unavailable(indexer.get(), &VaultIndexer::vaultUnavailable);
        const auto settleWork = [&] {
            for (int i = 0; i < 3; ++i) {
                indexer->waitForParseQueue();
                QCoreApplication::processEvents();
            }
        };
        for (const QString& folder : { folders[0], folders[1] }) {
            ASSERT_TRUE(QDir(m_vault.filePath(folder)).removeRecursively());
            indexer->handleWatcherBatch(removalOf(folder));
            settleWork();
            EXPECT_EQ(indexer->tasksByFile(), before);
            timers.advance(100ms); // less than the settle delay
            settleWork();
        }
        if (row.rootRemoved) {
            ASSERT_TRUE(QDir(m_vault.path()).removeRecursively());
            QList<FileWatcher::Event> last = removalOf(folders[2]);
            last.append({ m_vault.filePath(QStringLiteral("Top.md")), Change::Removed });
            if (row.rootEvent)
                last.append({ m_vault.path(), Change::Directory | Change::RootRemoved });
            indexer->handleWatcherBatch(last);
        }
        timers.advance(10s);
        settleWork();
        if (row.rootRemoved) {
            EXPECT_EQ(indexer->tasksByFile(), before);
            EXPECT_EQ(unavailable.count(), 1);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return indexer->tasksByFile().size() == 4; }, kWaitMs));
            EXPECT_TRUE(indexer->tasksByFile().contains(url(QStringLiteral("Top.md"))));
            EXPECT_EQ(unavailable.count(), 0);
        }
        EXPECT_EQ(timers.activeCount(), 0);
        indexer.reset();
        ASSERT_TRUE(QDir(m_vault.path()).removeRecursively());
    }
    ASSERT_TRUE(QDir().mkpath(m_vault.path()));
}

// A large "rm -rf" of the vault reaches the indexer in several batches: the first ones while the folder is
// still there, the last one with the folder's own removal. Whatever reaches the table after the folder is gone
// removes nothing.
TEST_F(VaultIndexerTest, RemovalsArrivingAfterTheVaultFolderWentApplyNone)
{
    const QStringList folders { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    for (const QString& folder : folders) {
        for (int i = 0; i < 3; ++i)
            m_vault.writeText(
                folder + QStringLiteral("/%1.md").arg(i), QStringLiteral("- [ ] %1%2\n").arg(folder).arg(i));
    }
    m_vault.writeText(QStringLiteral("Top.md"), QStringLiteral("- [ ] Top\n"));
    auto indexer = startedIndexer(false);
    const TasksByFile before = indexer->tasksByFile();
    ASSERT_EQ(before.size(), 10);
    QSignalSpy unavailable(indexer.get(), &VaultIndexer::vaultUnavailable);

    using Change = FileWatcher::Change;
    // Batches 1 and 2: read while the vault folder still exists; the main thread applies them only later.
    for (const QString& folder : { folders[0], folders[1] }) {
        ASSERT_TRUE(QDir(m_vault.filePath(folder)).removeRecursively());
        indexer->handleWatcherBatch(removalOf(folder));
        indexer->waitForParseQueue();
    }
    // Batch 3: the rest and the vault folder itself.
    ASSERT_TRUE(QDir(m_vault.path()).removeRecursively());
    QList<FileWatcher::Event> last = removalOf(folders[2]);
    last.append({ m_vault.filePath(QStringLiteral("Top.md")), Change::Removed });
    last.append({ m_vault.path(), Change::Directory | Change::RootRemoved });
    indexer->handleWatcherBatch(last);
    indexer->waitForParseQueue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unavailable.count() >= 1; }, kWaitMs));
    for (int i = 0; i < 5; ++i) {
        indexer->waitForParseQueue();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(indexer->tasksByFile(), before);

    // A batch after that, as from a rescan, removes nothing either; the folder back in place and a new start
    // bring removals back.
    indexer->handleFileEvents({ m_vault.filePath(QStringLiteral("Top.md")) });
    indexer->waitForParseQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(indexer->tasksByFile(), before);
    ASSERT_TRUE(QDir().mkpath(m_vault.path()));
    m_vault.writeText(QStringLiteral("Top.md"), QStringLiteral("- [ ] Top\n"));
    indexer->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexer->tasksByFile().size() == 1; }, kWaitMs));
}

// The same folder unmounted leaves an empty mount point behind: it is there, but not the folder the indexer
// read, so its emptiness removes nothing.
TEST_F(VaultIndexerTest, AnotherFolderInTheVaultsPlaceRemovesNothing)
{
    m_vault.writeText(QStringLiteral("A/a.md"), QStringLiteral("- [ ] A\n"));
    m_vault.writeText(QStringLiteral("b.md"), QStringLiteral("- [ ] B\n"));
    auto indexer = startedIndexer(false);
    const TasksByFile before = indexer->tasksByFile();
    ASSERT_EQ(before.size(), 2);
    const QString moved = m_vault.path() + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(m_vault.path(), moved));
    ASSERT_TRUE(QDir().mkpath(m_vault.path()));
    indexer->rescanFolder(m_vault.filePath(QStringLiteral("A")));
    indexer->handleFileEvents({ m_vault.filePath(QStringLiteral("b.md")) });
    for (int i = 0; i < 3; ++i) {
        indexer->waitForParseQueue();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(indexer->tasksByFile(), before);
    ASSERT_TRUE(QDir().rmdir(m_vault.path()));
    ASSERT_TRUE(QDir().rename(moved, m_vault.path()));
}

} // namespace
