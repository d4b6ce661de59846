#pragma once

#include "engine/SmartListDefinition.h"
#include "engine/TaskBlock.h"
#include "engine/TaskModel.h"
#include "engine/Vault.h"
#include "index/ListRules.h"
#include "index/TasksByFile.h"
#include "index/WaitingOn.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zembra {

// One task of a list: the note's slot in the index that made the list and the task's index in that note's
// block. Meaningful only together with the TaskRows it came from.
struct TaskHandle {
    std::uint32_t note = 0;
    std::uint32_t task = 0;
    friend bool operator==(const TaskHandle&, const TaskHandle&) = default;
};
static_assert(sizeof(TaskHandle) == 8);

namespace detail {
struct NoteShare;
class NoteTable;

// URL to note slot, by open addressing over the URLs' hashes; the URLs themselves are compared in the owner's
// table of URLs by slot.
class SlotMap {
public:
    // By the path alone (equal URLs have equal paths), so that a caller that has the path hashes nothing else.
    static std::uint32_t hashOf(const QUrl& url) { return hashOfPath(url.path()); }
    static std::uint32_t hashOfPath(const QString& path) { return std::uint32_t(qHash(path, 0)); }
    // Slot s holding the URL whose hash is hashes[s], for every s.
    void rebuild(std::span<const std::uint32_t> hashes);
    std::optional<std::uint32_t> find(const QUrl& url, const std::vector<QUrl>& urls) const;
    void insert(std::uint32_t hash, std::uint32_t slot);
    void erase(std::uint32_t hash, std::uint32_t slot);

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    struct Entry {
        std::uint32_t hash = 0;
        std::uint32_t slot = kEmpty;
    };
    size_t home(std::uint32_t hash) const { return size_t(std::uint32_t(hash * 2654435769u) >> m_shift); }
    void resize(size_t capacity);

    std::vector<Entry> m_entries; // a power of two in size, at most half full
    size_t m_count = 0;
    int m_shift = 32;
};
} // namespace detail

// One list as the index held it when it was read: handles in the list's order, resolved against the blocks
// they were made from. A TaskRows is an immutable value: later updates of the index never change it, and it
// keeps its blocks alive for as long as it lives. Cheap to copy; safe to read from any thread.
class TaskRows {
public:
    TaskRows() = default;

    qsizetype size() const { return m_rows ? qsizetype(m_rows->size()) : 0; }
    bool isEmpty() const { return size() == 0; }
    TaskHandle handle(qsizetype row) const { return (*m_rows)[size_t(row)]; }
    // The block of the row's note and the row's task in it: read fields through these.
    const TaskBlock& block(qsizetype row) const;
    // The block of a note slot (a handle's `note`), without reading rows ahead: for walks that look at each
    // note once rather than at every row.
    const TaskBlock& blockOfSlot(std::uint32_t slot) const;
    int task(qsizetype row) const { return int(handle(row).task); }
    // The row as a TaskItem: its task with the subtasks the list shows under it, that is its subtree less the
    // tasks (and their subtrees) that the same list holds itself and those a filter pruned (excludedUnder).
    TaskItem item(qsizetype row) const;
    // Every row's item, in order.
    QList<TaskItem> items() const;
    // The indexes (in the row's block) of the tasks the list holds from the row's note, ascending.
    std::span<const int> listedInNote(qsizetype row) const;

    // Whether both hold the very same rows read from the very same blocks: no update changed the list, or any
    // note, in between. An update that replaces a note's block keeps the list's handles when the note's share
    // of the list stays the same, so the handles alone do not tell.
    bool sharesRowsWith(const TaskRows& other) const
    {
        return m_rows == other.m_rows && m_notes == other.m_notes && m_hidden == other.m_hidden
            && m_list == other.m_list;
    }
    // Whether the row is `otherRow` of `other`: the same task of the same reading of its note, with the same
    // tasks left out under it. Cheap when the note's share of the lists is the same one (an update that did not
    // touch the note).
    bool sameRowAs(qsizetype row, const TaskRows& other, qsizetype otherRow) const;

