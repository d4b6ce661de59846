#include "index/TaskIndex.h"

#include "index/SmartLists.h"
#include "vaults/EditorLinks.h"

#include <algorithm>
#include <vector>

namespace zembra {

namespace {

QUrl standardised(const QUrl& url)
{
    return url.adjusted(QUrl::NormalizePathSegments);
}

// The walk that turns a list rule into entries. `rule(task, topLevel)` gives a key or none. A task is
// listed when it has a key that differs from the key of its nearest listed ancestor (`inherited`); a listed
// copy goes into `list` ahead of the entries its descendants add, and keeps as subtasks only the children
// that are not entries themselves. Returns the siblings to keep as the parent's subtasks, or nothing when
// they are exactly `tasks` (no descendant was listed), so unlisted subtrees are never copied.
template <typename Key, typename Rule>
std::optional<QList<TaskItem>> collect(const QList<TaskItem>& tasks, bool topLevel, const std::optional<Key>& inherited,
    QList<TaskItem>& list, const Rule& rule)
{
    std::optional<QList<TaskItem>> kept;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskItem& task = tasks[i];
        const std::optional<Key> key = rule(task, topLevel);
        const qsizetype pos = list.size();
        const bool listed = key.has_value() && (!inherited.has_value() || *key != *inherited);
        std::optional<QList<TaskItem>> children;
        if (!task.subtasks.isEmpty())
            children = collect<Key>(task.subtasks, false, listed ? key : inherited, list, rule);
        if (!listed && !children) {
            if (kept)
                kept->append(task);
            continue;
        }
        if (!kept)
            kept = tasks.first(i); // the siblings so far, all unlisted and unchanged
        TaskItem copy = task;
        if (children)
            copy.subtasks = std::move(*children);
        if (listed)
            list.insert(pos, std::move(copy));
        else
            kept->append(std::move(copy));
    }
    return kept;
}

template <typename Key, typename Rule> QList<TaskItem> collectTopLevel(const QList<TaskItem>& tasks, const Rule& rule)
{
    QList<TaskItem> list;
    collect<Key>(tasks, true, std::optional<Key>(), list, rule);
    return list;
}

std::optional<bool> yesOrNone(bool yes)
{
    return yes ? std::optional<bool>(true) : std::nullopt;
}

} // namespace

bool operator==(const TaskIndex::Inputs& a, const TaskIndex::Inputs& b)
{
    const bool sameVault = a.vault.has_value() == b.vault.has_value()
        && (!a.vault || (a.vault->id == b.vault->id && a.vault->path == b.vault->path));
    return sameVault && a.dailyNoteURL == b.dailyNoteURL && a.waiting == b.waiting && a.day == b.day
        && a.smartLists == b.smartLists;
}

TaskIndex::TaskIndex(const TasksByFile& tasksByFile, Inputs inputs)
    : m_inputs(std::move(inputs))
{
    m_upcomingWindow = ListRules::upcomingRange(m_inputs.day);
    if (m_inputs.dailyNoteURL)
        m_dailyNoteURL = standardised(*m_inputs.dailyNoteURL);
    m_notes.reserve(tasksByFile.size());
    for (auto it = tasksByFile.cbegin(); it != tasksByFile.cend(); ++it)
        m_notes.insert(it.key(), std::make_shared<NoteLists>(classifyNote(it.key(), it.value())));
    sortOrder();
    recount();
}

void TaskIndex::sortOrder()
{
    struct Item {
        QString key;
        QUrl url;
        const NoteLists* lists;
    };
    std::vector<Item> items;
    items.reserve(size_t(m_notes.size()));
    for (auto it = m_notes.cbegin(); it != m_notes.cend(); ++it)
        items.push_back(Item { ListRules::pathSortKey(it.key().path()), it.key(), it.value().get() });
    std::stable_sort(items.begin(), items.end(),
        [](const Item& a, const Item& b) { return ListRules::comparePathKeys(a.key, b.key) < 0; });
    m_order.clear();
    m_order.reserve(qsizetype(items.size()));
    m_orderedNotes.clear();
    m_orderedNotes.reserve(items.size());
    for (const Item& item : items) {
        m_order.append(item.url);
        m_orderedNotes.push_back(item.lists);
    }
}

