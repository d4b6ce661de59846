#pragma once

#include "platform/HeldNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>

#include <memory>
#include <vector>

class QDBusMessage;
class QDBusServiceWatcher;

namespace zembra {

// Reminders through the desktop's notification service (org.freedesktop.Notifications): the app holds each
// request until its moment (see HeldNotificationCenter), then shows it with Notify. The app "may notify" while
// the service answers GetServerInformation. The question is asked without blocking and waits as long as the bus
// lets any call wait, so a service the bus starts on demand has time to start. An answer, or a refusal (no such
// service, access denied, an error from the service), is kept for a minute; a question that got no answer (timed
// out, no reply, the activation failed) is unknown and asked again next time. When the name gets an owner the
// kept answer goes and the centre says the service appeared. Clicks on a shown notification do nothing.
class FreedesktopNotificationCenter final : public HeldNotificationCenter {
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kAppName = "Zembra";
    static constexpr const char* kDesktopEntry = "com.quarnel.Zembra";
    static constexpr qint64 kAnswerKeptSecs = 60;
    // How long the centre, when it goes, waits for notifications it handed to the bus to be taken.
    static constexpr int kDeliveryWaitMs = 250;

    FreedesktopNotificationCenter(
        const Clock& clock, OneShotTimerFactory timers, QDBusConnection connection = QDBusConnection::sessionBus());
    ~FreedesktopNotificationCenter() override;

    void requestAuthorization(std::function<void(bool granted, std::optional<QString> error)> done) override;
    void authorizationStatus(std::function<void(NotificationAuthorization)> done) override;
    void setServiceAppeared(std::function<void()> changed) override;

    // What a reply to the question means: Authorized for an answer, Unknown when none came (a time-out, a lost
    // connection, a service the bus could not start), Denied for a refusal.
    static NotificationAuthorization statusOfReply(const QDBusMessage& reply);

    // The body a request is shown with: its subtitle (when it has one), a space, then its body.
    static QString shownBody(const NotificationRequest& request);

protected:
    void deliver(const NotificationRequest& request) override;

private:
    // Asks the service (or takes the answer of the last minute); `done` gets the status and, when it is not
    // Authorized, why.
    void probe(std::function<void(NotificationAuthorization status, const QString& error)> done);
    void answer(NotificationAuthorization status, const QString& error);
    void ownerChanged(const QString& newOwner);

    const Clock& m_clock;
    QDBusConnection m_connection;
    QObject m_context; // owns the calls in flight
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    std::function<void()> m_serviceAppeared;
    std::optional<QDateTime> m_answeredAt;
    NotificationAuthorization m_status = NotificationAuthorization::Unknown;
    QString m_error;
    bool m_asking = false;
    // Bumped when the owner changes: an answer to a question asked before speaks of the old owner.
    quint64 m_ownerGeneration = 0;
    std::vector<std::function<void(NotificationAuthorization, const QString&)>> m_waiting;
    std::vector<QDBusPendingCall> m_deliveries; // Notify calls not yet answered
};

} // namespace zembra
