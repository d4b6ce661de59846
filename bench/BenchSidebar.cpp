/*
 * Measures how long the sidebar takes to follow a one-note change and to paint itself. A vault is
 * opened in a headless app state and scanned; a binding then connects that state to a controller,
 * whose rows the panel shows. Each run hands an edited note to the indexer, waits for the binding
 * to report a rebuild, then grabs the panel as an image.
 */
#include "BenchCommon.h"
#include "BenchServices.h"

#include "app/SidebarBinding.h"
#include "app/SidebarController.h"
#include "app/SidebarView.h"
#include "app/style/StyleState.h"
#include "identity/TaskIdentityStore.h"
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
#include <QTemporaryDir>
#include <QTextStream>

namespace zembra::bench {

namespace {

// Adds the ids of all folders below the node, but not the node's own. For a root holding A, which
// holds B, the set gets A and B.
void collectFolders(const FolderNode& node, QSet<QString>& out)
{
    for (const FolderNode& child : node.children) {
        out.insert(child.id());
        collectFolders(child, out);
    }
}

} // namespace

// zembra-bench sidebar DIR: the sidebar over the app state of a vault with every folder expanded. rebuild_ms runs
// from the state's change signal for a one-note update to the sidebar's rows laid out again; paint_ms is one
// full paint of a 240 × 900 sidebar. Medians of 5 runs.
int benchSidebar(const QStringList& args)
{
    if (args.size() != 1 || !QFileInfo(args.front()).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench sidebar DIR\n";
        return 2;
    }
    const BenchVault opened(args.front());
    // The names bind by position, so they must follow the order in which BenchVault declares its
    // members.
    const auto& [root, data, vault] = opened;

    Services services(data.filePath(QStringLiteral("Identity")));
    AppState::Options options;
    options.bootstrap = false;
    // With watching off, file events can't add changes of their own to the timed runs.
    options.indexer.watch = false;
    auto state = std::make_unique<AppState>(services.deps(), options);
    state->selectVault(vault);
    QElapsedTimer wait;
    wait.start();
    // The count stays empty until the first scan is done; after ten minutes the bench gives up.
    while (!state->scannedNoteCount()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (wait.elapsed() > 600000)
            return 1;
    }
    state->waitUntilIdle();
    QCoreApplication::processEvents();

    StyleState style;
    style.setReduceMotion(true);
    SidebarController controller(services.preferences, QtOneShotTimer::factory());
    SidebarBinding binding(*state, controller);
    SidebarPanel panel(controller, nullptr, &style);
    // The panel goes through showing and layout without a window appearing on the screen.
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.resize(240, 900);
    panel.show();
    QCoreApplication::processEvents();
    // Every folder open (after showing, which loads the stored set).
    QSet<QString> folders;
    collectFolders(controller.inputs().tree, folders);
    controller.setExpanded(folders);
    QCoreApplication::processEvents();
    int rows = 0;
    // Lines of other kinds are laid out too but not counted.
    for (const SidebarLine& line : controller.layout().lines)
        rows += line.kind == SidebarLine::Row ? 1 : 0;

    // The note with the most tasks, its first task ticked or reopened on each run.
    QUrl busiest;
    for (auto it = state->tasksByFile().cbegin(); it != state->tasksByFile().cend(); ++it) {
        // Notes without a block are passed over, and on a tie the first one met stays. The empty
        // check comes first because no block can be looked up before a note is chosen.
        if (it.value() && (busiest.isEmpty() || it.value()->size() > state->tasksByFile().value(busiest)->size()))
            busiest = it.key();
    }
    QElapsedTimer timer;
    bool rebuilt = false;
    // Restarting here leaves the indexer's own work before the signal out of rebuild_ms.
    QObject::connect(state.get(), &AppState::tasksByFileChanged, [&timer] { timer.restart(); });
    QObject::connect(&binding, &SidebarBinding::rebuilt, [&rebuilt] { rebuilt = true; });

    QList<double> rebuild, paint;
    // In a vault without tasks no note is chosen, so no run takes place.
    for (int run = 0; run < 5 && !busiest.isEmpty(); ++run) {
        QList<TaskItem> edited = state->tasksByFile().value(busiest)->items();
        // Flipping the status makes each run a real change: an open task is done after the first
        // run and open again after the second.
        edited.front().status = edited.front().status.isClosed() ? TaskStatus::open() : TaskStatus::done();
        // Cleared before the edit is handed over, or the flag from an earlier run would end the
        // wait at once.
        rebuilt = false;
        state->indexer()->setTasks(edited, busiest);
        while (!rebuilt)
            QCoreApplication::processEvents();
        rebuild.append(elapsedMs(timer));
        // Lets the work that follows the update finish, so that it doesn't run into the paint
        // timing.
        state->waitUntilIdle();

        timer.restart();
        // Grabbing renders the whole panel, not just the parts that changed.
        const QPixmap pixmap = panel.grab();
        paint.append(elapsedMs(timer));
        Q_UNUSED(pixmap)
    }
    // Read now because the state is destroyed before the results are printed.
    const qsizetype notes = state->tasksByFile().size();
    panel.hide();
    state.reset();
    AppPaths::setRootForTesting(QString());
    QTextStream(stdout) << "notes=" << notes << " rows=" << rows
                        << " rebuild_ms=" << QString::number(median(rebuild), 'f', 2)
                        << " paint_ms=" << QString::number(median(paint), 'f', 2) << "\n";
    return 0;
}

} // namespace zembra::bench
