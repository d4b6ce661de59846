#pragma once

#include "engine/TaskBlock.h"
#include "engine/TaskModel.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

namespace zembra {

struct SmartListDefinition;
struct WaitingRule;

// The upcoming window: the days from `first` up to, not including, `end`.
struct DayRange {
    QDate first;
    QDate end;
    bool contains(const QDate& day) const { return first <= day && day < end; }
    friend bool operator==(const DayRange&, const DayRange&) = default;
};

// Which task belongs to which built-in list, under which key, and the orders of the whole-vault lists. Pure
// functions of their arguments; no state. Days are calendar days: "today" is the index's day, and a date
// belongs to today when it is that day, whatever the length of the day in hours.
class ListRules {
public:
    // Today: open, not waiting, and due or scheduled on or before `today`; or an undated top-level task of
    // today's daily note.
    static bool todayKey(
        const TaskItem& task, bool topLevel, const WaitingRule& waiting, const QDate& today, bool inTodaysDailyNote);
    // Inbox entry: an open top-level task, waiting on nobody, with no due, scheduled or start date.
    static bool isInboxEntry(const TaskItem& task, const WaitingRule& waiting);
    // The seven days after `day`: tomorrow through day + 7. None when the calendar cannot form them.
    static std::optional<DayRange> upcomingRange(const QDate& day);
    // The earlier of due and scheduled.
    static std::optional<QDate> earliestDate(const TaskItem& task);
    static std::optional<QDate> earliestDate(const TaskBlock& block, int task);
    // The day an open task is listed under in Upcoming: its earliest date when that lies in the window.
    static std::optional<QDate> upcomingDay(const TaskItem& task, const DayRange& window);
    // The Waiting key: "" for a task waiting on nobody in particular, else the first name, lowercased.
    static std::optional<QString> waitingKey(const TaskItem& task, const WaitingRule& waiting);
    // Whether a task of a note that passed the folder test belongs to the smart list.
    static bool matchesSmartList(
        const TaskItem& task, const SmartListDefinition& definition, const WaitingRule& waiting, const QDate& day);

    // Whether the task is due (or else scheduled) on `today`; an undated task only when it lies in today's
    // daily note.
    static bool isDueToday(const TaskItem& task, const std::optional<QUrl>& dailyNoteURL, const QDate& today);
    // The same test for a task of a block, made once for many tasks: the daily note's URL is standardised once
    // and a block's note is compared with it once in a row. One instance per thread.
    class DueToday {
    public:
        DueToday(const std::optional<QUrl>& dailyNoteURL, const QDate& today);
        bool operator()(const TaskBlock& block, int task) const;

    private:
        std::optional<QUrl> m_dailyNoteURL;
        std::int32_t m_today;
        mutable const TaskBlock* m_lastBlock = nullptr;
        mutable bool m_lastIsDailyNote = false;
    };

    // Paths compared as plain strings by code point after canonical normalisation, letter case significant.
    static int comparePaths(const QString& a, const QString& b);
    // The same in two steps, for sorting: a path's key once, then key comparisons.
    static QString pathSortKey(const QString& path);
    static int comparePathKeys(QStringView a, QStringView b);

    // Comparators: whether `a` comes before `b`.
    static bool byDueOrScheduled(const TaskItem& a, const TaskItem& b); // Today order
    static bool byEarliestDate(const TaskItem& a, const TaskItem& b); // Upcoming and smart-list order
    static bool byFileAndLine(const TaskItem& a, const TaskItem& b); // Waiting order
    static bool byDoneDescending(const TaskItem& a, const TaskItem& b); // Completed order

    // Stable sorts in note order and Today order.
    static void sortURLsByPath(QList<QUrl>& urls);
    static void sortByTodayOrder(QList<TaskItem>& tasks);
    static void sortByEarliestDate(QList<TaskItem>& tasks);
    static void sortByFileAndLine(QList<TaskItem>& tasks);
    static void sortByDoneDescending(QList<TaskItem>& tasks);

    // Dates where none counts as the distant future (or past): compares optional days.
    static int compareFutureLast(const std::optional<QDate>& a, const std::optional<QDate>& b);
};

} // namespace zembra
