/*
 * Shows reminders through the desktop's notification service over D-Bus and finds out whether that
 * service answers. Both authorization calls go through probe(), which replies from a recent result
 * or joins the one question in flight; answer() then stores the outcome and releases the waiters.
 * A change of the service's owner drops the stored result and bumps a generation, so that a late
 * refusal from the old owner leads to a new question. deliver() sends without waiting and keeps
 * the pending calls, which the destructor gives a short time to finish.
 */
#include "platform/gui/FreedesktopNotificationCenter.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <algorithm>
#include <iterator>

namespace zembra {

FreedesktopNotificationCenter::FreedesktopNotificationCenter(
    const Clock& clock, OneShotTimerFactory timers, QDBusConnection connection)
    : HeldNotificationCenter(clock, std::move(timers))
    , m_clock(clock)
    , m_connection(std::move(connection))
{
    // Without a bus m_watcher stays null; probe() and deliver() check the connection for
    // themselves.
    if (!m_connection.isConnected())
        return;
    m_watcher = std::make_unique<QDBusServiceWatcher>(
        QString::fromLatin1(kService), m_connection, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, &m_context,
        [this](const QString&, const QString&, const QString& newOwner) { ownerChanged(newOwner); });
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter()
{
    // Notifications shown just before the app ends (the last reminder, a word at quit) still reach the service.
    QDeadlineTimer deadline(kDeliveryWaitMs);
    // One deadline covers all the calls together: three unanswered ones still cost about 250 ms,
    // not 750. Finished calls are passed without sleeping.
    for (QDBusPendingCall& call : m_deliveries) {
        while (!call.isFinished() && !deadline.hasExpired())
            QThread::msleep(5);
    }
}

void FreedesktopNotificationCenter::setServiceAppeared(std::function<void()> changed)
{
    m_serviceAppeared = std::move(changed);
}

void FreedesktopNotificationCenter::requestAuthorization(std::function<void(bool, std::optional<QString>)> done)
{
    probe([done = std::move(done)](NotificationAuthorization status, const QString& error) {
        // Unknown counts as not granted too, with its error text. The callback may run before this
        // method returns, when probe() has a kept answer or there is no bus.
        const bool granted = status == NotificationAuthorization::Authorized;
        done(granted, granted ? std::nullopt : std::optional<QString>(error));
    });
}

void FreedesktopNotificationCenter::authorizationStatus(std::function<void(NotificationAuthorization)> done)
{
    probe([done = std::move(done)](NotificationAuthorization status, const QString&) { done(status); });
}

NotificationAuthorization FreedesktopNotificationCenter::statusOfReply(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return NotificationAuthorization::Authorized;
    const QString name = reply.errorName();
    // No answer yet is no refusal: the bus gave up waiting, the connection went, or a service it was starting
    // did not come up.
    static const QLatin1String unknown[] = {
        QLatin1String("org.freedesktop.DBus.Error.NoReply"),
        QLatin1String("org.freedesktop.DBus.Error.Timeout"),
        QLatin1String("org.freedesktop.DBus.Error.TimedOut"),
        QLatin1String("org.freedesktop.DBus.Error.Disconnected"),
        QLatin1String("org.freedesktop.DBus.Error.NoServer"),
        QLatin1String("org.freedesktop.DBus.Error.LimitsExceeded"),
    };
    // Errors not matched here, such as AccessDenied or ServiceUnknown, count as refusals. The
    // Spawn errors are matched by prefix because they are a family of names.
    if (reply.type() != QDBusMessage::ErrorMessage || name.isEmpty()
        || name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."))
        || std::find(std::begin(unknown), std::end(unknown), name) != std::end(unknown))
        return NotificationAuthorization::Unknown;
    return NotificationAuthorization::Denied;
}

void FreedesktopNotificationCenter::probe(std::function<void(NotificationAuthorization, const QString&)> done)
{
    const QDateTime now = m_clock.now();
    if (m_answeredAt) {
        // A clock set back counts as stale too.
        const qint64 age = m_answeredAt->secsTo(now);
        // An answer from 12:00:00 is reused at 12:00:59 and asked for again at 12:01:00; a
        // negative age fails the first test.
        if (age >= 0 && age < kAnswerKeptSecs) {
            done(m_status, m_error);
            return;
        }
    }
    // Queued before the check for a question in flight, so callers arriving meanwhile share its
    // answer instead of sending another.
    m_waiting.push_back(std::move(done));
    if (m_asking)
        return;
    if (!m_connection.isConnected()) {
        answer(NotificationAuthorization::Denied, QStringLiteral("There is no session bus."));
        return;
    }
    m_asking = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QString::fromLatin1(kInterface), QStringLiteral("GetServerInformation"));
    // The bus's own time-out: a service it starts on demand may take seconds to answer.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), &m_context);
    // Captured when the question is sent, so the handler can tell whether the owner changed before
    // the reply came.
    const quint64 generation = m_ownerGeneration;
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, &m_context, [this, generation](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // Cleared before any waiter or probe() runs; otherwise asking again would only queue
            // the callers and send nothing.
            m_asking = false;
            const QDBusMessage reply = w->reply();
            const NotificationAuthorization status = statusOfReply(reply);
            const QString error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
            // A refusal from an owner that has gone since says nothing about the new one: ask again.
            if (generation != m_ownerGeneration && status == NotificationAuthorization::Denied) {
                // The list is emptied first because probe() queues each waiter again. With three
                // waiters and a live bus, the first sends the new question and the other two join
                // it.
                auto waiting = std::exchange(m_waiting, {});
                for (auto& waiter : waiting)
                    probe(std::move(waiter));
                return;
            }
            answer(status, error);
        });
}

