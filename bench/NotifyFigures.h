#pragma once

#include "index/TasksByFile.h"

#include <QString>
#include <optional>

namespace zembra {
class TaskIdentityStore;
}

namespace zembra::bench {

// The reminders' figures for a vault's table, as "tasks= requests= sync_ms= resync_ms=": every task of the table,
// the reminders it calls for, a first sync into an empty centre and a second one with nothing changed (each ms
// the median of 3).
QString notifyFigures(const TasksByFile& table);

// The search index's figures for the same table, as "index_full_ms= index_note_ms= index_bytes= query_ms=" (see
// BenchNotifyIndex.cpp); nothing when a step failed, which it reports on stderr. The index and preferences files
// go under `dataFolder`.
std::optional<QString> indexFigures(
    const TasksByFile& table, TaskIdentityStore& identity, const QString& vaultRoot, const QString& dataFolder);

} // namespace zembra::bench
