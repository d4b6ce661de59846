#include "telemetry/UsageEvents.h"
#include "TelemetryFixture.h"
#include "platform/AppPaths.h"
#include "platform/SerialQueue.h"
#include "support/Scopes.h"
#include "telemetry/AnalyticsClient.h"
#include "telemetry/HttpPoster.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSysInfo>

using namespace zembra;
using namespace zembra::test;

namespace {

class UsageEvents : public TelemetryFixture { };

const QVariantMap& addedProperties()
{
    static const QVariantMap added {
        { QStringLiteral("channel"), QStringLiteral("direct") },
        { QStringLiteral("platform"), QStringLiteral("Linux") },
        { QStringLiteral("arch"), QSysInfo::buildCpuArchitecture() },
        { QStringLiteral("os_version"), currentOSVersion() },
    };
    return added;
}

// First launch: the switch is written on, the client initialised once, and "app_launched" carries only the
// added properties.
TEST_F(UsageEvents, FirstLaunchSendsAppLaunchedWithTheAddedPropertiesOnly)
{
    VotTelemetry telemetry;
    EXPECT_FALSE(telemetry.isEnabled());
    telemetry.start(config(), services());
    telemetry.track(UsageEvent::appLaunched);

    EXPECT_EQ(prefs.boolValue(QStringLiteral("zmb.telemetry.enabled")), true);
    EXPECT_TRUE(telemetry.isEnabled());
    EXPECT_EQ(analytics->initializations(), 1);
    EXPECT_EQ(analytics->appKey(), QStringLiteral("abcdefghijklmno"));
    EXPECT_EQ(analytics->host(), server.url());
    const auto events = analytics->events();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).name, QStringLiteral("app_launched"));
    EXPECT_EQ(events.at(0).properties, addedProperties());
}

// The caller's strings are scrubbed; added properties replace the caller's of the same name.
TEST_F(UsageEvents, CallerPropertiesAreScrubbedAndAddedOnesWin)
{
    VotTelemetry telemetry;
    telemetry.start(config(), services());
    telemetry.track(UsageEvent::featureUsed,
        { { QStringLiteral("feature"), UsageFeature::quickAddOpened },
            { QStringLiteral("platform"), QStringLiteral("macOS") },
            { QStringLiteral("note"), QStringLiteral("saved to \"/home/alice/Inbox.md\" for bob@example.com") },
            { QStringLiteral("count"), 2 } });
    const auto events = analytics->events();
    ASSERT_EQ(events.size(), 1);
    QVariantMap expected = addedProperties();
    expected.insert(QStringLiteral("feature"), QStringLiteral("quick_add_opened"));
    expected.insert(QStringLiteral("note"), QStringLiteral("saved to \"<redacted-path>.md\" for <redacted-email>"));
    expected.insert(QStringLiteral("count"), 2);
    EXPECT_EQ(events.at(0).properties, expected);
}

// Off: no event, and the client is not initialised at launch; crash capture is installed anyway. Switching on
// initialises the client once; switching off again stops events at once.
TEST_F(UsageEvents, NoEventsWhileOff)
{
    setEnabledPreference(false);
    VotTelemetry telemetry;
    telemetry.start(config(), services());
    telemetry.track(UsageEvent::appLaunched);
    EXPECT_TRUE(analytics->events().isEmpty());
    EXPECT_EQ(analytics->initializations(), 0);
    ASSERT_TRUE(telemetry.crashReporter());
    EXPECT_TRUE(telemetry.crashReporter()->isInstalled());

    telemetry.setEnabled(true);
    telemetry.setEnabled(true);
    EXPECT_EQ(analytics->initializations(), 1);
    telemetry.track(UsageEvent::taskCompleted, { { QStringLiteral("recurring"), true } });
    telemetry.setEnabled(false);
    EXPECT_EQ(analytics->drops(), 1);
    telemetry.track(UsageEvent::taskCreated, { { QStringLiteral("count"), 1 } });
    const auto events = analytics->events();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).name, QStringLiteral("task_completed"));
    EXPECT_EQ(events.at(0).properties.value(QStringLiteral("recurring")), QVariant(true));
}

// A switch stored with the wrong type reads as the default; before start the facade is off.
TEST_F(UsageEvents, SwitchReadsTheDefaultForAWrongType)
{
    prefs.set(QStringLiteral("zmb.telemetry.enabled"), QStringLiteral("no"));
    VotTelemetry telemetry;
    telemetry.setEnabled(false); // before start: nothing happens
    EXPECT_EQ(prefs.string(QStringLiteral("zmb.telemetry.enabled")), QStringLiteral("no"));
    telemetry.start(config(), services());
    EXPECT_TRUE(telemetry.isEnabled());
    EXPECT_EQ(prefs.string(QStringLiteral("zmb.telemetry.enabled")), QStringLiteral("no"));
}

