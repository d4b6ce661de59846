#pragma once

#include "RenderSidebar.h"

#include <QStringList>

namespace zembra {

// The window states: the main window ("window" on the demo vault with Today chosen, "window-novault",
// "window-loading", "window-notasks" on a folder without tasks, "window-picklist", "window-drawer" (also
// "window-drawer-640" and "window-drawer-820", that many points wide), "window-toast"), the list switcher
// ("switcher"), the quick-add form ("quickadd", "quickadd-filled", "quickadd-disabled") and the "Task Details"
// window ("taskdetail", "taskdetail-task").
const QStringList& windowStates();
std::unique_ptr<RenderScene> renderWindowScene(
    const QString& state, StyleState& style, const QDate& today, QString& problem);

} // namespace zembra
