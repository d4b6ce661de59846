#pragma once

#include "engine/SmartListDefinition.h"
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
#include <memory>
#include <optional>
#include <vector>

namespace zembra {

// The built-in lists (Today, Inbox, Upcoming, Waiting on others, Completed), the smart lists and the sidebar
// counts of one vault for one day. Each note's share of every list is computed once; a whole-vault list is
// the notes' shares in note order, sorted, and cached on first read. An update re-classifies only the notes
// it names. Not thread-safe: the getters fill caches.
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

    TaskIndex(const TasksByFile& tasksByFile, Inputs inputs);

    // Re-classifies the named notes from the current table: a note no longer in the table is dropped.
    void update(const QSet<QUrl>& changed, const TasksByFile& tasksByFile);

    const QList<TaskItem>& todayTasks();
    const QList<TaskItem>& inboxTasks();
    const QList<TaskItem>& upcomingTasks();
    const QList<TaskItem>& waitingTasks();
    const QList<TaskItem>& completedTasks();
    // Empty for an id that names none of the inputs' smart lists.
    QList<TaskItem> customTasks(const QUuid& id);

    int openCount(const QUrl& note) const;
    double completionFraction(const QUrl& note) const;

    const Inputs& inputs() const { return m_inputs; }
    const QList<QUrl>& noteOrder() const { return m_order; }
    const std::optional<DayRange>& upcomingWindow() const { return m_upcomingWindow; }
    int todayCount() const { return m_todayCount; }
    int inboxCount() const { return m_inboxCount; }
    int upcomingCount() const { return m_upcomingCount; }
    int waitingCount() const { return m_waitingCount; }
    // Per smart list id, the number of its entries that are open.
    const QHash<QUuid, int>& customOpenCounts() const { return m_customOpenCounts; }

private:
    struct NoteLists {
        QList<TaskItem> today;
        QList<TaskItem> tasks; // the note's top-level tasks, shared with the table it came from
        QList<qsizetype> inbox; // positions in `tasks`: whole tasks need no copy
        QList<TaskItem> upcoming;
        QList<TaskItem> waiting;
        QList<qsizetype> completed; // positions in `tasks`
        QList<QList<TaskItem>> custom; // one per smart list of the inputs
        int open = 0;
        int resolved = 0;
        QList<int> customOpen; // per smart list, its open entries in this note
    };
    // A whole-vault list and whether it still holds. An update only marks it stale, so the old list is freed
    // by the next read rather than by the update.
    struct CachedList {
        QList<TaskItem> tasks;
        bool valid = false;
    };

    enum class Order { None, Today, Upcoming, Waiting, Completed };
    // One note's share of a list: its entries, or the tasks at `positions` of `tasks`.
    struct Share {
        const QList<TaskItem>* tasks = nullptr;
        const QList<qsizetype>* positions = nullptr;
    };

    NoteLists classifyNote(const QUrl& url, const QList<TaskItem>& tasks) const;
    void recount();
    void addCounts(const NoteLists& lists, int sign);
    void publishCustomCounts();
    template <typename ListOf> const QList<TaskItem>& cached(CachedList& cache, ListOf listOf, Order order);
    // One list of every note concatenated in note order, then stably sorted.
    template <typename ListOf> QList<TaskItem> mergedList(ListOf listOf, Order order) const;
    void sortOrder();

    Inputs m_inputs;
    // Each note's lists live on the heap so that `m_orderedNotes` can point at them across rehashing; a
    // re-classified note is assigned in place.
    QHash<QUrl, std::shared_ptr<NoteLists>> m_notes;
    QList<QUrl> m_order;
    std::vector<const NoteLists*> m_orderedNotes; // parallel to m_order
    std::optional<DayRange> m_upcomingWindow;
    std::optional<QUrl> m_dailyNoteURL;

    CachedList m_mergedToday;
    CachedList m_mergedInbox;
    CachedList m_mergedUpcoming;
    CachedList m_mergedWaiting;
    CachedList m_mergedCompleted;
    QHash<QUuid, QList<TaskItem>> m_mergedCustom;
    bool m_customStale = false;
    QList<int> m_customCounters; // by position in the inputs' smart lists

    int m_todayCount = 0;
    int m_inboxCount = 0;
    int m_upcomingCount = 0;
    int m_waitingCount = 0;
    QHash<QUuid, int> m_customOpenCounts;
};

} // namespace zembra
