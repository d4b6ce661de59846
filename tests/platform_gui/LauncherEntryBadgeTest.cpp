/*
 * Checks the signals that a launcher badge sends on the session bus when its count changes. A
 * listener on a second connection records the application URI and property map of each Update
 * signal, and the test compares that record with the counts it set. The listener has to be
 * connected before the first count, because D-Bus does not keep signals for later subscribers.
 */
#include "platform/gui/LauncherEntryBadge.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QObject>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Listens on its own connection to the session bus, as a dock would.
class DockListener : public QObject {
    Q_OBJECT
public:
    explicit DockListener(QDBusConnection connection)
        : m_connection(std::move(connection))
    {
        // Empty service and path match any sender and object, so interface and member alone select
        // the signal.
        m_connection.connect(QString(), QString(), QString::fromLatin1(LauncherEntryBadge::kInterface),
            QStringLiteral("Update"), this, SLOT(update(QDBusMessage)));
    }
    struct Received {
        QString appUri;
        QVariantMap properties;
    };
    QList<Received> received;

public Q_SLOTS:
    void update(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        // value() gives an invalid QVariant for a missing argument, so a short message ends as a
        // failed comparison, not an out-of-range read.
        received.append({ args.value(0).toString(), qdbus_cast<QVariantMap>(args.value(1)) });
    }

private:
    QDBusConnection m_connection;
};

} // namespace

TEST(LauncherEntryBadgeTest, SendsTheCountOnTheSessionBus)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "run under dbus-run-session";
    DockListener dock(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dock")));
    LauncherEntryBadge badge(QStringLiteral("com.quarnel.zembra.desktop"), bus);

    badge.setCount(3);
    badge.setCount(3); // unchanged: not sent again
    badge.setCount(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock.received.size() >= 2; }, 5000));
    // The wait above ends at two signals. This pause gives a repeated send time to arrive and
    // break the size check.
    QTest::qWait(50);
    ASSERT_EQ(dock.received.size(), 2);
    EXPECT_EQ(dock.received[0].appUri, QStringLiteral("application://com.quarnel.zembra.desktop"));
    // Checked apart from the value, since toLongLong() would convert an int as well.
    EXPECT_EQ(dock.received[0].properties.value(QStringLiteral("count")).userType(), QMetaType::LongLong);
    EXPECT_EQ(dock.received[0].properties.value(QStringLiteral("count")).toLongLong(), 3);
    EXPECT_EQ(dock.received[0].properties.value(QStringLiteral("count-visible")), QVariant(true));
    EXPECT_EQ(dock.received[1].properties.value(QStringLiteral("count")).toLongLong(), 0);
    EXPECT_EQ(dock.received[1].properties.value(QStringLiteral("count-visible")), QVariant(false));
    QDBusConnection::disconnectFromBus(QStringLiteral("dock"));
}

#include "LauncherEntryBadgeTest.moc"
