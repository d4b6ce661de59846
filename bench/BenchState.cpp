// zembra-bench state [--no-cache] DIR
//
// Opens the vault in DIR through the app state, as the window app does, and prints one line:
//   tasks= open_ms= select_list_ms= update_ms= rss_bytes_per_task= select_today_ms= select_upcoming_ms=
//   select_inbox_ms= select_waiting_ms= select_completed_ms= select_smart_ms= select_note_ms= search_ms=
//   sync_build_ms=
// each ms the median of 3 runs:
//   open_ms             selectVault to the shown list's tasks read from the installed index (a large vault's
//                       index is built in the background: the wait for it is included), from the vault's cache
//                       (written first by one scan); with --no-cache, from the first scan
//   select_*_ms         selectList of one list to its filtered tasks read, once the index is built: the built-in
//                       lists, a smart list the bench defines (open #work tasks), the note with the most tasks
//   select_list_ms      the slowest select
//   search_ms           a new search text on Today to its filtered tasks read
//   update_ms           one note's edited tasks handed to the indexer (setTasks) to every list and count read
//                       again, the index update included
//   sync_build_ms       a main-thread index build of the vault's first notes up to the main-thread limit
//                       (2,000 top-level tasks)
//   rss_bytes_per_task  resident memory kept after the open, per task (allocator trimmed), as `parse` measures

#include "BenchCommon.h"
#include "BenchServices.h"

#include "identity/TaskIdentityStore.h"
#include "index/SmartLists.h"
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

// Runs the event loop until the index of the shown vault is the real one (a background build installed).
bool waitForIndex(AppState& state)
{
    QElapsedTimer timer;
    timer.start();
    state.listReader().currentTaskIndex();
    while (state.listReader().isIndexBuildPending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.listReader().currentTaskIndex();
        if (timer.elapsed() > 600000)
            return false;
    }
    return true;
}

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
    TaskIndex& index = state.listReader().currentTaskIndex();
    qsizetype n = index.todayTasks().size() + index.upcomingTasks().size() + index.inboxTasks().size()
        + index.waitingTasks().size() + index.completedTasks().size();
    n += index.todayCount() + index.upcomingCount() + index.inboxCount() + index.waitingCount();
    n += state.listReader().activeTasks().size() + state.listReader().lists().size();
    return n;
}

