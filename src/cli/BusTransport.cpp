/*
 * Runs a command as a blocking D-Bus call and sorts how that call ended. run() goes through
 * attempt(), where IntentBus turns the command into a method and its arguments. The reply is first
 * checked for error names that mean no action was reached or no answer came; the rest goes back to
 * IntentBus to become an outcome. appIsRunning() asks the bus itself about the app's name, and the
 * two waiting methods poll it.
 */
#include "cli/BusTransport.h"

#include "cli/IntentBus.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>

namespace zembra {

namespace {

constexpr int kPollMs = 50;

// The errors of a call that reached no action: no owner of the name, no object at the path, no such method.
bool isNotTaken(const QString& name)
{
    // A name on this list makes attempt() report NotTaken, which promises that no action ran, so
    // an error that can arrive after the action began does not belong here.
    static const QStringList names {
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
    };
    return names.contains(name);
}

// The errors of a call that got no answer: the owner left without replying, the time ran out, or this connection
// broke.
bool isLost(const QString& name)
{
    static const QStringList names {
        QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
        QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
        QStringLiteral("org.freedesktop.DBus.Error.TimedOut"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    };
    return names.contains(name);
}

BusReply replyOf(const QDBusMessage& answer)
{
    if (answer.type() != QDBusMessage::ErrorMessage)
        return BusReply::ok(answer.arguments());
    BusReply error = BusReply::error(answer.errorName(), answer.errorMessage());
    // The first argument of a D-Bus error is its text, which errorMessage() already gave, so
    // values keeps only what follows it.
    error.values = answer.arguments().mid(1);
    return error;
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
    // Anything but a single true from the bus counts as not running, including an error or the 5
    // second timeout.
    return answer.type() == QDBusMessage::ReplyMessage && answer.arguments().size() == 1
        && answer.arguments().constFirst().toBool();
}

BusTransport::Attempt BusTransport::attempt(const CliCommand& command, const std::optional<QString>& confirmedDigest)
{
    const std::optional<IntentBus::Call> call = IntentBus::callOf(command, confirmedDigest);
    // A command that IntentBus has no call for ends as an empty answer, before the connection is
    // looked at.
    if (!call)
        return { Attempt::Fate::Answered, IntentOutcome::answered(QString()) };
    if (!m_connection.isConnected())
        return { Attempt::Fate::NotTaken, {} };
    const auto send = [this](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(IntentBus::kServiceName),
            QString::fromLatin1(IntentBus::kObjectPath), QString::fromLatin1(IntentBus::kInterface), method);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        return m_connection.call(message, QDBus::Block, kCallTimeoutMs);
    };
    const QDBusMessage answer = send(call->method, call->arguments);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        if (isNotTaken(answer.errorName()))
            return { Attempt::Fate::NotTaken, {} };
        if (isLost(answer.errorName()))
            return { Attempt::Fate::Lost, {} };
    }
    // Errors on neither list get this far and count as answers: replyOf() carries their name, text
    // and values on to IntentBus.
    const BusReply reply = replyOf(answer);
    if (IntentBus::needsConfirmationDetails(reply)) {
        // The prompt came alone: its digest is asked for on this same connection.
        const BusReply details = replyOf(send(QString::fromLatin1(IntentBus::kPendingConfirmation), { command.id }));
        return { Attempt::Fate::Answered, IntentBus::confirmationOf(reply, details) };
    }
    // A JSON answer prints the tasks as the app sent them: they need not be read into entities here.
    return { Attempt::Fate::Answered,
        IntentBus::outcomeOf(
            reply, call->shape, command.json ? IntentBus::TasksAs::Json : IntentBus::TasksAs::Entities) };
}

IntentOutcome BusTransport::run(const CliCommand& command, const std::optional<QString>& confirmedDigest)
{
    Attempt tried = attempt(command, confirmedDigest);
    if (tried.fate == Attempt::Fate::Answered)
        return std::move(tried.outcome);
    return IntentOutcome::failed(IntentFailure { QStringLiteral("Zembra quit before it could take the command."),
        std::nullopt, QStringLiteral("appGone"), false });
}

bool BusTransport::waitUntilAppGone(std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    // The name is looked at before the clock, so a limit of 0 still gets one check.
    while (appIsRunning()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

bool BusTransport::ensureAppRunning(const std::function<void()>& startApp, std::chrono::milliseconds limit)
{
    // Checked first because appIsRunning() also says false without a connection, and startApp
    // would then be called for an app that could not be seen.
    if (!m_connection.isConnected())
        return false;
    if (appIsRunning())
        return true;
    startApp();
    QDeadlineTimer deadline(limit);
    // If the bus answers quickly, a limit of 120 ms gives looks at roughly 50, 100 and 150 ms, as
    // a pause begun before the deadline is finished. A limit of 0 skips the loop and leaves only
    // the last look below.
    while (!deadline.hasExpired()) {
        QThread::msleep(kPollMs);
        if (appIsRunning())
            return true;
    }
    return appIsRunning();
}

// Blocks until the app has replied or 5 seconds have passed, so a token the app takes in time is
// there before the caller's next call. The result is ignored: a failure here stops nothing.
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
