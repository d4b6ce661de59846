#include "state/TaskTable.h"

#include <algorithm>
#include <iterator>

namespace zembra::TaskTable {

namespace {

// Every field a TaskItem of the task holds, subtree shape included, read straight from the blocks.
bool sameTask(const TaskBlock& a, const TaskBlock& b, int task)
{
    const TaskBlock::Record& ra = a.record(task);
    const TaskBlock::Record& rb = b.record(task);
    if (ra.line != rb.line || ra.lineCount != rb.lineCount || ra.indent != rb.indent || ra.subtreeEnd != rb.subtreeEnd
        || ra.parent != rb.parent || ra.status != rb.status || ra.priority != rb.priority || ra.flags != rb.flags
        || !std::equal(std::begin(ra.days), std::end(ra.days), std::begin(rb.days)) || ra.tagCount != rb.tagCount
        || ra.rawLength != rb.rawLength || ra.textLength != rb.textLength)
        return false;
    if (a.rawText(task) != b.rawText(task) || a.text(task) != b.text(task))
        return false;
    if (a.statusKind(task) == TaskStatus::Custom && !(a.status(task) == b.status(task)))
        return false;
    for (int n = 0; n < int(ra.tagCount); ++n) {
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

bool sameNoteTasks(const NoteTasks& a, const NoteTasks& b)
{
    if (a == b)
        return true; // the same block
    const int sizeA = a ? a->size() : 0;
    const int sizeB = b ? b->size() : 0;
    if (sizeA != sizeB)
        return false;
    if (sizeA == 0)
        return true;
    if (a->url() != b->url())
        return false;
    for (int task = 0; task < sizeA; ++task) {
        if (!sameTask(*a, *b, task))
            return false;
    }
    return true;
}

bool equal(const TasksByFile& a, const TasksByFile& b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    return diff(a, b).isEmpty();
}

namespace {

// Keys are the same entry when they share their data (the table was copied, then changed elsewhere).
bool sameKeyObject(const QUrl& a, const QUrl& b)
{
    return const_cast<QUrl&>(a).data_ptr() == const_cast<QUrl&>(b).data_ptr();
}

void lookupDiff(const TasksByFile& before, const TasksByFile& after, Diff& out)
{
    qsizetype added = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto found = before.constFind(it.key());
        if (found == before.cend()) {
            out.changed.insert(it.key());
            ++added;
        } else if (!sameNoteTasks(found.value(), it.value())) {
            out.changed.insert(it.key());
        }
    }
    // Notes of `before` that `after` lacks exist only when the sizes do not account for the added ones.
    if (before.size() != after.size() - added) {
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!after.contains(it.key())) {
                out.changed.insert(it.key());
                out.removed.append(it.key());
            }
        }
    }
    out.notesAddedOrRemoved = added > 0 || !out.removed.isEmpty();
}

} // namespace

Diff diff(const TasksByFile& before, const TasksByFile& after)
{
    Diff out;
    if (before.isSharedWith(after))
        return out;
    if (before.size() == after.size()) {
        // Side by side: same keys in the same places, values compared by identity first.
        bool aligned = true;
        auto b = before.cbegin();
        for (auto a = after.cbegin(); a != after.cend(); ++a, ++b) {
            if (!sameKeyObject(a.key(), b.key())) {
                aligned = false;
                break;
            }
            if (!sameNoteTasks(b.value(), a.value()))
                out.changed.insert(a.key());
        }
        if (aligned)
            return out;
        out = {};
    }
    lookupDiff(before, after, out);
    return out;
}

std::optional<QSet<QUrl>> changedFiles(const Diff& d, QSet<QUrl> start, qsizetype limit)
{
    for (const QUrl& url : d.changed) {
        start.insert(url);
        if (start.size() > limit)
            return std::nullopt;
    }
    return start;
}

std::optional<QSet<QUrl>> changedFiles(
    const TasksByFile& before, const TasksByFile& after, QSet<QUrl> start, qsizetype limit)
{
    return changedFiles(diff(before, after), std::move(start), limit);
}

TasksByFile changedEntries(const TasksByFile& table, const Diff& d)
{
    TasksByFile out;
    for (const QUrl& url : d.changed) {
        const auto found = table.constFind(url);
        if (found != table.cend())
            out.insert(url, found.value());
    }
    return out;
}

TasksByFile changedEntries(const TasksByFile& table, const TasksByFile& reference)
{
    if (reference.isEmpty())
        return table;
    return changedEntries(table, diff(reference, table));
}

QList<QUrl> removedNotes(const TasksByFile& table, const TasksByFile& reference)
{
    return diff(reference, table).removed;
}

qsizetype topLevelTaskCount(const TasksByFile& table)
{
    qsizetype n = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        n += it.value() ? it.value()->rootCount() : 0;
    return n;
}

} // namespace zembra::TaskTable
