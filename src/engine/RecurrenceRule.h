#pragma once

#include "engine/TaskModel.h"

#include <QDate>
#include <optional>

namespace zembra {

// The date after `base` on which a task repeating by `rule` falls next, or nothing when the rule text is not
// one this app reads ("every [N] day|week|month|year[s] [on ...]", "every weekday", an optional "when done"),
// or when the date would leave the range of dates QDate can hold. Pure: never throws, never loops without
// bound. Weekday names in "on ..." use Sunday = 1 .. Saturday = 7 internally; Qt's Monday = 1 is mapped.
std::optional<QDate> nextOccurrence(const RecurrenceRule& rule, const QDate& base);

namespace recurrence {
// Calendar additions that report overflow instead of wrapping or asserting. Months and years clamp the day to
// the end of a shorter month, as QDate::addMonths does; Qt's missing year 0 is skipped.
std::optional<QDate> addDays(const QDate& base, qint64 days);
std::optional<QDate> addMonths(const QDate& base, qint64 months);
std::optional<QDate> addYears(const QDate& base, qint64 years);
// Weekday with Sunday = 1 through Saturday = 7.
int sundayFirstWeekday(const QDate& date);
} // namespace recurrence

} // namespace zembra
