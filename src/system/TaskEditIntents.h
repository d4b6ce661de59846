#pragma once

#include "system/IntentContext.h"
#include "system/IntentOutcome.h"
#include "system/TaskEntity.h"

#include <QDate>
#include <QString>
#include <optional>

namespace zembra {

class TaskIdentityStore;

// The four actions that change one existing task: complete or reopen it, set or clear its due date, set or clear
// its priority, flag or unflag it (a flagged task is one of the highest priority). Each answers with one sentence
// quoting the task's line as it was before the change. `confirmedDigest` is the digest of an accepted
// confirmation prompt of an earlier run (see TaskMutation::run).
namespace TaskEditIntents {

IntentOutcome complete(IntentContext& context, TaskIdentityStore& identities, const QString& taskId, bool isCompleted,
    const std::optional<QString>& confirmedDigest = std::nullopt);
IntentOutcome setDueDate(IntentContext& context, TaskIdentityStore& identities, const QString& taskId,
    std::optional<QDate> dueDate, const std::optional<QString>& confirmedDigest = std::nullopt);
IntentOutcome setPriority(IntentContext& context, TaskIdentityStore& identities, const QString& taskId,
    std::optional<TaskPriorityAppEnum> priority, const std::optional<QString>& confirmedDigest = std::nullopt);
IntentOutcome setFlag(IntentContext& context, TaskIdentityStore& identities, const QString& taskId, bool isFlagged,
    const std::optional<QString>& confirmedDigest = std::nullopt);

// The day in the current locale's long date style ("May 3, 2024"), without a time.
QString longDateText(const QDate& day);

} // namespace TaskEditIntents

} // namespace zembra
