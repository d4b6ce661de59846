#pragma once

#include "platform/DockBadge.h"

#include <QDBusConnection>
#include <QString>

namespace zembra {

// The badge through the Unity LauncherEntry protocol that docks and panels (Plasma, Dash to Dock, Plank,
// elementary) listen to: the signal com.canonical.Unity.LauncherEntry.Update(s app_uri, a{sv} properties) on
// the session bus, with "count" (int64) and "count-visible" (bool). Without a session bus it does nothing.
class LauncherEntryBadge final : public DockBadge {
public:
    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* kObjectPath = "/com/quarnel/Zembra/LauncherEntry";

    // `desktopFileName` is the installed .desktop file's name, e.g. "com.quarnel.zembra.desktop".
    explicit LauncherEntryBadge(QString desktopFileName, QDBusConnection connection = QDBusConnection::sessionBus());

    // Repeats an unchanged count only after a dock may have missed it (never, within one connection).
    void setCount(int count) override;

    QString appUri() const { return QStringLiteral("application://") + m_desktopFileName; }

private:
    QString m_desktopFileName;
    QDBusConnection m_connection;
    int m_lastSent = -1;
};

} // namespace zembra
