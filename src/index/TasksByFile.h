#pragma once

#include "engine/TaskBlock.h"

#include <QHash>
#include <QList>
#include <QUrl>

#include <array>
#include <iterator>

namespace zembra {

// A vault's table of tasks: each note's task block, keyed by the note's file URL. Blocks are shared with every
// list and reader; a note that changes gets a new block.
//
// The table is copied by every reader that keeps it (the indexer, the app state, the cache saver), and a one-note
// change then detaches the changed copy. So the notes are spread over fixed shards, each an implicitly shared hash:
// a change copies only its own shard, and two tables compare shard by shard, skipping the ones they still share.
// The interface is the subset of QHash's that the code uses; the order of iteration is unspecified, as in QHash.
class TasksByFile {
public:
    using Shard = QHash<QUrl, TaskBlockPtr>;
    static constexpr int kShardCount = 128;

    using key_type = QUrl;
    using mapped_type = TaskBlockPtr;
    using size_type = qsizetype;

private:
    using Shards = std::array<Shard, kShardCount>;

    // Walks the shards in order and each shard's entries in its own order.
    template <bool Const> class Iterator {
        using ShardsRef = std::conditional_t<Const, const Shards, Shards>;
        using Inner = std::conditional_t<Const, Shard::const_iterator, Shard::iterator>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = qptrdiff;
        using value_type = TaskBlockPtr;
        using pointer = std::conditional_t<Const, const TaskBlockPtr*, TaskBlockPtr*>;
        using reference = std::conditional_t<Const, const TaskBlockPtr&, TaskBlockPtr&>;

        Iterator() = default;
        template <bool OtherConst, typename = std::enable_if_t<Const && !OtherConst>>
        Iterator(const Iterator<OtherConst>& other)
            : m_shards(other.m_shards)
            , m_shard(other.m_shard)
            , m_inner(other.m_inner)
        {
        }

        const QUrl& key() const { return m_inner.key(); }
        reference value() const { return m_inner.value(); }
        reference operator*() const { return m_inner.value(); }
        pointer operator->() const { return &m_inner.value(); }
        Iterator& operator++()
        {
            ++m_inner;
            skipEmpty();
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b)
        {
            return a.m_shard == b.m_shard && (a.m_shard == kShardCount || a.m_inner == b.m_inner);
        }
        friend bool operator!=(const Iterator& a, const Iterator& b) { return !(a == b); }

    private:
        friend class TasksByFile;
        template <bool> friend class Iterator;

        Iterator(ShardsRef* shards, int shard, Inner inner)
            : m_shards(shards)
            , m_shard(shard)
            , m_inner(inner)
        {
        }
        static Iterator first(ShardsRef* shards, int shard)
        {
            Iterator it(shards, shard, Inner());
            if (shard < kShardCount)
                it.m_inner = beginOf((*shards)[shard]);
            it.skipEmpty();
            return it;
        }
        static Iterator endOf(ShardsRef* shards) { return Iterator(shards, kShardCount, Inner()); }
        static Inner beginOf(std::conditional_t<Const, const Shard, Shard>& shard)
        {
            if constexpr (Const)
                return shard.cbegin();
            else
                return shard.begin();
        }
        static Inner endOfShard(std::conditional_t<Const, const Shard, Shard>& shard)
        {
            if constexpr (Const)
                return shard.cend();
            else
                return shard.end();
        }
        // Moves past the end of exhausted shards to the next entry, or to the table's end.
        void skipEmpty()
        {
            while (m_shard < kShardCount && m_inner == endOfShard((*m_shards)[m_shard])) {
                if (++m_shard == kShardCount) {
                    m_inner = Inner();
                    return;
                }
                m_inner = beginOf((*m_shards)[m_shard]);
            }
        }

        ShardsRef* m_shards = nullptr;
        int m_shard = kShardCount;
        Inner m_inner;
    };

public:
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    TasksByFile() = default;
    TasksByFile(std::initializer_list<std::pair<QUrl, TaskBlockPtr>> entries)
    {
        for (const auto& [url, block] : entries)
            insert(url, block);
    }

    qsizetype size() const;
    qsizetype count() const { return size(); }
    bool isEmpty() const;
    bool empty() const { return isEmpty(); }
    void clear() { m_shards = {}; }
    // Spreads `size` entries' room over the shards.
    void reserve(qsizetype size);

    bool contains(const QUrl& url) const { return shardOf(url).contains(url); }
    TaskBlockPtr value(const QUrl& url) const { return shardOf(url).value(url); }
    TaskBlockPtr value(const QUrl& url, const TaskBlockPtr& fallback) const
    {
        return shardOf(url).value(url, fallback);
    }
    TaskBlockPtr operator[](const QUrl& url) const { return value(url); }
    TaskBlockPtr& operator[](const QUrl& url) { return shardOf(url)[url]; }
    iterator insert(const QUrl& url, TaskBlockPtr block);
    bool remove(const QUrl& url) { return shardOf(url).remove(url); }
    TaskBlockPtr take(const QUrl& url) { return shardOf(url).take(url); }
    QList<QUrl> keys() const;

    const_iterator constFind(const QUrl& url) const;
    const_iterator find(const QUrl& url) const { return constFind(url); }
    iterator find(const QUrl& url);
    iterator erase(const_iterator it);

    iterator begin() { return iterator::first(&detachedShards(), 0); }
    iterator end() { return iterator::endOf(&m_shards); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator cbegin() const { return const_iterator::first(&m_shards, 0); }
    const_iterator cend() const { return const_iterator::endOf(&m_shards); }
    const_iterator constBegin() const { return cbegin(); }
    const_iterator constEnd() const { return cend(); }

    // The same table, not only equal: every shard is shared with `other`'s.
    bool isSharedWith(const TasksByFile& other) const;
    // Entries equal: the same notes with the same blocks (pointers, not their tasks).
    friend bool operator==(const TasksByFile& a, const TasksByFile& b);
    friend bool operator!=(const TasksByFile& a, const TasksByFile& b) { return !(a == b); }

    // The shards, for walks that can skip the ones two tables share. A URL always lies in the same shard.
    const Shard& shard(int index) const { return m_shards[size_t(index)]; }
    static int shardIndexOf(const QUrl& url);

private:
    const Shard& shardOf(const QUrl& url) const { return m_shards[size_t(shardIndexOf(url))]; }
    Shard& shardOf(const QUrl& url) { return m_shards[size_t(shardIndexOf(url))]; }
    // The shards, each detached, so that a mutable walk never writes into a copy shared with another table.
    Shards& detachedShards();

    Shards m_shards;
};

// The table of notes given as TaskItems (tests, tools): each note's root tasks with their subtasks.
TasksByFile tasksByFileFromItems(const QHash<QUrl, QList<TaskItem>>& items);
// The table as TaskItems: each note's root tasks with their subtasks.
QHash<QUrl, QList<TaskItem>> itemsOfTasksByFile(const TasksByFile& table);

} // namespace zembra
