#pragma once

#include "engine/TaskModel.h"
#include "index/TaskIndex.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

namespace zembra {

class AppState;

// The figures of done tasks, from the ✅ days the notes carry: today's count, notes and streak, and the recap of
// the current week, month or year. Pure functions of the Completed list, today's calendar day and the first day
// of the week; nothing is stored. A task counts when its status is done and it has a ✅ day; cancelled and
// forwarded tasks never count, and only the listed tasks are looked at (not their subtasks).
namespace Moments {

// The task that waited longest: whole days from its due day (else scheduled day) to the day it was done.
struct Wait {
    QString title;
    int days = 0; // at least 1
    friend bool operator==(const Wait&, const Wait&) = default;
};

struct Day {
    int done = 0;
    int notes = 0; // distinct notes among today's done tasks
    std::optional<Wait> longestWait;
    int streak = 0; // days in a row, ending today, with something done; 0 when nothing was done today
    friend bool operator==(const Day&, const Day&) = default;
};

// One span's figures: a week (7 day buckets), a month (a bucket per day) or a year (12 month buckets).
struct Week {
    QDate start; // the first bucket's day
    QList<int> days; // done tasks per bucket
    int elapsed = 0; // buckets reached so far, today's included
    int total = 0;
    int previous = 0; // done in the same stretch of the span before
    std::optional<int> best; // the first bucket with the largest count; none when all are 0
    std::optional<Wait> longestWait;
    std::optional<QUrl> topNote; // the note with most done tasks in the buckets (ties: path order)
    int topNoteCount = 0;
    int notes = 0;
    friend bool operator==(const Week&, const Week&) = default;
};

enum class Span { Week, Month, Year };
inline constexpr Span allSpans[] = { Span::Week, Span::Month, Span::Year };
// "week", "month", "year".
QString rawValue(Span span);
std::optional<Span> spanFromRawValue(const QString& raw);

// The week window: the days from the start of the week to today; on the week's first day, the whole week before.
std::pair<QDate, int> weekStart(const QDate& today, Qt::DayOfWeek firstDayOfWeek);
// The wait of a task done on `doneDay`; none without a due or scheduled day, or when done on or before it.
std::optional<Wait> daysWaiting(const TaskItem& task, const QDate& doneDay);

Day day(const TaskRows& completed, const QDate& today);
Week week(const TaskRows& completed, const QDate& today, Qt::DayOfWeek firstDayOfWeek);
// The month or the year; for Span::Week the same as week().
Week longSpan(const TaskRows& completed, Span span, const QDate& today, Qt::DayOfWeek firstDayOfWeek);

// The same over tasks given as items (tools and tests).
Day day(const QList<TaskItem>& completed, const QDate& today);
Week week(const QList<TaskItem>& completed, const QDate& today, Qt::DayOfWeek firstDayOfWeek);
Week longSpan(const QList<TaskItem>& completed, Span span, const QDate& today, Qt::DayOfWeek firstDayOfWeek);

// Today's figures and the three spans, from one walk over the list.
struct Figures {
    Day day;
    Week week;
    Week month;
    Week year;
    const Week& span(Span span) const;
    friend bool operator==(const Figures&, const Figures&) = default;
};
Figures figures(const TaskRows& completed, const QDate& today, Qt::DayOfWeek firstDayOfWeek);
Figures figures(const QList<TaskItem>& completed, const QDate& today, Qt::DayOfWeek firstDayOfWeek);

// The figures of the app state's current lists, worked out together on first use and memoised in its memo table
// until the lists or their day change. The day is the one the lists are for.
Figures memoFigures(AppState& state, Qt::DayOfWeek firstDayOfWeek);
Day memoDay(AppState& state, Qt::DayOfWeek firstDayOfWeek);
Week recap(AppState& state, Span span, Qt::DayOfWeek firstDayOfWeek);

} // namespace Moments

} // namespace zembra
