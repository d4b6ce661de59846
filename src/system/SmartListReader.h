#pragma once

#include "engine/TaskModel.h"
#include "index/TasksByFile.h"
#include "index/WaitingOn.h"
#include "platform/Expected.h"
#include "system/IntentContext.h"
#include "system/TaskEntity.h"
#include "system/TaskIntentError.h"

#include <QDate>
#include <QList>
#include <QUrl>
#include <optional>

namespace zembra {

class TaskIdentityStore;

// What the read-only answers need of the app, copied in one hop to the main thread; everything after works on
// the copy, off the main thread.
namespace SmartListReader {

struct Snapshot {
    TasksByFile tasksByFile;
    QUrl vaultRoot; // links resolved
    std::optional<QUrl> dailyNoteURL; // today's daily note, whether or not it exists
    IntentContext::ScanReadiness readiness = IntentContext::ScanReadiness::Ready;
    WaitingRule waitingRule;
    QDate today;
};

// Waits for the first scan (10 s at most), then copies the table: noVaultSelected without a vault.
Expected<Snapshot, TaskIntentError> snapshot(IntentContext& context);

// The Today list's open tasks due (else scheduled) today, or undated in today's daily note.
QList<TaskItem> dueToday(const Snapshot& snapshot);
// The Today list's open tasks due (else scheduled) before today.
QList<TaskItem> overdue(const Snapshot& snapshot);
// The open top-level tasks of every note, notes in path order, whose text or tags contain `text` (any letter
// case), or that have a subtask that does; each carries only its matching subtasks.
QList<TaskItem> searchOpenTopLevelTasks(const Snapshot& snapshot, const QString& text);
// The entities of the tasks, in order, each with its subtasks; tasks without a stable identifier are left out.
// indexNotReady when none is left and the scan had not finished.
Expected<QList<TaskEntity>, TaskIntentError> entities(
    const QList<TaskItem>& tasks, const Snapshot& snapshot, const TaskIdentityStore& identities);

} // namespace SmartListReader

} // namespace zembra
