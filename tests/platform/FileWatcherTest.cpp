#include "platform/FileWatcher.h"
#include "platform/fake/FakeClock.h"
#include "support/Scopes.h"
#include "support/TempVault.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace zembra;
using Change = FileWatcher::Change;
using Changes = FileWatcher::Changes;

namespace {

constexpr int kWaitMs = 10'000;

// Collects every batch a watcher delivers.
class Recorder {
public:
    explicit Recorder(FileWatcher& watcher)
    {
        QObject::connect(&watcher, &FileWatcher::changed, &watcher,
            [this](const QList<FileWatcher::Event>& batch) { batches << batch; });
    }

    // True when some delivered event for `path` carries all of `changes`.
    bool saw(const QString& path, Changes changes) const
    {
        for (const auto& batch : batches) {
            for (const auto& event : batch) {
                if (event.path == path && (event.changes & changes) == changes)
                    return true;
            }
        }
        return false;
    }
    bool sawAnythingUnder(const QString& dir) const
    {
        for (const auto& batch : batches) {
            for (const auto& event : batch) {
                if (event.path.startsWith(dir))
                    return true;
            }
        }
        return false;
    }
    bool waitFor(const QString& path, Changes changes) const
    {
        return QTest::qWaitFor([&] { return saw(path, changes); }, kWaitMs);
    }
    QString dump() const
    {
        QString out;
        for (const auto& batch : batches) {
            out += QStringLiteral("[");
            for (const auto& event : batch)
                out += QStringLiteral(" %1:%2").arg(event.path).arg(event.changes.toInt(), 0, 16);
            out += QStringLiteral(" ]\n");
        }
        return out;
    }

    QList<QList<FileWatcher::Event>> batches;
};

class FileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        watcher.setLatency(50);
        ASSERT_TRUE(watcher.start());
    }
    QString path(const QString& relative) const { return vault.filePath(relative); }
    static bool moveFile(const QString& from, const QString& to)
    {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    }

    test::TempVault vault;
    FileWatcher watcher { vault.path() };
    Recorder recorder { watcher };
};

} // namespace

TEST_F(FileWatcherTest, FileCreatedModifiedRenamedAndDeleted)
{
    struct Step {
        const char* what;
        std::function<void()> act;
        QString path;
        Changes changes;
    };
    const Step steps[] = {
        { "create", [&] { vault.write(QStringLiteral("a.md"), "- [ ] a\n"); }, path(QStringLiteral("a.md")),
            Change::Created | Change::Modified },
        { "modify", [&] { vault.write(QStringLiteral("a.md"), "- [x] a\n"); }, path(QStringLiteral("a.md")),
            Change::Modified },
        { "rename (old)", [&] { moveFile(path(QStringLiteral("a.md")), path(QStringLiteral("b.md"))); },
            path(QStringLiteral("a.md")), Change::Removed | Change::Moved },
        { "rename (new)", [] {}, path(QStringLiteral("b.md")), Change::Created | Change::Moved },
        { "delete", [&] { QFile::remove(path(QStringLiteral("b.md"))); }, path(QStringLiteral("b.md")),
            Change::Removed },
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_TRUE(recorder.waitFor(step.path, step.changes)) << step.what << "\n" << recorder.dump().toStdString();
    }
}

TEST_F(FileWatcherTest, FolderCreatedRenamedAndDeleted)
{
    ASSERT_TRUE(vault.mkdir(QStringLiteral("Projects")));
    ASSERT_TRUE(recorder.waitFor(path(QStringLiteral("Projects")), Change::Created | Change::Directory));
    vault.write(QStringLiteral("Projects/p.md"), "- [ ] p\n");
    ASSERT_TRUE(recorder.waitFor(path(QStringLiteral("Projects/p.md")), Change::Created));

    // A rename asks for both subtrees to be scanned again and reports what the new one holds.
    ASSERT_TRUE(moveFile(path(QStringLiteral("Projects")), path(QStringLiteral("Archive"))));
    const Changes moved = Change::Moved | Change::Directory | Change::RescanSubtree;
    EXPECT_TRUE(recorder.waitFor(path(QStringLiteral("Projects")), moved | Change::Removed))
        << recorder.dump().toStdString();
    EXPECT_TRUE(recorder.waitFor(path(QStringLiteral("Archive")), moved | Change::Created));
    EXPECT_TRUE(recorder.waitFor(path(QStringLiteral("Archive/p.md")), Change::Created));

    // The renamed folder's watch now reports under its new name.
    vault.write(QStringLiteral("Archive/q.md"), "- [ ] q\n");
    EXPECT_TRUE(recorder.waitFor(path(QStringLiteral("Archive/q.md")), Change::Created | Change::Modified));
    EXPECT_FALSE(recorder.saw(path(QStringLiteral("Projects/q.md")), Change::Created));

    ASSERT_TRUE(QDir(path(QStringLiteral("Archive"))).removeRecursively());
    EXPECT_TRUE(recorder.waitFor(path(QStringLiteral("Archive/p.md")), Change::Removed));
    EXPECT_TRUE(recorder.waitFor(path(QStringLiteral("Archive")), Change::Removed | Change::Directory));
}

