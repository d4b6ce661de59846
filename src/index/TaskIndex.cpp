#include "index/TaskIndex.h"

#include "index/SmartLists.h"
#include "vaults/EditorLinks.h"

namespace zembra {

namespace {

QUrl standardised(const QUrl& url)
{
    return url.adjusted(QUrl::NormalizePathSegments);
}

// The walk that turns a list rule into entries. `rule(task, topLevel)` gives a key or none. A task is
// listed when it has a key that differs from the key of its nearest listed ancestor (`inherited`); a listed
// copy goes into `list` ahead of the entries its descendants add, and keeps as subtasks only the children
// that are not entries themselves. Returns the unlisted copies, the caller's nested subtasks.
template <typename Key, typename Rule>
QList<TaskItem> collect(const QList<TaskItem>& tasks, bool topLevel, const std::optional<Key>& inherited,
    QList<TaskItem>& list, const Rule& rule)
{
    QList<TaskItem> kept;
    for (const TaskItem& task : tasks) {
        const std::optional<Key> key = rule(task, topLevel);
        const qsizetype pos = list.size();
        const bool listed = key.has_value() && (!inherited.has_value() || *key != *inherited);
        TaskItem copy = task;
        if (!task.subtasks.isEmpty())
            copy.subtasks = collect<Key>(task.subtasks, false, listed ? key : inherited, list, rule);
        if (listed)
            list.insert(pos, std::move(copy));
        else
            kept.append(std::move(copy));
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
        m_notes.insert(it.key(), classifyNote(it.key(), it.value()));
    sortOrder(tasksByFile);
    recount();
}

void TaskIndex::sortOrder(const TasksByFile& tasksByFile)
{
    m_order = tasksByFile.keys();
    ListRules::sortURLsByPath(m_order);
}

TaskIndex::NoteLists TaskIndex::classifyNote(const QUrl& url, const QList<TaskItem>& tasks) const
{
    NoteLists lists;
    for (const TaskItem& task : tasks)
        ++(task.status.isClosed() ? lists.resolved : lists.open);

    const WaitingRule& waiting = m_inputs.waiting;
    const QDate& day = m_inputs.day;
    const bool isDailyNote = m_dailyNoteURL && standardised(url) == *m_dailyNoteURL;

    lists.today = collectTopLevel<bool>(tasks, [&](const TaskItem& task, bool topLevel) {
        return yesOrNone(ListRules::todayKey(task, topLevel, waiting, day, isDailyNote));
    });

    if (!isDailyNote) {
        for (const TaskItem& task : tasks) {
            if (ListRules::isInboxEntry(task, waiting))
                lists.inbox.append(task);
        }
    }

    if (m_upcomingWindow) {
        const DayRange window = *m_upcomingWindow;
        lists.upcoming = collectTopLevel<QDate>(
            tasks, [&](const TaskItem& task, bool) { return ListRules::upcomingDay(task, window); });
    }

    lists.waiting = collectTopLevel<QString>(
        tasks, [&](const TaskItem& task, bool) { return ListRules::waitingKey(task, waiting); });

    for (const TaskItem& task : tasks) {
        if (task.status.isClosed())
            lists.completed.append(task);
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
        if (it != tasksByFile.cend()) {
            noteSetChanged |= !m_notes.contains(url);
            m_notes.insert(url, classifyNote(url, it.value()));
        } else if (m_notes.remove(url) > 0) {
            noteSetChanged = true;
        }
    }
    if (noteSetChanged)
        sortOrder(tasksByFile);
    m_mergedToday.reset();
    m_mergedInbox.reset();
    m_mergedUpcoming.reset();
    m_mergedWaiting.reset();
    m_mergedCompleted.reset();
    m_mergedCustom.clear();
    recount();
}

void TaskIndex::recount()
{
    m_todayCount = m_inboxCount = m_upcomingCount = m_waitingCount = 0;
    QList<int> custom(m_inputs.smartLists.size(), 0);
    for (const NoteLists& lists : std::as_const(m_notes)) {
        m_todayCount += int(lists.today.size());
        m_inboxCount += int(lists.inbox.size());
        m_upcomingCount += int(lists.upcoming.size());
        m_waitingCount += int(lists.waiting.size());
        for (qsizetype i = 0; i < lists.custom.size() && i < custom.size(); ++i) {
            for (const TaskItem& task : lists.custom[i])
                custom[i] += task.status.isClosed() ? 0 : 1;
        }
    }
    m_customOpenCounts.clear();
    for (qsizetype i = 0; i < custom.size(); ++i) {
        // Ids are unique; should two lists share one, the first one's count is shown.
        if (!m_customOpenCounts.contains(m_inputs.smartLists[i].id))
            m_customOpenCounts.insert(m_inputs.smartLists[i].id, custom[i]);
    }
}

QList<TaskItem> TaskIndex::mergedList(QList<TaskItem> NoteLists::*field) const
{
    QList<TaskItem> merged;
    for (const QUrl& url : m_order) {
        const auto it = m_notes.constFind(url);
        if (it != m_notes.cend())
            merged.append((*it).*field);
    }
    return merged;
}

const QList<TaskItem>& TaskIndex::todayTasks()
{
    if (!m_mergedToday) {
        m_mergedToday = mergedList(&NoteLists::today);
        ListRules::sortByTodayOrder(*m_mergedToday);
    }
    return *m_mergedToday;
}

const QList<TaskItem>& TaskIndex::inboxTasks()
{
    if (!m_mergedInbox)
        m_mergedInbox = mergedList(&NoteLists::inbox);
    return *m_mergedInbox;
}

const QList<TaskItem>& TaskIndex::upcomingTasks()
{
    if (!m_mergedUpcoming) {
        m_mergedUpcoming = mergedList(&NoteLists::upcoming);
        ListRules::sortByEarliestDate(*m_mergedUpcoming);
    }
    return *m_mergedUpcoming;
}

const QList<TaskItem>& TaskIndex::waitingTasks()
{
    if (!m_mergedWaiting) {
        m_mergedWaiting = mergedList(&NoteLists::waiting);
        ListRules::sortByFileAndLine(*m_mergedWaiting);
    }
    return *m_mergedWaiting;
}

const QList<TaskItem>& TaskIndex::completedTasks()
{
    if (!m_mergedCompleted) {
        m_mergedCompleted = mergedList(&NoteLists::completed);
        ListRules::sortByDoneDescending(*m_mergedCompleted);
    }
    return *m_mergedCompleted;
}

QList<TaskItem> TaskIndex::customTasks(const QUuid& id)
{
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
    QList<TaskItem> merged;
    for (const QUrl& url : m_order) {
        const auto it = m_notes.constFind(url);
        if (it != m_notes.cend() && position < it->custom.size())
            merged.append(it->custom[position]);
    }
    ListRules::sortByEarliestDate(merged);
    m_mergedCustom.insert(id, merged);
    return merged;
}

int TaskIndex::openCount(const QUrl& note) const
{
    const auto it = m_notes.constFind(note);
    return it == m_notes.cend() ? 0 : it->open;
}

double TaskIndex::completionFraction(const QUrl& note) const
{
    const auto it = m_notes.constFind(note);
    if (it == m_notes.cend() || it->open + it->resolved == 0)
        return 0.0;
    return double(it->resolved) / double(it->open + it->resolved);
}

} // namespace zembra
