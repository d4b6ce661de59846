#pragma once

#include <QString>

namespace zembra {

// Writes "[context] message" lines to the "zembra.diagnostics" log category as plain, unredacted text: debug
// and info at their own levels, warning and error both as critical. Any thread may log.
class DiagnosticLogger {
public:
    enum class Level { Debug, Info, Warning, Error };
    static DiagnosticLogger& shared();
    void log(const QString& context, Level level, const QString& message);
};

} // namespace zembra
