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
};

// The answer to a call: return values, or an error name with one sentence.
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

// What the app serves at its object path: the introspection of its interfaces (the <interface> elements) and
// one entry that answers every call.
struct BusObject {
    QString introspection;
    std::function<BusReply(const BusCall&)> handle;
};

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
    // Calls the owner of `name` and waits for its answer.
    virtual BusReply call(const QString& name, const QString& path, const QString& interface, const QString& method,
        const QVariantList& arguments)
        = 0;
};

} // namespace zembra
