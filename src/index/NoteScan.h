#pragma once

#include "engine/TaskBlock.h"
#include "engine/TaskModel.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <utility>
#include <vector>

namespace zembra::NoteScan {

// Reads and parses one note: null when it cannot be read or holds no tasks. Text that is not UTF-8 is read as
// Latin-1. A note whose bytes hold no "[" (and no "#todo" where #todo lines count) has no tasks and is not
// decoded.
TaskBlockPtr parseNote(const QString& path, const QUrl& url, const ParserSettings& settings);

struct Result {
    std::vector<std::pair<QUrl, TaskBlockPtr>> notes; // the notes with tasks, in no particular order
    int noteCount = 0; // every note found
};

// Walks a vault folder and parses its notes on `threads` threads: folders are listed by whichever thread is
// free, ahead of the notes, and the notes are parsed in small batches by any thread. The same notes as VaultIndexer::noteFilesBelow:
// ".md" in any letter case, hidden entries skipped with all below them, links to folders never entered, links
// to files read as notes. Stops early (with a partial result) once `alive` turns false.
Result scan(const QString& root, const ParserSettings& settings, int threads, const std::atomic<bool>& alive);

} // namespace zembra::NoteScan
