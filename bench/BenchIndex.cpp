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

namespace zembra::bench {

namespace {

double elapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

TasksByFile parseVault(const QString& root)
{
    TasksByFile table;
    QDirIterator it(root, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QStringList parts = QDir(root).relativeFilePath(path).split(QLatin1Char('/'));
        if (std::any_of(parts.cbegin(), parts.cend(), [](const QString& p) { return p.startsWith(QLatin1Char('.')); }))
            continue;
        const auto note = NoteReader::read(path);
        if (!note)
            continue;
        const QUrl url = fileUrl(path);
        table.insert(url, TaskParser::parse(note->text, url));
    }
    return table;
}

TaskIndex::Inputs benchInputs(const QString& root)
{
    TaskIndex::Inputs inputs;
    inputs.vault = Vault { QStringLiteral("bench"), QDir(root).dirName(), fileUrl(root) };
    inputs.day = Clock::system().today();
    inputs.dailyNoteURL
        = fileUrl(root + QStringLiteral("/Journal/") + inputs.day.toString(Qt::ISODate) + QStringLiteral(".md"));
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
    QUrl busiest;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        tasks += countTasks(it.value());
        if (busiest.isEmpty() || it.value().size() > table.value(busiest).size())
            busiest = it.key();
    }

    QList<double> build, read, update;
    qsizetype entries = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        TaskIndex index(table, inputs);
        build.append(elapsedMs(timer));

        timer.restart();
        entries = index.todayTasks().size() + index.inboxTasks().size() + index.upcomingTasks().size()
            + index.waitingTasks().size() + index.completedTasks().size();
        read.append(elapsedMs(timer));

        // One edited note: its first task ticked (or a task added when it has none).
        TasksByFile edited = table;
        QList<TaskItem>& noteTasks = edited[busiest];
        if (noteTasks.isEmpty())
            noteTasks.append(TaskItem { busiest });
        else
            noteTasks.front().status = noteTasks.front().status.isClosed() ? TaskStatus::open() : TaskStatus::done();
        timer.restart();
        index.update({ busiest }, edited);
        update.append(elapsedMs(timer));
    }

    QTextStream(stdout) << "tasks=" << tasks << " build_ms=" << QString::number(median(build), 'f', 2)
                        << " read_lists_ms=" << QString::number(median(read), 'f', 2)
                        << " update_ms=" << QString::number(median(update), 'f', 3) << " notes=" << table.size()
                        << " entries=" << entries << "\n";
    return 0;
}

} // namespace zembra::bench
