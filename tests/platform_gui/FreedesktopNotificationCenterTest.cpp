/*
 * Checks that notification requests are held until their local wall-clock moment and then sent to
 * the desktop's service over D-Bus, and how that service's answers become an authorization status.
 * A fake service on a connection of its own plays the desktop, so the tests need a session bus on
 * which nobody else owns the name. Clock and timers are fakes moved by hand, but bus messages
 * travel in real time through the Qt event loop. A result from the bus is therefore waited for,
 * and an absence is checked after a short pause. The last tests replace the bus with a recording
 * subclass and look at the timing alone.
 */
#include "platform/gui/FreedesktopNotificationCenter.h"

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeOneShotTimer.h"
#include "support/Scopes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace zembra;
using namespace std::chrono_literals;

namespace {

// The desktop's notification service, as a test owns it on the private bus.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Holds the arguments of one Notify call. The members are filled by position, so their order
    // has to stay that of the slot's parameters.
    struct Shown {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Shown> shown;
    // Counted when the question arrives, not when it is answered, so the tests can tell a kept
    // answer from a new one.
    int informationAsked = 0;
    // How long the service takes to answer GetServerInformation, as one the bus starts on demand does.
    int answerDelayMs = 0;

    // The connection is separate from the shared session bus connection, so the centre meets the
    // service as another peer. Qt hands back an existing connection for a name it already knows,
    // hence a name for each test. The object is exported here, but callers find it only once own()
    // has claimed the service name.
    explicit FakeNotificationService(const QString& connectionName)
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
        , m_name(connectionName)
    {
        m_connection.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
    }
    ~FakeNotificationService() override
    {
        // The name goes first, so that no caller can still find the service after its object is
        // gone.
        release();
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(m_name);
    }
    // Returns false if another peer already holds the name, which is why the tests assert on it.
    bool own() { return m_connection.registerService(QStringLiteral("org.freedesktop.Notifications")); }
    void release() { m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications")); }

public Q_SLOTS:
    // Qt derives the D-Bus signature from these parameter types, so changing one would stop the
    // centre's calls from reaching the slot.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        shown.append({ appName, replacesId, icon, summary, body, actions, hints, timeout });
        // Taken after the append, so identifiers start at 1; 0 is what a caller passes when it
        // replaces nothing.
        return uint(shown.size());
    }
    // Qt fills in the trailing message parameter with the incoming call; it is not part of the
    // D-Bus signature.
    QString GetServerInformation(const QDBusMessage& message)
    {
        ++informationAsked;
        // The reply is built by hand because the method answers with four strings, while the
        // slot's return type could carry only one.
        const QDBusMessage reply = message.createReply(
            { QStringLiteral("fake"), QStringLiteral("Test"), QStringLiteral("1"), QStringLiteral("1.2") });
        // Stops Qt from sending the return value as the answer, so the empty string below goes
        // nowhere and the caller waits for the timer's reply.
        message.setDelayedReply(true);
        QTimer::singleShot(answerDelayMs, this, [this, reply] { m_connection.send(reply); });
        return {};
    }

private:
    QDBusConnection m_connection;
    QString m_name;
};

QDateTime utc(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

// The trigger is local calendar time, not an instant. The title carries markup characters to show
// that they reach the service unchanged.
NotificationRequest request(const QString& identifier, const CalendarTrigger& trigger)
{
    NotificationRequest r;
    r.identifier = identifier;
    r.trigger = trigger;
    r.title = QStringLiteral("Pay <b>rent</b> & more");
    r.subtitle = QStringLiteral("⏫");
    r.body = QStringLiteral("Due Mar 30, 2025, 3:00\u202FAM");
    r.filePath = QStringLiteral("/vault/Home.md");
    r.lineIndex = 4;
    return r;
}

class FreedesktopNotificationCenterTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a bus.
    void SetUp() override { ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session"; }

    // Moves both the wall clock and the timers on, a minute at most at a time, as time passing does.
    void pass(std::chrono::seconds span)
    {
        while (span > 0s) {
            const auto step = std::min<std::chrono::seconds>(span, 60s);
            // The wall clock moves before the timers, because a check fired by a timer reads it to
            // decide what is due. In the other order each check would see the time of the step
            // before.
            clock.advance(step.count());
            timers.advance(step);
            span -= step;
        }
    }

    test::ZoneSwitch zone { "Europe/Berlin" };
    FakeClock clock { utc(2025, 3, 29, 23, 50) }; // 00:50 CET on the spring-forward day
    FakeTimerClock timers;
};

// Turns the callback into a return value by running the event loop. No value means no answer
// within five seconds, which fails any comparison with an expected one.
std::optional<bool> askAuthorization(NotificationCenter& center)
{
    std::optional<bool> granted;
    center.requestAuthorization([&](bool g, std::optional<QString>) { granted = g; });
    (void)QTest::qWaitFor([&] { return granted.has_value(); }, 5000);
    return granted;
}

std::optional<NotificationAuthorization> askStatus(NotificationCenter& center)
{
    std::optional<NotificationAuthorization> status;
    center.authorizationStatus([&](NotificationAuthorization s) { status = s; });
    (void)QTest::qWaitFor([&] { return status.has_value(); }, 5000);
    return status;
}

TEST_F(FreedesktopNotificationCenterTest, AuthorizedWhileTheServiceAnswersKeptForAMinute)
{
    FakeNotificationService service(QStringLiteral("service-auth"));
    ASSERT_TRUE(service.own());
    FreedesktopNotificationCenter center(clock, timers.factory());
    EXPECT_EQ(askAuthorization(center), std::optional<bool>(true));
    EXPECT_EQ(askStatus(center), NotificationAuthorization::Authorized);
    EXPECT_EQ(service.informationAsked, 1); // the second answer came from the last minute

    // An answer 59 seconds old is still used; at exactly 60 seconds the service is asked again.
    clock.advance(59);
    EXPECT_EQ(askStatus(center), NotificationAuthorization::Authorized);
    EXPECT_EQ(service.informationAsked, 1);
    clock.advance(1);
    EXPECT_EQ(askStatus(center), NotificationAuthorization::Authorized);
    EXPECT_EQ(service.informationAsked, 2);
    // A clock set back does not keep an answer alive.
    clock.advance(-3600);
    // The kept answer now lies an hour in the future. Its age is negative and so below a minute,
    // yet it has to count as expired.
    EXPECT_EQ(askStatus(center), NotificationAuthorization::Authorized);
    EXPECT_EQ(service.informationAsked, 3);

    // The service goes: the kept answer goes with it, within the minute.
    service.release();
    // The fake clock stands still during this wait, so the answer can't expire by age: losing the
    // service is what drops it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return askStatus(center) == NotificationAuthorization::Denied; }, 5000));
}

// A service the bus starts on demand may take seconds before its first answer; that answer is waited for.
TEST_F(FreedesktopNotificationCenterTest, ASlowServiceIsWaitedForNotTakenAsRefused)
{
    FakeNotificationService service(QStringLiteral("service-slow"));
    service.answerDelayMs = 2000;
    ASSERT_TRUE(service.own());
    FreedesktopNotificationCenter center(clock, timers.factory());
    std::optional<bool> granted;
    std::optional<NotificationAuthorization> status;
    center.requestAuthorization([&](bool g, std::optional<QString>) { granted = g; });
    // Asked before the event loop has run, so the first question is still open and there is no
    // kept answer to use.
    center.authorizationStatus([&](NotificationAuthorization s) { status = s; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return granted && status; }, 10000));
    EXPECT_TRUE(*granted);
    EXPECT_EQ(*status, NotificationAuthorization::Authorized);
    EXPECT_EQ(service.informationAsked, 1) << "one question in flight serves both";
}

// Only a refusal counts as one: no answer in time, a lost connection or a service that could not be started is
// unknown.
TEST_F(FreedesktopNotificationCenterTest, EveryReplyReadsAsAnswerRefusalOrUnknown)
{
    // Never sent; it only serves as the call that the replies below are made from, so no service
    // is needed.
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("GetServerInformation"));
    // The line runs between not knowing and being told no. A service that failed to start may work
    // later, so it is unknown, while a name that nobody provides is a refusal, as is an error of
    // the service's own.
    const struct {
        const char* errorName; // null: a reply
        NotificationAuthorization status;
    } rows[] = {
        { nullptr, NotificationAuthorization::Authorized },
        { "org.freedesktop.DBus.Error.NoReply", NotificationAuthorization::Unknown },
        { "org.freedesktop.DBus.Error.Timeout", NotificationAuthorization::Unknown },
        { "org.freedesktop.DBus.Error.TimedOut", NotificationAuthorization::Unknown },
        { "org.freedesktop.DBus.Error.Disconnected", NotificationAuthorization::Unknown },
        { "org.freedesktop.DBus.Error.Spawn.ChildExited", NotificationAuthorization::Unknown },
        { "org.freedesktop.DBus.Error.ServiceUnknown", NotificationAuthorization::Denied },
        { "org.freedesktop.DBus.Error.NameHasNoOwner", NotificationAuthorization::Denied },
        { "org.freedesktop.DBus.Error.AccessDenied", NotificationAuthorization::Denied },
        { "org.example.Notifications.Error.Refused", NotificationAuthorization::Denied },
    };
    for (const auto& row : rows) {
        // Names the row in a failure message; the row without an error name needs a text of its
        // own, since a null pointer can't be printed.
        SCOPED_TRACE(row.errorName ? row.errorName : "reply");
        const QDBusMessage reply = row.errorName
            ? call.createErrorReply(QString::fromLatin1(row.errorName), QStringLiteral("said so"))
            : call.createReply();
        EXPECT_EQ(FreedesktopNotificationCenter::statusOfReply(reply), row.status);
    }
}

