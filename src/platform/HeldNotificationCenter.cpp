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
    m_timer->stop();
}

void HeldNotificationCenter::pendingRequests(std::function<void(QList<NotificationRequest>)> done)
{
    QList<NotificationRequest> requests;
    requests.reserve(qsizetype(m_pending.size()));
    for (const Held& held : m_pending)
        requests.append(held.request);
    done(std::move(requests));
}

void HeldNotificationCenter::add(NotificationRequest request, std::function<void(std::optional<QString> error)> done)
{
    const QDateTime fireAt = fireMoment(request);
    const QString identifier = request.identifier;
    if (auto it = m_positions.constFind(identifier); it != m_positions.constEnd()) {
        Held& held = m_pending[*it];
        const bool wasEarliest = held.fireAt == m_earliest;
        held = { std::move(request), fireAt };
        if (wasEarliest) {
            m_earliest = {};
            for (const Held& h : m_pending)
                m_earliest = !m_earliest.isValid() || h.fireAt < m_earliest ? h.fireAt : m_earliest;
        }
    } else {
        m_positions.insert(identifier, m_pending.size());
        m_pending.push_back({ std::move(request), fireAt });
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
    QSet<QString> gone;
    for (const QString& identifier : identifiers) {
        if (m_positions.contains(identifier))
            gone.insert(identifier);
    }
    if (gone.isEmpty())
        return;
    std::erase_if(m_pending, [&](const Held& held) { return gone.contains(held.request.identifier); });
    reindex();
    arm();
}

QDateTime HeldNotificationCenter::fireMoment(const NotificationRequest& request) const
{
    // Without a trigger, or with one naming no moment, the request is shown at the next check.
    const std::optional<QDateTime> moment = request.trigger ? request.trigger->moment() : std::nullopt;
    return (moment ? *moment : m_clock.now()).toUTC();
}

void HeldNotificationCenter::followZone()
{
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zone == m_zone)
        return;
    m_zone = zone;
    for (Held& held : m_pending)
        held.fireAt = fireMoment(held.request);
    reindex();
}

void HeldNotificationCenter::recheck()
{
    followZone();
    const QDateTime now = m_clock.now();
    std::vector<NotificationRequest> due;
    std::erase_if(m_pending, [&](Held& held) {
        if (held.fireAt > now)
            return false;
        due.push_back(std::move(held.request));
        return true;
    });
    if (!due.empty())
        reindex();
    arm();
    for (const NotificationRequest& request : due)
        deliver(request);
}

std::optional<std::chrono::milliseconds> HeldNotificationCenter::armedDelay() const
{
    return m_timer->isActive() ? m_armedDelay : std::nullopt;
}

void HeldNotificationCenter::reindex()
{
    m_positions.clear();
    m_earliest = {};
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        m_positions.insert(m_pending[i].request.identifier, i);
        if (!m_earliest.isValid() || m_pending[i].fireAt < m_earliest)
            m_earliest = m_pending[i].fireAt;
    }
}

void HeldNotificationCenter::arm()
{
    if (m_pending.empty()) {
        m_timer->stop();
        m_armedDelay.reset();
        return;
    }
    // The wall clock may jump; the timer runs on a steady one. So never wait more than a check's interval.
    const qint64 untilDue = m_clock.now().msecsTo(m_earliest);
    const auto delay = std::chrono::milliseconds(std::clamp<qint64>(untilDue, 0, kRecheckInterval.count()));
    m_armedDelay = delay;
    m_timer->start(delay, [this] { recheck(); });
}

} // namespace zembra
