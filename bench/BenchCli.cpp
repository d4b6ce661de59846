// zembra-bench cli DIR
//
// Runs the built `zembra` as a child process on the vault in DIR, under a temporary home whose stored vault is DIR
// and whose cache and identities were written by one earlier run (the cache is warm), and prints one line:
//   tasks= rg_ms= headless_today_ms= headless_add_ms= bus_today_ms= bus_add_ms=
// each ms the median of 3 process runs, from start to exit:
//   rg_ms       ripgrep counting the checkbox lines of the vault's notes, in the same run, for scale ("na" without
//               `rg` on the PATH)
//   headless_*  the command runs in its own process over the vault on disk
//   bus_*       this process serves the actions on the session bus (as the window app does) and the command
//               calls it; run under dbus-run-session, else the bus figures are "na"
//   *_today_ms  `zembra today --json`
//   *_add_ms    `zembra add TITLE --list zembra-bench-cli.md` (the note is removed at the end)

#include "BenchCommon.h"

#include "cli/HeadlessApp.h"
#include "cli/IntentBus.h"
#include "cli/IntentBusService.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/gui/SessionAppBus.h"
#include "state/AppState.h"
#include "system/TaskEntityQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace zembra::bench {

namespace {

constexpr const char* kAddNote = "zembra-bench-cli.md";

// One run of a program while this thread keeps its own event loop going (it may be serving the bus): wall ms, or
// -1 when it failed.
double runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return -1;
    while (process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double ms = elapsedMs(timer);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? ms : -1;
}

double runZembra(const QStringList& arguments)
{
    return runProgram(QStringLiteral(ZEMBRA_PATH), arguments);
}

// ripgrep counting the task lines of the vault's Markdown notes: the time a plain read of every note takes.
double ripgrepMs(const QString& root)
{
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (rg.isEmpty())
        return -1;
    const QStringList arguments { QStringLiteral("--count-matches"), QStringLiteral("--no-messages"),
        QStringLiteral("--glob"), QStringLiteral("*.md"), QStringLiteral("-e"), QStringLiteral("^\\s*[-*+] \\[.\\]"),
        root };
    QList<double> runs;
    for (int i = 0; i < 3; ++i) {
        const double ms = runProgram(rg, arguments);
        if (ms < 0)
            return -1;
        runs.append(ms);
    }
    return median(runs);
}

// Median of 3 runs; -1 when one failed.
double medianOf3(const std::function<QStringList(int)>& arguments)
{
    QList<double> runs;
    for (int i = 0; i < 3; ++i) {
        const double ms = runZembra(arguments(i));
        if (ms < 0)
            return -1;
        runs.append(ms);
    }
    return median(runs);
}

QString figure(double ms)
{
    return ms < 0 ? QStringLiteral("na") : QString::number(ms, 'f', 1);
}

} // namespace

int benchCli(const QStringList& args)
{
    if (args.size() != 1 || !QFileInfo(args.front()).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench cli DIR\n";
        return 2;
    }
    const QString root = QDir(args.front()).absolutePath();
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
        qputenv(name, (home.path() + u'/' + QString::fromLatin1(name)).toUtf8());
    qputenv("ASAN_OPTIONS", "detect_leaks=0");

    // The vault stored as the selected one, read once: the cache and the identities are on disk.
    qsizetype taskCount = 0;
    {
        Preferences preferences(AppPaths::preferencesFile());
        HeadlessApp app(preferences);
        app.state().addManualVault(QUrl::fromLocalFile(root));
        QElapsedTimer wait;
        wait.start();
        while (!app.state().isScanReady()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (wait.elapsed() > 600000)
                return 1;
        }
        bool done = false;
        std::thread counting([&] {
            const auto all = TaskEntityQuery(app.context(), app.identities()).allEntities();
            taskCount = all ? all->size() : -1;
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        counting.join();
    }
    const auto today = [](int) { return QStringList { QStringLiteral("today"), QStringLiteral("--json") }; };
    const auto add = [](int run) {
        return QStringList { QStringLiteral("add"), QStringLiteral("bench task %1").arg(run), QStringLiteral("--list"),
            QString::fromLatin1(kAddNote) };
    };
    (void)runZembra(today(0)); // the first run after the state's own writes the cache as a command finds it

    (void)ripgrepMs(root); // the notes in the page cache for ripgrep as they are for the commands
    const double rg = ripgrepMs(root);
    const double headlessToday = medianOf3(today);
    const double headlessAdd = medianOf3(add);

    double busToday = -1;
    double busAdd = -1;
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
        // Serve the actions as the window app does: the data folder's lock first, then the name.
        QLockFile lock(dataFolderLockPath());
        lock.setStaleLockTime(0);
        if (lock.tryLock(10000)) {
            Preferences preferences(AppPaths::preferencesFile());
            HeadlessApp app(preferences);
            QElapsedTimer wait;
            wait.start();
            while (!app.state().isScanReady() && wait.elapsed() < 600000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            IntentBusService service(::getuid());
            service.attach(app.context(), app.identities(), false);
            SessionAppBus bus;
            if (bus.serve(QString::fromLatin1(IntentBus::kObjectPath), service.object())
                && bus.claim(QString::fromLatin1(IntentBus::kServiceName), QStringLiteral("/com/quarnel/Zembra"),
                       BusObject { QString(), [](const BusCall&) { return BusReply::ok(); } })
                    == AppBus::Claim::Owned) {
                const int before = service.answeredCalls();
                busToday = medianOf3(today);
                busAdd = medianOf3([&add](int run) { return add(run + 3); });
                // Every run went to this process.
                if (service.answeredCalls() - before != 6)
                    QTextStream(stderr) << "warning: " << service.answeredCalls() - before
                                        << " of 6 calls reached the bus\n";
            }
            service.detach();
        }
    }
    QFile::remove(QDir(root).filePath(QString::fromLatin1(kAddNote)));

    QTextStream(stdout) << "tasks=" << taskCount << " rg_ms=" << figure(rg)
                        << " headless_today_ms=" << figure(headlessToday) << " headless_add_ms=" << figure(headlessAdd)
                        << " bus_today_ms=" << figure(busToday) << " bus_add_ms=" << figure(busAdd) << '\n';
    return headlessToday < 0 || headlessAdd < 0 ? 1 : 0;
}

} // namespace zembra::bench