// A service that starts after the app: the refusal kept from before goes, and the centre says it appeared.
TEST_F(FreedesktopNotificationCenterTest, AServiceThatAppearsLaterIsAnnouncedAndAskedAgain)
{
    FreedesktopNotificationCenter center(clock, timers.factory());
    int appeared = 0;
    center.setServiceAppeared([&] { ++appeared; });
    // This refusal is now kept, and the clock doesn't move before the next question, so only the
    // service's appearance can clear it.
    EXPECT_EQ(askStatus(center), NotificationAuthorization::Denied);

    FakeNotificationService service(QStringLiteral("service-late"));
    ASSERT_TRUE(service.own());
    ASSERT_TRUE(QTest::qWaitFor([&] { return appeared == 1; }, 5000));
    EXPECT_EQ(askStatus(center), NotificationAuthorization::Authorized) << "the refusal was not kept";

    // Going away is no appearance; coming back is.
    service.release();
    ASSERT_TRUE(service.own());
    ASSERT_TRUE(QTest::qWaitFor([&] { return appeared == 2; }, 5000));
    // An empty function switches the announcement off.
    center.setServiceAppeared({});
    service.release();
    ASSERT_TRUE(service.own());
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // announcement time to arrive.
    QTest::qWait(200);
    EXPECT_EQ(appeared, 2);
}

