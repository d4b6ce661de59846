#pragma once

#include "engine/TaskModel.h"

#include <QHash>
#include <QList>
#include <QUrl>

namespace zembra {

// A vault's table of tasks: each note's root tasks in file order, keyed by the note's file URL.
using TasksByFile = QHash<QUrl, QList<TaskItem>>;

} // namespace zembra
