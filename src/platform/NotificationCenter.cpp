#include "platform/NotificationCenter.h"

namespace zembra {

namespace {

// The local wall-clock reading of an instant, as one comparable number of seconds.
qint64 wallSeconds(const QDateTime& instant)
{
    const QDateTime local = instant.toLocalTime();
    return local.date().toJulianDay() * 86400 + local.time().msecsSinceStartOfDay() / 1000;
}

} // namespace

QDateTime localMoment(const QDate& day, const QTime& time)
{
    if (!day.isValid() || !time.isValid())
        return {};
    const QDateTime direct(day, time, Qt::LocalTime);
    if (direct.isValid() && direct.date() == day && direct.time() == time)
        return direct;
    // In a gap: the first instant whose wall clock reads the wanted time or later. Offsets lie within
    // -14 h .. +14 h, so the instant lies within a day either side of the fields read as UTC.
    const qint64 wanted = day.toJulianDay() * 86400 + time.msecsSinceStartOfDay() / 1000;
    const qint64 asUtc = QDateTime(day, time, Qt::UTC).toSecsSinceEpoch();
    qint64 low = asUtc - 15 * 3600; // wall time before the wanted one
    qint64 high = asUtc + 15 * 3600; // wall time at or after it
    if (wallSeconds(QDateTime::fromSecsSinceEpoch(high, Qt::UTC)) < wanted)
        return {};
    while (high - low > 1) {
        const qint64 mid = low + (high - low) / 2;
        if (wallSeconds(QDateTime::fromSecsSinceEpoch(mid, Qt::UTC)) >= wanted)
            high = mid;
        else
            low = mid;
    }
    return QDateTime::fromSecsSinceEpoch(high, Qt::UTC).toLocalTime();
}

CalendarTrigger CalendarTrigger::at(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    return { day.year(), day.month(), day.day(), time.hour(), time.minute() };
}

std::optional<QDateTime> CalendarTrigger::moment() const
{
    const QDateTime at = localMoment(QDate(year, month, day), QTime(hour, minute));
    if (!at.isValid())
        return std::nullopt;
    // In UTC: comparing local times converts them again each time.
    return at.toUTC();
}

std::optional<QDateTime> CalendarTrigger::nextFireDate(const QDateTime& after) const
{
    const std::optional<QDateTime> at = moment();
    if (!at || *at <= after)
        return std::nullopt;
    return at;
}

} // namespace zembra
