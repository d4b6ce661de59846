#pragma once

#include "state/SystemHooks.h"
#include "system/SpotlightIndex.h"

namespace zembra {

class SearchIndex;

// The system services the window app's state calls after index results.
class DesktopSystemHooks : public SystemHooks {
public:
    explicit DesktopSystemHooks(SearchIndex& searchIndex);

    void updateSearchIndex(const TasksByFile& changed, const QList<QUrl>& removed, const QUrl& vaultFolder,
        TaskIdentityStore& identities) override;
    void clearSearchIndex() override;

    const SpotlightIndex& spotlight() const { return m_spotlight; }

private:
    SpotlightIndex m_spotlight;
};

} // namespace zembra