// Files written into a new folder before its watch exists send no events: the folder's scan reports them.
TEST_F(FileWatcherTest, FolderCopiedInWholeIsReportedFileByFile)
{
    // Written in one go: the watcher runs on this thread and sees none of it until the test waits.
    const QStringList files
        = { QStringLiteral("Copy/a.md"), QStringLiteral("Copy/sub/b.md"), QStringLiteral("Copy/sub/deeper/c.md") };
    for (const QString& file : files)
        vault.write(file, "- [ ] copied\n");
    for (const QString& file : files)
        EXPECT_TRUE(recorder.waitFor(path(file), Change::Created))
            << file.toStdString() << recorder.dump().toStdString();
    vault.write(QStringLiteral("Copy/sub/deeper/later.md"), "x\n");
    EXPECT_TRUE(recorder.waitFor(path(QStringLiteral("Copy/sub/deeper/later.md")), Change::Modified));

    // A folder moved in from outside, and one moved out again.
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(outside.filePath(QStringLiteral("Synced/inner"))));
    QFile file(outside.filePath(QStringLiteral("Synced/inner/s.md")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(moveFile(outside.filePath(QStringLiteral("Synced")), path(QStringLiteral("Synced"))));
    EXPECT_TRUE(
        recorder.waitFor(path(QStringLiteral("Synced")), Change::Created | Change::Moved | Change::RescanSubtree));
    EXPECT_TRUE(recorder.waitFor(path(QStringLiteral("Synced/inner/s.md")), Change::Created));

    ASSERT_TRUE(moveFile(path(QStringLiteral("Synced")), outside.filePath(QStringLiteral("Gone"))));
    EXPECT_TRUE(
        recorder.waitFor(path(QStringLiteral("Synced")), Change::Removed | Change::Moved | Change::RescanSubtree));
    // Its watches went with it: a write out there is not reported, a later one in the vault is.
    QFile away(outside.filePath(QStringLiteral("Gone/inner/t.md")));
    ASSERT_TRUE(away.open(QIODevice::WriteOnly));
    away.close();
    vault.write(QStringLiteral("marker.md"), "x\n");
    ASSERT_TRUE(recorder.waitFor(path(QStringLiteral("marker.md")), Change::Modified));
    EXPECT_FALSE(recorder.sawAnythingUnder(outside.path())) << recorder.dump().toStdString();
}

// The first change after a quiet spell goes out at once; changes within the latency wait for one batch.
TEST(FileWatcherCoalescing, ChangesWithinTheLatencyShareOneBatch)
{
    test::TempVault vault;
    FakeClock clock;
    FileWatcher watcher(vault.path(), clock);
    watcher.setLatency(60'000); // the fake clock alone decides when the latency has passed
    Recorder recorder(watcher);
    ASSERT_TRUE(watcher.start());

    vault.write(QStringLiteral("a.md"), "a\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.batches.size() == 1; }, kWaitMs));

    vault.write(QStringLiteral("b.md"), "b\n");
    vault.write(QStringLiteral("c.md"), "c\n");
    vault.write(QStringLiteral("b.md"), "b2\n");
    const QStringList waiting = { vault.filePath(QStringLiteral("b.md")), vault.filePath(QStringLiteral("c.md")) };
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.pendingPaths() == waiting; }, kWaitMs));
    EXPECT_EQ(recorder.batches.size(), 1);

    clock.advance(61);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.batches.size() == 2; }, kWaitMs));
    const QList<FileWatcher::Event> second = recorder.batches[1];
    ASSERT_EQ(second.size(), 2) << recorder.dump().toStdString();
    EXPECT_EQ(second[0].path, waiting[0]);
    EXPECT_EQ(second[0].changes, Change::Created | Change::Modified);
    EXPECT_EQ(second[1].path, waiting[1]);

    // After a quiet spell the next change is delivered without waiting.
    clock.advance(61);
    vault.write(QStringLiteral("d.md"), "d\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.batches.size() == 3; }, kWaitMs));
    EXPECT_EQ(recorder.batches[2].first().path, vault.filePath(QStringLiteral("d.md")));
}

TEST(FileWatcherRoot, RootRemovedOrMovedIsReportedDistinctly)
{
    struct Row {
        const char* what;
        Change expected;
    };
    for (const Row row : { Row { "remove", Change::RootRemoved }, Row { "move", Change::RootMoved } }) {
        test::TempVault vault;
        ASSERT_TRUE(vault.mkdir(QStringLiteral("root/sub")));
        const QString root = vault.filePath(QStringLiteral("root"));
        FileWatcher watcher(root);
        watcher.setLatency(50);
        Recorder recorder(watcher);
        ASSERT_TRUE(watcher.start());
        if (row.expected == Change::RootRemoved)
            ASSERT_TRUE(QDir(root).removeRecursively());
        else
            ASSERT_EQ(::rename(QFile::encodeName(root).constData(),
                          QFile::encodeName(vault.filePath(QStringLiteral("elsewhere"))).constData()),
                0);
        EXPECT_TRUE(recorder.waitFor(root, row.expected)) << row.what << recorder.dump().toStdString();
        EXPECT_FALSE(watcher.isWatching()) << row.what;
    }
}

