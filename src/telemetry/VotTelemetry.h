#pragma once

#include "telemetry/CrashReporter.h"
#include "telemetry/TelemetryConfiguration.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace zembra {

class AnalyticsClient;
class HttpPoster;
class Preferences;
class SerialQueue;

// What the facade works with; anything else left empty gets the process's real one.
struct TelemetryServices {
    // The process's preferences store, which holds the switch. Without one the switch reads as off.
    Preferences* preferences = nullptr;
    std::shared_ptr<AnalyticsClient> analytics; // the HTTP client when the build names a host, else a null client
    std::shared_ptr<HttpPoster> poster; // NetworkHttpPoster
    QString crashFolder; // AppPaths::dataDir() + "/Crashes"
    bool crashSignalHandlers = true;
};

// The telemetry facade: anonymous usage events and crash and issue reports, sent only while the user allows it
// (kTelemetryEnabled, default on) and only to the destinations the build names. Every text that leaves
// passes through PrivacyScrubber. Any thread may call it; the lock guards only the fields, never the work.
// One per process, made by the composition root and handed to whatever sends events or reports; a facade that
// was never started drops everything.
class VotTelemetry {
public:
    VotTelemetry();
    ~VotTelemetry();
    VotTelemetry(const VotTelemetry&) = delete;
    VotTelemetry& operator=(const VotTelemetry&) = delete;

    // Configures the facade and starts crash capture; then sends the crash reports of earlier runs when
    // telemetry is on, or deletes them when it is off. Only the first call has an effect.
    void start(const TelemetryConfiguration& config, TelemetryServices services = {});
    // Crash capture alone, for processes that send nothing themselves (commands, the search provider): their
    // crashes are sent by the next launch of the window app. Events and issues stay dropped.
    void startCrashCaptureOnly(const TelemetryConfiguration& config, TelemetryServices services = {});
    bool isStarted() const;

    bool isEnabled() const;
    // Writes the switch. On: the analytics client is initialised and stored crash reports are sent. Off: events
    // still queued are dropped. False, with nothing else done, when the switch was not written (the facade was
    // not started, or the preferences could not be saved).
    bool setEnabled(bool enabled);
    // Initialises the analytics client, once per run.
    void initializeAnalytics(const TelemetryConfiguration& config);

    // Sends a usage event when telemetry is on: the properties scrubbed, then "channel", "platform", "arch" and
    // "os_version" set.
    void track(const QString& name, const QVariantMap& properties = {});
    // Hands an issue to the crash reporter (dropped before `start` and while telemetry is off).
    void reportIssue(const QString& title, const std::optional<IssueError>& error,
        const QMap<QString, QString>& context, const std::optional<QString>& fingerprint);

    std::shared_ptr<CrashReporter> crashReporter() const;
    // Blocks until the telemetry worker has nothing queued or running (tests).
    void waitUntilIdle();
    // Number of issues handed to the facade, sent or dropped (tests).
    int reportedIssueCount() const;

    // The properties every event carries, set over the caller's.
    static QVariantMap addedProperties(const TelemetryConfiguration& config);

private:
    std::shared_ptr<CrashReporter> makeReporter(
        const TelemetryConfiguration& config, const TelemetryServices& services, std::shared_ptr<HttpPoster> poster);

    mutable QMutex m_lock;
    std::optional<TelemetryConfiguration> m_config;
    std::shared_ptr<CrashReporter> m_crashReporter;
    std::shared_ptr<CrashReporter> m_captureOnly;
    bool m_analyticsStarted = false;
    Preferences* m_preferences = nullptr;
    std::shared_ptr<AnalyticsClient> m_analytics;
    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    int m_reportedIssues = 0;
};

} // namespace zembra
