/*
 * Stands in for a message bus by routing calls through a plain list of owners in a shared
 * `Daemon`. Objects given to `serve` wait on their own side until `claim` succeeds and publishes
 * them under the claimed name. `call` then finds the owner by name and path and runs its handler
 * synchronously. Without a daemon, each operation reports that there is no bus.
 */
#pragma once

#include "platform/AppBus.h"

#include <QList>

namespace zembra {

// A bus in memory. One FakeAppBus stands for one process's connection; processes that share a `Daemon` see each
// other's names, and a call reaches the owner's object directly, with the calling side's uid.
class FakeAppBus final : public AppBus {
public:
    struct Daemon {
        struct Owner {
            QString name;
            QString path;
            BusObject object;
        };
        QList<Owner> owners;
        int nextConnection = 1;
    };

    // No daemon: this process has no bus.
    explicit FakeAppBus(Daemon* daemon, uint uid = 1000, QString noBusReason = QStringLiteral("No bus."))
        : m_daemon(daemon)
        , m_uid(uid)
        , m_noBusReason(std::move(noBusReason))
        , m_uniqueName(daemon ? QStringLiteral(":1.%1").arg(daemon->nextConnection++) : QString())
    {
    }

    QString unavailableReason() const override { return m_daemon ? QString() : m_noBusReason; }

    Claim claim(const QString& name, const QString& path, BusObject object) override
    {
        if (!m_daemon)
            return Claim::NoBus;
        // A name claimed earlier by this same side counts as held too. The early return leaves
        // `m_served` untouched, so a later claim can still publish those objects.
        for (const Daemon::Owner& owner : std::as_const(m_daemon->owners)) {
            if (owner.name == name)
                return Claim::HeldElsewhere;
        }
        m_daemon->owners.append({ name, path, std::move(object) });
        // One owner entry per path, all under the same name; the objects are moved out, so the
        // list is cleared afterwards.
        for (auto& [otherPath, otherObject] : m_served)
            m_daemon->owners.append({ name, otherPath, std::move(otherObject) });
        m_served.clear();
        return Claim::Owned;
    }

    bool serve(const QString& path, BusObject object) override
    {
        if (!m_daemon)
            return false;
        m_served.append({ path, std::move(object) });
        return true;
    }

    BusReply call(const QString& name, const QString& path, const QString& interface, const QString& method,
        const QVariantList& arguments) override
    {
        // Recorded before any check, so calls that end in an error are listed as well.
        calls.append({ interface, method, arguments, m_uniqueName, m_uid });
        if (!m_daemon)
            return BusReply::error(QStringLiteral("org.freedesktop.DBus.Error.NoServer"), m_noBusReason);
        for (const Daemon::Owner& owner : std::as_const(m_daemon->owners)) {
            if (owner.name == name && owner.path == path) {
                if (!owner.object.handleLater)
                    return owner.object.handle(calls.constLast());
                BusReply answer;
                // `answer` is a local captured by reference, so the handler must reply before
                // `handleLater` returns. Without a reply the default `BusReply` is returned.
                owner.object.handleLater(calls.constLast(), [&answer](const BusReply& reply) { answer = reply; });
                return answer;
            }
        }
        return BusReply::error(
            QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), QStringLiteral("No owner of the name."));
    }

    // Every call this side made, as the owner received it.
    QList<BusCall> calls;

private:
    // Not owned; it must outlive this object. No method here removes an owner, so a claimed name
    // stays taken.
    Daemon* m_daemon;
    uint m_uid;
    QString m_noBusReason;
    QString m_uniqueName;
    QList<std::pair<QString, BusObject>> m_served;
};

} // namespace zembra
