#include "system/DesktopSystemHooks.h"

#include "system/NotificationScheduler.h"

namespace zembra {

DesktopSystemHooks::DesktopSystemHooks(NotificationScheduler& reminders)
    : m_reminders(reminders)
{
}

void DesktopSystemHooks::syncReminders(const TasksByFile& tasksByFile)
{
    m_reminders.sync(tasksByFile);
}

} // namespace zembra
