// zembra-bench moments [--today YYYY-MM-DD] DIR
//
// Parses every note of DIR, builds the task index for the day (default: today) and takes its Completed list,
// then three times (median printed) computes today's figures and the week, month and year recaps from it (one
// walk, as the insight views' memo does when it is empty). Prints one line:
//   tasks= stats_ms= week_total=
// tasks is the length of the Completed list walked; week_total the week recap's total (a run on a generated
// vault shows non-empty spans).

#include "BenchCommon.h"

#include "engine/TaskParser.h"
#include "index/TaskIndex.h"
#include "planning/Moments.h"
#include "platform/Concurrency.h"
#include "platform/FileUrl.h"
#include "platform/NoteReader.h"

#include <QDate>
#include <QElapsedTimer>
#include <QLocale>
#include <QTextStream>

namespace zembra::bench {

int benchMoments(const QStringList& arguments)
{
    QStringList args = arguments;
    QDate today = QDate::currentDate();
    if (args.size() >= 2 && args[0] == QLatin1String("--today")) {
        today = QDate::fromString(args[1], Qt::ISODate);
        args = args.mid(2);
    }
    if (args.size() != 1 || !today.isValid()) {
        QTextStream(stderr) << "usage: zembra-bench moments [--today YYYY-MM-DD] DIR\n";
        return 2;
    }
    const QString root = args[0];
    const QStringList paths = noteFiles(root);
    std::vector<TaskBlockPtr> blocks(size_t(paths.size()));
    parallelFor(paths.size(), [&](qsizetype i) {
        if (const auto note = NoteReader::read(paths[i]))
            blocks[size_t(i)] = TaskParser::parseBlock(note->text, fileUrl(paths[i]));
    });
    TasksByFile table;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (blocks[size_t(i)])
            table.insert(fileUrl(paths[i]), blocks[size_t(i)]);
    }
    TaskIndex::Inputs inputs;
    Vault vault;
    vault.id = QStringLiteral("bench");
    vault.path = QUrl::fromLocalFile(root);
    inputs.vault = vault;
    inputs.day = today;
    const TaskIndex index(table, inputs);
    const TaskRows completed = index.completedTasks();
    const Qt::DayOfWeek firstDay = QLocale::system().firstDayOfWeek();

    QList<double> runs;
    int weekTotal = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const Moments::Figures figures = Moments::figures(completed, today, firstDay);
        runs.append(elapsedMs(timer));
        weekTotal = figures.week.total;
    }
    QTextStream(stdout) << "tasks=" << completed.size() << " stats_ms=" << QString::number(median(runs), 'f', 2)
                        << " week_total=" << weekTotal << '\n';
    return 0;
}

} // namespace zembra::bench
