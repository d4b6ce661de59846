/*
 * Publishes objects on a D-Bus connection and makes blocking calls to other programs. claim()
 * takes a bus name together with one object, serve() adds further objects under their own paths,
 * and both wrap the object in a Served. An incoming call goes from handleMessage() through an
 * asynchronous lookup of the sender's user id to the object's handler, and its reply is sent by
 * hand from there. The destructor unregisters the paths while the Served objects are still alive.
 */
#include "platform/gui/SessionAppBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVirtualObject>

namespace zembra {

namespace {

const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kPeer = QStringLiteral("org.freedesktop.DBus.Peer");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

// Every call to the object path: asks the daemon for the sender's uid, then hands the call to the object.
class SessionAppBus::Served final : public QDBusVirtualObject {
public:
    explicit Served(BusObject object)
        : m_object(std::move(object))
    {
    }

    QString introspect(const QString& path) const override
    {
        Q_UNUSED(path);
        return m_object.introspection;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves the message to QtDBus.
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        // Introspection and the standard interfaces are answered by the library.
        if (message.interface() == kIntrospectable || message.interface() == kPeer
            || message.interface() == kProperties)
            return false;

        // Stops QtDBus from replying by itself when this function returns; the answer is sent once
        // the user id lookup has finished.
        message.setDelayedReply(true);
        // callerUid starts empty and stays empty if the lookup fails, so a handler must be ready
        // for a caller whose user is unknown.
        BusCall call { message.interface(), message.member(), message.arguments(), message.service(), std::nullopt,
            message.signature() };
        // A copy refers to the same bus connection. The lambda below keeps it, since the reference
        // may be gone by the time the lookup ends.
        QDBusConnection bus = connection;
        QDBusPendingCall pending
            = bus.interface()->asyncCall(QStringLiteral("GetConnectionUnixUser"), message.service());
        auto* watcher = new QDBusPendingCallWatcher(pending, this);
        // This object is the context of the connection and the parent of the watcher, so if it is
        // destroyed first, the lambda does not run on a dead object. It is mutable because it
        // fills in callerUid in its own copy of the call.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, message, bus, call = std::move(call)](QDBusPendingCallWatcher* finished) mutable {
                finished->deleteLater();
                QDBusPendingReply<uint> uid = *finished;
                if (!uid.isError())
                    call.callerUid = uid.value();
                // Sending is safe from any thread, so a later answer may come from a worker.
                auto send = [message, bus](const BusReply& reply) {
                    if (!message.isReplyRequired())
                        return;
                    if (!reply.isError()) {
                        bus.send(message.createReply(reply.values));
                        return;
                    }
                    // The error text becomes the first argument and the extra values follow it.
                    // call() relies on the same layout when it reads an error from the other side.
                    QDBusMessage error = message.createErrorReply(reply.errorName, reply.errorMessage);
                    for (const QVariant& value : reply.values)
                        error << value;
                    bus.send(error);
                };
                // handleLater receives the sender function and may use it after this lambda has
                // returned, because send holds its own copies of the message and the connection.
                if (m_object.handleLater)
                    m_object.handleLater(call, std::move(send));
                else
                    send(m_object.handle(call));
            });
        return true;
    }

private:
    BusObject m_object;
};

SessionAppBus::SessionAppBus(QDBusConnection connection)
    : m_connection(std::move(connection))
{
    // Replies may carry lists of dictionaries (aa{sv}).
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

SessionAppBus::~SessionAppBus()
{
    if (m_served)
        m_connection.unregisterObject(m_path);
    for (const auto& [path, served] : m_extra) {
        (void)served;
        m_connection.unregisterObject(path);
    }
}

bool SessionAppBus::serve(const QString& path, BusObject object)
{
    if (!m_connection.isConnected())
        return false;
    // The bus gets a bare pointer, so ownership stays here. If the registration fails, the
    // unique_ptr destroys the object on return.
    auto served = std::make_unique<Served>(std::move(object));
    if (!m_connection.registerVirtualObject(path, served.get(), QDBusConnection::SingleNode))
        return false;
    // Moving the unique_ptr does not move the Served itself, so the registered pointer stays
    // valid, also when the vector grows.
    m_extra.emplace_back(path, std::move(served));
    return true;
}

QString SessionAppBus::unavailableReason() const
{
    if (m_connection.isConnected())
        return {};
    const QString detail = m_connection.lastError().message();
    return detail.isEmpty() ? QStringLiteral("No session bus is running.")
                            : QStringLiteral("No session bus could be reached (%1).").arg(detail);
}

AppBus::Claim SessionAppBus::claim(const QString& name, const QString& path, BusObject object)
{
    if (!m_connection.isConnected())
        return Claim::NoBus;
    // The object first, so that nobody finds the name without it.
    auto served = std::make_unique<Served>(std::move(object));
    if (!m_connection.registerVirtualObject(path, served.get(), QDBusConnection::SingleNode))
        return Claim::HeldElsewhere;
    // Without queueing, a name that already has an owner is refused at once instead of being
    // handed over later.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_connection.interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply means the request to the daemon failed, hence NoBus; a valid one with
    // another result means the name has an owner. Either way the object is taken off the bus again
    // before its Served is destroyed.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_connection.unregisterObject(path);
        return reply.isValid() ? Claim::HeldElsewhere : Claim::NoBus;
    }
    m_served = std::move(served);
    m_path = path;
    return Claim::Owned;
}

BusReply SessionAppBus::call(const QString& name, const QString& path, const QString& interface, const QString& method,
    const QVariantList& arguments)
{
    if (!m_connection.isConnected())
        return BusReply::error(QStringLiteral("org.freedesktop.DBus.Error.NoServer"), unavailableReason());
    QDBusMessage message = QDBusMessage::createMethodCall(name, path, interface, method);
    message.setArguments(arguments);
    // Blocks this thread without running its event loop. A timeout also arrives as an error
    // message and takes the branch below.
    const QDBusMessage answer = m_connection.call(message, QDBus::Block, kCallTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        BusReply error = BusReply::error(answer.errorName(), answer.errorMessage());
        // Argument 0 is the error text already taken above, so the rest are the extra values; the
        // list is empty if there are none.
        error.values = answer.arguments().mid(1);
        return error;
    }
    return BusReply::ok(answer.arguments());
}

} // namespace zembra