TaskIndex::NoteLists TaskIndex::classifyNote(const QUrl& url, const QList<TaskItem>& tasks) const
{
    NoteLists lists;
    lists.tasks = tasks;
    for (const TaskItem& task : tasks)
        ++(task.status.isClosed() ? lists.resolved : lists.open);

    const WaitingRule& waiting = m_inputs.waiting;
    const QDate& day = m_inputs.day;
    const bool isDailyNote = m_dailyNoteURL && standardised(url) == *m_dailyNoteURL;

    lists.today = collectTopLevel<bool>(tasks, [&](const TaskItem& task, bool topLevel) {
        return yesOrNone(ListRules::todayKey(task, topLevel, waiting, day, isDailyNote));
    });

    if (!isDailyNote) {
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (ListRules::isInboxEntry(tasks[i], waiting))
                lists.inbox.append(i);
        }
    }

    if (m_upcomingWindow) {
        const DayRange window = *m_upcomingWindow;
        lists.upcoming = collectTopLevel<QDate>(
            tasks, [&](const TaskItem& task, bool) { return ListRules::upcomingDay(task, window); });
    }

    lists.waiting = collectTopLevel<QString>(
        tasks, [&](const TaskItem& task, bool) { return ListRules::waitingKey(task, waiting); });

    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks[i].status.isClosed())
            lists.completed.append(i);
    }

    if (!m_inputs.smartLists.isEmpty()) {
        std::optional<QString> relativePath;
        if (m_inputs.vault)
            relativePath = vaultRelativePath(url, *m_inputs.vault);
        lists.custom.reserve(m_inputs.smartLists.size());
        for (const SmartListDefinition& definition : m_inputs.smartLists) {
            if (!relativePath || !SmartLists::passesFolderTest(definition, *relativePath)) {
                lists.custom.append(QList<TaskItem>());
                continue;
            }
            lists.custom.append(collectTopLevel<bool>(tasks, [&](const TaskItem& task, bool) {
                return yesOrNone(ListRules::matchesSmartList(task, definition, waiting, day));
            }));
        }
        lists.customOpen.reserve(lists.custom.size());
        for (const QList<TaskItem>& entries : std::as_const(lists.custom))
            lists.customOpen.append(int(std::count_if(
                entries.cbegin(), entries.cend(), [](const TaskItem& task) { return !task.status.isClosed(); })));
    }
    return lists;
}

void TaskIndex::update(const QSet<QUrl>& changed, const TasksByFile& tasksByFile)
{
    if (changed.isEmpty())
        return;
    bool noteSetChanged = false;
    for (const QUrl& url : changed) {
        const auto it = tasksByFile.constFind(url);
        auto previous = m_notes.find(url);
        if (previous != m_notes.end()) {
            addCounts(**previous, -1);
            if (it == tasksByFile.cend()) {
                m_notes.erase(previous);
                noteSetChanged = true;
                continue;
            }
        } else if (it != tasksByFile.cend()) {
            noteSetChanged = true;
        }
        if (it != tasksByFile.cend()) {
            NoteLists lists = classifyNote(url, it.value());
            addCounts(lists, +1);
            if (previous != m_notes.end())
                **previous = std::move(lists);
            else
                m_notes.insert(url, std::make_shared<NoteLists>(std::move(lists)));
        }
    }
    if (noteSetChanged)
        sortOrder();
    for (CachedList* cache :
        { &m_mergedToday, &m_mergedInbox, &m_mergedUpcoming, &m_mergedWaiting, &m_mergedCompleted })
        cache->valid = false;
    m_customStale = true;
    publishCustomCounts();
}

void TaskIndex::recount()
{
    m_todayCount = m_inboxCount = m_upcomingCount = m_waitingCount = 0;
    m_customCounters = QList<int>(m_inputs.smartLists.size(), 0);
    for (const auto& lists : std::as_const(m_notes))
        addCounts(*lists, +1);
    publishCustomCounts();
}

void TaskIndex::addCounts(const NoteLists& lists, int sign)
{
    m_todayCount += sign * int(lists.today.size());
    m_inboxCount += sign * int(lists.inbox.size());
    m_upcomingCount += sign * int(lists.upcoming.size());
    m_waitingCount += sign * int(lists.waiting.size());
    for (qsizetype i = 0; i < lists.customOpen.size() && i < m_customCounters.size(); ++i)
        m_customCounters[i] += sign * lists.customOpen[i];
}

void TaskIndex::publishCustomCounts()
{
    m_customOpenCounts.clear();
    for (qsizetype i = 0; i < m_customCounters.size(); ++i) {
        // Ids are unique; should two lists share one, the first one's count is shown.
        if (!m_customOpenCounts.contains(m_inputs.smartLists[i].id))
            m_customOpenCounts.insert(m_inputs.smartLists[i].id, m_customCounters[i]);
    }
}

