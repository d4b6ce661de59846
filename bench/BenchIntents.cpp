// zembra-bench intents DIR
//
// Opens the vault in DIR through the app state (one scan, identities reconciled), then answers the scriptable
// actions' queries from the table in memory and prints one line:
//   tasks= all_entities_ms= find_ms= suggested_ms= query_ms= lists_ms=
// each ms the median of 3 runs, from the table in memory to the answer:
//   all_entities_ms  every task's entity
//   find_ms          the text search for a word found in about 1% of titles (the word goes to stderr)
//   suggested_ms     open tasks due today or earlier
//   query_ms         due before today + 7 and priority at least medium (and), by due date then title, limit 50
//   lists_ms         every list of the vault

#include "BenchCommon.h"
#include "BenchServices.h"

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
#include "system/IntentContext.h"
#include "system/ListEntity.h"
#include "system/TaskEntityQuery.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>

namespace zembra::bench {

namespace {

// The letters-only word (3 letters or more) whose share of titles is closest to 1%.
QString wordInOnePercent(const QList<TaskEntity>& entities)
{
    static const QRegularExpression word(
        QStringLiteral("\\b\\p{L}{3,}\\b"), QRegularExpression::UseUnicodePropertiesOption);
    QHash<QString, int> titlesWith;
    for (const TaskEntity& entity : entities) {
        QSet<QString> seen;
        QRegularExpressionMatchIterator it = word.globalMatch(entity.title);
        while (it.hasNext())
            seen.insert(it.next().captured().toLower());
        for (const QString& w : seen)
            ++titlesWith[w];
    }
    const double target = entities.size() / 100.0;
    QString best;
    double bestDistance = INFINITY;
    for (auto it = titlesWith.cbegin(); it != titlesWith.cend(); ++it) {
        const double distance = std::abs(it.value() - target);
        if (distance < bestDistance || (distance == bestDistance && it.key() < best)) {
            best = it.key();
            bestDistance = distance;
        }
    }
    return best;
}

template <typename Fn> double timedMs(Fn&& fn, qsizetype& sink)
{
    QElapsedTimer timer;
    timer.start();
    sink += fn();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int benchIntents(const QStringList& args)
{
    if (args.size() != 1 || !QFileInfo(args.front()).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench intents DIR\n";
        return 2;
    }
    const BenchVault opened(args.front());
    const auto& [root, data, vault] = opened;

    Services services(data.filePath(QStringLiteral("Identity")));
    AppState state(services.deps(), benchStateOptions());
    if (!selectAndScan(state, vault))
        return 1;

    IntentContext context(state, services.sandbox, Clock::system());
    const TaskEntityQuery tasks(context, services.identity);
    const ListEntityQuery lists(context);
    const auto all = tasks.allEntities();
    if (!all) {
        QTextStream(stderr) << all.error().message() << '\n';
        return 1;
    }
    const QString word = wordInOnePercent(*all);
    const QDate today = Clock::system().today();
    const QList<TaskQueryComparator> filters { TaskQueryComparator::dueBefore(today.addDays(7)),
        TaskQueryComparator::priorityAtLeast(TaskPriorityAppEnum::Medium) };
    const QList<TaskQuerySort> sorts { { QStringLiteral("dueDate"), true }, { QStringLiteral("title"), true } };

    QList<double> allMs, findMs, suggestedMs, queryMs, listsMs;
    qsizetype sink = 0;
    qsizetype found = 0;
    for (int run = 0; run < 3; ++run) {
        allMs.append(timedMs([&] { return tasks.allEntities()->size(); }, sink));
        findMs.append(timedMs(
            [&] {
                found = tasks.entities(word)->size();
                return found;
            },
            sink));
        suggestedMs.append(timedMs([&] { return tasks.suggestedEntities()->size(); }, sink));
        queryMs.append(timedMs(
            [&] { return tasks.entities(filters, TaskEntityQuery::ComparatorMode::And, sorts, 50)->size(); }, sink));
        listsMs.append(timedMs([&] { return lists.allLists().size(); }, sink));
    }
    QTextStream(stderr) << "find word: " << word << " (" << found << " open matches, at most 50 kept)\n";
    QTextStream(stdout) << "tasks=" << all->size() << " all_entities_ms=" << median(allMs)
                        << " find_ms=" << median(findMs) << " suggested_ms=" << median(suggestedMs)
                        << " query_ms=" << median(queryMs) << " lists_ms=" << median(listsMs) << '\n';
    return sink > 0 ? 0 : 1;
}

} // namespace zembra::bench
