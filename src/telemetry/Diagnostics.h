#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <optional>

namespace zembra {

// True when the process runs under the test suite (ctest sets ZEMBRA_RUNNING_TESTS=1 for every test).
bool isRunningTests();

// Writes "[context] message" lines to the "diagnostics" log category.
class DiagnosticLogger {
public:
    enum class Level { Debug, Info, Warning, Error };
    static DiagnosticLogger& shared();
    void log(const QString& context, Level level, const QString& message);
};

// Facade for anonymous usage events and issue reports. Until telemetry is started it drops everything.
class VotTelemetry {
public:
    static VotTelemetry& shared();

    void reportIssue(const QString& title, const std::optional<QString>& error,
        const QMap<QString, QString>& context, const std::optional<QString>& fingerprint);

    // Number of issues handed to the facade (dropped or not); lets tests see that a report was attempted.
    int reportedIssueCount() const;

private:
    mutable QMutex m_mutex;
    int m_reported = 0;
};

} // namespace zembra