// The waiting markers on (so Waiting on others is listed) and one smart list: open #work tasks.
void prepare(Preferences& preferences, const Vault& vault)
{
    WaitingSettings waiting;
    waiting.tagEnabled = true;
    waiting.mentionsEnabled = true;
    waiting.save(preferences);
    SmartListDefinition work;
    work.id = QUuid(QStringLiteral("{6f1c8a52-0d3e-4c61-9a57-2b8e4f0c1d11}"));
    work.name = QStringLiteral("Work");
    work.tags = { QStringLiteral("work") };
    SmartLists::saveAll({ work }, vault.id, preferences);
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
    const BenchVault opened(args.front());
    const auto& [root, data, vault] = opened;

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
        // As the app does at quit: the measured opens find the identity records as well as the cache.
        services.identity.flush();
    }

    const QStringList kinds { QStringLiteral("today"), QStringLiteral("upcoming"), QStringLiteral("inbox"),
        QStringLiteral("waiting"), QStringLiteral("completed"), QStringLiteral("smart"), QStringLiteral("note") };
    QList<double> open, update, search, syncBuild;
    QHash<QString, QList<double>> selects;
    qsizetype tasks = 0;
    qint64 rssPerTask = 0;
    for (int run = 0; run < 3; ++run) {
        Services services(data.filePath(QStringLiteral("Identity")));
        prepare(services.preferences, vault);
        const qint64 baseline = trimmedResidentBytes();
        auto state = std::make_unique<AppState>(services.deps(), options);
        if (const auto cachePath = TaskCache::filePath(vault); noCache && cachePath)
            QFile::remove(*cachePath);

        QElapsedTimer timer;
        timer.start();
        state->selectVault(vault);
        if (noCache && !waitForScan(*state))
            return 1;
        if (!waitForIndex(*state))
            return 1;
        qsizetype shown = state->listReader().activeTasks().size();
        open.append(elapsedMs(timer));

        if (!waitForScan(*state))
            return 1;
        QCoreApplication::processEvents();
        state->waitUntilIdle();
        if (!waitForIndex(*state))
            return 1;
        readEverything(*state);
        tasks = 0;
        for (const TaskBlockPtr& block : state->tasksByFile())
            tasks += block ? block->size() : 0;
        rssPerTask = tasks ? (trimmedResidentBytes() - baseline) / tasks : 0;

        // The note with the most tasks.
        QUrl busiest;
        for (auto it = state->tasksByFile().cbegin(); it != state->tasksByFile().cend(); ++it) {
            if (busiest.isEmpty() || it.value()->size() > state->tasksByFile().value(busiest)->size())
                busiest = it.key();
        }
        const QHash<QString, QString> ids {
            { QStringLiteral("today"), QStringLiteral("smart.today") },
            { QStringLiteral("upcoming"), QStringLiteral("smart.upcoming") },
            { QStringLiteral("inbox"), QStringLiteral("smart.inbox") },
            { QStringLiteral("waiting"), QStringLiteral("smart.waiting") },
            { QStringLiteral("completed"), QStringLiteral("smart.completed") },
            { QStringLiteral("smart"), TaskList::custom(state->listReader().smartLists().constFirst()).id() },
            { QStringLiteral("note"), QStringLiteral("file:") + fileUrlString(busiest) },
        };
        for (const QString& kind : kinds) {
            state->navigation().selectList(QStringLiteral("smart.today") == ids.value(kind)
                    ? QStringLiteral("smart.inbox")
                    : QStringLiteral("smart.today"));
            state->listReader().activeTasks();
            timer.restart();
            state->navigation().selectList(ids.value(kind));
            shown += state->listReader().activeTasks().size();
            selects[kind].append(elapsedMs(timer));
        }

        state->navigation().selectList(QStringLiteral("smart.today"));
        state->listReader().activeTasks();
        timer.restart();
        state->listReader().setSearchQuery(QStringLiteral("plan"));
        shown += state->listReader().activeTasks().size();
        search.append(elapsedMs(timer));
        state->listReader().setSearchQuery(QString());

        // One note's first task ticked (or reopened), handed over as an edit would be.
        QList<TaskItem> edited = state->tasksByFile().value(busiest)->items();
        edited.front().status = edited.front().status.isClosed() ? TaskStatus::open() : TaskStatus::done();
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

        // A main-thread build at the limit: the first notes (by path) up to 2,000 top-level tasks.
        TasksByFile atLimit;
        qsizetype roots = 0;
        for (const QUrl& url : state->listReader().currentTaskIndex().noteOrder()) {
            const TaskBlockPtr block = state->tasksByFile().value(url);
            if (!block || roots + block->rootCount() > ListReader::kMainThreadIndexLimit)
                continue;
            roots += block->rootCount();
            atLimit.insert(url, block);
        }
        const TaskIndex::Inputs inputs = state->listReader().currentTaskIndex().inputs();
        timer.restart();
        const TaskIndex small(atLimit, inputs);
        shown += small.todayCount();
        syncBuild.append(elapsedMs(timer));
        Q_UNUSED(shown)
    }
    AppPaths::setRootForTesting(QString());

    double slowest = 0;
    for (const QString& kind : kinds)
        slowest = std::max(slowest, median(selects.value(kind)));
    QTextStream out(stdout);
    out << "tasks=" << tasks << " open_ms=" << QString::number(median(open), 'f', 1)
        << " select_list_ms=" << QString::number(slowest, 'f', 2)
        << " update_ms=" << QString::number(median(update), 'f', 2) << " rss_bytes_per_task=" << rssPerTask;
    for (const QString& kind : kinds)
        out << " select_" << kind << "_ms=" << QString::number(median(selects.value(kind)), 'f', 2);
    out << " search_ms=" << QString::number(median(search), 'f', 2)
        << " sync_build_ms=" << QString::number(median(syncBuild), 'f', 2) << (noCache ? " from=scan" : " from=cache")
        << "\n";
    return 0;
}

} // namespace zembra::bench
