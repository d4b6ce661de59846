#include "platform/gui/FreedesktopNotificationCenter.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace zembra {

FreedesktopNotificationCenter::FreedesktopNotificationCenter(
    const Clock& clock, OneShotTimerFactory timers, QDBusConnection connection)
    : HeldNotificationCenter(clock, std::move(timers))
    , m_clock(clock)
    , m_connection(std::move(connection))
{
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() = default;

void FreedesktopNotificationCenter::requestAuthorization(std::function<void(bool, std::optional<QString>)> done)
{
    probe([done = std::move(done)](bool answered, const QString& error) {
        done(answered, answered ? std::nullopt : std::optional<QString>(error));
    });
}

void FreedesktopNotificationCenter::authorizationStatus(std::function<void(NotificationAuthorization)> done)
{
    probe([done = std::move(done)](bool answered, const QString&) {
        done(answered ? NotificationAuthorization::Authorized : NotificationAuthorization::Denied);
    });
}

void FreedesktopNotificationCenter::probe(std::function<void(bool, const QString&)> done)
{
    const QDateTime now = m_clock.now();
    if (m_answeredAt) {
        // A clock set back counts as stale too.
        const qint64 age = m_answeredAt->secsTo(now);
        if (age >= 0 && age < kAnswerKeptSecs) {
            done(m_answered, m_error);
            return;
        }
    }
    m_waiting.push_back(std::move(done));
    if (m_asking)
        return;
    if (!m_connection.isConnected()) {
        answer(false, QStringLiteral("There is no session bus."));
        return;
    }
    m_asking = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QString::fromLatin1(kInterface), QStringLiteral("GetServerInformation"));
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, kAnswerTimeoutMs), &m_context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_asking = false;
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            answer(true, {});
        else
            answer(false, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
    });
}

void FreedesktopNotificationCenter::answer(bool answered, const QString& error)
{
    m_answeredAt = m_clock.now();
    m_answered = answered;
    m_error = error;
    if (!answered)
        qCInfo(lcNotifications).noquote() << "the desktop's notification service did not answer:" << error;
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& done : waiting)
        done(answered, error);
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
    notify << QString::fromLatin1(kAppName) << quint32(0) << QString() << request.title << shownBody(request)
           << QStringList() << hints << qint32(-1);
    m_connection.asyncCall(notify);
}

} // namespace zembra
