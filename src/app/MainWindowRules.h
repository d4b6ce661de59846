#pragma once

#include "app/style/Tokens.h"
#include "engine/TaskModel.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace zembra {

class Preferences;

// How a selected task's details open: inside the list (card), in a drawer at the window's trailing edge, or in
// the separate "Task Details" window. Stored as its raw value under kDetailMode.
enum class DetailMode { Card, Drawer, Window };

// "card", "drawer", "window".
QString rawValue(DetailMode mode);
// Exactly one of the three raw values (letter case counts); anything else is no mode.
std::optional<DetailMode> detailModeFromRawValue(const QString& raw);
// What a stored value does: exactly "drawer" or "window" choose those; any other value, a value of another
// type or none behaves as card.
DetailMode effectiveDetailMode(const std::optional<QString>& stored);
DetailMode storedDetailMode(const Preferences& preferences);

// What the main window's list column shows, decided in this order: no vault; the loading skeleton until the
// vault's first table arrives (from the cache or the scan), whatever lists stand already; "No tasks yet" while
// the vault has no lists; "Pick a list" when the active id names no list; otherwise the list itself.
enum class ListContent { NoVault, Loading, NoTasks, PickList, List };
ListContent chooseListContent(bool hasVault, bool hasLists, bool isLoading, bool hasCurrentList);

// The four facts the choice reads.
struct ListContentInputs {
    bool hasVault = false;
    bool hasLists = false;
    bool isLoading = false;
    bool hasCurrentList = false;
    friend bool operator==(const ListContentInputs&, const ListContentInputs&) = default;
};
inline ListContent chooseListContent(const ListContentInputs& in)
{
    return chooseListContent(in.hasVault, in.hasLists, in.isLoading, in.hasCurrentList);
}

// The texts of an empty state and the art it shows ("folder", "notes" or none).
struct EmptyStateText {
    QString title;
    QString message;
    std::optional<QString> art;
    friend bool operator==(const EmptyStateText&, const EmptyStateText&) = default;
};
// The empty state of a list content; none for Loading and List.
std::optional<EmptyStateText> listContentEmptyState(ListContent content);

// Where the details of no task are asked for: the main window's drawer or the "Task Details" window.
enum class DetailHost { Drawer, Window };
EmptyStateText noTaskSelectedText(DetailHost host);

// The narrowest the list column gets beside the sidebar and the drawer.
inline constexpr int kMinListWidth = 360;
// The mode in effect in a main window `windowWidth` wide: in drawer mode, a window narrower than the sidebar, the
// narrowest list and the drawer together shows details in the "Task Details" window instead (the app never
// widens the window to make room); the other modes do not depend on the width.
DetailMode detailModeForWidth(DetailMode stored, int windowWidth, int sidebarWidth, int drawerWidth);

// The drawer is shown in drawer mode while the selection names a task.
bool isDrawerOpen(DetailMode mode, bool hasSelectedTask);
// A change of the selection to `ref` opens (or raises) the "Task Details" window: in window mode, for a task.
bool opensDetailWindow(DetailMode mode, const std::optional<TaskRef>& ref);

// When the plan-today sheet goes away: a review whose every queued task was handled (`index` at least the queue's
// size) is discarded; an unfinished one is kept.
bool keepsPlanReviewOnDismiss(int index, int queueSize);

} // namespace zembra
