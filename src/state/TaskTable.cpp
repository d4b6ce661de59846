#include "state/TaskTable.h"

#include "engine/TaskBlockEquality.h"

#include <cstdlib>

namespace zembra::TaskTable {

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
    return sameTasks(*a, *b);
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

using Shard = TasksByFile::Shard;

// Keys are the same entry when they share their data (the table was copied, then changed elsewhere).
bool sameKeyObject(const QUrl& a, const QUrl& b)
{
    return const_cast<QUrl&>(a).data_ptr() == const_cast<QUrl&>(b).data_ptr();
}

// Side by side: same keys in the same places, values compared by identity first. False, with `out` as it was,
// when the layouts differ.
bool alignedDiff(const Shard& before, const Shard& after, Diff& out)
{
    if (before.size() != after.size())
        return false;
    QList<QUrl> changed;
    auto b = before.cbegin();
    for (auto a = after.cbegin(); a != after.cend(); ++a, ++b) {
        if (!sameKeyObject(a.key(), b.key()))
            return false;
        if (!sameNoteTasks(b.value(), a.value()))
            changed.append(a.key());
    }
    for (const QUrl& url : changed)
        out.changed.insert(url);
    return true;
}

void lookupDiff(const Shard& before, const Shard& after, Diff& out)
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
    if (added > 0)
        out.notesAddedOrRemoved = true;
}

} // namespace

Diff diff(const TasksByFile& before, const TasksByFile& after)
{
    // A note lies in the same shard of both tables, so shards compare on their own, and the ones the tables
    // still share (every one a change did not reach) cost nothing.
    Diff out;
    for (int i = 0; i < TasksByFile::kShardCount; ++i) {
        const Shard& b = before.shard(i);
        const Shard& a = after.shard(i);
        if (b.isSharedWith(a))
            continue;
        if (!alignedDiff(b, a, out))
            lookupDiff(b, a, out);
    }
    if (!out.removed.isEmpty())
        out.notesAddedOrRemoved = true;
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

std::optional<int> followTask(const NoteTasks& before, const NoteTasks& after, int lineIndex)
{
    if (!before || !after)
        return std::nullopt;
    int was = -1;
    for (int task = 0; task < before->size(); ++task) {
        if (before->line(task) == lineIndex) {
            was = task;
            break;
        }
    }
    if (was < 0)
        return std::nullopt;
    const auto readsAs = [&](int task) {
        return after->indentLevel(task) == before->indentLevel(was)
            && after->hasCheckbox(task) == before->hasCheckbox(was) && after->status(task) == before->status(was)
            && after->rawText(task) == before->rawText(was);
    };
    std::optional<int> nearest;
    for (int task = 0; task < after->size(); ++task) {
        const int line = after->line(task);
        if (nearest && std::abs(line - lineIndex) >= std::abs(*nearest - lineIndex))
            continue;
        if (readsAs(task))
            nearest = line;
    }
    return nearest;
}

} // namespace zembra::TaskTable
