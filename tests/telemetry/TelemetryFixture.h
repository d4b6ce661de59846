/*
 * Gives telemetry tests a common setup whose settings, services and planted crash data all lead to
 * objects the test can inspect. config() aims both destinations at the local server, and
 * services() hands over the preferences, the analytics client and the crash folder. A test starts
 * a VotTelemetry with these two, acts, then reads the outcome from the members.
 */
#pragma once

#include "TestHttpServer.h"
#include "platform/Preferences.h"
#include "support/TempVault.h"
#include "telemetry/CrashStore.h"
#include "telemetry/VotTelemetry.h"
#include "telemetry/fake/RecordingAnalyticsClient.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace zembra::test {

// Must keep a form the crash endpoint accepts, or config() would yield no upload URL.
inline const QString kIngestToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// What an earlier run's crash left in its run file.
inline const QByteArray kCrashRecord
    = "ZEMBRA-CRASH 1\n"
      "user_info {\"channel\":\"direct\",\"app_id\":\"com.quarnel.zembra\"}\n"
      "signal 11\n"
      "time 1700000000\n"
      "frames\n"
      "0x55d1c0a01234\n"
      "0x7f0000001100\n"
      "0x1\n"
      "maps\n"
      "55d1c0a00000-55d1c0a10000 r-xp 00002000 fe:01 123 /home/alice/bin/zembra\n"
      "55d1c0a10000-55d1c0a20000 rw-p 00012000 fe:01 123 /home/alice/bin/zembra\n"
      "7f0000001000-7f0000002000 r-xp 00026000 fe:01 456                        /lib/x86_64-linux-gnu/libc.so.6\n"
      "7f0000003000-7f0000004000 r--p 00000000 fe:01 789 /home/alice/Notes/secret.md\n"
      "7ffd00000000-7ffd00001000 rw-p 00000000 00:00 0                          [stack]\n";

// A telemetry setup against a local HTTP server, with preferences in memory, a recording analytics client
// and a crash folder in a temporary directory. Signal handlers are never installed in the test process.
class TelemetryFixture : public ::testing::Test {
protected:
    TempVault dir;
    TestHttpServer server;
    // services() passes its address, so a telemetry object under test must not outlive the test
    // object.
    Preferences prefs;
    // Shared, so a test can still read the recorded events after services() has handed the client
    // over.
    std::shared_ptr<RecordingAnalyticsClient> analytics = std::make_shared<RecordingAnalyticsClient>();

    QString crashFolder() const { return dir.filePath(QStringLiteral("Crashes")); }

    TelemetryConfiguration config() const
    {
        TelemetryConfiguration c;
        // The base path keeps crash uploads apart from events, which go to /api/v1/events on the
        // same server.
        c.crashInboxURL = server.url(QStringLiteral("/inbox/"));
        c.crashIngestToken = kIngestToken;
        c.analyticsAppKey = QStringLiteral("abcdefghijklmno");
        c.analyticsHost = server.url();
        // The server speaks plain http; without this switch the crash endpoint would be refused.
        c.allowHttpToLoopbackForTesting = true;
        return c;
    }

    TelemetryServices services(std::shared_ptr<HttpPoster> poster = nullptr)
    {
        TelemetryServices s;
        s.preferences = &prefs;
        s.analytics = analytics;
        s.poster = std::move(poster);
        s.crashFolder = crashFolder();
        s.crashSignalHandlers = false;
        return s;
    }

    // Writes the store directly, so the switch can be set before a telemetry object is started.
    void setEnabledPreference(bool enabled) { prefs.set(QStringLiteral("zmb.telemetry.enabled"), enabled); }

    // Leaves a run file as a process that crashed would (unlocked, non-empty).
    void plantCrashedRun(
        const QString& name = QStringLiteral("4242-00000000deadbeef"), const QByteArray& record = kCrashRecord)
    {
        // Has to stay in step with crashFolder(), which spells the same Crashes directory
        // separately.
        dir.write(QStringLiteral("Crashes/Runs/") + name + QStringLiteral(".run"), record);
    }

    QList<qint64> storedReports() const { return CrashStore(crashFolder()).reportIdentifiers(); }

    QStringList runFiles() const
    {
        // Bare file names, not paths; the list is empty when the Runs folder does not exist.
        return QDir(crashFolder() + QStringLiteral("/Runs")).entryList({ QStringLiteral("*.run") }, QDir::Files);
    }

    static QJsonObject bodyOf(const TestHttpServer::Request& request)
    {
        // A body that is not a JSON object yields an empty one, so a wrong body shows up as
        // missing keys.
        return QJsonDocument::fromJson(request.body).object();
    }
};

} // namespace zembra::test
