#pragma once

#include "engine/TaskDragPayload.h"
#include "engine/TaskList.h"
#include "engine/TaskModel.h"
#include "views/RowMenu.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zembra {

class AppState;
class UrlOpener;

// What a row's menu, drops and editor link do, through the app state. Every edit is bound to the task's
// line as it was read, so lines added above it meanwhile never turn the edit onto another task.
class RowCommands {
public:
    RowCommands(AppState& state, UrlOpener& opener, std::function<void(const TaskItem&)> open = {});

    void perform(const TaskItem& task, const RowMenuAction& action);
    // "Open in Obsidian", "Open in <application>", "Open File"; none without a selected vault.
    std::optional<QString> openInEditorLabel(const TaskItem& task) const;
    // The task's Obsidian link in an Obsidian vault (nothing when none can be made), else its note, through
    // the link gate; a refusal shows its sentence in the error banner.
    void openInEditor(const TaskItem& task);
    // Tasks dropped on the row of `rowTask`: the first is moved above it within its note, or to the end of
    // the row's note from another note. False when nothing was dropped.
    bool handleTaskDrop(const QList<TaskDragPayload>& payloads, const TaskItem& rowTask);
    // Mail dropped on a row: the lines become tasks of the list shown (when it takes new tasks).
    bool addDroppedLines(const QStringList& lines, const std::optional<TaskList>& displayedList);

private:
    AppState& m_state;
    UrlOpener& m_opener;
    std::function<void(const TaskItem&)> m_open;
};

} // namespace zembra