TEST_F(FreedesktopNotificationCenterTest, DeniedWhenNoServiceOwnsTheName)
{
    // The refusal below proves something only if no real service is on this bus.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
    FreedesktopNotificationCenter center(clock, timers.factory());
    std::optional<bool> granted;
    std::optional<QString> error;
    center.requestAuthorization([&](bool g, std::optional<QString> e) {
        granted = g;
        error = e;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return granted.has_value(); }, 5000));
    EXPECT_FALSE(*granted);
    // A refusal comes with a text saying why.
    EXPECT_TRUE(error && !error->isEmpty());
    EXPECT_EQ(askStatus(center), NotificationAuthorization::Denied);

    // No connection was ever opened under this name, so the object is a disconnected one, and that
    // reads as a refusal too.
    FreedesktopNotificationCenter offline(clock, timers.factory(), QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_EQ(askStatus(offline), NotificationAuthorization::Denied);
}

TEST_F(FreedesktopNotificationCenterTest, ShowsARequestAtItsMomentNotBefore)
{
    FakeNotificationService service(QStringLiteral("service-notify"));
    ASSERT_TRUE(service.own());
    FreedesktopNotificationCenter center(clock, timers.factory());
    // 02:30 does not exist that night; the scheduler's trigger says 03:00 CEST, 01:00 UTC: 70 minutes away.
    center.add(request(QStringLiteral("zmb.task./vault/Home.md:4"), { 2025, 3, 30, 3, 0 }), {});
    center.add(request(QStringLiteral("zmb.task./vault/Home.md:9"), { 2025, 3, 31, 9, 0 }), {});
    // The first request is 70 minutes away, but the timer is cut to one minute and armed again
    // after each check, so a change of the wall clock is noticed within that time.
    EXPECT_EQ(center.armedDelay(), std::optional(60000ms)); // never more than a minute

    // Now 00:59 UTC, one minute early. The pause after it gives a message sent too soon time to
    // cross the bus.
    pass(69min);
    QTest::qWait(100);
    EXPECT_TRUE(service.shown.isEmpty());
    EXPECT_EQ(center.pendingCount(), 2);
    EXPECT_EQ(center.armedDelay(), std::optional(60000ms));

    pass(1min);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.shown.isEmpty(); }, 5000));
    // Waits on after the first message, so that a second copy would be counted below.
    QTest::qWait(100);
    ASSERT_EQ(service.shown.size(), 1);
    const FakeNotificationService::Shown& shown = service.shown.front();
    EXPECT_EQ(shown.appName, QStringLiteral("Zembra"));
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.summary, QStringLiteral("Pay <b>rent</b> & more"));
    EXPECT_EQ(shown.body, QStringLiteral("⏫ Due Mar 30, 2025, 3:00\u202FAM"));
    EXPECT_TRUE(shown.actions.isEmpty());
    // The desktop entry is the only hint sent.
    EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.quarnel.Zembra"));
    EXPECT_EQ(shown.hints.size(), 1);
    // Leaves it to the service how long the message stays up.
    EXPECT_EQ(shown.timeout, -1);

    // Shown once and dropped; the other one waits for its day.
    std::optional<QList<NotificationRequest>> pending;
    center.pendingRequests([&](QList<NotificationRequest> p) { pending = p; });
    // The list is handed over before the call returns, so there is no wait here.
    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->size(), 1);
    EXPECT_EQ(pending->front().identifier, QStringLiteral("zmb.task./vault/Home.md:9"));
    pass(10min);
    QTest::qWait(100);
    EXPECT_EQ(service.shown.size(), 1);
}

