/*
 * Formats one diagnostic line and passes it to the lcDiagnostics category at a Qt level chosen
 * from the caller's level.
 */
#include "telemetry/DiagnosticLogger.h"

#include "platform/Log.h"

namespace zembra {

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
        // Without noquote() QDebug would put the string in quotes and escape it.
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

} // namespace zembra
