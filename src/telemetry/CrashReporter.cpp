/*
 * Turns stored crash records, issues and diagnostic payloads into CrashEnvelope objects and posts
 * them, all through upload(). The sending entry points ask m_isEnabled() on the calling thread,
 * then queue a task that holds only a weak reference, so the reporter must be owned by a
 * std::shared_ptr or the task finds nothing to lock. Stored crash reports can be sent or discarded
 * only after install() has succeeded; issues and diagnostics do not depend on it.
 */
#include "telemetry/CrashReporter.h"

#include "platform/SerialQueue.h"
#include "telemetry/HttpPoster.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zembra {

// m_endpoint is read from m_config, not from the moved-from `config`. That works because the class
// declares m_config first, and members are initialised in declaration order.
CrashReporter::CrashReporter(TelemetryConfiguration config, std::function<bool()> isEnabledProvider,
    std::shared_ptr<HttpPoster> session, SerialQueue* queue, QString crashFolder, CrashStore::Options storeOptions)
    : m_config(std::move(config))
    , m_isEnabled(std::move(isEnabledProvider))
    , m_session(std::move(session))
    , m_queue(queue)
    , m_endpoint(m_config.crashUploadEndpoint())
    , m_storeOptions(storeOptions)
    , m_store(std::move(crashFolder))
{
}

void CrashReporter::install()
{
    if (m_installed)
        return;
    const QJsonObject userInfo {
        { QStringLiteral("channel"), rawValue(m_config.channel) },
        { QStringLiteral("app_id"), m_config.appID },
    };
    if (!m_store.install(userInfo, m_storeOptions))
        return;
    m_installed = true;
    // Reports a build can never send must not pile up: keep the newest few.
    const QList<qint64> ids = m_store.reportIdentifiers();
    // The identifiers come sorted, oldest first, so removal starts at the oldest. With 23 reports
    // and a limit of 20, i runs over 0, 1 and 2; with 20 or fewer the loop does not start.
    for (qsizetype i = 0; i + kMaxStoredReports < ids.size(); ++i)
        m_store.removeReport(ids.at(i));
}

void CrashReporter::sendPendingReports()
{
    if (!m_isEnabled() || !m_installed || !m_endpoint || m_store.reportIdentifiers().isEmpty())
        return;
    std::weak_ptr<CrashReporter> weak = weak_from_this();
    m_queue->async([weak] {
        if (auto self = weak.lock())
            self->sendStoredReports();
    });
}

void CrashReporter::sendStoredReports()
{
    // The identifiers are a copy made before the loop, so removing a report inside it does not
    // disturb the iteration.
    for (qint64 id : m_store.reportIdentifiers()) {
        // Asked again before each report, since uploads block and the setting can change
        // meanwhile. The reports not yet sent stay on disk.
        if (!m_isEnabled())
            return;
        const std::optional<QJsonObject> report = m_store.report(id);
        if (!report)
            continue;
        CrashEnvelope envelope = CrashEnvelope::make(m_config, ReportKind::crash);
        envelope.payload = *report;
        // Removed only after a successful post; otherwise the file stays for a later
        // sendPendingReports().
        if (upload(envelope))
            m_store.removeReport(id);
    }
    m_store.cleanUpOrphanedRuns();
}

void CrashReporter::discardPendingReports()
{
    if (!m_installed)
        return;
    m_store.removeAllReports();
    m_store.cleanUpOrphanedRuns();
}

QJsonObject CrashReporter::issuePayload(const QMap<QString, QString>& context, const std::optional<IssueError>& error)
{
    QJsonObject contextObject;
    for (auto it = context.begin(); it != context.end(); ++it)
        contextObject.insert(it.key(), it.value());
    // "context" is present even for an empty map, as an empty object.
    QJsonObject payload { { QStringLiteral("context"), contextObject } };
    if (error) {
        payload.insert(QStringLiteral("error_domain"), error->domain);
        payload.insert(QStringLiteral("error_code"), error->code);
        payload.insert(QStringLiteral("error_description"), error->description);
    }
    return payload;
}

void CrashReporter::reportIssue(const QString& title, const std::optional<IssueError>& error,
    const QMap<QString, QString>& context, const std::optional<QString>& fingerprint)
{
    if (!m_isEnabled())
        return;
    CrashEnvelope envelope = CrashEnvelope::make(m_config, ReportKind::issue);
    envelope.title = title;
    envelope.fingerprint = fingerprint;
    envelope.payload = issuePayload(context, error);
    uploadInBackground(std::move(envelope));
}

QList<CrashEnvelope> CrashReporter::diagnosticEnvelopes(
    const TelemetryConfiguration& config, const QList<QByteArray>& payloads)
{
    QList<CrashEnvelope> envelopes;
    for (const QByteArray& text : payloads) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError)
            continue;
        CrashEnvelope envelope = CrashEnvelope::make(config, ReportKind::metricKit);
        // The top-level shape is kept: [{"a":1}] becomes an array payload and {"a":1} an object.
        // Both sides are wrapped in QJsonValue because the conditional needs one common type.
        envelope.payload = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        envelopes << envelope;
    }
    return envelopes;
}

void CrashReporter::handleDiagnostics(const QList<QByteArray>& payloads)
{
    if (!m_isEnabled())
        return;
    for (CrashEnvelope& envelope : diagnosticEnvelopes(m_config, payloads))
        uploadInBackground(std::move(envelope));
}

void CrashReporter::uploadInBackground(CrashEnvelope envelope)
{
    std::weak_ptr<CrashReporter> weak = weak_from_this();
    m_queue->async([weak, envelope = std::move(envelope)] {
        if (auto self = weak.lock())
            self->upload(envelope);
    });
}

bool CrashReporter::upload(const CrashEnvelope& envelope)
{
    // No endpoint, an envelope that gives no JSON and an unsuccessful post all return false, which
    // makes sendStoredReports() keep the report.
    if (!m_endpoint)
        return false;
    const std::optional<QByteArray> body = envelope.jsonData();
    if (!body)
        return false;
    HttpRequest request;
    request.url = *m_endpoint;
    request.headers = {
        { QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") },
        { QByteArrayLiteral("X-Ingest-Token"), m_config.crashIngestToken.toLatin1() },
    };
    request.body = *body;
    return m_session->post(request).isSuccess();
}

} // namespace zembra
