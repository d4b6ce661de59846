#include "engine/TaskBlockEquality.h"

#include <algorithm>
#include <iterator>

namespace zembra {

namespace {

bool sameTask(const TaskBlock& a, const TaskBlock& b, int task)
{
    const TaskBlock::Record& ra = a.record(task);
    const TaskBlock::Record& rb = b.record(task);
    if (ra.line != rb.line || ra.lineCount != rb.lineCount || ra.indent != rb.indent || ra.subtreeEnd != rb.subtreeEnd
        || ra.parent != rb.parent || ra.status != rb.status || ra.priority != rb.priority
        || (ra.flags & TaskBlock::HasCheckbox) != (rb.flags & TaskBlock::HasCheckbox)
        || !std::equal(std::begin(ra.days), std::end(ra.days), std::begin(rb.days))
        || a.tagCount(task) != b.tagCount(task) || ra.rawLength != rb.rawLength || ra.textLength != rb.textLength)
        return false;
    if (a.rawText(task) != b.rawText(task) || a.text(task) != b.text(task))
        return false;
    if (a.statusKind(task) == TaskStatus::Custom && !(a.status(task) == b.status(task)))
        return false;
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
