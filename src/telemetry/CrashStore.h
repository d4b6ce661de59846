#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace zembra {

// Records crashes of this process and keeps the reports of earlier runs until they are sent.
//
// Every process that installs capture owns a run file in <folder>/Runs, opened and flock'ed at install and left
// empty. On SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT a handler running on an alternate stack writes into it,
// with async-signal-safe calls only: a header line, the user info formatted at install, the signal, the time, the
// backtrace's return addresses and the process's mappings (to place each address in its module). Then it
// restores the default action and re-raises.
// A clean exit removes the run file. Nothing else goes in: no memory, environment, arguments or thread names.
//
// At the next install, run files nobody holds locked belong to earlier runs: a non-empty one is moved into
// <folder>/Reports as a stored report, an empty one is removed. Files of processes still running stay.
//
// The alternate stack is set for the thread that installs. A stack overflow on another thread cannot run the
// handler and leaves no report; other crashes on any thread are recorded.
class CrashStore {
public:
    struct Options {
        // False records no crashes of this process (tests that play a later launch in-process); the run file is
        // still made, so other processes see this one as running.
        bool signalHandlers = true;
    };

    explicit CrashStore(QString folder);
    ~CrashStore();
    CrashStore(const CrashStore&) = delete;
    CrashStore& operator=(const CrashStore&) = delete;

    // Opens and locks this process's run file, formats `userInfo` for the handler, collects earlier runs and
    // installs the handlers. Only one store per process can hold the handlers. Fails with a sentence.
    Expected<void, QString> install(const QJsonObject& userInfo, Options options);
    Expected<void, QString> install(const QJsonObject& userInfo) { return install(userInfo, Options {}); }
    bool isInstalled() const { return m_runFd >= 0; }
    QString runFilePath() const { return m_runPath; }
    // Restores the previous handlers and removes this process's run file, as at a clean exit.
    void uninstall();

    // Stored reports, oldest first.
    QList<qint64> reportIdentifiers() const;
    // One stored report as JSON; none when it is absent or unreadable.
    std::optional<QJsonObject> report(qint64 identifier) const;
    bool removeReport(qint64 identifier);
    void removeAllReports();
    // Removes the empty run files that earlier runs left behind.
    void cleanUpOrphanedRuns();

    QString runsFolder() const;
    QString reportsFolder() const;

    // The JSON form of a run file's text: {"signal", "signal_name", "time", "user_info", "frames": [{"address",
    // "module", "offset"} ...]}, a frame's module being the path of the executable mapping that holds its address
    // and its offset the position in that file. Other mappings are left out. None when the text is not a crash
    // record.
    static std::optional<QJsonObject> parseReport(const QByteArray& text);

private:
    // Run files nobody holds: empty ones are removed; with `keepCrashes`, the others become stored reports.
    void sweepEarlierRuns(bool keepCrashes);

    QString m_folder;
    QString m_runPath;
    int m_runFd = -1;
    bool m_ownsHandlers = false;
};

} // namespace zembra