namespace {
QStringList g_watcherLog;
void captureWatcherLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QByteArray(context.category) == "zembra.FileWatcher")
        g_watcherLog << message;
}
} // namespace

TEST(FileWatcherLimit, FoldersWithoutAWatchAreRescannedPeriodically)
{
    test::TempVault vault;
    ASSERT_TRUE(vault.mkdir(QStringLiteral("a")));
    ASSERT_TRUE(vault.mkdir(QStringLiteral("b/c")));
    FileWatcher watcher(vault.path());
    watcher.setLatency(50);
    watcher.setRescanInterval(50);
    watcher.setWatchLimitForTesting(2);
    Recorder recorder(watcher);
    g_watcherLog.clear();
    test::MessageHandlerScope capture(captureWatcherLog);
    QSignalSpy walked(&watcher, &FileWatcher::treeWatched);
    const bool started = watcher.start();
    ASSERT_TRUE(started);
    ASSERT_TRUE(walked.wait(kWaitMs));
    capture.restore();
    EXPECT_TRUE(watcher.isDegraded());
    ASSERT_EQ(g_watcherLog.size(), 1) << g_watcherLog.join(u'\n').toStdString();
    EXPECT_TRUE(g_watcherLog.first().startsWith(QStringLiteral("Watch limit reached")));

    // Whichever folder got no watch is handed out for rescans, again and again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int rescans = 0;
            for (const auto& batch : recorder.batches) {
                for (const auto& event : batch)
                    rescans += event.changes.testFlag(Change::RescanSubtree) ? 1 : 0;
            }
            return rescans >= 2;
        },
        kWaitMs));
    // Watched folders still report changes.
    vault.write(QStringLiteral("top.md"), "x\n");
    EXPECT_TRUE(recorder.waitFor(vault.filePath(QStringLiteral("top.md")), Change::Modified));
}

// The errors of inotify_add_watch that mean "no more watches" hand the folder over to rescans; any other means
// the folder itself cannot be watched.
TEST(FileWatcherLimit, OnlyExhaustedWatchesFallBackToRescans)
{
    struct Row {
        int error;
        bool degraded;
    };
    for (const Row row : { Row { ENOSPC, true }, Row { ENOMEM, true }, Row { EACCES, false } }) {
        test::TempVault vault;
        ASSERT_TRUE(vault.mkdir(QStringLiteral("a")));
        FileWatcher watcher(vault.path());
        watcher.setWatchLimitForTesting(1, row.error);
        test::MessageHandlerScope capture(captureWatcherLog);
        QSignalSpy walked(&watcher, &FileWatcher::treeWatched);
        const bool started = watcher.start();
        ASSERT_TRUE(started);
        ASSERT_TRUE(walked.wait(kWaitMs));
        capture.restore();
        EXPECT_EQ(watcher.isDegraded(), row.degraded) << std::strerror(row.error);
    }
}

// The folders below the root are walked on a worker while files keep arriving: whatever was written before a
// folder's watch existed is found by the walk, whatever came after by the watch, and nothing is lost between.
TEST(FileWatcherWalk, AWatchSetDuringABurstOfCreationsMissesNone)
{
    test::TempVault vault;
    constexpr int kFolders = 60;
    for (int folder = 0; folder < kFolders; ++folder)
        ASSERT_TRUE(vault.mkdir(QStringLiteral("f%1/inner").arg(folder)));
    FileWatcher watcher(vault.path());
    watcher.setLatency(20);
    Recorder recorder(watcher);
    QSignalSpy walked(&watcher, &FileWatcher::treeWatched);

    // Notes in the existing folders and in folders made during the burst, written while start() walks the tree.
    QStringList written;
    std::thread burst([&] {
        for (int i = 0; i < 400; ++i) {
            const QString file = i % 4 == 3 ? QStringLiteral("new%1/deep/n%2.md").arg(i % 7).arg(i)
                                            : QStringLiteral("f%1/inner/n%2.md").arg(i % kFolders).arg(i);
            vault.write(file, "- [ ] burst\n");
            written << vault.filePath(file);
        }
    });
    const bool started = watcher.start();
    burst.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(walked.count() > 0 || walked.wait(kWaitMs));
    EXPECT_FALSE(watcher.isWalking());
    for (const QString& file : std::as_const(written))
        EXPECT_TRUE(recorder.waitFor(file, Change::Created)) << file.toStdString();
    // A file written after the walk is reported by the watch of the folder the walk reached.
    vault.write(QStringLiteral("f5/inner/after.md"), "x\n");
    EXPECT_TRUE(recorder.waitFor(vault.filePath(QStringLiteral("f5/inner/after.md")), Change::Modified));
}
