#pragma once

#include "telemetry/CrashEnvelope.h"
#include "telemetry/CrashStore.h"
#include "telemetry/TelemetryConfiguration.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zembra {

class HttpPoster;
class SerialQueue;

// What an issue report says of the failure behind it: "errno" and the errno value for file errors.
struct IssueError {
    QString domain;
    qint64 code = 0;
    QString description;
};

// Sends crash, issue and diagnostic reports to the crash inbox: one JSON envelope per POST to the inbox URL +
// "api/v1/crashes" with the "X-Ingest-Token" header. Uploads run on the telemetry worker and hold the reporter
// weakly. Nothing is sent while the is-enabled check says no or when the build has no (https) inbox.
class CrashReporter : public std::enable_shared_from_this<CrashReporter> {
public:
    static constexpr int kMaxStoredReports = 20;

    CrashReporter(TelemetryConfiguration config, std::function<bool()> isEnabledProvider,
        std::shared_ptr<HttpPoster> session, SerialQueue* queue, QString crashFolder,
        CrashStore::Options storeOptions = {});

    // Installs crash capture once; a failure leaves it uninstalled for the run (and nothing stored is sent).
    void install();
    bool isInstalled() const { return m_installed; }
    // The report store; none until crash capture is installed.
    CrashStore* store() { return m_installed ? &m_store : nullptr; }

    // Uploads the stored crash reports one by one on the worker, removing each one the inbox takes.
    void sendPendingReports();
    // Deletes the stored crash reports unsent (telemetry was off at launch).
    void discardPendingReports();
    // Uploads one "issue" envelope on the worker; a failure is not retried.
    void reportIssue(const QString& title, const std::optional<IssueError>& error,
        const QMap<QString, QString>& context, const std::optional<QString>& fingerprint);
    // Uploads one "metrickit" envelope per payload that parses as JSON.
    void handleDiagnostics(const QList<QByteArray>& payloads);
    // Posts one envelope and waits for the answer: true for a 2xx. Blocking; runs on the worker.
    bool upload(const CrashEnvelope& envelope);

    bool metricKitRegistered() const { return m_metricKitRegistered; }

    // The payload of an issue report: {"context": ...} and, with an error, "error_domain", "error_code" (a
    // number) and "error_description".
    static QJsonObject issuePayload(const QMap<QString, QString>& context, const std::optional<IssueError>& error);
    // The envelopes for diagnostic payloads given as JSON text; a text that does not parse is skipped.
    static QList<CrashEnvelope> diagnosticEnvelopes(
        const TelemetryConfiguration& config, const QList<QByteArray>& payloads);

private:
    void sendStoredReports();
    void uploadInBackground(CrashEnvelope envelope);

    const TelemetryConfiguration m_config;
    const std::function<bool()> m_isEnabled;
    const std::shared_ptr<HttpPoster> m_session;
    SerialQueue* const m_queue;
    const std::optional<QUrl> m_endpoint;
    const CrashStore::Options m_storeOptions;
    CrashStore m_store;
    bool m_installed = false;
    bool m_metricKitRegistered = false;
};

} // namespace zembra
