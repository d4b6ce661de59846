/*
 * Broadcasts a count as a D-Bus signal and remembers the last value sent, so an unchanged count
 * causes no further traffic.
 */
#include "platform/gui/LauncherEntryBadge.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>

namespace zembra {

LauncherEntryBadge::LauncherEntryBadge(QString desktopFileName, QDBusConnection connection)
    : m_desktopFileName(std::move(desktopFileName))
    , m_connection(std::move(connection))
{
}

void LauncherEntryBadge::setCount(int count)
{
    // Negative counts become 0. m_lastSent starts at -1, which no clamped count equals, so a first
    // call with 0 is still sent.
    const int shown = std::max(0, count);
    if (shown == m_lastSent || !m_connection.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface), QStringLiteral("Update"));
    const QVariantMap properties {
        { QStringLiteral("count"), QVariant::fromValue(qint64(shown)) },
        { QStringLiteral("count-visible"), shown > 0 },
    };
    signal << appUri() << properties;
    // A failed send leaves m_lastSent alone, so the same count is tried again next time.
    if (m_connection.send(signal))
        m_lastSent = shown;
}

} // namespace zembra
