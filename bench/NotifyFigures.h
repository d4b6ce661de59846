#pragma once

#include "index/TasksByFile.h"

#include <QString>

namespace zembra::bench {

// The reminders' figures for a vault's table, as "tasks= requests= sync_ms= resync_ms=": every task of the table,
// the reminders it calls for, a first sync into an empty centre and a second one with nothing changed (each ms
// the median of 3).
QString notifyFigures(const TasksByFile& table);

} // namespace zembra::bench
