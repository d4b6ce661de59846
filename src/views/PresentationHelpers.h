#pragma once

#include "index/TaskIndex.h"
#include "platform/DayCalendar.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <utility>

namespace zembra {

// Small pure helpers the list, row and card views share. Days are calendar days; "today" is passed in, read
// once per operation from the app's clock.

// "Today", "Tomorrow", "Yesterday"; the full weekday for 2 to 6 days ahead; else day and abbreviated month,
// with the year when it differs from today's.
QString relativeDayLabel(const QDate& day, const QDate& today, const QLocale& locale = QLocale());

// The rows by note: one group per note in the order each note first occurs, rows in their given order.
QList<std::pair<QUrl, TaskRows>> groupTasksByNote(const TaskRows& tasks);

// The text with every wiki link replaced by its shown text: the alias after "|", else the last non-empty "/"
// part of the target ("[[Projects/Plan|the plan]]" -> "the plan", "[[a/b/c]]" -> "c"). An embed's "!" stays.
QString wikiLinkDisplayText(const QString& text);

// The day after today, and the first Monday after today (on a Monday, the one a week later).
QDate startOfTomorrow(const DayCalendar& calendar, const QDateTime& now);
QDate nextMonday(const DayCalendar& calendar, const QDateTime& now);

} // namespace zembra
