#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace zembra {

// The calendar the views count days in: a time zone that turns instants into calendar days, and the week's
// first day. Steps are whole calendar days (QDate), so a daylight-saving change never makes a day 23 or 25
// hours long in a count.
class DayCalendar {
public:
    // The system's zone and the default locale's first weekday.
    DayCalendar();
    DayCalendar(QTimeZone zone, Qt::DayOfWeek firstWeekday);

    const QTimeZone& zone() const { return m_zone; }
    Qt::DayOfWeek firstWeekday() const { return m_firstWeekday; }

    // The calendar day the instant falls on in the zone.
    QDate dayOf(const QDateTime& instant) const;
    // The first instant of the day in the zone (a day starting in a daylight-saving gap starts after it).
    QDateTime startOfDay(const QDate& day) const;
    // Whole calendar days from `from` to `to` (negative when `to` is earlier).
    static qint64 daysBetween(const QDate& from, const QDate& to) { return from.daysTo(to); }
    // The first day strictly after `day` that falls on `weekday`: 1 to 7 days later.
    static QDate nextWeekday(const QDate& day, Qt::DayOfWeek weekday);
    // The first day of the week that holds `day`.
    QDate startOfWeek(const QDate& day) const;

private:
    QTimeZone m_zone;
    Qt::DayOfWeek m_firstWeekday;
};

} // namespace zembra