void FreedesktopNotificationCenter::answer(NotificationAuthorization status, const QString& error)
{
    // Only a real answer is kept; an unknown one is asked again next time.
    if (status == NotificationAuthorization::Unknown) {
        // m_status and m_error may keep older values here, but probe() reads them only while
        // m_answeredAt is set.
        m_answeredAt.reset();
    } else {
        m_answeredAt = m_clock.now();
        m_status = status;
        m_error = error;
    }
    if (status == NotificationAuthorization::Denied)
        qCInfo(lcNotifications).noquote() << "the desktop's notification service refused:" << error;
    else if (status == NotificationAuthorization::Unknown)
        qCInfo(lcNotifications).noquote() << "the desktop's notification service did not answer yet:" << error;
    // Taken out before the calls, since a waiter may call back into probe() and add to m_waiting,
    // which would invalidate a loop running over it.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& done : waiting)
        done(status, error);
}

void FreedesktopNotificationCenter::ownerChanged(const QString& newOwner)
{
    // Bumped when the owner leaves as well as when one arrives, so a refusal still on its way is
    // recognised as outdated in both cases.
    ++m_ownerGeneration;
    m_answeredAt.reset();
    if (newOwner.isEmpty())
        return;
    qCInfo(lcNotifications) << "the desktop's notification service appeared";
    // Called after the kept answer is dropped, so a callback that asks for the status does not get
    // the previous owner's.
    if (m_serviceAppeared)
        m_serviceAppeared();
}

QString FreedesktopNotificationCenter::shownBody(const NotificationRequest& request)
{
    return request.subtitle.isEmpty() ? request.body : request.subtitle + QLatin1Char(' ') + request.body;
}

void FreedesktopNotificationCenter::deliver(const NotificationRequest& request)
{
    if (!m_connection.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    const QVariantMap hints { { QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry) } };
    // The argument types must match the signature of Notify, hence the explicit quint32 and
    // qint32. Id 0 shows a new notification instead of replacing one, and -1 leaves the display
    // time to the service.
    notify << QString::fromLatin1(kAppName) << quint32(0) << QString() << request.title << shownBody(request)
           << QStringList() << hints << qint32(-1);
    // Finished calls are dropped at each delivery, so the list does not grow over a long session.
    m_deliveries.erase(std::remove_if(m_deliveries.begin(), m_deliveries.end(),
                           [](const QDBusPendingCall& call) { return call.isFinished(); }),
        m_deliveries.end());
    m_deliveries.push_back(m_connection.asyncCall(notify));
}

} // namespace zembra
