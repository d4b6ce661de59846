/*
 * Tells whether the process runs under tests, writes bracketed lines to the diagnostics log, and
 * counts reported issues under a mutex. Both shared() methods create their object at the first
 * call.
 */
#include "telemetry/Diagnostics.h"

#include "platform/Log.h"

namespace zembra {

bool isRunningTests()
{
    // An unset or non-numeric variable reads as 0, so only the value 1 counts.
    return qEnvironmentVariableIntValue("ZEMBRA_RUNNING_TESTS") == 1;
}

DiagnosticLogger& DiagnosticLogger::shared()
{
    static DiagnosticLogger logger;
    return logger;
}

void DiagnosticLogger::log(const QString& context, Level level, const QString& message)
{
    const QString line = QLatin1Char('[') + context + QStringLiteral("] ") + message;
    switch (level) {
    case Level::Debug:
        qCDebug(lcDiagnostics).noquote() << line;
        break;
    case Level::Info:
        qCInfo(lcDiagnostics).noquote() << line;
        break;
    case Level::Warning:
    case Level::Error:
        qCCritical(lcDiagnostics).noquote() << line;
        break;
    }
}

VotTelemetry& VotTelemetry::shared()
{
    static VotTelemetry telemetry;
    return telemetry;
}

void VotTelemetry::reportIssue(const QString&, const std::optional<QString>&, const QMap<QString, QString>&,
    const std::optional<QString>&)
{
    // No crash reporter exists until telemetry is built and started: the report is dropped.
    QMutexLocker lock(&m_mutex);
    // The arguments are unused; only the count is kept.
    ++m_reported;
}

int VotTelemetry::reportedIssueCount() const
{
    // Takes the same mutex as reportIssue(), so reading during a report is no data race.
    QMutexLocker lock(&m_mutex);
    return m_reported;
}

} // namespace zembra
