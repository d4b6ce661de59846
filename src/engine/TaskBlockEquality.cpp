/*
 * Decides whether two blocks carry the same tasks by walking both in step and stopping at the
 * first difference. sameTasks settles identity, size and note URL first, which makes each index it
 * then hands to sameTask usable in both blocks. Position counts: the same tasks in another order
 * compare as different.
 */
#include "engine/TaskBlockEquality.h"

#include <algorithm>
#include <iterator>

namespace zembra {

namespace {

bool sameTask(const TaskBlock& a, const TaskBlock& b, int task)
{
    if (a.line(task) != b.line(task) || a.lineCount(task) != b.lineCount(task)
        || a.indentLevel(task) != b.indentLevel(task) || a.subtreeEnd(task) != b.subtreeEnd(task)
        || a.parent(task) != b.parent(task) || a.statusKind(task) != b.statusKind(task)
        || a.priority(task) != b.priority(task) || a.hasCheckbox(task) != b.hasCheckbox(task)
        || a.tagCount(task) != b.tagCount(task))
        return false;
    for (const TaskBlock::DayField field :
        { TaskBlock::Due, TaskBlock::Scheduled, TaskBlock::Start, TaskBlock::Done }) {
        if (a.day(task, field) != b.day(task, field))
            return false;
    }
    if (a.rawText(task) != b.rawText(task) || a.text(task) != b.text(task))
        return false;
    // The kinds are already known to be equal, so testing one side is enough. Only Custom needs
    // the full status compared; for the other kinds the kind alone decides.
    if (a.statusKind(task) == TaskStatus::Custom && !(a.status(task) == b.status(task)))
        return false;
    // Equal tag counts were checked above, so `n` is valid in both blocks.
    for (int n = 0; n < a.tagCount(task); ++n) {
        if (a.tag(task, n) != b.tag(task, n))
            return false;
    }
    if (a.recurrence(task) != b.recurrence(task) || a.groupHeading(task) != b.groupHeading(task))
        return false;
    const int lines = a.descriptionLineCount(task);
    if (lines != b.descriptionLineCount(task))
        return false;
    for (int line = 0; line < lines; ++line) {
        if (a.descriptionLine(task, line) != b.descriptionLine(task, line))
            return false;
    }
    return true;
}

} // namespace

bool sameTasks(const TaskBlock& a, const TaskBlock& b)
{
    if (&a == &b)
        return true;
    if (a.size() != b.size() || a.url() != b.url())
        return false;
    for (int task = 0; task < a.size(); ++task) {
        if (!sameTask(a, b, task))
            return false;
    }
    return true;
}

} // namespace zembra
