/*
 * Keeps requests in a list with their UTC moments in a parallel vector, an index by identifier and
 * the earliest moment, from which one timer is armed. Adding and removing update these together,
 * and the timer's callback picks out what is due, drops it, arms again and then delivers. An index
 * is valid only until the next removal, which rebuilds the lookup. Moments are worked out through
 * a cache that holds for one time zone and is emptied when the zone changes.
 */
#include "platform/HeldNotificationCenter.h"

#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace zembra {

HeldNotificationCenter::HeldNotificationCenter(const Clock& clock, OneShotTimerFactory timers)
    : m_clock(clock)
    , m_timer(timers())
    , m_zone(QTimeZone::systemTimeZoneId())
{
}

HeldNotificationCenter::~HeldNotificationCenter()
{
    // The armed callback captures this, so it is cancelled before the members it uses are
    // destroyed.
    m_timer->stop();
}

void HeldNotificationCenter::pendingRequests(std::function<void(QList<NotificationRequest>)> done)
{
    done(m_pending);
}

void HeldNotificationCenter::add(NotificationRequest request, std::function<void(std::optional<QString> error)> done)
{
    // Worked out first, because the request is moved from below.
    const QDateTime fireAt = fireMoment(request);
    if (auto it = m_positions.constFind(request.identifier); it != m_positions.constEnd()) {
        const qsizetype at = *it;
        const bool wasEarliest = m_fireAt[size_t(at)] == m_earliest;
        m_pending[at] = std::move(request);
        m_fireAt[size_t(at)] = fireAt;
        // Moving the earliest request later can make another one the earliest: with 09:00 and
        // 10:00 pending, moving the first to 11:00 leaves 10:00, found only by looking through all
        // of them.
        if (wasEarliest)
            m_earliest = m_fireAt.empty() ? QDateTime() : *std::min_element(m_fireAt.begin(), m_fireAt.end());
    } else {
        m_positions.insert(request.identifier, m_pending.size());
        m_pending.append(std::move(request));
        m_fireAt.push_back(fireAt);
    }
    const bool earlier = !m_earliest.isValid() || fireAt < m_earliest;
    if (earlier)
        m_earliest = fireAt;
    if (earlier || !m_timer->isActive())
        arm();
    if (done)
        done(std::nullopt);
}

void HeldNotificationCenter::removePendingRequests(const QStringList& identifiers)
{
    QSet<qsizetype> gone;
    for (const QString& identifier : identifiers) {
        if (auto it = m_positions.constFind(identifier); it != m_positions.constEnd())
            gone.insert(*it);
    }
    if (gone.isEmpty())
        return;
    keepOnly([&](qsizetype i) { return !gone.contains(i); });
    arm();
}

QDateTime HeldNotificationCenter::fireMoment(const NotificationRequest& request)
{
    // Without a trigger, or with one naming no moment, the request is shown at the next check.
    if (!request.trigger)
        return m_clock.now().toUTC();
    // Many requests share a moment (one due day, one reminder time): each is worked out once per zone.
    const CalendarTrigger& t = *request.trigger;
    // Mixed-radix packing: each factor exceeds the largest value of the field added after it, so
    // different dates and times get different keys. 2025-03-10 09:05 gives 1213209185.
    const qint64 key = ((((qint64(t.year) * 13 + t.month) * 32 + t.day) * 24 + t.hour) * 60) + t.minute;
    auto it = m_moments.constFind(key);
    if (it == m_moments.constEnd()) {
        const std::optional<QDateTime> moment = t.moment();
        // An invalid entry remembers that the trigger names no moment; the current time used in
        // its place is read afresh on each call, not cached.
        it = m_moments.insert(key, moment ? moment->toUTC() : QDateTime());
    }
    return it->isValid() ? *it : m_clock.now().toUTC();
}

void HeldNotificationCenter::followZone()
{
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zone == m_zone)
        return;
    m_zone = zone;
    // Must come before the loop, or fireMoment would hand back the moments of the old zone.
    m_moments.clear();
    for (qsizetype i = 0; i < m_pending.size(); ++i)
        m_fireAt[size_t(i)] = fireMoment(m_pending.at(i));
    reindex();
}

void HeldNotificationCenter::recheck()
{
    followZone();
    const QDateTime now = m_clock.now();
    QList<NotificationRequest> due;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_fireAt[size_t(i)] <= now)
            due.append(m_pending.at(i));
    }
    // The same `now` decides both passes, so each request is either due or kept, never both or
    // neither.
    if (!due.isEmpty())
        keepOnly([&](qsizetype i) { return m_fireAt[size_t(i)] > now; });
    // The list and timer are settled before anything is delivered, so a deliver that adds or
    // removes requests does not disturb the loop, which runs over its own list.
    arm();
    for (const NotificationRequest& request : std::as_const(due))
        deliver(request);
}

void HeldNotificationCenter::keepOnly(const std::function<bool(qsizetype)>& keep)
{
    QList<NotificationRequest> requests;
    std::vector<QDateTime> fireAt;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (keep(i)) {
            requests.append(m_pending.at(i));
            fireAt.push_back(m_fireAt[size_t(i)]);
        }
    }
    m_pending = std::move(requests);
    m_fireAt = std::move(fireAt);
    // Removal shifts the later indexes and may take the earliest moment with it.
    reindex();
}

std::optional<std::chrono::milliseconds> HeldNotificationCenter::armedDelay() const
{
    return m_timer->isActive() ? m_armedDelay : std::nullopt;
}

void HeldNotificationCenter::reindex()
{
    m_positions.clear();
    m_earliest = {};
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        m_positions.insert(m_pending.at(i).identifier, i);
        if (!m_earliest.isValid() || m_fireAt[size_t(i)] < m_earliest)
            m_earliest = m_fireAt[size_t(i)];
    }
}

void HeldNotificationCenter::arm()
{
    if (m_pending.isEmpty()) {
        m_timer->stop();
        m_armedDelay.reset();
        return;
    }
    // The wall clock may jump; the timer runs on a steady one. So never wait more than a check's interval.
    const qint64 untilDue = m_clock.now().msecsTo(m_earliest);
    // Due in five minutes, 300000 is cut to 60000; two seconds overdue, -2000 becomes 0 and the
    // check runs as soon as it can.
    const auto delay = std::chrono::milliseconds(std::clamp<qint64>(untilDue, 0, kRecheckInterval.count()));
    m_armedDelay = delay;
    m_timer->start(delay, [this] { recheck(); });
}

} // namespace zembra
