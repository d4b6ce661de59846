#pragma once

#include "index/TasksByFile.h"

#include <QList>
#include <QUrl>

namespace zembra {

class TaskIdentityStore;

// What the app state tells the system-facing services after index results: the desktop search index of open
// tasks and the due-date reminders. This base does nothing; the system services override it.
class SystemHooks {
public:
    virtual ~SystemHooks() = default;

    // On the reconcile queue, after the identities of these notes were reconciled: replace the search entries
    // of the changed notes and drop those of the removed ones.
    virtual void updateSearchIndex(
        const TasksByFile& changed, const QList<QUrl>& removed, const QUrl& vaultFolder, TaskIdentityStore& identities)
    {
        Q_UNUSED(changed)
        Q_UNUSED(removed)
        Q_UNUSED(vaultFolder)
        Q_UNUSED(identities)
    }
    // On the reconcile queue: forget every entry (an index stopped, or indexing was switched).
    virtual void clearSearchIndex() { }
    // On the main thread: make the pending reminders match the open tasks with due dates.
    virtual void syncReminders(const TasksByFile& tasksByFile) { Q_UNUSED(tasksByFile) }
};

} // namespace zembra
