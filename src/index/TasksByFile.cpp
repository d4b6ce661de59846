/*
 * Routes each lookup or edit of the task table to the one shard picked from the URL's hash, and
 * answers whole-table questions by walking the shards in order. Iterators pair a shard number with
 * a position inside that shard, so results from a single shard are wrapped before they are
 * returned. Copies of a table share shards until one is written to.
 */
#include "index/TasksByFile.h"

namespace zembra {

int TasksByFile::shardIndexOf(const QUrl& url)
{
    // A fixed seed: the shard of a note is the same in every table of the process.
    const size_t hash = qHash(url, size_t(0x9e3779b97f4a7c15ULL));
    // The remainder by 128 keeps just the low 7 bits, so higher bits are folded in first to affect
    // the choice too.
    return int((hash ^ (hash >> 17)) % size_t(kShardCount));
}

qsizetype TasksByFile::size() const
{
    qsizetype total = 0;
    for (const Shard& shard : m_shards)
        total += shard.size();
    return total;
}

bool TasksByFile::isEmpty() const
{
    for (const Shard& shard : m_shards) {
        if (!shard.isEmpty())
            return false;
    }
    return true;
}

void TasksByFile::reserve(qsizetype size)
{
    // An even share plus a quarter of it for uneven spreading, plus one: 12800 entries give 100 +
    // 25 + 1 = 126 per shard.
    const qsizetype each = size / kShardCount + size / (4 * kShardCount) + 1;
    for (Shard& shard : m_shards)
        shard.reserve(std::max(each, shard.size()));
}

TasksByFile::iterator TasksByFile::insert(const QUrl& url, TaskBlockPtr block)
{
    const int index = shardIndexOf(url);
    Shard& shard = m_shards[size_t(index)];
    return iterator(&m_shards, index, shard.insert(url, std::move(block)));
}

QList<QUrl> TasksByFile::keys() const
{
    QList<QUrl> out;
    out.reserve(size());
    for (const Shard& shard : m_shards) {
        for (auto it = shard.cbegin(); it != shard.cend(); ++it)
            out.append(it.key());
    }
    return out;
}

TasksByFile::const_iterator TasksByFile::constFind(const QUrl& url) const
{
    const int index = shardIndexOf(url);
    const Shard& shard = m_shards[size_t(index)];
    const auto found = shard.constFind(url);
    // A miss must become the table's end: the shard's own end carries this shard's number and
    // would not equal cend().
    if (found == shard.cend())
        return cend();
    return const_iterator(&m_shards, index, found);
}

TasksByFile::iterator TasksByFile::find(const QUrl& url)
{
    const int index = shardIndexOf(url);
    Shard& shard = m_shards[size_t(index)];
    const auto found = shard.find(url);
    if (found == shard.end())
        return end();
    return iterator(&m_shards, index, found);
}

TasksByFile::iterator TasksByFile::erase(const_iterator it)
{
    Q_ASSERT(it.m_shards == &m_shards && it.m_shard < kShardCount);
    const int index = it.m_shard;
    iterator next(&m_shards, index, m_shards[size_t(index)].erase(it.m_inner));
    // Erasing a shard's last entry leaves the iterator at that shard's end, so it moves on to the
    // next entry or the table's end.
    next.skipEmpty();
    return next;
}

bool TasksByFile::isSharedWith(const TasksByFile& other) const
{
    for (size_t i = 0; i < m_shards.size(); ++i) {
        if (!m_shards[i].isSharedWith(other.m_shards[i]))
            return false;
    }
    return true;
}

bool operator==(const TasksByFile& a, const TasksByFile& b)
{
    for (size_t i = 0; i < a.m_shards.size(); ++i) {
        // Shared shards are equal without looking at their entries.
        if (!a.m_shards[i].isSharedWith(b.m_shards[i]) && a.m_shards[i] != b.m_shards[i])
            return false;
    }
    return true;
}

TasksByFile::Shards& TasksByFile::detachedShards()
{
    // Empty shards have no entry to write through, and detaching one could allocate for nothing.
    for (Shard& shard : m_shards) {
        if (!shard.isEmpty())
            shard.detach();
    }
    return m_shards;
}

TasksByFile tasksByFileFromItems(const QHash<QUrl, QList<TaskItem>>& items)
{
    TasksByFile table;
    table.reserve(items.size());
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        table.insert(it.key(), TaskBlock::fromItems(it.key(), it.value()));
    return table;
}

QHash<QUrl, QList<TaskItem>> itemsOfTasksByFile(const TasksByFile& table)
{
    QHash<QUrl, QList<TaskItem>> items;
    items.reserve(table.size());
    // A note with a null block keeps its key, with an empty list.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        items.insert(it.key(), it.value() ? it.value()->items() : QList<TaskItem>());
    return items;
}

} // namespace zembra