template <typename ListOf> const QList<TaskItem>& TaskIndex::cached(CachedList& cache, ListOf listOf, Order order)
{
    if (!cache.valid) {
        cache.tasks = mergedList(listOf, order);
        cache.valid = true;
    }
    return cache.tasks;
}

template <typename ListOf> QList<TaskItem> TaskIndex::mergedList(ListOf listOf, Order order) const
{
    // Sort keys are built once per entry. Tasks carry their note's URL, and `m_order` is already in path
    // order, so a note's rank stands for its path.
    struct Entry {
        const TaskItem* task;
        std::optional<QDate> date;
        int rank;
    };
    std::vector<Entry> entries;
    int rank = 0;
    for (const NoteLists* note : m_orderedNotes) {
        auto add = [&](const TaskItem& task) {
            std::optional<QDate> date;
            if (order == Order::Today)
                date = task.due ? task.due : task.scheduled;
            else if (order == Order::Upcoming)
                date = ListRules::earliestDate(task);
            else if (order == Order::Completed)
                date = task.done;
            entries.push_back(Entry { &task, date, rank });
        };
        const Share share = listOf(*note);
        if (share.tasks && share.positions) {
            for (const qsizetype position : *share.positions)
                add((*share.tasks)[position]);
        } else if (share.tasks) {
            for (const TaskItem& task : *share.tasks)
                add(task);
        }
        ++rank;
    }
    auto byPlace = [](const Entry& a, const Entry& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.task->lineIndex < b.task->lineIndex;
    };
    switch (order) {
    case Order::None:
        break;
    case Order::Today:
        std::stable_sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return ListRules::compareFutureLast(a.date, b.date) < 0; });
        break;
    case Order::Upcoming:
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            const int c = ListRules::compareFutureLast(a.date, b.date);
            return c != 0 ? c < 0 : byPlace(a, b);
        });
        break;
    case Order::Waiting:
        std::stable_sort(entries.begin(), entries.end(), byPlace);
        break;
    case Order::Completed:
        // Latest done day first; none counts as the distant past.
        std::stable_sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.date && (!b.date || *a.date > *b.date); });
        break;
    }
    QList<TaskItem> merged;
    merged.reserve(qsizetype(entries.size()));
    for (const Entry& entry : entries)
        merged.append(*entry.task);
    return merged;
}

const QList<TaskItem>& TaskIndex::todayTasks()
{
    return cached(
        m_mergedToday, [](const NoteLists& n) { return Share { &n.today }; }, Order::Today);
}

const QList<TaskItem>& TaskIndex::inboxTasks()
{
    return cached(
        m_mergedInbox,
        [](const NoteLists& n) {
            return Share { &n.tasks, &n.inbox };
        },
        Order::None);
}

const QList<TaskItem>& TaskIndex::upcomingTasks()
{
    return cached(
        m_mergedUpcoming, [](const NoteLists& n) { return Share { &n.upcoming }; }, Order::Upcoming);
}

const QList<TaskItem>& TaskIndex::waitingTasks()
{
    return cached(
        m_mergedWaiting, [](const NoteLists& n) { return Share { &n.waiting }; }, Order::Waiting);
}

const QList<TaskItem>& TaskIndex::completedTasks()
{
    return cached(
        m_mergedCompleted,
        [](const NoteLists& n) {
            return Share { &n.tasks, &n.completed };
        },
        Order::Completed);
}

QList<TaskItem> TaskIndex::customTasks(const QUuid& id)
{
    if (m_customStale) {
        m_mergedCustom.clear();
        m_customStale = false;
    }
    const auto cached = m_mergedCustom.constFind(id);
    if (cached != m_mergedCustom.cend())
        return *cached;
    qsizetype position = -1;
    for (qsizetype i = 0; i < m_inputs.smartLists.size(); ++i) {
        if (m_inputs.smartLists[i].id == id) {
            position = i;
            break;
        }
    }
    if (position < 0)
        return {};
    QList<TaskItem> merged = mergedList(
        [position](const NoteLists& n) { return Share { position < n.custom.size() ? &n.custom[position] : nullptr }; },
        Order::Upcoming);
    m_mergedCustom.insert(id, merged);
    return merged;
}

int TaskIndex::openCount(const QUrl& note) const
{
    const auto it = m_notes.constFind(note);
    return it == m_notes.cend() ? 0 : (*it)->open;
}

double TaskIndex::completionFraction(const QUrl& note) const
{
    const auto it = m_notes.constFind(note);
    if (it == m_notes.cend() || (*it)->open + (*it)->resolved == 0)
        return 0.0;
    return double((*it)->resolved) / double((*it)->open + (*it)->resolved);
}

} // namespace zembra
