// zembra-bench state [--no-cache] DIR
//
// Opens the vault in DIR through the app state, as the window app does, and prints one line:
//   tasks= open_ms= select_list_ms= update_ms= rss_bytes_per_task=
// each ms the median of 3 runs:
//   open_ms             selectVault to the shown list's tasks read, from the vault's cache (written first by one
//                       scan); with --no-cache, from the first scan
//   select_list_ms      selectList of another built-in list to its tasks read
//   update_ms           one note's edited tasks handed to the indexer (setTasks) to every list and count read
//                       again, the index update included
//   rss_bytes_per_task  resident memory kept after the open, per task (allocator trimmed), as `parse` measures

#include "BenchCommon.h"

#include "identity/TaskIdentityStore.h"
#include "index/TaskCache.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/CloudStorage.h"
#include "platform/Dialogs.h"
#include "platform/DockBadge.h"
#include "platform/FileUrl.h"
#include "platform/FolderGrants.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/SystemHooks.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <malloc.h>

namespace zembra::bench {

namespace {

double elapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The services of the composition root, headless.
struct Services {
    explicit Services(const QString& identityDir)
        : identity(Clock::system(), QStringLiteral("BENCH"), identityOptions(identityDir))
    {
    }
    static TaskIdentityStore::Options identityOptions(const QString& dir)
    {
        TaskIdentityStore::Options o;
        o.identityDir = dir;
        return o;
    }
    AppState::Dependencies deps()
    {
        return { preferences, Clock::system(), manager, sandbox, demo, identity, badge, hooks };
    }

    Preferences preferences;
    LocalFolderGrants grants;
    HeadlessDialogs dialogs;
    LocalCloudStorage cloud;
    SandboxAccessManager sandbox { preferences, grants, dialogs };
    VaultManager manager { preferences, sandbox, cloud, Clock::system() };
    DemoModeManager demo { preferences, Clock::system() };
    TaskIdentityStore identity;
    NoDockBadge badge;
    SystemHooks hooks;
};

bool waitForScan(AppState& state)
{
    QElapsedTimer timer;
    timer.start();
    while (!state.scannedNoteCount()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (timer.elapsed() > 600000)
            return false;
    }
    return true;
}

// Every list and count the sidebar and the shown list read.
qsizetype readEverything(AppState& state)
{
    TaskIndex& index = state.currentTaskIndex();
    qsizetype n = index.todayTasks().size() + index.upcomingTasks().size() + index.inboxTasks().size()
        + index.waitingTasks().size() + index.completedTasks().size();
    n += index.todayCount() + index.upcomingCount() + index.inboxCount() + index.waitingCount();
    n += state.activeTasks().size() + state.lists().size();
    return n;
}

qint64 trimmedResidentBytes()
{
    malloc_trim(0);
    return residentBytes();
}

} // namespace

int benchState(const QStringList& arguments)
{
    QStringList args = arguments;
    const bool noCache = args.removeAll(QStringLiteral("--no-cache")) > 0;
    if (args.size() != 1 || !QFileInfo(args.front()).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench state [--no-cache] DIR\n";
        return 2;
    }
    const QString root = QDir(args.front()).absolutePath();
    QTemporaryDir data;
    AppPaths::setRootForTesting(data.path());
    const Vault vault { QStringLiteral("bench"), QDir(root).dirName(), fileUrl(root) };

    AppState::Options options;
    options.bootstrap = false;
    options.indexer.watch = false;
    if (!noCache) {
        // One scan writes the cache that the measured opens start from.
        Services services(data.filePath(QStringLiteral("Identity")));
        AppState state(services.deps(), options);
        state.selectVault(vault);
        if (!waitForScan(state))
            return 1;
        state.waitUntilIdle();
    }

    QList<double> open, select, update;
    qsizetype tasks = 0;
    qint64 rssPerTask = 0;
    for (int run = 0; run < 3; ++run) {
        Services services(data.filePath(QStringLiteral("Identity")));
        const qint64 baseline = trimmedResidentBytes();
        auto state = std::make_unique<AppState>(services.deps(), options);
        if (const auto cachePath = TaskCache::filePath(vault); noCache && cachePath)
            QFile::remove(*cachePath);

        QElapsedTimer timer;
        timer.start();
        state->selectVault(vault);
        if (noCache && !waitForScan(*state))
            return 1;
        qsizetype shown = state->activeTasks().size();
        open.append(elapsedMs(timer));

        if (!waitForScan(*state))
            return 1;
        QCoreApplication::processEvents();
        state->waitUntilIdle();
        readEverything(*state);
        tasks = 0;
        for (const TaskBlockPtr& block : state->tasksByFile())
            tasks += block ? block->size() : 0;
        rssPerTask = tasks ? (trimmedResidentBytes() - baseline) / tasks : 0;

        timer.restart();
        state->selectList(QStringLiteral("smart.upcoming"));
        shown += state->activeTasks().size();
        select.append(elapsedMs(timer));

        // One note's first task ticked (or reopened), handed over as an edit would be.
        QUrl busiest;
        for (auto it = state->tasksByFile().cbegin(); it != state->tasksByFile().cend(); ++it) {
            if (busiest.isEmpty() || it.value()->size() > state->tasksByFile().value(busiest)->size())
                busiest = it.key();
        }
        QList<TaskItem> edited = state->tasksByFile().value(busiest)->items();
        edited.front().status = edited.front().status.isClosed() ? TaskStatus::open() : TaskStatus::done();
        state->selectList(QStringLiteral("smart.today"));
        readEverything(*state);
        bool applied = false;
        QObject::connect(state.get(), &AppState::tasksByFileChanged, [&applied] { applied = true; });
        timer.restart();
        state->indexer()->setTasks(edited, busiest);
        while (!applied)
            QCoreApplication::processEvents();
        shown += readEverything(*state);
        update.append(elapsedMs(timer));
        state->waitUntilIdle();
        Q_UNUSED(shown)
    }
    AppPaths::setRootForTesting(QString());

    QTextStream(stdout) << "tasks=" << tasks << " open_ms=" << QString::number(median(open), 'f', 1)
                        << " select_list_ms=" << QString::number(median(select), 'f', 2)
                        << " update_ms=" << QString::number(median(update), 'f', 2)
                        << " rss_bytes_per_task=" << rssPerTask << (noCache ? " from=scan" : " from=cache") << "\n";
    return 0;
}

} // namespace zembra::bench
