/*
 * Stateless helpers for the benchmarks, which measure this process and the vault and reduce
 * repeated timings to one figure.
 */
#include "BenchCommon.h"

#include "index/VaultIndexer.h"

#include <QFile>
#include <algorithm>
#include <unistd.h>

namespace zembra::bench {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    // The second statm field counts resident pages, so the page size turns it into bytes.
    return fields[1].toLongLong() * sysconf(_SC_PAGESIZE);
}

QStringList noteFiles(const QString& root)
{
    return VaultIndexer::noteFilesBelow(root, root);
}

qsizetype countTasks(const QList<TaskItem>& tasks)
{
    qsizetype n = tasks.size();
    // A task with two leaf subtasks adds 1 + 2 = 3.
    for (const TaskItem& task : tasks)
        n += countTasks(task.subtasks);
    return n;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Four values give index 1, three also 1.
    return values[(values.size() - 1) / 2];
}

} // namespace zembra::bench
