#pragma once

#include "views/ListSections.h"

#include <QList>
#include <QString>
#include <optional>

namespace zembra {

// One line of a list as the view draws it: a section's heading, or a task (with its depth under the section's
// row it belongs to). Task lines point into the sections' shared task blocks; they stay valid as long as the
// sections they were made from.
struct ListRow {
    enum class Kind { Heading, Task };
    Kind kind = Kind::Task;
    int section = 0; // index of the section
    bool firstSection = false;
    // Task lines:
    const TaskBlock* block = nullptr;
    int task = -1; // index in the block
    int depth = 0; // 0 for the section's own rows, 1 for their subtasks, ...
    qsizetype sectionRow = -1; // the top-level row in the section's rows this line belongs to
    std::optional<QString> sourceLabel; // the note's label, on top-level rows of sections that name notes
    // "section:" + the section id for headings; the task's id for tasks.
    QString id;

    bool isTask() const { return kind == Kind::Task; }
};

// The sections as lines in outline order: each section's heading, then each of its rows followed by the
// subtasks the list shows under it, depth first.
QList<ListRow> flattenSections(const QList<ListSection>& sections, NoteLabels& labels);

} // namespace zembra