TEST_F(FreedesktopNotificationCenterTest, ABodyWithoutSubtitleIsTheBodyAlone)
{
    NotificationRequest r = request(QStringLiteral("x"), {});
    EXPECT_EQ(FreedesktopNotificationCenter::shownBody(r), QStringLiteral("⏫ Due Mar 30, 2025, 3:00\u202FAM"));
    // Without a subtitle the joining space has to go as well.
    r.subtitle.clear();
    EXPECT_EQ(FreedesktopNotificationCenter::shownBody(r), QStringLiteral("Due Mar 30, 2025, 3:00\u202FAM"));
}

// ----- Held requests and their timer, without the bus ---------------------------------------------------------------

class RecordingCenter final : public HeldNotificationCenter {
public:
    using HeldNotificationCenter::HeldNotificationCenter;
    // Both questions are answered at once, inside the call, since there is no bus to wait for.
    void requestAuthorization(std::function<void(bool, std::optional<QString>)> done) override { done(true, {}); }
    void authorizationStatus(std::function<void(NotificationAuthorization)> done) override
    {
        done(NotificationAuthorization::Authorized);
    }
    QStringList delivered;

protected:
    // Called by the base class when a request falls due, so this list shows both what was
    // delivered and in which order.
    void deliver(const NotificationRequest& r) override { delivered.append(r.identifier); }
};

