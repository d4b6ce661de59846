#pragma once

#include "engine/TaskBlock.h"

namespace zembra {

// Whether two blocks hold equal tasks: the same note, and task by task every field a TaskItem of it holds
// (subtree shape included), read straight from the blocks. The same block is equal to itself at once.
bool sameTasks(const TaskBlock& a, const TaskBlock& b);

} // namespace zembra
