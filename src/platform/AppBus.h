#pragma once

#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

namespace zembra {

// One method call that reached the app's object on the bus.
struct BusCall {
    QString interface;
    QString method;
    QVariantList arguments;
    // The caller's unique connection name.
    QString sender;
    // The caller's Unix user as the bus daemon reports it; none when the daemon could not tell.
    std::optional<uint> callerUid;
    // The D-Bus signature of `arguments` as the message carried it ("" when not known).
    QString signature = {};
};

// The answer to a call: return values, or an error name with one sentence (an error's `values` follow the
// sentence as further arguments of the error message).
struct BusReply {
    QVariantList values;
    QString errorName;
    QString errorMessage;

    static BusReply ok(QVariantList values = {}) { return BusReply { std::move(values), {}, {} }; }
    static BusReply error(QString name, QString message)
    {
        return BusReply { {}, std::move(name), std::move(message) };
    }
    bool isError() const { return !errorName.isEmpty(); }
};

// The app answers only callers of the Unix user it runs as; a caller the daemon could not name is refused too.
inline bool isCallFromUser(const BusCall& call, uint ownUid)
{
    return call.callerUid && *call.callerUid == ownUid;
}

// The answer to a caller that isCallFromUser() refused.
inline BusReply refusedCallerReply()
{
    return BusReply::error(QStringLiteral("com.quarnel.Zembra.Error.AccessDenied"),
        QStringLiteral("Zembra takes commands only from the user it runs as."));
}

// What the app serves at its object path: the introspection of its interfaces (the <interface> elements) and
// one entry that answers every call.
struct BusObject {
    QString introspection;
    std::function<BusReply(const BusCall&)> handle;
    // When set, calls go here instead of `handle`: the object answers later, on any thread, by calling `reply`
    // once.
    std::function<void(const BusCall&, std::function<void(const BusReply&)> reply)> handleLater = {};
};

// The token a launcher gave this process for bringing a window forward (XDG_ACTIVATION_TOKEN, else
// DESKTOP_STARTUP_ID); empty when there is none.
inline QString activationTokenFromEnvironment()
{
    QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty())
        token = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    return token;
}

// The app's well-known name on the session bus: owning it makes this process the one instance that serves
// commands; a later process finds it held and calls the owner instead.
class AppBus {
public:
    enum class Claim {
        Owned, // this process serves `object` from now on
        HeldElsewhere, // another process owns the name
        NoBus, // no session bus: see unavailableReason()
    };

    virtual ~AppBus() = default;

    // One sentence on why no bus could be reached; empty while one is connected.
    virtual QString unavailableReason() const = 0;
    // Serves `object` at `path` and asks for `name` without queueing behind its owner.
    virtual Claim claim(const QString& name, const QString& path, BusObject object) = 0;
    // Serves one more object at `path` under the name claim() asks for; call it before claim(), so that nobody
    // finds the name without the object. False when the path is taken or there is no bus.
    virtual bool serve(const QString& path, BusObject object) = 0;
    // Calls the owner of `name` and waits for its answer.
    virtual BusReply call(const QString& name, const QString& path, const QString& interface, const QString& method,
        const QVariantList& arguments)
        = 0;
};

} // namespace zembra
