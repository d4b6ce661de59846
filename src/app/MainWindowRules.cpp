/*
 * Decides what the main window shows and where a task's details open, as functions that keep no
 * state and touch no widget. The stored preference becomes a mode, detailModeForWidth adjusts it
 * to the window, and the result is what isDrawerOpen and opensDetailWindow expect. The list
 * column's choice runs separately, from four facts to a content and from there to its empty-state
 * text.
 */
#include "app/MainWindowRules.h"

#include "engine/TaskLine.h"
#include "platform/Preferences.h"

#include <QFileInfo>

namespace zembra {

QString rawValue(DetailMode mode)
{
    switch (mode) {
    case DetailMode::Card:
        return QStringLiteral("card");
    case DetailMode::Drawer:
        return QStringLiteral("drawer");
    case DetailMode::Window:
        return QStringLiteral("window");
    }
    // Reached only by a value outside the enum, which gives a null string.
    return {};
}

std::optional<DetailMode> detailModeFromRawValue(const QString& raw)
{
    // Compares through rawValue, so reading and writing share one spelling. A new mode has to be
    // added to this list too.
    for (DetailMode mode : { DetailMode::Card, DetailMode::Drawer, DetailMode::Window }) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

// Unlike detailModeFromRawValue this always yields a mode: "Window" with a capital is no match and
// falls to Card.
DetailMode effectiveDetailMode(const std::optional<QString>& stored)
{
    if (!stored)
        return DetailMode::Card;
    if (*stored == rawValue(DetailMode::Drawer))
        return DetailMode::Drawer;
    if (*stored == rawValue(DetailMode::Window))
        return DetailMode::Window;
    return DetailMode::Card;
}

DetailMode storedDetailMode(const Preferences& preferences)
{
    return effectiveDetailMode(preferences.stored(kDetailMode));
}

ListContent chooseListContent(bool hasVault, bool hasLists, bool isLoading, bool hasCurrentList)
{
    if (!hasVault)
        return ListContent::NoVault;
    // The built-in lists stand before any task arrives: until the first table, an empty list would say there
    // is nothing to do.
    if (isLoading)
        return ListContent::Loading;
    if (!hasLists)
        return ListContent::NoTasks;
    return hasCurrentList ? ListContent::List : ListContent::PickList;
}

std::optional<EmptyStateText> listContentEmptyState(ListContent content)
{
    // MainWindowView dereferences the result for NoVault, NoTasks and PickList without a check, so
    // those three must keep a text.
    switch (content) {
    case ListContent::NoVault:
        return EmptyStateText { QStringLiteral("No folder selected"),
            QStringLiteral("Choose an Obsidian vault or a folder of Markdown files to see your tasks."),
            QStringLiteral("folder") };
    case ListContent::NoTasks:
        return EmptyStateText { QStringLiteral("No tasks yet"),
            QStringLiteral("Add a `- [ ]` to a note in this vault and it shows up here."), QStringLiteral("notes") };
    case ListContent::PickList:
        return EmptyStateText { QStringLiteral("Pick a list"), QStringLiteral("Choose a list from the sidebar."),
            std::nullopt };
    case ListContent::Loading:
    case ListContent::List:
        break;
    }
    return std::nullopt;
}

EmptyStateText noTaskSelectedText(DetailHost host)
{
    return { QStringLiteral("No task selected"),
        host == DetailHost::Drawer ? QStringLiteral("Click a task to see its details.")
                                   : QStringLiteral("Click any task in the main window to see it here."),
        std::nullopt };
}

DetailMode detailModeForWidth(DetailMode stored, int windowWidth, int sidebarWidth, int drawerWidth)
{
    // With a 240-point sidebar and a 340-point drawer the limit is 240 + 360 + 340 = 940: at 940
    // the drawer stays, at 939 the details go to the window.
    if (stored == DetailMode::Drawer && windowWidth < sidebarWidth + kMinListWidth + drawerWidth)
        return DetailMode::Window;
    return stored;
}

bool isDrawerOpen(DetailMode mode, bool hasSelectedTask)
{
    return mode == DetailMode::Drawer && hasSelectedTask;
}

bool opensDetailWindow(DetailMode mode, const std::optional<TaskRef>& ref)
{
    return mode == DetailMode::Window && ref.has_value();
}

bool keepsPlanReviewOnDismiss(int index, int queueSize)
{
    // In a queue of 3, index 2 is kept and index 3 is discarded; an empty queue is never kept, as
    // 0 < 0 is false.
    return index < queueSize;
}

} // namespace zembra
