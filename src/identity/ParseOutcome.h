#pragma once

#include "engine/TaskModel.h"

#include <QList>

namespace zembra {

// What a caller learned about one note for identity reconciliation.
struct ParseOutcome {
    enum class Kind {
        Parsed, // the note was read and parsed: `tasks` holds its root tasks with their subtasks
        Unavailable, // reading failed this time; nothing is concluded
        Deleted, // the note no longer exists
    };

    Kind kind = Kind::Unavailable;
    QList<TaskItem> tasks;

    static ParseOutcome parsed(QList<TaskItem> tasks) { return { Kind::Parsed, std::move(tasks) }; }
    static ParseOutcome unavailable() { return { Kind::Unavailable, {} }; }
    static ParseOutcome deleted() { return { Kind::Deleted, {} }; }
};

// Appends each task followed, recursively, by its subtasks: depth first, parents before children, siblings in
// order.
void flattenTasks(const QList<TaskItem>& tasks, QList<TaskItem>& out);

} // namespace zembra
