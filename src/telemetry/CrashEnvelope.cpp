/*
 * Builds the JSON body of one report upload. The header fields come from the configuration and the
 * running system, the caller adds title, payload and perhaps a fingerprint, and the result is
 * scrubbed while it is being serialised.
 */
#include "telemetry/CrashEnvelope.h"

#include "telemetry/PrivacyScrubber.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zembra {

CrashEnvelope CrashEnvelope::make(const TelemetryConfiguration& config, const QString& kind)
{
    CrashEnvelope envelope;
    envelope.appID = config.appID;
    envelope.appVersion = currentAppVersion();
    envelope.buildNumber = currentBuildNumber();
    envelope.osVersion = currentOSVersion();
    envelope.arch = currentArchitecture();
    envelope.channel = rawValue(config.channel);
    envelope.kind = kind;
    return envelope;
}

std::optional<QByteArray> CrashEnvelope::jsonData() const
{
    // A default QJsonValue is null and not undefined, so an envelope whose payload was never set
    // passes this check.
    if (payload.isUndefined())
        return std::nullopt;
    QJsonObject object {
        { QStringLiteral("app_id"), appID },
        { QStringLiteral("app_version"), appVersion },
        { QStringLiteral("build_number"), buildNumber },
        { QStringLiteral("os_version"), osVersion },
        { QStringLiteral("arch"), arch },
        { QStringLiteral("channel"), channel },
        { QStringLiteral("kind"), kind },
        { QStringLiteral("title"), PrivacyScrubber::scrub(title) },
        { QStringLiteral("payload"), PrivacyScrubber::scrubValue(payload) },
    };
    // Unlike title and payload, the fingerprint goes in exactly as the caller set it.
    if (fingerprint && !fingerprint->isEmpty())
        object.insert(QStringLiteral("fingerprint"), *fingerprint);
    // QJsonObject keeps its keys sorted, so the output does not follow the order written above.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace zembra
