// zembra-bench notify DIR
//
// Opens the vault in DIR through the app state (one scan), then measures the due-date reminders on its table and
// prints one line:
//   tasks= requests= sync_ms= resync_ms= index_full_ms= index_note_ms= index_write_ms= index_bytes= query_ms=
//   find_ms= find_short_ms=
// each ms the median of 3:
//   sync_ms    a first sync into an empty centre
//   resync_ms  a second sync with nothing changed
// and the search index figures of BenchNotifyIndex.cpp.

#include "BenchCommon.h"
#include "BenchServices.h"
#include "NotifyFigures.h"

#include "platform/AppPaths.h"
#include "platform/FileUrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

namespace zembra::bench {

int benchNotify(const QStringList& args)
{
    if (args.size() != 1 || !QFileInfo(args.front()).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench notify DIR\n";
        return 2;
    }
    const BenchVault opened(args.front());
    const auto& [root, data, vault] = opened;

    Services services(data.filePath(QStringLiteral("Identity")));
    AppState state(services.deps(), benchStateOptions());
    if (!selectAndScan(state, vault))
        return 1;

    const TasksByFile table = state.tasksByFile();
    const QString reminders = notifyFigures(table);
    const std::optional<QString> index = indexFigures(table, services.identity, root, data.path());
    if (!index)
        return 1;
    QTextStream(stdout) << reminders << ' ' << *index << '\n';
    return 0;
}

} // namespace zembra::bench
