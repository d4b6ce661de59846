#pragma once

#include "state/SystemHooks.h"
#include "system/SpotlightIndex.h"

#include <optional>

namespace zembra {

class NotificationScheduler;
class SearchIndex;

// The window app's system services behind the app state's hooks: the desktop search index of open tasks and the
// due-date reminders. A service left out keeps the base's no-op.
class DesktopSystemHooks : public SystemHooks {
public:
    explicit DesktopSystemHooks(SearchIndex& searchIndex);
    explicit DesktopSystemHooks(NotificationScheduler& reminders);
    DesktopSystemHooks(SearchIndex& searchIndex, NotificationScheduler& reminders);

    void updateSearchIndex(const TasksByFile& changed, const QList<QUrl>& removed, const QUrl& vaultFolder,
        TaskIdentityStore& identities) override;
    void clearSearchIndex() override;
    void syncReminders(const TasksByFile& tasksByFile) override;

private:
    std::optional<SpotlightIndex> m_spotlight;
    NotificationScheduler* m_reminders = nullptr;
};

} // namespace zembra
