// zembra-bench index DIR
//
// Parses every note of DIR into its block, then five times (medians printed): builds the task index
// (build_ms wall time, build_cpu_ms on all threads together), reads every row of every list (read_lists_ms),
// and updates one note, the busiest, with its first task ticked: update_ms is the update plus taking each list
// it reported changed and reading the rows a view shows first (50); reread_changed_ms reads every row of those
// lists again. Also printed: sizeof_record and sizeof_handle (bytes), block_bytes_per_task (heap bytes of the
// blocks per task).

#include "BenchCommon.h"

#include "engine/SmartListDefinition.h"
#include "engine/TaskParser.h"
#include "index/TaskIndex.h"
#include "platform/Clock.h"
#include "platform/FileUrl.h"
#include "platform/NoteReader.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <thread>

#include <sys/resource.h>

namespace zembra::bench {

namespace {

// Every note of the vault parsed into its block, on every core.
TasksByFile parseVault(const QString& root)
{
    const QStringList paths = noteFiles(root);
    std::vector<TaskBlockPtr> blocks(size_t(paths.size()));
    std::atomic<qsizetype> next { 0 };
    auto worker = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++) {
            if (const auto note = NoteReader::read(paths[i]))
                blocks[size_t(i)] = TaskParser::parseBlock(note->text, fileUrl(paths[i]));
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool)
        thread.join();
    TasksByFile table;
    table.reserve(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (blocks[size_t(i)])
            table.insert(fileUrl(paths[i]), std::move(blocks[size_t(i)]));
    }
    return table;
}

// CPU time of the whole process (every thread), in milliseconds.
double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Reads every row of a list the way a view does: the task's block, its text and its dates.
qsizetype readRows(const TaskRows& rows)
{
    qsizetype sum = 0;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const TaskBlock& block = rows.block(row);
        const int task = rows.task(row);
        sum += block.text(task).size() + (block.day(task, TaskBlock::Due) != TaskBlock::kNoDay ? 1 : 0);
    }
    return sum;
}

TaskIndex::Inputs benchInputs(const QString& root)
{
    TaskIndex::Inputs inputs;
    inputs.vault = Vault { QStringLiteral("bench"), QDir(root).dirName(), fileUrl(root) };
    inputs.day = Clock::system().today();
    inputs.dailyNoteURL
        = fileUrl(root + QStringLiteral("/Daily/") + inputs.day.toString(Qt::ISODate) + QStringLiteral(".md"));
    inputs.waiting.settings.tagEnabled = true;
    inputs.waiting.settings.mentionsEnabled = true;
    inputs.waiting.settings.linksEnabled = true;
    inputs.waiting.peopleNames = QSet<QString> { QStringLiteral("ann"), QStringLiteral("bob") };
    SmartListDefinition work;
    work.name = QStringLiteral("Work");
    work.tags = { QStringLiteral("work") };
    SmartListDefinition soon;
    soon.name = QStringLiteral("Soon in projects");
    soon.folders = { QStringLiteral("Projects") };
    soon.date = SmartListDefinition::DateFilter::Next7Days;
    inputs.smartLists = { work, soon };
    return inputs;
}

} // namespace