    // The rows for which `keep(block, task)` holds, in order, each with the same subtasks shown under it.
    template <typename Keep> TaskRows where(const Keep& keep) const
    {
        std::vector<qsizetype> kept;
        for (qsizetype row = 0; row < size(); ++row) {
            if (keep(block(row), task(row)))
                kept.push_back(row);
        }
        return subset(kept);
    }
    // The number of rows for which `keep(block, task)` holds.
    template <typename Keep> qsizetype count(const Keep& keep) const
    {
        qsizetype n = 0;
        for (qsizetype row = 0; row < size(); ++row)
            n += keep(block(row), task(row)) ? 1 : 0;
        return n;
    }
    // The given rows of this list (indexes into it), in the order given, each with the same subtasks shown.
    TaskRows subset(const std::vector<qsizetype>& rows) const;
    // The given rows of this list, each with the tasks of `hidden[n]` (sorted task indexes of the row's block,
    // inside its subtree) left out under it with their subtrees, besides what it already leaves out.
    TaskRows filtered(const std::vector<qsizetype>& rows, std::vector<std::vector<int>> hidden) const;

    // The tasks whose subtrees are left out under the row besides the tasks the list holds itself (a filter's
    // pruned subtasks), sorted. Empty unless the rows were filtered.
    std::span<const int> hiddenUnder(qsizetype row) const;
    // Every task whose subtree is not shown under the row: listedInNote and hiddenUnder together, sorted.
    std::vector<int> excludedUnder(qsizetype row) const;

    // A note's list: its top-level tasks in file order, each with its whole subtree. Empty for no block.
    static TaskRows ofNote(const TaskBlockPtr& block);

private:
    friend class TaskIndex;
    std::shared_ptr<const std::vector<TaskHandle>> m_rows;
    std::shared_ptr<const detail::NoteTable> m_notes;
    // By row, when the rows were filtered: the subtasks pruned under each row.
    std::shared_ptr<const std::vector<std::vector<int>>> m_hidden;
    int m_list = 0;
};

// The built-in lists (Today, Inbox, Upcoming, Waiting on others, Completed), the smart lists and the sidebar
// counts of one vault for one day, over the notes' task blocks.
//
// Each note is classified on its own (the build spreads notes over every core): its share of every list is a
// set of task indexes in its block. A list is a vector of handles kept in the list's total order; rows are
// never copied per list. Notes carry a sparse order key, so adding a note moves no other row, and an update
// re-classifies only the notes it names and splices their rows into each list by binary search.
//
// Threads: an index may be built on any thread. From then on one thread owns it (the main thread in the app)
// and is the only one that calls `update` and the getters. What the getters return are values that stay
// valid, unchanged, after later updates and may be handed to any thread.
class TaskIndex {
public:
    // What the lists are computed for. Equal inputs keep an index; different inputs need a new one.
    struct Inputs {
        std::optional<Vault> vault;
        std::optional<QUrl> dailyNoteURL; // today's daily note
        WaitingRule waiting;
        QDate day; // the calendar day the lists are for
        QList<SmartListDefinition> smartLists; // in the user's order

        // Vaults compare by id and path only, so a rename keeps the index.
        friend bool operator==(const Inputs& a, const Inputs& b);
    };

    // The lists an update touched: a list not named kept every row and every row's content.
    struct Changes {
        bool today = false;
        bool inbox = false;
        bool upcoming = false;
        bool waiting = false;
        bool completed = false;
        QList<QUuid> custom; // smart lists, by id
        bool noteOrder = false; // notes came or went
        bool isEmpty() const
        {
            return !today && !inbox && !upcoming && !waiting && !completed && custom.isEmpty() && !noteOrder;
        }
    };

    TaskIndex(const TasksByFile& tasksByFile, Inputs inputs);
    ~TaskIndex();
    // The Today list alone, as an index over the same table and inputs holds it (same rule, walk and order),
    // without classifying for the other lists. Safe on any thread.
    static TaskRows todayList(const TasksByFile& tasksByFile, Inputs inputs);
    TaskIndex(const TaskIndex&) = delete;
    TaskIndex& operator=(const TaskIndex&) = delete;

