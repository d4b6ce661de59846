#pragma once

#include <QString>

namespace zembra {

// The one failure of the scriptable actions, each case with the sentence shown to the user.
class TaskIntentError {
public:
    enum class Kind {
        VaultAccessUnavailable,
        TaskDrifted,
        TaskNeedsConfirmation,
        FileNotFound,
        WriteFailed,
        CaptureTargetUnavailable,
        NoVaultSelected,
        TaskNotFound,
        IndexNotReady,
    };

    static TaskIntentError vaultAccessUnavailable(QString vaultName)
    {
        return { Kind::VaultAccessUnavailable, vaultName };
    }
    // `expected` is carried for the log; the message shows only what was found.
    static TaskIntentError taskDrifted(QString expected, QString found)
    {
        return { Kind::TaskDrifted, expected, found };
    }
    static TaskIntentError taskNeedsConfirmation(QString foundLine)
    {
        return { Kind::TaskNeedsConfirmation, foundLine };
    }
    static TaskIntentError fileNotFound(QString path) { return { Kind::FileNotFound, path }; }
    static TaskIntentError writeFailed(QString reason) { return { Kind::WriteFailed, reason }; }
    static TaskIntentError captureTargetUnavailable(QString reason)
    {
        return { Kind::CaptureTargetUnavailable, reason };
    }
    static TaskIntentError noVaultSelected() { return { Kind::NoVaultSelected }; }
    static TaskIntentError taskNotFound() { return { Kind::TaskNotFound }; }
    static TaskIntentError indexNotReady() { return { Kind::IndexNotReady }; }

    Kind kind() const { return m_kind; }
    // The case's name as written in code ("writeFailed"), for error names on the bus and in logs.
    QString caseName() const;
    // The sentence for the user.
    QString message() const;

    // vaultName, expected, foundLine, path or reason, by case.
    const QString& first() const { return m_first; }
    // found, for taskDrifted.
    const QString& second() const { return m_second; }

    friend bool operator==(const TaskIntentError&, const TaskIntentError&) = default;

private:
    TaskIntentError(Kind kind, QString first = {}, QString second = {})
        : m_kind(kind)
        , m_first(std::move(first))
        , m_second(std::move(second))
    {
    }
    Kind m_kind;
    QString m_first;
    QString m_second;
};

} // namespace zembra
