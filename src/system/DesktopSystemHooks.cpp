/*
 * Forwards the app state's hooks to a search index and a reminder scheduler; the constructor
 * chosen fixes which of the two exist, and each hook tests for its service before forwarding.
 */
#include "system/DesktopSystemHooks.h"

#include "system/NotificationScheduler.h"

namespace zembra {

DesktopSystemHooks::DesktopSystemHooks(SearchIndex& searchIndex)
    : m_spotlight(std::in_place, searchIndex)
{
}

// The scheduler is not owned and must outlive this object; m_spotlight stays empty, so both search
// index hooks return without effect.
DesktopSystemHooks::DesktopSystemHooks(NotificationScheduler& reminders)
    : m_reminders(&reminders)
{
}

DesktopSystemHooks::DesktopSystemHooks(SearchIndex& searchIndex, NotificationScheduler& reminders)
    : m_spotlight(std::in_place, searchIndex)
    , m_reminders(&reminders)
{
}

void DesktopSystemHooks::updateSearchIndex(
    const TasksByFile& changed, const QList<QUrl>& removed, const QUrl& vaultFolder, TaskIdentityStore& identities)
{
    if (m_spotlight)
        m_spotlight->updateSpotlightIndex(changed, removed, vaultFolder, identities);
}

void DesktopSystemHooks::clearSearchIndex()
{
    if (m_spotlight)
        m_spotlight->clearSpotlightIndex();
}

void DesktopSystemHooks::syncReminders(const TasksByFile& tasksByFile)
{
    if (m_reminders)
        m_reminders->sync(tasksByFile);
}

} // namespace zembra
