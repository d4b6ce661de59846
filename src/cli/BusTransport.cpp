#include "cli/BusTransport.h"

#include "cli/IntentBus.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>

namespace zembra {

namespace {

// The errors of a call whose destination had no owner when it was sent.
bool isNameGone(const QDBusMessage& answer)
{
    const QString name = answer.errorName();
    return name == u"org.freedesktop.DBus.Error.ServiceUnknown" || name == u"org.freedesktop.DBus.Error.NameHasNoOwner";
}

} // namespace

BusTransport::BusTransport(QDBusConnection connection)
    : m_connection(std::move(connection))
{
}

bool BusTransport::appIsRunning() const
{
    if (!m_connection.isConnected())
        return false;
    // A plain call rather than the connection's interface object, which belongs to another thread.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("NameHasOwner"));
    ask.setArguments({ QString::fromLatin1(IntentBus::kServiceName) });
    const QDBusMessage answer = m_connection.call(ask, QDBus::Block, 5000);
    return answer.type() == QDBusMessage::ReplyMessage && answer.arguments().size() == 1
        && answer.arguments().constFirst().toBool();
}

std::optional<IntentOutcome> BusTransport::tryRun(
    const CliCommand& command, const std::optional<QString>& confirmedDigest)
{
    const std::optional<IntentBus::Call> call = IntentBus::callOf(command, confirmedDigest);
    if (!call)
        return IntentOutcome::answered(QString());
    if (!m_connection.isConnected())
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(IntentBus::kServiceName),
        QString::fromLatin1(IntentBus::kObjectPath), QString::fromLatin1(IntentBus::kInterface), call->method);
    message.setArguments(call->arguments);
    message.setAutoStartService(false);
    const QDBusMessage answer = m_connection.call(message, QDBus::Block, kCallTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        if (isNameGone(answer))
            return std::nullopt;
        BusReply error = BusReply::error(answer.errorName(), answer.errorMessage());
        error.values = answer.arguments().mid(1);
        return IntentBus::outcomeOf(error, call->shape);
    }
    return IntentBus::outcomeOf(BusReply::ok(answer.arguments()), call->shape);
}

IntentOutcome BusTransport::run(const CliCommand& command, const std::optional<QString>& confirmedDigest)
{
    if (std::optional<IntentOutcome> outcome = tryRun(command, confirmedDigest))
        return std::move(*outcome);
    return IntentOutcome::failed(IntentFailure { QStringLiteral("Zembra quit before it could take the command."),
        std::nullopt, QStringLiteral("appGone"), false });
}

bool BusTransport::ensureAppRunning(const std::function<void()>& startApp, std::chrono::milliseconds limit)
{
    if (!m_connection.isConnected())
        return false;
    if (appIsRunning())
        return true;
    startApp();
    QDeadlineTimer deadline(limit);
    while (!deadline.hasExpired()) {
        QThread::msleep(50);
        if (appIsRunning())
            return true;
    }
    return appIsRunning();
}

void BusTransport::passActivationToken(const QString& token)
{
    if (token.isEmpty() || !m_connection.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(IntentBus::kServiceName),
        QStringLiteral("/com/quarnel/Zembra"), QStringLiteral("com.quarnel.Zembra"),
        QStringLiteral("SetActivationToken"));
    message.setArguments({ token });
    message.setAutoStartService(false);
    (void)m_connection.call(message, QDBus::Block, 5000);
}

} // namespace zembra
