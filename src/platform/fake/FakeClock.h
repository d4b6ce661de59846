#pragma once

#include "platform/Clock.h"

#include <QMutex>
#include <QTimeZone>

namespace zembra {

// A clock that stands still until told to move. today() is the calendar day in the clock's zone.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime now = QDateTime(QDate(2024, 5, 3), QTime(9, 0), Qt::UTC))
        : m_now(now.toUTC())
    {
    }
    QDateTime now() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_now;
    }
    QDate today() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_zone.isValid() ? m_now.toTimeZone(m_zone).date() : m_now.toLocalTime().date();
    }
    void set(const QDateTime& now)
    {
        QMutexLocker lock(&m_mutex);
        m_now = now.toUTC();
    }
    void advance(qint64 seconds)
    {
        QMutexLocker lock(&m_mutex);
        m_now = m_now.addSecs(seconds);
    }
    // Fixes the zone that decides today(); invalid = the process's local zone.
    void setTimeZone(const QTimeZone& zone)
    {
        QMutexLocker lock(&m_mutex);
        m_zone = zone;
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
    QTimeZone m_zone;
};

} // namespace zembra
