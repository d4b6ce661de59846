/*
 * Builds the menu of a task row as plain data and answers questions about it. Each entry carries
 * an action value instead of a callback, so the same tree can be shown as a menu or flattened into
 * a single list of named actions. The last functions decide whether a list can take new tasks,
 * which also settles whether mail may be dropped on its rows.
 */
#include "views/RowMenu.h"

namespace zembra {

namespace RowMenu {

namespace {
// The braces fill the entry's fields by position, here and in the separator, so their order must
// match the struct.
RowMenuEntry action(const QString& text, RowMenuAction what)
{
    return { RowMenuEntry::Kind::Action, text, std::move(what), {} };
}
RowMenuEntry separator()
{
    return { RowMenuEntry::Kind::Separator, {}, {}, {} };
}
} // namespace

QList<RowMenuEntry> statusEntries()
{
    const QList<std::pair<QString, TaskStatus>> items {
        { QStringLiteral("Open"), TaskStatus::open() },
        { QStringLiteral("In Progress"), TaskStatus::inProgress() },
        { QStringLiteral("Done"), TaskStatus::done() },
        { QStringLiteral("Cancelled"), TaskStatus::cancelled() },
        { QStringLiteral("Forwarded"), TaskStatus::forwarded() },
        { QStringLiteral("Scheduled"), TaskStatus::scheduled() },
        { QStringLiteral("Question"), TaskStatus::question() },
        { QStringLiteral("Important"), TaskStatus::important() },
    };
    QList<RowMenuEntry> entries;
    // The priority slot stays empty because this kind of action uses only the status.
    for (const auto& [text, status] : items)
        entries.append(action(text, { RowMenuAction::Kind::SetStatus, status, std::nullopt }));
    return entries;
}

QList<RowMenuEntry> priorityEntries()
{
    QList<RowMenuEntry> entries;
    for (const Priority priority : priorityMenuOrder()) {
        entries.append(action(priorityName(priority), { RowMenuAction::Kind::SetPriority, TaskStatus(), priority }));
    }
    entries.append(separator());
    // An absent priority is the value to set here: it removes the priority. For other kinds of
    // action the same empty slot is only a filler.
    entries.append(action(QStringLiteral("None"), { RowMenuAction::Kind::SetPriority, TaskStatus(), std::nullopt }));
    return entries;
}

QList<RowMenuEntry> entries(bool cardMode, const std::optional<QString>& openInEditorLabel)
{
    QList<RowMenuEntry> out;
    if (cardMode) {
        out.append(action(QStringLiteral("Open"), { RowMenuAction::Kind::Open, TaskStatus(), std::nullopt }));
        out.append(separator());
    }
    // A submenu has children and a default action, so code that walks the tree must check the kind
    // before using the action.
    out.append({ RowMenuEntry::Kind::Submenu, QStringLiteral("Status"), {}, statusEntries() });
    out.append({ RowMenuEntry::Kind::Submenu, QStringLiteral("Priority"), {}, priorityEntries() });
    out.append(
        action(QStringLiteral("Cycle status"), { RowMenuAction::Kind::CycleStatus, TaskStatus(), std::nullopt }));
    // The separator belongs to the editor entry and is added only with it, so the menu never ends
    // in a loose line.
    if (openInEditorLabel) {
        out.append(separator());
        out.append(action(*openInEditorLabel, { RowMenuAction::Kind::OpenInEditor, TaskStatus(), std::nullopt }));
    }
    return out;
}

QList<std::pair<QString, RowMenuAction>> flatActions(const QList<RowMenuEntry>& entries)
{
    QList<std::pair<QString, RowMenuAction>> out;
    for (const RowMenuEntry& entry : entries) {
        if (entry.kind == RowMenuEntry::Kind::Action) {
            out.append({ entry.text, entry.action });
        } else if (entry.kind == RowMenuEntry::Kind::Submenu) {
            // Nested entries take their parent's text as prefix: "Done" under "Status" becomes
            // "Status: Done". This also tells the card's own "Open" from "Status: Open".
            // Separators match neither branch and drop out.
            for (const auto& [text, action] : flatActions(entry.children))
                out.append({ entry.text + QStringLiteral(": ") + text, action });
        }
    }
    return out;
}

std::optional<bool> isCurrent(const RowMenuAction& action, const TaskItem& task)
{
    switch (action.kind) {
    case RowMenuAction::Kind::SetStatus:
        return action.status == task.status;
    case RowMenuAction::Kind::SetPriority:
        return action.priority == task.priority;
    default:
        // No value means that the action does not stand for a state, such as opening or cycling,
        // which differs from false: a state the task is not in.
        return std::nullopt;
    }
}

// Open, In Progress, Done and Cancelled form a ring. A status outside it, such as Question, goes
// to Open and joins the ring there.
TaskStatus cycleStatus(const TaskStatus& status)
{
    switch (status.kind()) {
    case TaskStatus::Open:
        return TaskStatus::inProgress();
    case TaskStatus::InProgress:
        return TaskStatus::done();
    case TaskStatus::Done:
        return TaskStatus::cancelled();
    default:
        return TaskStatus::open();
    }
}

} // namespace RowMenu

bool listTakesNewTasks(const TaskList& list, const WaitingSettings& waiting)
{
    switch (list.kind()) {
    case TaskList::File:
    case TaskList::Today:
    case TaskList::Upcoming:
    case TaskList::Inbox:
        return true;
    case TaskList::Waiting:
        // Waiting depends on the settings: it takes new tasks only while there is an effective
        // tag.
        return waiting.effectiveTag().has_value();
    case TaskList::Custom:
    case TaskList::Completed:
        return false;
    }
    // Every case above returns, so this is reached only by a kind that the switch does not list;
    // such a list takes no tasks.
    return false;
}

bool rowAcceptsMail(const std::optional<TaskList>& displayedList, const WaitingSettings& waiting)
{
    // With no list on display the answer is false, and the list is not read.
    return displayedList && listTakesNewTasks(*displayedList, waiting);
}

} // namespace zembra
