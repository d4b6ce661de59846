#pragma once

#include "telemetry/TelemetryConfiguration.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace zembra {

// The fixed words in an envelope's "kind".
namespace ReportKind {
// A crash written by CrashStore's signal handler; the inbox reads its payload by this word.
inline const QString crash = QStringLiteral("crashstore");
inline const QString issue = QStringLiteral("issue");
inline const QString metricKit = QStringLiteral("metrickit");
} // namespace ReportKind

// One upload to the crash inbox.
struct CrashEnvelope {
    QString appID;
    QString appVersion;
    QString buildNumber;
    QString osVersion;
    QString arch;
    QString channel;
    QString kind;
    QString title;
    std::optional<QString> fingerprint;
    QJsonValue payload;

    // The header fields of this build and system, from the configuration, with the given kind.
    static CrashEnvelope make(const TelemetryConfiguration& config, const QString& kind);

    // The compact JSON object, title and payload scrubbed; "fingerprint" only when present and not empty.
    // None when the payload cannot be written as JSON (undefined).
    std::optional<QByteArray> jsonData() const;
};

} // namespace zembra
