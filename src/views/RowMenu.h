#pragma once

#include "engine/TaskList.h"
#include "engine/TaskModel.h"
#include "index/WaitingOn.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace zembra {

// What a context-menu entry does to the row's task.
struct RowMenuAction {
    enum class Kind { None, Open, SetStatus, SetPriority, CycleStatus, OpenInEditor };
    Kind kind = Kind::None;
    TaskStatus status; // SetStatus
    std::optional<Priority> priority; // SetPriority (none: no priority)
    friend bool operator==(const RowMenuAction&, const RowMenuAction&) = default;
};

// One entry of the row's context menu: an action, a submenu or a divider.
struct RowMenuEntry {
    enum class Kind { Action, Submenu, Separator };
    Kind kind = Kind::Action;
    QString text;
    RowMenuAction action;
    QList<RowMenuEntry> children;
};

namespace RowMenu {
// The menu: "Open" and a divider in card mode; "Status"; "Priority"; "Cycle status"; a divider and the
// open-in-editor entry when a label is given. Nothing is disabled.
QList<RowMenuEntry> entries(bool cardMode, const std::optional<QString>& openInEditorLabel);
// "Open", "In Progress", "Done", "Cancelled", "Forwarded", "Scheduled", "Question", "Important".
QList<RowMenuEntry> statusEntries();
// "Highest" ... "Lowest", a divider, "None".
QList<RowMenuEntry> priorityEntries();
// The menu's actions without submenus and dividers, each named by its path: "Status: Done", "Priority: None",
// "Cycle status" (what a screen reader offers on a row).
QList<std::pair<QString, RowMenuAction>> flatActions(const QList<RowMenuEntry>& entries);
// For a status or priority entry, whether it names the task's current one (the menu shows it checked); none for
// entries that set nothing.
std::optional<bool> isCurrent(const RowMenuAction& action, const TaskItem& task);
// open -> in progress -> done -> cancelled; every other status -> open.
TaskStatus cycleStatus(const TaskStatus& status);
} // namespace RowMenu

// Whether a list takes new tasks (the composer, New Task, Mail drops): a note, Today, Upcoming, Inbox, and
// Waiting while a waiting tag is in use; never a smart list or Completed.
bool listTakesNewTasks(const TaskList& list, const WaitingSettings& waiting);
// Whether Mail dropped on a row of the list is taken: the list takes new tasks; no list takes none.
bool rowAcceptsMail(const std::optional<TaskList>& displayedList, const WaitingSettings& waiting);

} // namespace zembra