    // Re-classifies the named notes from the current table: a note no longer in the table is dropped. A note
    // whose block is the one the index already holds is skipped.
    Changes update(const QSet<QUrl>& changed, const TasksByFile& tasksByFile);

    TaskRows todayTasks() const { return rows(kToday); }
    TaskRows inboxTasks() const { return rows(kInbox); }
    TaskRows upcomingTasks() const { return rows(kUpcoming); }
    TaskRows waitingTasks() const { return rows(kWaiting); }
    TaskRows completedTasks() const { return rows(kCompleted); }
    // Empty for an id that names none of the inputs' smart lists.
    TaskRows customTasks(const QUuid& id) const;

    int openCount(const QUrl& note) const;
    double completionFraction(const QUrl& note) const;
    // Both of the above from one lookup.
    std::pair<int, double> openCountAndCompletion(const QUrl& note) const;

    const Inputs& inputs() const { return m_inputs; }
    // The notes (every note of the table, with or without tasks) in path order.
    QList<QUrl> noteOrder() const;
    const std::optional<DayRange>& upcomingWindow() const { return m_upcomingWindow; }
    int todayCount() const { return int(size(kToday)); }
    int inboxCount() const { return int(size(kInbox)); }
    int upcomingCount() const { return int(size(kUpcoming)); }
    int waitingCount() const { return int(size(kWaiting)); }
    // Per smart list id, the number of its entries that are open.
    QHash<QUuid, int> customOpenCounts() const;

private:
    enum List : int { kToday, kInbox, kUpcoming, kWaiting, kCompleted, kBuiltInCount };
    TaskIndex(const TasksByFile& tasksByFile, Inputs inputs, bool todayOnly);
    struct Classifier;
    struct RowKey;

    int listCount() const { return kBuiltInCount + int(m_inputs.smartLists.size()); }
    TaskRows rows(int list) const;
    qsizetype size(int list) const { return qsizetype(m_rows[size_t(list)]->size()); }
    RowKey rowKey(int list, const detail::NoteShare& share, std::uint32_t slot, int task) const;
    // The day a row is ordered by in the list (kNoDay for the lists without one), and the date part of the
    // row's key it gives (0 for the lists without one).
    static TaskBlock::Day listDay(int list, const TaskBlock& block, int task);
    static std::int64_t datePartOfDay(int list, TaskBlock::Day day);
    static std::int64_t datePart(int list, const TaskBlock& block, int task);
    // Whether the list's order starts with a date; the rest of every order is note order, then document order.
    static bool hasDatePart(int list) { return list != kInbox && list != kWaiting; }
    std::uint32_t insertNote(const QUrl& url, QString pathKey);
    void removeNote(std::uint32_t slot);
    void renumberOrderKeys();
    void addCounts(const detail::NoteShare& share, int sign);
    void splice(int list, std::uint32_t slot, const detail::NoteShare* before, const detail::NoteShare* after);
    std::vector<TaskHandle>& writableRows(int list);
    detail::NoteTable& writableNotes();

    Inputs m_inputs;
    std::optional<DayRange> m_upcomingWindow;
    std::unique_ptr<Classifier> m_classifier;

    // Note slots: the table of shares (copied chunk by chunk when a reader still holds it), each slot's order
    // key, the slots in path order, and the slots of each URL. Slots of removed notes are reused. A note's path
    // key is made again from its URL when a note is inserted: kept, it would cost a string per note.
    std::shared_ptr<detail::NoteTable> m_notes;
    std::vector<std::uint64_t> m_orderKey; // by slot
    std::vector<QUrl> m_urls; // by slot
    std::vector<std::uint32_t> m_ordered; // slots in note order
    std::vector<std::uint32_t> m_freeSlots;
    detail::SlotMap m_slotOf;

    std::vector<std::shared_ptr<std::vector<TaskHandle>>> m_rows; // by list
    std::vector<int> m_customOpen; // by smart list position
};

} // namespace zembra
