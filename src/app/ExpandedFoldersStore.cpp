/*
 * Holds at most one pending save, which the timer, flush() and the destructor all write through
 * write(). load() reads the preferences alone, so it doesn't see a save that is still pending.
 */
#include "app/ExpandedFoldersStore.h"

#include "app/SidebarItems.h"
#include "platform/Preferences.h"

#include <QVariantList>

namespace zembra {

ExpandedFoldersStore::ExpandedFoldersStore(Preferences& preferences, const OneShotTimerFactory& timers)
    : m_preferences(preferences)
    , m_timer(timers())
{
}

ExpandedFoldersStore::~ExpandedFoldersStore()
{
    flush();
}

QSet<QString> ExpandedFoldersStore::load(const QString& vaultId) const
{
    // A list holding anything but strings counts as none.
    const QStringList stored = m_preferences.get(expandedFoldersKey(vaultId));
    return QSet<QString>(stored.begin(), stored.end());
}

void ExpandedFoldersStore::scheduleSave(const QString& vaultId, const QSet<QString>& folders)
{
    QStringList list(folders.begin(), folders.end());
    // A QSet has no fixed order; sorting stores equal sets as equal lists.
    list.sort();
    // This replaces a pending save of another vault too, so flush() has to come before a vault
    // switch.
    m_pending = Pending { vaultId, list };
    m_timer->start(std::chrono::seconds(1), [this] { write(); });
}

void ExpandedFoldersStore::flush()
{
    m_timer->stop();
    write();
}

void ExpandedFoldersStore::write()
{
    if (!m_pending)
        return;
    const Pending pending = std::move(*m_pending);
    m_pending.reset();
    m_preferences.set(expandedFoldersKey(pending.vaultId), pending.folders);
}

} // namespace zembra
