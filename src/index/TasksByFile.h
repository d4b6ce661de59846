#pragma once

#include "engine/TaskBlock.h"

#include <QHash>
#include <QList>
#include <QUrl>

namespace zembra {

// A vault's table of tasks: each note's task block, keyed by the note's file URL. Blocks are shared with every
// list and reader; a note that changes gets a new block.
using TasksByFile = QHash<QUrl, TaskBlockPtr>;

// The table of notes given as TaskItems (tests, tools): each note's root tasks with their subtasks.
TasksByFile tasksByFileFromItems(const QHash<QUrl, QList<TaskItem>>& items);
// The table as TaskItems: each note's root tasks with their subtasks.
QHash<QUrl, QList<TaskItem>> itemsOfTasksByFile(const TasksByFile& table);

} // namespace zembra