// The HTTP client posts queued events as one JSON batch with the app key.
TEST_F(UsageEvents, HttpClientPostsABatch)
{
    SerialQueue queue(QStringLiteral("test.analytics"));
    auto client = std::make_shared<HttpAnalyticsClient>(
        *config().analyticsEndpoint(), std::make_shared<NetworkHttpPoster>(), &queue, std::nullopt);
    TelemetryServices s = services();
    s.analytics = client;
    VotTelemetry telemetry;
    telemetry.start(config(), s);
    telemetry.track(UsageEvent::appLaunched);
    telemetry.track(UsageEvent::taskCreated, { { QStringLiteral("count"), 3 } });
    client->flush();
    queue.waitUntilIdle();

    ASSERT_EQ(server.requests().size(), 1);
    const TestHttpServer::Request request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v1/events");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("x-app-key"), "abcdefghijklmno");
    const QJsonObject body = bodyOf(request);
    EXPECT_TRUE(QDateTime::fromString(body.value(QStringLiteral("sent_at")).toString(), Qt::ISODateWithMs).isValid());
    const QJsonArray events = body.value(QStringLiteral("events")).toArray();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("app_launched"));
    EXPECT_EQ(events.at(0).toObject().value(QStringLiteral("properties")).toObject(),
        QJsonObject::fromVariantMap(addedProperties()));
    EXPECT_EQ(events.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("task_created"));
    EXPECT_EQ(
        events.at(1).toObject().value(QStringLiteral("properties")).toObject().value(QStringLiteral("count")).toInt(),
        3);
    EXPECT_TRUE(
        QDateTime::fromString(events.at(1).toObject().value(QStringLiteral("time")).toString(), Qt::ISODateWithMs)
            .isValid());
}

// Opting out drops what the HTTP client still holds: a flush afterwards sends nothing.
TEST_F(UsageEvents, OptOutDropsQueuedEvents)
{
    SerialQueue queue(QStringLiteral("test.analytics"));
    auto client = std::make_shared<HttpAnalyticsClient>(
        *config().analyticsEndpoint(), std::make_shared<NetworkHttpPoster>(), &queue, std::nullopt);
    TelemetryServices s = services();
    s.analytics = client;
    VotTelemetry telemetry;
    telemetry.start(config(), s);
    for (int i = 0; i < 3; ++i)
        telemetry.track(UsageEvent::featureUsed, { { QStringLiteral("feature"), UsageFeature::quickAddOpened } });
    telemetry.setEnabled(false);
    client->flush();
    queue.waitUntilIdle();
    EXPECT_TRUE(server.requests().isEmpty());

    // Back on, only new events go out.
    telemetry.setEnabled(true);
    telemetry.track(UsageEvent::taskCompleted, { { QStringLiteral("recurring"), false } });
    client->flush();
    queue.waitUntilIdle();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(bodyOf(server.requests().first()).value(QStringLiteral("events")).toArray().size(), 1);
}

// A batch the service could not take goes out with the next flush; a full batch goes out by itself.
TEST_F(UsageEvents, HttpClientRetriesAfterAServerErrorAndSendsFullBatches)
{
    SerialQueue queue(QStringLiteral("test.analytics"));
    auto client = std::make_shared<HttpAnalyticsClient>(
        *config().analyticsEndpoint(), std::make_shared<NetworkHttpPoster>(), &queue, std::nullopt);
    client->initialize(QStringLiteral("abcdefghijklmno"), server.url());
    server.setStatus(503);
    client->track(QStringLiteral("e"), {});
    client->flush();
    queue.waitUntilIdle();
    server.setStatus(200);
    client->flush();
    queue.waitUntilIdle();
    ASSERT_EQ(server.requests().size(), 2);
    // The same batch again: the same single event with its original time.
    const QJsonArray first = bodyOf(server.requests().at(0)).value(QStringLiteral("events")).toArray();
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(bodyOf(server.requests().at(1)).value(QStringLiteral("events")).toArray(), first);

    for (int i = 0; i < HttpAnalyticsClient::kBatchSize; ++i)
        client->track(QStringLiteral("e"), {});
    queue.waitUntilIdle();
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(bodyOf(server.requests().at(2)).value(QStringLiteral("events")).toArray().size(),
        HttpAnalyticsClient::kBatchSize);
}

// The build the tests run names no destination: the window app's bootstrap starts the facade on the process's
// store (the switch written there) with a client that sends nothing, and no report can leave.
TEST_F(UsageEvents, TheTestBuildsBootstrapSendsNothing)
{
    const TelemetryConfiguration build = TelemetryConfiguration::fromBuild();
    EXPECT_EQ(build.analyticsEndpoint(), std::nullopt);
    EXPECT_EQ(build.crashUploadEndpoint(), std::nullopt);

    const AppPathsRoot root(dir.path());
    VotTelemetry telemetry;
    bootstrapTelemetry(TelemetryRole::WindowApp, telemetry, prefs);
    EXPECT_TRUE(telemetry.isStarted());
    EXPECT_TRUE(telemetry.isEnabled());
    EXPECT_EQ(prefs.stored(kTelemetryEnabled), true);
    trackQuickAddOpened(telemetry);
    trackTaskCreated(telemetry, 2);
    telemetry.waitUntilIdle();
    EXPECT_TRUE(server.requests().isEmpty());
}

// The event helpers send through the facade they are given, each with its own properties.
TEST_F(UsageEvents, EventHelpersTrackThroughTheGivenFacade)
{
    VotTelemetry telemetry;
    telemetry.start(config(), services());
    trackQuickAddOpened(telemetry);
    trackPlanTodayStarted(telemetry);
    trackTaskCompleted(telemetry, true);
    trackTaskCreated(telemetry, 0); // nothing for fewer than one
    trackTaskCreated(telemetry, 3);
    const auto events = analytics->events();
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events.at(0).properties.value(QStringLiteral("feature")), UsageFeature::quickAddOpened);
    EXPECT_EQ(events.at(1).properties.value(QStringLiteral("feature")), UsageFeature::planTodayStarted);
    EXPECT_EQ(events.at(2).name, UsageEvent::taskCompleted);
    EXPECT_EQ(events.at(2).properties.value(QStringLiteral("recurring")), true);
    EXPECT_EQ(events.at(3).name, UsageEvent::taskCreated);
    EXPECT_EQ(events.at(3).properties.value(QStringLiteral("count")), 3);
}

} // namespace