TEST_F(FreedesktopNotificationCenterTest, HeldRequestsFollowTheWallClock)
{
    // 00:50 local. Requests at 00:55 and 01:10; the timer aims at the earlier, never beyond a minute.
    RecordingCenter center(clock, timers.factory());
    EXPECT_EQ(center.armedDelay(), std::nullopt);
    center.add(request(QStringLiteral("b"), { 2025, 3, 30, 1, 10 }), {});
    EXPECT_EQ(center.armedDelay(), std::optional(60000ms));
    center.add(request(QStringLiteral("a"), { 2025, 3, 30, 0, 55 }), {});
    EXPECT_EQ(center.armedDelay(), std::optional(60000ms));
    // Same identifier: replaced, not added twice.
    center.add(request(QStringLiteral("b"), { 2025, 3, 30, 0, 51 }), {});
    EXPECT_EQ(center.pendingCount(), 2);
    EXPECT_EQ(center.armedDelay(), std::optional(60000ms));
    pass(60s);
    EXPECT_EQ(center.delivered, QStringList { QStringLiteral("b") });
    // "b" has gone at 00:51, and "a" is still four minutes off, so the limit of a minute applies
    // again.
    EXPECT_EQ(center.armedDelay(), std::optional(60000ms));

    // A suspend: the wall clock jumps an hour while the timer's clock barely moves; the next check catches up.
    clock.advance(3600);
    // The wall clock reads 01:51, 56 minutes past the moment of "a". An overdue request is
    // delivered late, not dropped.
    timers.advance(60s);
    EXPECT_EQ(center.delivered, (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
    EXPECT_EQ(center.armedDelay(), std::nullopt);

    // A request whose moment lies a few seconds ahead gets a timer for just that long; removing it disarms.
    clock.set(utc(2025, 3, 30, 7, 59).addSecs(50)); // 09:59:50 CEST
    center.add(request(QStringLiteral("c"), { 2025, 3, 30, 10, 0 }), {});
    EXPECT_EQ(center.armedDelay(), std::optional(10000ms));
    center.add(request(QStringLiteral("d"), { 2025, 3, 30, 12, 0 }), {});
    // An identifier that isn't held is passed over. With "c" gone, the timer turns to "d", two
    // hours away, and so back to a full minute.
    center.removePendingRequests({ QStringLiteral("c"), QStringLiteral("unknown") });
    EXPECT_EQ(center.pendingCount(), 1);
    EXPECT_EQ(center.armedDelay(), std::optional(60000ms));
    center.removePendingRequests({ QStringLiteral("d") });
    EXPECT_EQ(center.armedDelay(), std::nullopt);
}

TEST_F(FreedesktopNotificationCenterTest, HeldMomentsFollowAChangeOfZone)
{
    // 09:00 on 31 March is 07:00 UTC in Berlin, 08:00 UTC in London.
    clock.set(utc(2025, 3, 31, 6, 0));
    // Starts at 08:00 in Berlin, an hour before the request is due there.
    RecordingCenter center(clock, timers.factory());
    center.add(request(QStringLiteral("a"), { 2025, 3, 31, 9, 0 }), {});
    zone.set("Europe/London");
    // 07:01 UTC is past the moment as Berlin had it but only 08:01 in London. Nothing may be shown
    // yet, so the moment has to be worked out from the calendar fields again, not fixed when the
    // request is added.
    pass(61min);
    EXPECT_TRUE(center.delivered.isEmpty());
    // Reaches 08:00 UTC, which is 09:00 in London.
    pass(59min);
    EXPECT_EQ(center.delivered, QStringList { QStringLiteral("a") });
}

} // namespace

#include "FreedesktopNotificationCenterTest.moc"
