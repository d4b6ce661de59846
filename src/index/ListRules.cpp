/*
 * Membership tests look at a task's status, waiting names and days, and the sorts then order whole
 * lists. Each task order exists as a pairwise comparator and as a list sort, and the two must
 * agree; the place orders therefore share placeKey and placeLess. The list sorts go through
 * sortByKey, which builds each key once instead of normalising paths at every comparison.
 * compareCodePoints does no normalising itself, so paths pass through normalisedPath first.
 */
#include "index/ListRules.h"

#include "index/SmartLists.h"
#include "index/WaitingOn.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace zembra {

namespace {

bool isSurrogate(QChar c)
{
    return c.isSurrogate();
}

// Code-point order of two already normalised strings. UTF-16 order differs from it only where a
// surrogate (a character above U+FFFF) meets a character from U+E000 to U+FFFF.
int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    // Paths share long prefixes (the vault's folder): skip equal units four at a time.
    qsizetype i = 0;
    // The bound keeps each eight-byte load inside both strings; up to three leftover units go to
    // the next loop.
    for (; i + 4 <= n; i += 4) {
        // Used for equality only: the integer order of four packed units depends on the machine's
        // byte order. memcpy makes the load valid at any alignment.
        std::uint64_t x, y;
        std::memcpy(&x, a.utf16() + i, sizeof x);
        std::memcpy(&y, b.utf16() + i, sizeof y);
        if (x != y)
            break;
    }
    // After a mismatch `i` still points at the start of that group, so its units are walked again
    // to find the first that differs.
    for (; i < n; ++i) {
        const QChar ca = a[i];
        const QChar cb = b[i];
        if (ca == cb)
            continue;
        const bool sa = isSurrogate(ca);
        const bool sb = isSurrogate(cb);
        // U+1F600 starts with unit 0xD83D, below 0xFF01, yet must sort after U+FF01; a surrogate
        // therefore outranks any other unit.
        if (sa != sb)
            return sa ? 1 : -1;
        return ca.unicode() < cb.unicode() ? -1 : 1;
    }
    // One text is a prefix of the other, or they are equal; the shorter comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Whether a text is its own canonical composition without a look at the tables: every character below U+0300
// (ASCII, Latin-1 and Latin Extended) is a starter that is unchanged by composition and composes with nothing
// before it, and there are no combining marks or surrogates in that range.
bool isComposedByRange(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
}

// An "e" followed by U+0301 becomes U+00E9, so both spellings of a name give one key.
QString normalisedPath(const QString& path)
{
    return isComposedByRange(path) ? path : path.normalized(QString::NormalizationForm_C);
}

// Due wins even when it is later: due 10 May, scheduled 3 May gives 10 May, where earliestDate
// gives 3 May.
std::optional<QDate> dueOrScheduled(const TaskItem& task)
{
    return task.due ? task.due : task.scheduled;
}

// Stable sort of `items` by a key computed once per element.
template <typename T, typename KeyFn, typename Less> void sortByKey(QList<T>& items, KeyFn keyOf, Less less)
{
    if (items.size() < 2)
        return;
    using Key = decltype(keyOf(items.front()));
    std::vector<Key> keys;
    keys.reserve(size_t(items.size()));
    for (const T& item : std::as_const(items))
        keys.push_back(keyOf(item));
    // Indexes are sorted, not items, so each key stays at its item's position. An order of {2, 0,
    // 1} puts the third item first.
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(
        order.begin(), order.end(), [&](qsizetype x, qsizetype y) { return less(keys[size_t(x)], keys[size_t(y)]); });
    // A list already in order is left untouched, which also avoids detaching a shared QList.
    bool unchanged = true;
    for (size_t i = 0; i < order.size() && unchanged; ++i)
        unchanged = order[i] == qsizetype(i);
    if (unchanged)
        return;
    QList<T> sorted;
    sorted.reserve(items.size());
    // Each index occurs once in the order, so no item is moved from twice.
    for (qsizetype index : order)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

struct PlaceKey {
    std::optional<QDate> date;
    QString path;
    int line = 0;
};

PlaceKey placeKey(const TaskItem& task, std::optional<QDate> date)
{
    return PlaceKey { date, normalisedPath(task.sourceFile.path()), task.lineIndex };
}

// Date decides first, then path, then line; a later field counts only when the earlier ones tie.
bool placeLess(const PlaceKey& a, const PlaceKey& b)
{
    if (const int c = ListRules::compareFutureLast(a.date, b.date))
        return c < 0;
    if (const int c = compareCodePoints(a.path, b.path))
        return c < 0;
    return a.line < b.line;
}

} // namespace

bool ListRules::todayKey(
    const TaskItem& task, bool topLevel, const WaitingRule& waiting, const QDate& today, bool inTodaysDailyNote)
{
    if (task.status.isClosed())
        return false;
    // A present but empty name list still counts as waiting; waitingKey gives it the empty key.
    if (waiting.waitingOn(task))
        return false;
    // Either day is enough: a task due next week but scheduled for yesterday is listed.
    if ((task.due && *task.due <= today) || (task.scheduled && *task.scheduled <= today))
        return true;
    return topLevel && inTodaysDailyNote && !task.due && !task.scheduled;
}

// Top level is not tested here, so the caller has to pass top-level tasks only.
bool ListRules::isInboxEntry(const TaskItem& task, const WaitingRule& waiting)
{
    return !task.status.isClosed() && !task.due && !task.scheduled && !task.start && !waiting.waitingOn(task);
}

// For 1 May the range is 2 May up to 9 May exclusive, so it holds 2 to 8 May.
std::optional<DayRange> ListRules::upcomingRange(const QDate& day)
{
    const QDate first = day.addDays(1);
    const QDate end = day.addDays(8);
    if (!day.isValid() || !first.isValid() || !end.isValid())
        return std::nullopt;
    return DayRange { first, end };
}

std::optional<QDate> ListRules::earliestDate(const TaskItem& task)
{
    if (task.due && task.scheduled)
        return std::min(*task.due, *task.scheduled);
    return task.due ? task.due : task.scheduled;
}

std::optional<QDate> ListRules::earliestDate(const TaskBlock& block, int task)
{
    const TaskBlock::Day due = block.day(task, TaskBlock::Due);
    const TaskBlock::Day scheduled = block.day(task, TaskBlock::Scheduled);
    // The missing-day marker is sorted out before std::min, which would otherwise compare it as if
    // it were a day.
    if (due == TaskBlock::kNoDay)
        return TaskBlock::dayDate(scheduled);
    if (scheduled == TaskBlock::kNoDay)
        return TaskBlock::dayDate(due);
    return TaskBlock::dayDate(std::min(due, scheduled));
}

// Only the earliest day counts: with a window from 2 May, a task scheduled 1 May and due 4 May is
// not listed.
std::optional<QDate> ListRules::upcomingDay(const TaskItem& task, const DayRange& window)
{
    if (task.status.isClosed())
        return std::nullopt;
    const std::optional<QDate> earliest = earliestDate(task);
    if (!earliest || !window.contains(*earliest))
        return std::nullopt;
    return earliest;
}

// Nullopt means not waiting at all, unlike the empty string. Names "Ann" and "Bob" give "ann".
std::optional<QString> ListRules::waitingKey(const TaskItem& task, const WaitingRule& waiting)
{
    const std::optional<QStringList> names = waiting.waitingOn(task);
    if (!names)
        return std::nullopt;
    return names->isEmpty() ? QString() : names->front().toLower();
}

bool ListRules::matchesSmartList(
    const TaskItem& task, const SmartListDefinition& definition, const WaitingRule& waiting, const QDate& day)
{
    return SmartLists::matches(definition, task, waiting, day);
}

// Unlike todayKey, this wants the exact day and ignores status and waiting.
bool ListRules::isDueToday(const TaskItem& task, const std::optional<QUrl>& dailyNoteURL, const QDate& today)
{
    if ((task.due && *task.due == today) || (task.scheduled && *task.scheduled == today))
        return true;
    if (task.due || task.scheduled || !dailyNoteURL)
        return false;
    return task.sourceFile.adjusted(QUrl::NormalizePathSegments) == dailyNoteURL->adjusted(QUrl::NormalizePathSegments);
}

ListRules::DueToday::DueToday(const std::optional<QUrl>& dailyNoteURL, const QDate& today)
    : m_today(TaskBlock::dayNumber(today))
{
    if (dailyNoteURL)
        m_dailyNoteURL = dailyNoteURL->adjusted(QUrl::NormalizePathSegments);
}

bool ListRules::DueToday::operator()(const TaskBlock& block, int task) const
{
    const TaskBlock::Day due = block.day(task, TaskBlock::Due);
    const TaskBlock::Day scheduled = block.day(task, TaskBlock::Scheduled);
    // Without the check on m_today, an invalid today would match every task that lacks a day.
    if (m_today != TaskBlock::kNoDay && (due == m_today || scheduled == m_today))
        return true;
    if (due != TaskBlock::kNoDay || scheduled != TaskBlock::kNoDay || !m_dailyNoteURL)
        return false;
    // The answer is remembered by the block's address, so blocks must stay alive while this
    // instance is in use.
    if (&block != m_lastBlock) {
        m_lastBlock = &block;
        m_lastIsDailyNote = block.url().adjusted(QUrl::NormalizePathSegments) == *m_dailyNoteURL;
    }
    return m_lastIsDailyNote;
}

QString ListRules::pathSortKey(const QString& path)
{
    return normalisedPath(path);
}

// Both arguments must come from pathSortKey; raw paths could compare as different though
// canonically equal.
int ListRules::comparePathKeys(QStringView a, QStringView b)
{
    return compareCodePoints(a, b);
}

int ListRules::comparePaths(const QString& a, const QString& b)
{
    return compareCodePoints(normalisedPath(a), normalisedPath(b));
}

int ListRules::compareFutureLast(const std::optional<QDate>& a, const std::optional<QDate>& b)
{
    if (a && b)
        return *a == *b ? 0 : (*a < *b ? -1 : 1);
    // Two missing days tie, which lets placeLess go on to the path.
    if (!a && !b)
        return 0;
    return a ? -1 : 1;
}

bool ListRules::byDueOrScheduled(const TaskItem& a, const TaskItem& b)
{
    return compareFutureLast(dueOrScheduled(a), dueOrScheduled(b)) < 0;
}

bool ListRules::byEarliestDate(const TaskItem& a, const TaskItem& b)
{
    return placeLess(placeKey(a, earliestDate(a)), placeKey(b, earliestDate(b)));
}

// Passing no date on both sides makes the date step tie.
bool ListRules::byFileAndLine(const TaskItem& a, const TaskItem& b)
{
    return placeLess(placeKey(a, std::nullopt), placeKey(b, std::nullopt));
}

bool ListRules::byDoneDescending(const TaskItem& a, const TaskItem& b)
{
    // None counts as the distant past: last in a descending order.
    return a.done && (!b.done || *a.done > *b.done);
}

void ListRules::sortURLsByPath(QList<QUrl>& urls)
{
    sortByKey(
        urls, [](const QUrl& url) { return normalisedPath(url.path()); },
        [](const QString& a, const QString& b) { return compareCodePoints(a, b) < 0; });
}

// Ties are not broken by path; tasks with the same day keep their incoming order.
void ListRules::sortByTodayOrder(QList<TaskItem>& tasks)
{
    sortByKey(
        tasks, [](const TaskItem& task) { return dueOrScheduled(task); },
        [](const std::optional<QDate>& a, const std::optional<QDate>& b) { return compareFutureLast(a, b) < 0; });
}

void ListRules::sortByEarliestDate(QList<TaskItem>& tasks)
{
    sortByKey(
        tasks, [](const TaskItem& task) { return placeKey(task, earliestDate(task)); }, placeLess);
}

void ListRules::sortByFileAndLine(QList<TaskItem>& tasks)
{
    sortByKey(
        tasks, [](const TaskItem& task) { return placeKey(task, std::nullopt); }, placeLess);
}

// The comparison has to match byDoneDescending; tasks without a done day keep their order at the
// end.
void ListRules::sortByDoneDescending(QList<TaskItem>& tasks)
{
    sortByKey(
        tasks, [](const TaskItem& task) { return task.done; },
        [](const std::optional<QDate>& a, const std::optional<QDate>& b) { return a && (!b || *a > *b); });
}

} // namespace zembra
