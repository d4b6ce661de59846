// zembra-bench views DIR (offscreen)
//
// The biggest list of the vault in DIR (the list with the most rows, built-in or note), as the list view shows
// it, and prints one line:
//   rows= model_build_ms= diff_update_ms= scroll_frame_ms=
// each ms the median of 3 runs:
//   model_build_ms   the list's tasks to sections (no section cache, fresh note labels) and a new model
//   diff_update_ms   after one note of the list was edited, its new tasks to sections and the shown model
//                    updated through its difference
//   scroll_frame_ms  one paint of the list's viewport, offscreen, after scrolling one page down

#include "BenchCommon.h"
#include "BenchServices.h"

#include "app/style/StyleState.h"
#include "engine/TaskParser.h"
#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "views/TaskListModel.h"
#include "views/TaskListPane.h"
#include "views/TaskRowView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

namespace zembra::bench {

namespace {

bool waitUntil(const std::function<bool()>& done)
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

QList<ListSection> sectionsOf(AppState& state, const TaskList& list, const TaskRows& tasks, NoteLabels& labels)
{
    SectionInputs inputs;
    inputs.list = list;
    inputs.tasks = tasks;
    inputs.today = Clock::system().today();
    inputs.vault = state.selectedVault();
    inputs.waitingRule = WaitingRule { state.waitingSettings(), state.peopleNames() };
    if (list.kind() == TaskList::Today) {
        inputs.overdue = state.listReader().overdueTasks();
        inputs.dueToday = state.listReader().dueTasks();
    }
    return ListSections::sections(inputs, labels);
}

} // namespace

int benchViews(const QStringList& args)
{
    if (args.size() != 1 || !QFileInfo(args.front()).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench views DIR\n";
        return 2;
    }
    const BenchVault opened(args.front());
    const auto& [root, data, vault] = opened;
    AppState::Options options;
    options.bootstrap = false;
    options.indexer.watch = false;
    Services services(data.filePath(QStringLiteral("Identity")));
    AppState state(services.deps(), options);
    state.selectVault(vault);
    if (!waitUntil([&state] { return state.scannedNoteCount().has_value(); }))
        return 1;
    state.waitUntilIdle();
    if (!waitUntil([&state] {
            state.listReader().currentTaskIndex();
            return !state.listReader().isIndexBuildPending();
        }))
        return 1;

    // The biggest list.
    std::optional<TaskList> biggest;
    qsizetype most = -1;
    for (const TaskList& list : state.listReader().lists()) {
        state.navigation().selectList(list.id());
        const qsizetype size = state.listReader().activeTasks().size();
        if (size > most) {
            most = size;
            biggest = list;
        }
    }
    if (!biggest)
        return 1;
    state.navigation().selectList(biggest->id());
    const QDate today = Clock::system().today();
    const std::optional<DailyNoteResolver::Source> source = state.listReader().dailyNoteSource();

    StyleState style;
    style.setReduceMotion(true);
    QList<double> build, diff, scroll;
    int rows = 0;
    for (int run = 0; run < 3; ++run) {
        const TaskRows tasks = state.listReader().activeTasks();
        QElapsedTimer timer;
        timer.start();
        NoteLabels labels(NoteNamer { state.selectedVault(), source }, today);
        auto model = std::make_unique<TaskListModel>();
        model->setContext(*biggest, today, state.selectedVault());
        model->setSections(sectionsOf(state, *biggest, tasks, labels), labels);
        build.append(elapsedMs(timer));
        rows = model->rowCount();

        // One note of the list edited in memory (the vault's files stay as they are): its first task's line
        // gets a word more, and the note's new tasks reach the index as a write's re-parse would bring them.
        const TaskItem first = tasks.item(0);
        QFile file(first.sourceFile.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines[first.lineIndex] += QStringLiteral(" b%1").arg(run);
        const int version = state.listReader().derivedVersion();
        state.editor().applyParsedTasks(TaskParser::parseBlock(lines.join(u'\n'), first.sourceFile), first.sourceFile);
        if (!waitUntil([&] {
                state.listReader().activeTasks();
                return state.listReader().derivedVersion() != version;
            }))
            return 1;
        timer.restart();
        const TaskRows edited = state.listReader().activeTasks();
        // The list pane keeps the notes' labels across updates of the same day and vault.
        model->setSections(sectionsOf(state, *biggest, edited, labels), labels);
        diff.append(elapsedMs(timer));

        // A page of scrolling, painted offscreen.
        TaskRowList view;
        view.setAttribute(Qt::WA_DontShowOnScreen);
        TaskRowView rowView(nullptr, &style);
        view.setItemDelegate(&rowView);
        view.setModel(model.get());
        view.resize(900, 700);
        view.show();
        QCoreApplication::processEvents();
        view.viewport()->repaint();
        QScrollBar* bar = view.verticalScrollBar();
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep() * (run + 1)));
        timer.restart();
        view.viewport()->repaint();
        scroll.append(elapsedMs(timer));
        view.setModel(nullptr);
    }
    QTextStream(stdout) << "rows=" << rows << " model_build_ms=" << QString::number(median(build), 'f', 2)
                        << " diff_update_ms=" << QString::number(median(diff), 'f', 2)
                        << " scroll_frame_ms=" << QString::number(median(scroll), 'f', 2) << '\n';
    return 0;
}

} // namespace zembra::bench
