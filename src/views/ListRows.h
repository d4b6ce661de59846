#pragma once

#include "views/ListSections.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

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

// The lines of new sections described against the lines shown before (`previous`, made from
// `previousSections` with the same labels), so an update copies what it can instead of working every line out.
// A top-level row whose task is the same task of the same block, with the same subtasks shown under a section
// that names notes alike, takes its lines over from `previous` with only their section and row changed; every
// other line is worked out (`fresh`). Each line also names the previous line it stands for (a copied line, or
// the heading of a section with the same id), or -1.
struct ListLinePlan {
    struct Line {
        qsizetype from = -1; // the previous line this one stands for, or -1
        qsizetype fresh = -1; // its index in `fresh` when worked out, else -1 (copied from `from`)
        int section = 0; // a copied line's new section and section row
        qsizetype sectionRow = -1;
    };
    std::vector<Line> lines;
    QList<ListRow> fresh;

    qsizetype size() const { return qsizetype(lines.size()); }
    // The line itself, as flattenSections makes it.
    ListRow line(qsizetype at, const QList<ListRow>& previous) const;
};

// Previous lines are looked for a few units (headings, top-level rows) ahead of the last one matched, and past
// a note read again; only after many misses (a big change) through an index of the previous rows. So a list
// edited in one place costs a walk over its handles and the work of the changed rows.
ListLinePlan planLines(const QList<ListSection>& sections, NoteLabels& labels, const QList<ListRow>& previous,
    const QList<ListSection>& previousSections);

} // namespace zembra

// Moved as bytes when a list of lines grows or shrinks in the middle.
Q_DECLARE_TYPEINFO(zembra::ListRow, Q_RELOCATABLE_TYPE);
