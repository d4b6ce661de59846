#pragma once

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/OneShotTimer.h"

#include <QByteArray>
#include <QHash>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace zembra {

// A notification centre for desktops that can only show a notification now: the app holds the pending
// requests itself while it runs and shows each when its moment comes. One timer is armed for the earlier of the
// first due moment and the next check, never more than a minute away; every check reads the wall clock, so a
// suspend or a clock change is caught within a minute. A request whose moment has passed is shown and dropped.
// Moments are wall-clock times: when the local time zone changes, the next check moves them with it. Nothing is
// kept between runs: the app's next sync adds the requests again.
//
// Subclasses say how to show a request and whether they may. Main thread only.
class HeldNotificationCenter : public NotificationCenter {
public:
    static constexpr std::chrono::milliseconds kRecheckInterval { 60000 };

    HeldNotificationCenter(const Clock& clock, OneShotTimerFactory timers);
    ~HeldNotificationCenter() override;

    void pendingRequests(std::function<void(QList<NotificationRequest>)> done) override;
    void add(NotificationRequest request, std::function<void(std::optional<QString> error)> done) override;
    void removePendingRequests(const QStringList& identifiers) override;

    // Shows and drops every request whose moment has come, then arms the timer again. The timer calls it.
    void recheck();
    // How far away the timer is armed; none when nothing is pending.
    std::optional<std::chrono::milliseconds> armedDelay() const;
    qsizetype pendingCount() const { return m_pending.size(); }

protected:
    // Shows one request now.
    virtual void deliver(const NotificationRequest& request) = 0;

private:
    void arm();
    void reindex();
    // Works the moments out again when the local zone is not the one they were worked out in.
    void followZone();
    // Keeps the pending requests at the indexes `keep` accepts, in order.
    void keepOnly(const std::function<bool(qsizetype)>& keep);
    QDateTime fireMoment(const NotificationRequest& request);

    const Clock& m_clock;
    std::unique_ptr<OneShotTimer> m_timer;
    // In the order added; handed out shared, so a listing copies nothing.
    QList<NotificationRequest> m_pending;
    std::vector<QDateTime> m_fireAt; // UTC, one per pending request
    QHash<QString, qsizetype> m_positions; // identifier -> index in m_pending
    QDateTime m_earliest; // of m_pending; invalid when empty
    std::optional<std::chrono::milliseconds> m_armedDelay;
    QByteArray m_zone;
    QHash<qint64, QDateTime> m_moments; // by trigger, in m_zone; invalid: names no moment
};

} // namespace zembra
