#include "system/DesktopSystemHooks.h"

namespace zembra {

DesktopSystemHooks::DesktopSystemHooks(SearchIndex& searchIndex)
    : m_spotlight(searchIndex)
{
}

void DesktopSystemHooks::updateSearchIndex(
    const TasksByFile& changed, const QList<QUrl>& removed, const QUrl& vaultFolder, TaskIdentityStore& identities)
{
    m_spotlight.updateSpotlightIndex(changed, removed, vaultFolder, identities);
}

void DesktopSystemHooks::clearSearchIndex()
{
    m_spotlight.clearSpotlightIndex();
}

} // namespace zembra
