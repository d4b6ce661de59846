// The window app's reminders against a stand-in for the desktop's notification service on the test's private
// session bus: a service slow to answer at launch, and one that starts only after the app.
#include "app/WindowApp.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "support/Scopes.h"
#include "system/NotificationScheduler.h"
#include "telemetry/VotTelemetry.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

using namespace zembra;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");

// Answers GetServerInformation after `answerDelayMs`, on a connection of its own.
class StandInNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit StandInNotificationService(int answerDelayMs)
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in")))
        , m_answerDelayMs(answerDelayMs)
    {
        m_connection.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
    }
    ~StandInNotificationService() override
    {
        m_connection.unregisterService(kService);
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    }
    bool own() { return m_connection.registerService(kService); }
    int informationAsked = 0;

public Q_SLOTS:
    QString GetServerInformation(const QDBusMessage& message)
    {
        ++informationAsked;
        const QDBusMessage reply = message.createReply(
            { QStringLiteral("stand-in"), QStringLiteral("Test"), QStringLiteral("1"), QStringLiteral("1.2") });
        message.setDelayedReply(true);
        QTimer::singleShot(m_answerDelayMs, this, [this, reply] { m_connection.send(reply); });
        return {};
    }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList&,
        const QVariantMap&, int)
    {
        return 1;
    }

private:
    QDBusConnection m_connection;
    int m_answerDelayMs;
};

class RemindersBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
        test::seedDemoRun();
        preferences.emplace(AppPaths::preferencesFile());
    }

    static WindowApp::Options quietOptions()
    {
        WindowApp::Options options;
        options.followDesktop = false;
        options.state.indexer.watch = false;
        return options;
    }

    // The identifiers of the task reminders the app's centre holds.
    static QStringList pendingReminders(WindowApp& app)
    {
        QStringList ids;
        app.notificationCenter().pendingRequests([&](QList<NotificationRequest> pending) {
            for (const NotificationRequest& request : pending)
                ids.append(request.identifier);
        });
        return ids.filter(QLatin1String(NotificationScheduler::kIdentifierPrefix));
    }

    static bool settled(WindowApp& app)
    {
        return app.state().scannedNoteCount().has_value() && !app.notificationScheduler().isBusy();
    }

    test::EmptyHome home;
    std::optional<Preferences> preferences; // read once the home is seeded
    VotTelemetry telemetry;
};

// A service the bus starts on demand can take seconds before its first answer: the reminders are scheduled once
// it answers, not dropped as refused.
TEST_F(RemindersBusTest, AServiceThatAnswersAfterTwoSecondsGetsTheReminders)
{
    StandInNotificationService service(2000);
    ASSERT_TRUE(service.own());
    WindowApp app(*preferences, telemetry, quietOptions());
    app.notificationScheduler().requestAuthorization();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(app) && !pendingReminders(app).isEmpty(); }, 20000));
    EXPECT_EQ(app.notificationScheduler().authorization(), NotificationAuthorization::Authorized);
    EXPECT_TRUE(app.notificationScheduler().authorizationGranted());
    app.state().waitUntilIdle();
}

// With no service at launch nothing is scheduled; one that starts later gets the reminders without any change to
// a note.
TEST_F(RemindersBusTest, AServiceThatStartsAfterTheAppGetsTheReminders)
{
    WindowApp app(*preferences, telemetry, quietOptions());
    app.notificationScheduler().requestAuthorization();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return settled(app) && app.notificationScheduler().didRequestAuthorization(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.notificationScheduler().authorization() == NotificationAuthorization::Denied; }, 5000));
    EXPECT_TRUE(pendingReminders(app).isEmpty());

    StandInNotificationService service(0);
    ASSERT_TRUE(service.own());
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled(app) && !pendingReminders(app).isEmpty(); }, 10000));
    EXPECT_EQ(app.notificationScheduler().authorization(), NotificationAuthorization::Authorized);
    EXPECT_GE(service.informationAsked, 1);
    app.state().waitUntilIdle();
}

} // namespace

#include "RemindersBusTest.moc"
