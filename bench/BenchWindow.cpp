// zembra-bench window DIR (offscreen)
//
// The main window over the vault in DIR, as the window app composes it, and prints one line:
//   notes= tasks= open_ms= first_paint_ms= switcher_filter_ms=
// each ms the median of 5 runs, every run from the vault's cache (written first by one scan):
//   open_ms             selectVault to the shown list's tasks read from the installed index (as `state` measures)
//   first_paint_ms      from the start of the composition (the app state made, the vault selected, the window
//                       made and shown) to the first full paint of the main window with the sidebar's counts
//   switcher_filter_ms  one keystroke in the list switcher's field, over all the vault's lists, to its rows
//                       repainted

#include "BenchCommon.h"
#include "BenchServices.h"

#include "app/ListSwitcherOverlay.h"
#include "app/MainWindowView.h"
#include "app/SidebarBinding.h"
#include "app/style/StyleState.h"
#include "platform/AppPaths.h"
#include "platform/FileUrl.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace zembra::bench {

namespace {

bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (timer.elapsed() > 600000)
            return false;
    }
    return true;
}

bool indexInstalled(AppState& state)
{
    state.listReader().currentTaskIndex();
    return !state.listReader().isIndexBuildPending();
}

} // namespace

int benchWindow(const QStringList& args)
{
    if (args.size() != 1 || !QFileInfo(args.front()).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench window DIR\n";
        return 2;
    }
    const BenchVault opened(args.front());
    const auto& [root, data, vault] = opened;
    AppState::Options options;
    options.bootstrap = false;
    options.indexer.watch = false;
    {
        // One scan writes the cache every measured run starts from.
        Services services(data.filePath(QStringLiteral("Identity")));
        AppState state(services.deps(), options);
        state.selectVault(vault);
        if (!waitFor([&state] { return state.scannedNoteCount().has_value(); }))
            return 1;
        state.waitUntilIdle();
    }

    StyleState style;
    style.setReduceMotion(true);
    QList<double> open, firstPaint, filter;
    qsizetype notes = 0;
    qsizetype tasks = 0;
    for (int run = 0; run < 5; ++run) {
        {
            // The state alone, as `zembra-bench state` opens it.
            Services services(data.filePath(QStringLiteral("Identity")));
            AppState state(services.deps(), options);
            QElapsedTimer timer;
            timer.start();
            state.selectVault(vault);
            if (!waitFor([&state] { return indexInstalled(state); }))
                return 1;
            state.listReader().activeTasks();
            open.append(elapsedMs(timer));
            state.waitUntilIdle();
        }

        Services services(data.filePath(QStringLiteral("Identity")));
        QElapsedTimer timer;
        timer.start();
        auto state = std::make_unique<AppState>(services.deps(), options);
        state->selectVault(vault);
        MainWindowView::Options windowOptions;
        auto window = std::make_unique<MainWindowView>(*state, services.preferences, windowOptions, nullptr, &style);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(1100, 720);
        window->show();
        if (!waitFor([&] {
                return indexInstalled(*state) && !window->sidebarBinding().isRebuildPending()
                    && window->listContent() == ListContent::List;
            }))
            return 1;
        window->sidebarBinding().rebuildNow();
        window->repaint();
        firstPaint.append(elapsedMs(timer));

        if (!waitFor([&state] { return state->scannedNoteCount().has_value(); }))
            return 1;
        state->waitUntilIdle();
        QCoreApplication::processEvents();
        notes = state->tasksByFile().size();
        tasks = 0;
        for (const TaskBlockPtr& block : state->tasksByFile())
            tasks += block ? block->size() : 0;

        // One keystroke over every list: the field empty, then "e".
        state->navigation().setShowListSwitcher(true);
        QCoreApplication::processEvents();
        ListSwitcherOverlay* switcher = window->switcher();
        switcher->field()->setText(QStringLiteral("n"));
        switcher->view()->viewport()->repaint();
        timer.restart();
        QTest::keyClick(switcher->field(), Qt::Key_E);
        switcher->view()->viewport()->repaint();
        filter.append(elapsedMs(timer));
        state->navigation().setShowListSwitcher(false);

        window.reset();
        state->waitUntilIdle();
        state.reset();
    }
    AppPaths::setRootForTesting(QString());
    QTextStream(stdout) << "notes=" << notes << " tasks=" << tasks
                        << " open_ms=" << QString::number(median(open), 'f', 1)
                        << " first_paint_ms=" << QString::number(median(firstPaint), 'f', 1)
                        << " switcher_filter_ms=" << QString::number(median(filter), 'f', 2) << "\n";
    return 0;
}

} // namespace zembra::bench
