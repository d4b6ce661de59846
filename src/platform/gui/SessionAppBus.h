#pragma once

#include "platform/AppBus.h"

#include <QDBusConnection>
#include <memory>
#include <utility>
#include <vector>

namespace zembra {

// The app's name and object on the session bus. Calls are answered after the bus daemon has said which Unix user
// sent them (GetConnectionUnixUser), so the object's entry can refuse other users.
class SessionAppBus final : public AppBus {
public:
    explicit SessionAppBus(QDBusConnection connection = QDBusConnection::sessionBus());
    ~SessionAppBus() override;

    QString unavailableReason() const override;
    Claim claim(const QString& name, const QString& path, BusObject object) override;
    bool serve(const QString& path, BusObject object) override;
    BusReply call(const QString& name, const QString& path, const QString& interface, const QString& method,
        const QVariantList& arguments) override;

    // How long a call waits for the owner (the owner may still be starting up).
    static constexpr int kCallTimeoutMs = 25000;

private:
    class Served;
    QDBusConnection m_connection;
    std::unique_ptr<Served> m_served;
    QString m_path;
    std::vector<std::pair<QString, std::unique_ptr<Served>>> m_extra;
};

} // namespace zembra
