#pragma once

#include "platform/HeldNotificationCenter.h"

#include <QDBusConnection>
#include <QObject>

#include <vector>

namespace zembra {

// Reminders through the desktop's notification service (org.freedesktop.Notifications): the app holds each
// request until its moment (see HeldNotificationCenter), then shows it with Notify. The app "may notify" while
// the service answers GetServerInformation; the answer is asked without blocking, given up after 500 ms and
// kept for a minute. Clicks on a shown notification do nothing.
class FreedesktopNotificationCenter final : public HeldNotificationCenter {
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kAppName = "Zembra";
    static constexpr const char* kDesktopEntry = "com.quarnel.Zembra";
    static constexpr int kAnswerTimeoutMs = 500;
    static constexpr qint64 kAnswerKeptSecs = 60;

    FreedesktopNotificationCenter(
        const Clock& clock, OneShotTimerFactory timers, QDBusConnection connection = QDBusConnection::sessionBus());
    ~FreedesktopNotificationCenter() override;

    void requestAuthorization(std::function<void(bool granted, std::optional<QString> error)> done) override;
    void authorizationStatus(std::function<void(NotificationAuthorization)> done) override;

    // The body a request is shown with: its subtitle (when it has one), a space, then its body.
    static QString shownBody(const NotificationRequest& request);

protected:
    void deliver(const NotificationRequest& request) override;

private:
    // Asks the service (or takes the answer of the last minute); `done` gets whether it answered and, if not,
    // why.
    void probe(std::function<void(bool answered, const QString& error)> done);
    void answer(bool answered, const QString& error);

    const Clock& m_clock;
    QDBusConnection m_connection;
    QObject m_context; // owns the calls in flight
    std::optional<QDateTime> m_answeredAt;
    bool m_answered = false;
    QString m_error;
    bool m_asking = false;
    std::vector<std::function<void(bool, const QString&)>> m_waiting;
};

} // namespace zembra