// zembra-bench index DIR: builds the task index of a vault, reads every built-in list, updates one note.
int benchIndex(const QStringList& args)
{
    if (args.size() != 1 || !QFileInfo(args.front()).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench index DIR\n";
        return 2;
    }
    const QString root = QDir(args.front()).absolutePath();
    TasksByFile table = parseVault(root);
    const TaskIndex::Inputs inputs = benchInputs(root);

    qsizetype tasks = 0;
    size_t blockBytes = 0;
    QUrl busiest;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        tasks += it.value()->size();
        blockBytes += it.value()->byteSize();
        if (busiest.isEmpty() || it.value()->size() > table.value(busiest)->size())
            busiest = it.key();
    }

    auto readAll = [&](const TaskIndex& index) {
        qsizetype rows = 0, sum = 0;
        for (const TaskRows& list : { index.todayTasks(), index.inboxTasks(), index.upcomingTasks(),
                 index.waitingTasks(), index.completedTasks() }) {
            rows += list.size();
            sum += readRows(list);
        }
        for (const SmartListDefinition& definition : inputs.smartLists) {
            const TaskRows list = index.customTasks(definition.id);
            rows += list.size();
            sum += readRows(list);
        }
        return std::make_pair(rows, sum);
    };

    QList<double> build, buildCpu, read, update, rereadAll;
    qsizetype entries = 0, custom = 0, upcoming = 0, changedLists = 0;
    volatile qsizetype sink = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        const double cpuBefore = processCpuMs();
        timer.start();
        TaskIndex index(table, inputs);
        build.append(elapsedMs(timer));
        buildCpu.append(processCpuMs() - cpuBefore);

        timer.restart();
        const auto [rowCount, sum] = readAll(index);
        read.append(elapsedMs(timer));
        entries = rowCount;
        sink = sink + sum;
        upcoming = index.upcomingCount();
        custom = 0;
        for (const SmartListDefinition& definition : inputs.smartLists)
            custom += index.customTasks(definition.id).size();

        // One edited note: its first task ticked (or a task added when it has none); every list it changed is
        // read again whole, as the views would.
        QList<TaskItem> noteTasks = table.value(busiest)->items();
        if (noteTasks.isEmpty())
            noteTasks.append(TaskItem { busiest });
        else
            noteTasks.front().status = noteTasks.front().status.isClosed() ? TaskStatus::open() : TaskStatus::done();
        TasksByFile edited = table;
        edited.insert(busiest, TaskBlock::fromItems(busiest, noteTasks));
        timer.restart();
        const TaskIndex::Changes changes = index.update({ busiest }, edited);
        // The changed lists as a view takes them: the new rows, their count and the rows on screen (the first 50).
        std::vector<TaskRows> changedRows;
        if (changes.today)
            changedRows.push_back(index.todayTasks());
        if (changes.inbox)
            changedRows.push_back(index.inboxTasks());
        if (changes.upcoming)
            changedRows.push_back(index.upcomingTasks());
        if (changes.waiting)
            changedRows.push_back(index.waitingTasks());
        if (changes.completed)
            changedRows.push_back(index.completedTasks());
        for (const QUuid& id : changes.custom)
            changedRows.push_back(index.customTasks(id));
        qsizetype reread = 0;
        for (const TaskRows& rows : changedRows) {
            for (qsizetype row = 0; row < std::min<qsizetype>(rows.size(), 50); ++row)
                reread += rows.block(row).text(rows.task(row)).size();
        }
        update.append(elapsedMs(timer));
        changedLists = qsizetype(changedRows.size());
        // Every row of every changed list read again.
        timer.restart();
        for (const TaskRows& rows : changedRows)
            reread += readRows(rows);
        rereadAll.append(elapsedMs(timer));
        sink = sink + reread;
    }

    QTextStream(stdout) << "tasks=" << tasks << " build_ms=" << QString::number(median(build), 'f', 2)
                        << " build_cpu_ms=" << QString::number(median(buildCpu), 'f', 1)
                        << " read_lists_ms=" << QString::number(median(read), 'f', 2)
                        << " update_ms=" << QString::number(median(update), 'f', 3)
                        << " reread_changed_ms=" << QString::number(median(rereadAll), 'f', 2)
                        << " notes=" << table.size() << " entries=" << entries << " upcoming=" << upcoming
                        << " custom_entries=" << custom << " lists_changed_by_update=" << changedLists
                        << " sizeof_record=" << sizeof(TaskBlock::Record) << " sizeof_handle=" << sizeof(TaskHandle)
                        << " block_bytes_per_task=" << (tasks > 0 ? qsizetype(blockBytes) / tasks : 0) << "\n";
    return 0;
}

} // namespace zembra::bench
