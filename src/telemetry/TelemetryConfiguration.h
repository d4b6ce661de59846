#pragma once

#include "platform/PreferenceKey.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace zembra {

// How the build is distributed; its raw value travels with every event and report.
enum class DistributionChannel { AppStore, Setapp, Direct, Debug };

QString rawValue(DistributionChannel channel);
// Exactly "appstore", "setapp", "direct" or "debug" (case-sensitive); none for anything else.
std::optional<DistributionChannel> distributionChannelFromRawValue(const QString& raw);

// The user's switch for usage events and crash reports (General settings); on while never written.
inline const PreferenceKey<bool> kTelemetryEnabled { "zmb.telemetry.enabled", true };

// What the app hands to the telemetry module at launch. The destinations and credentials come from the build's
// configuration; a build without them sends nothing.
struct TelemetryConfiguration {
    QString appID = QStringLiteral("com.quarnel.zembra");
    QString analyticsAppKey;
    QUrl analyticsHost;
    QUrl crashInboxURL;
    QString crashIngestToken;
    DistributionChannel channel = DistributionChannel::Direct;
    bool enableMetricKit = true;
    QString optOutDefaultsKey = kTelemetryEnabled.name();
    bool defaultEnabled = kTelemetryEnabled.defaultValue();
    // Lets tests post over plain http to 127.0.0.1. Only ever set in code; the build's configuration never sets
    // it, so a shipped build sends over https or not at all.
    bool allowHttpToLoopbackForTesting = false;

    // The configuration compiled into this build (CMake cache variables ZEMBRA_ANALYTICS_HOST,
    // ZEMBRA_ANALYTICS_KEY, ZEMBRA_CRASH_INBOX_URL, ZEMBRA_CRASH_INGEST_TOKEN, ZEMBRA_DISTRIBUTION_CHANNEL).
    static TelemetryConfiguration fromBuild();

    // Whether `url` may carry telemetry: https with a host, or http to 127.0.0.1 when tests allow it.
    bool isAllowedDestination(const QUrl& url) const;
    // The crash inbox's upload endpoint ("api/v1/crashes" under the base URL), when the inbox is configured
    // with an allowed URL and a well-formed token; otherwise none, with a log line for a refused URL or token.
    std::optional<QUrl> crashUploadEndpoint() const;
    // The analytics endpoint, when host and key are configured and the host is allowed; otherwise none, with a
    // log line for a refused URL.
    std::optional<QUrl> analyticsEndpoint() const;
};

// The app's version, build number, the running kernel's version as "major.minor.patch", and the processor
// architecture the program is built for.
QString currentAppVersion();
QString currentBuildNumber();
QString currentOSVersion();
QString currentArchitecture();
// The three numbers at the start of a kernel release ("6.1.0-18-amd64" gives "6.1.0"); missing ones are 0.
QString osVersionFromKernelRelease(const QString& release);

} // namespace zembra
