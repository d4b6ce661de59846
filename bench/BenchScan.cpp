/*
 * Times what the indexer does with a folder of notes: scanning it with and without the page cache,
 * saving and loading the task table, and publishing a single edited note. The scans each build a
 * fresh indexer with watching off. One long-lived watching indexer then supplies the table for the
 * cache timings and the publications for the edit timings, so its scan must end and its watcher
 * must run before those begin. The appended lines go into a real note of the given folder. Results
 * are gathered as lists of milliseconds and printed as medians on one line.
 */
#include "BenchCommon.h"

#include "index/TaskCache.h"
#include "index/VaultIndexer.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace zembra::bench {

namespace {
    constexpr int kRuns = 3;
    // Ten minutes, the limit for each long wait. It also stands in as the time of an update or
    // event that was not published.
    constexpr int kWaitMs = 600000;

    // Asks the kernel to forget the notes' cached pages, so the next scan has to read them from
    // storage. The sync comes first because POSIX_FADV_DONTNEED leaves pages that are not yet
    // written back in the cache. A note that can't be opened is skipped.
    void dropFromPageCache(const QStringList& files)
    {
        for (const QString& path : files) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }

    // Reads each note whole and discards the bytes, so the first timed scan doesn't pay for disk
    // reads that the later ones are spared.
    void warmPageCache(const QStringList& files)
    {
        for (const QString& path : files) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                file.readAll();
        }
    }

    // Runs `trigger`, then the event loop until the indexer publishes a table: the milliseconds from the
    // trigger to the publication, or nothing when none came within the limit.
    template <typename Trigger> std::optional<double> timeToPublish(VaultIndexer& indexer, const Trigger& trigger)
    {
        QEventLoop loop;
        std::optional<double> ms;
        QElapsedTimer timer;
        // Only the first publication sets the time; later ones during the same wait leave it
        // alone.
        const auto connection = QObject::connect(&indexer, &VaultIndexer::tasksByFileChanged, &loop, [&] {
            if (!ms)
                ms = timer.nsecsElapsed() / 1e6;
            loop.quit();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(kWaitMs);
        // Started last, after the connection and the guard are set up, so their cost stays out of
        // the result.
        timer.start();
        trigger();
        // The trigger may publish before it returns. Quitting a loop that isn't running has no
        // effect, so entering it then would wait for another publication or the guard.
        if (!ms)
            loop.exec();
        QObject::disconnect(connection);
        return ms;
    }

    // Start to the initial scan's table being published.
    double timeColdScan(const Vault& vault, qsizetype* tasks = nullptr)
    {
        VaultIndexer::Options options;
        // Without watching, the time covers the scan and not the setup of a watcher.
        options.watch = false;
        VaultIndexer indexer(vault, ParserSettings {}, options);
        QElapsedTimer timer;
        timer.start();
        indexer.start();
        // The wait runs the event loop while it polls. On a timeout only the warning tells: the
        // elapsed time, about kWaitMs, is still returned as a result.
        if (!QTest::qWaitFor([&] { return indexer.scannedNoteCount().has_value(); }, kWaitMs))
            QTextStream(stderr) << "warning: the scan did not finish in time\n";
        // Read before the tasks are counted, so the count isn't part of the scan's time.
        const double ms = timer.nsecsElapsed() / 1e6;
        if (tasks) {
            qsizetype count = 0;
            for (const TaskBlockPtr& block : indexer.tasksByFile())
                count += block ? block->size() : 0;
            *tasks = count;
        }
        return ms;
    }
}

int benchScan(const QStringList& args)
{
    QTextStream err(stderr);
    if (args.size() != 1 || !QFileInfo(args[0]).isDir()) {
        err << "usage: zembra-bench scan DIR   (DIR: a folder of notes, e.g. from zembra-genvault)\n";
        return 2;
    }
    // Everything stored through AppPaths goes to this temporary folder, which is removed when the
    // function returns.
    QTemporaryDir appData;
    AppPaths::setRootForTesting(appData.path());

    const QString root = QDir::cleanPath(QFileInfo(args[0]).absoluteFilePath());
    Vault vault;
    vault.id = QStringLiteral("bench");
    vault.name = QStringLiteral("Bench");
    vault.path = QUrl::fromLocalFile(root);
    // The same list serves to warm and to drop the page cache, to pick the note to edit and to
    // give the printed note count.
    const QStringList files = VaultIndexer::noteFilesBelow(root, root);

    // Cold scan from the page cache.
    warmPageCache(files);
    QList<double> cold;
    qsizetype tasks = 0;
    for (int i = 0; i < kRuns; ++i)
        cold.append(timeColdScan(vault, &tasks));

    // Cold scan with every note dropped from the page cache first.
    QList<double> evicted;
    for (int i = 0; i < kRuns; ++i) {
        // Repeated in each run, since the scan before it has read the notes back into the cache.
        dropFromPageCache(files);
        evicted.append(timeColdScan(vault));
    }

    // The indexer whose table is cached, edited and watched below.
    VaultIndexer::Options options;
    VaultIndexer indexer(vault, ParserSettings {}, options);
    // Counts publications, so the edit loop below can tell when a new one has arrived.
    int published = 0;
    QObject::connect(&indexer, &VaultIndexer::tasksByFileChanged, [&](const TasksByFile&) { ++published; });
    indexer.start();
    // Both conditions matter: the cache timings need the full table, and the event timings need a
    // running watcher.
    if (!QTest::qWaitFor([&] { return indexer.scannedNoteCount().has_value() && indexer.isWatching(); }, kWaitMs)) {
        err << "error: the indexer did not start watching\n";
        return 1;
    }

    QList<double> saves;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        TaskCache::save(vault, indexer.tasksByFile(), Clock::system());
        saves.append(timer.nsecsElapsed() / 1e6);
    }
    // The size of the file the last save left.
    const qint64 cacheBytes = QFileInfo(*TaskCache::filePath(vault)).size();

    // Cache load to the table being published (the app shows the cached table before the scan ends).
    QList<double> warm;
    for (int i = 0; i < kRuns; ++i) {
        TasksByFile shown;
        QElapsedTimer timer;
        timer.start();
        shown = TaskCache::load(vault);
        warm.append(timer.nsecsElapsed() / 1e6);
        // Compares the number of notes only, not their tasks.
        if (shown.size() != indexer.tasksByFile().size())
            err << "warning: the cache did not load back whole\n";
    }

    // One-note edit to the published update (the re-parse path, without the watcher's coalescing).
    const QString edited = files.isEmpty() ? QString() : files[files.size() / 2];
    QList<double> updates;
    QList<double> eventLatency;
    if (!edited.isEmpty()) {
        // The note gets its own text back afterwards: the vault is left as it was found.
        QByteArray original;
        {
            QFile file(edited);
            if (file.open(QIODevice::ReadOnly))
                original = file.readAll();
        }
        const auto restore = qScopeGuard([&] {
            QFile file(edited);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(original) != original.size())
                err << "warning: " << edited << " could not be restored\n";
        });
        for (int i = 0; i < kRuns; ++i) {
            QFile file(edited);
            file.open(QIODevice::Append);
            file.write(QStringLiteral("- [ ] bench edit %1\n").arg(i).toUtf8());
            file.close();
            // Let the watcher's event for this write go by first.
            const int before = published;
            (void)QTest::qWaitFor([&] { return published > before; }, 3000);
            // Leaves time for a late publication from the write, which would otherwise be taken
            // for the answer to the reparse.
            QTest::qWait(700);
            const auto ms = timeToPublish(indexer, [&] { indexer.reparse({ QUrl::fromLocalFile(edited) }); });
            if (!ms)
                err << "warning: an update was not published\n";
            // A missed update counts as 600000 ms. One miss in three runs leaves the median at a
            // real time; two show up in it.
            updates.append(ms.value_or(kWaitMs));
        }
        // A write after a quiet spell, seen by the watcher.
        for (int i = 0; i < kRuns; ++i) {
            QTest::qWait(1200);
            // The timer starts before the note is opened, so the latency includes the write itself
            // as well as the watcher's delay.
            const auto ms = timeToPublish(indexer, [&] {
                QFile file(edited);
                file.open(QIODevice::Append);
                file.write(QStringLiteral("- [ ] event edit %1\n").arg(i).toUtf8());
                file.close();
            });
            if (!ms)
                err << "warning: an event was not seen\n";
            eventLatency.append(ms.value_or(kWaitMs));
        }
    }

    QTextStream(stdout) << "notes=" << files.size() << " tasks=" << tasks << " cold_scan_ms=" << qRound(median(cold))
                        << " cold_scan_evicted_ms=" << qRound(median(evicted)) << " cache_bytes=" << cacheBytes
                        << " cache_save_ms=" << qRound(median(saves)) << " warm_start_ms=" << qRound(median(warm))
                        << " update_ms=" << QString::number(median(updates), 'f', 2)
                        << " event_latency_ms=" << qRound(median(eventLatency))
                        << " rss_mb=" << residentBytes() / (1024 * 1024) << "\n";
    // An empty path takes back the root set at the start, as the temporary folder is about to go.
    AppPaths::setRootForTesting({});
    return 0;
}

} // namespace zembra::bench
