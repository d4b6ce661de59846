#pragma once

#include "index/TasksByFile.h"

#include <QList>
#include <QSet>
#include <QUrl>
#include <optional>

namespace zembra {

// Comparisons of task tables, in one place. A note's tasks are compared by identity first (the same shared
// data), and field by field only when they differ.
namespace TaskTable {
// The value a table holds for one note.
using NoteTasks = TasksByFile::mapped_type;

bool sameNoteTasks(const NoteTasks& a, const NoteTasks& b);
bool equal(const TasksByFile& a, const TasksByFile& b);

// What changed from `before` to `after`.
struct Diff {
    QSet<QUrl> changed; // notes whose tasks differ, notes added and notes removed
    QList<QUrl> removed; // notes only `before` holds
    bool notesAddedOrRemoved = false;
    bool isEmpty() const { return changed.isEmpty(); }
};
// Every difference. Skips the shards the tables share; walks the others side by side while they share their
// layout (a table derived from the other by replacing entries), so a one-note change costs no hashing; otherwise
// looks their notes up.
Diff diff(const TasksByFile& before, const TasksByFile& after);

// `start` plus the notes that differ between the tables; none as soon as that would exceed `limit` notes.
std::optional<QSet<QUrl>> changedFiles(
    const TasksByFile& before, const TasksByFile& after, QSet<QUrl> start, qsizetype limit);
std::optional<QSet<QUrl>> changedFiles(const Diff& diff, QSet<QUrl> start, qsizetype limit);

// The entries of `table` that `reference` lacks or holds with other tasks.
TasksByFile changedEntries(const TasksByFile& table, const TasksByFile& reference);
TasksByFile changedEntries(const TasksByFile& table, const Diff& diffFromReference);
// The notes of `reference` that `table` lacks.
QList<QUrl> removedNotes(const TasksByFile& table, const TasksByFile& reference);

// Tasks counted at the top level only.
qsizetype topLevelTaskCount(const TasksByFile& table);

// Where the task on `lineIndex` of `before` stands in `after`, found as an edit finds its line: the same line when
// it still reads as that task (indentation, status, text and checkbox), else the nearest line that does (the
// earlier one on a tie). None when `before` holds no task on that line or `after` holds no such task: a task
// whose own text changed stays where it was.
std::optional<int> followTask(const NoteTasks& before, const NoteTasks& after, int lineIndex);
} // namespace TaskTable

} // namespace zembra
