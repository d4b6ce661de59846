/*
 * Turns instants into calendar days in one fixed zone and steps between weekdays with arithmetic
 * modulo 7.
 */
#include "platform/DayCalendar.h"

namespace zembra {

DayCalendar::DayCalendar()
    : DayCalendar(QTimeZone::systemTimeZone(), QLocale().firstDayOfWeek())
{
}

DayCalendar::DayCalendar(QTimeZone zone, Qt::DayOfWeek firstWeekday)
    : m_zone(zone.isValid() ? std::move(zone) : QTimeZone::systemTimeZone())
    , m_firstWeekday(firstWeekday)
{
}

QDate DayCalendar::dayOf(const QDateTime& instant) const
{
    return instant.toTimeZone(m_zone).date();
}

QDateTime DayCalendar::startOfDay(const QDate& day) const
{
    return day.startOfDay(m_zone);
}

QDate DayCalendar::nextWeekday(const QDate& day, Qt::DayOfWeek weekday)
{
    // Adding 7 keeps the remainder non-negative: Friday (5) to Monday (1) gives 3, while Monday to
    // Monday gives 0 and becomes 7 below.
    int step = (int(weekday) - day.dayOfWeek() + 7) % 7;
    if (step == 0)
        step = 7;
    return day.addDays(step);
}

QDate DayCalendar::startOfWeek(const QDate& day) const
{
    return day.addDays(-((day.dayOfWeek() - int(m_firstWeekday) + 7) % 7));
}

} // namespace zembra
