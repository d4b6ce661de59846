#pragma once

#include "state/SystemHooks.h"

namespace zembra {

class NotificationScheduler;

// The window app's system services behind the app state's hooks: the due-date reminders.
class DesktopSystemHooks : public SystemHooks {
public:
    explicit DesktopSystemHooks(NotificationScheduler& reminders);

    void syncReminders(const TasksByFile& tasksByFile) override;

private:
    NotificationScheduler& m_reminders;
};

} // namespace zembra
