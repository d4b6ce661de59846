// zembra: the window app. The composition root is WindowApp (src/app), which tests also run in-process; this file
// adds the one-instance rule (the session bus name), the start-up commands and the quit path.
#include "app/AppBusService.h"
#include "app/AppDelegate.h"
#include "app/AppInstance.h"
#include "app/CaptureInput.h"
#include "app/MainWindowView.h"
#include "app/SearchProviderMain.h"
#include "app/WindowApp.h"
#include "cli/CommandLine.h"
#include "cli/HeadlessApp.h"
#include "cli/IntentBus.h"
#include "cli/IntentBusService.h"
#include "cli/ProgramHelp.h"
#include "engine/CaptureText.h"
#include "engine/SafeFileWriter.h"
#include "platform/Allocator.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/TerminationSignals.h"
#include "platform/gui/SessionAppBus.h"
#include "platform/gui/X11GlobalHotkey.h"
#include "telemetry/UsageEvents.h"
#include "telemetry/VotTelemetry.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// How long the search provider waits for the shell's next call before it quits.
constexpr int kSearchProviderIdleMs = 20000;

void printLine(FILE* stream, const QString& text)
{
    std::fputs(qPrintable(text), stream);
    if (!text.endsWith(u'\n'))
        std::fputc('\n', stream);
}

// Whether an argument could be one of Qt's own options, which QApplication takes out of the list: a single dash
// and a name ("-platform", "-style"). The launch options all start with two dashes.
bool mayHoldQtOptions(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument.size() > 1 && argument.startsWith(u'-') && !argument.startsWith(QLatin1String("--"))
            && argument != QLatin1String("-h"))
            return true;
    }
    return false;
}

// The exit code for launch options that end the run before any window: help, or a usage error (with the usage of
// the options and of the commands); none to go on.
std::optional<int> answerWithoutWindow(const zembra::Expected<zembra::LaunchCommand, zembra::LaunchError>& command)
{
    if (!command) {
        printLine(stderr, QStringLiteral("zembra: ") + command.error().sentence);
        if (command.error().exitCode == 2)
            printLine(stderr, zembra::programUsage());
        return command.error().exitCode;
    }
    if (command->kind == zembra::LaunchCommand::Kind::Help) {
        printLine(stdout, zembra::programUsage());
        return 0;
    }
    return std::nullopt;
}

// Failed note writes become issue reports for as long as the telemetry lives.
class WriteFailureReports {
public:
    explicit WriteFailureReports(zembra::VotTelemetry& telemetry)
    {
        zembra::SafeFileWriter::setWriteFailureReporter([&telemetry](const zembra::SafeFileWriter::IoError& error) {
            telemetry.reportIssue(QStringLiteral("SafeFileWriter atomic write failed"),
                zembra::IssueError { QStringLiteral("errno"), error.code, error.description }, {},
                QStringLiteral("safefilewriter-atomic-write"));
        });
    }
    ~WriteFailureReports() { zembra::SafeFileWriter::setWriteFailureReporter({}); }
    WriteFailureReports(const WriteFailureReports&) = delete;
    WriteFailureReports& operator=(const WriteFailureReports&) = delete;
};

} // namespace

int main(int argc, char** argv)
{
    zembra::tuneAllocator();
    // Arguments are UTF-8 text or refused: decoded loosely, bad bytes would reach a note as U+FFFD.
    const auto arguments = zembra::argumentsFromUtf8(argc, argv);
    // A command runs without a window, and so does the version.
    if (argc > 1 && (zembra::isCliCommandName(QString::fromUtf8(argv[1])) || qstrcmp(argv[1], "--version") == 0)) {
        if (!arguments) {
            printLine(stderr,
                QStringLiteral("zembra: ") + arguments.error().sentence + QStringLiteral(" See zembra --help."));
            return int(zembra::ExitCode::Usage);
        }
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("zembra"));
        zembra::Preferences preferences(zembra::AppPaths::preferencesFile());
        return zembra::runCliMain(*arguments, preferences);
    }

    // The desktop shell's search provider, started by the session bus: no window, and gone when idle.
    if (argc == 2 && qstrcmp(argv[1], "--search-provider") == 0) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("zembra"));
        zembra::Preferences preferences(zembra::AppPaths::preferencesFile());
        return zembra::runSearchProviderMain(kSearchProviderIdleMs, preferences);
    }

    // Launch options are read before any GUI object exists, so --help and a mistyped option need no display. An
    // argument list that may hold Qt's own options (-platform, -style, ...) is read after QApplication took them.
    QFile standardInput;
    (void)standardInput.open(stdin, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    if (!arguments) {
        printLine(stderr, QStringLiteral("zembra: ") + arguments.error().sentence);
        return int(zembra::ExitCode::Usage);
    }
    const QStringList& rawArguments = *arguments;
    std::optional<zembra::Expected<zembra::LaunchCommand, zembra::LaunchError>> parsed;
    if (!mayHoldQtOptions(rawArguments)) {
        parsed = zembra::parseLaunchCommand(rawArguments, &standardInput);
        if (const std::optional<int> code = answerWithoutWindow(*parsed))
            return *code;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zembra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zembra"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quarnel.Zembra"));

    if (!parsed) {
        parsed = zembra::parseLaunchCommand(QApplication::arguments().mid(1), &standardInput);
        if (const std::optional<int> code = answerWithoutWindow(*parsed))
            return *code;
    }
    const zembra::Expected<zembra::LaunchCommand, zembra::LaunchError>& command = *parsed;

    // The bus object exists before the app it serves; calls wait in the queue until the loop runs, and the
    // delegate is made before that.
    QPointer<zembra::AppDelegate> delegate;
    zembra::WindowApp* windowAppPointer = nullptr;
    zembra::AppBusService service(::getuid(),
        zembra::AppBusService::Handlers {
            [&delegate] {
                if (delegate)
                    delegate->reopen();
            },
            [&delegate] {
                if (delegate)
                    delegate->showQuickAddPanel();
            },
            [&delegate](const QString& title) {
                if (delegate)
                    delegate->fillQuickAdd(title);
            },
            [&delegate](const QString& token) {
                if (delegate)
                    delegate->setActivationToken(token);
            },
            [&delegate, &windowAppPointer] {
                if (!delegate || !windowAppPointer)
                    return;
                windowAppPointer->state().navigation().selectList(zembra::TaskList::today().id());
                delegate->reopen();
            },
        });
    // The data folder's lock before the bus name: a command that runs over the vault on disk finishes first, and
    // a window app that already runs (it owns the name) takes this start's command instead.
    QDir().mkpath(zembra::AppPaths::dataDir());
    QLockFile dataLock(zembra::dataFolderLockPath());
    dataLock.setStaleLockTime(0);
    {
        QDBusConnection session = QDBusConnection::sessionBus();
        const zembra::LockWait wait = zembra::waitForAppLock(
            dataLock, [&session] { return session.isConnected(); },
            [&session] {
                return session.interface()
                    ->isServiceRegistered(QString::fromLatin1(zembra::AppBusService::kServiceName))
                    .value();
            },
            std::chrono::milliseconds(10000));
        // Nobody can take the lock (a FIFO or folder at its path, a data folder that cannot be written or is full):
        // waiting would not help, and running without it could write the vault's files beside a command.
        if (wait == zembra::LockWait::Unusable) {
            const QString sentence = zembra::dataFolderLockProblem(dataLock).value_or(
                QStringLiteral("Zembra cannot use its data folder “%1”.").arg(zembra::AppPaths::dataDir()));
            printLine(stderr, QStringLiteral("zembra: ") + sentence);
            QMessageBox::critical(nullptr, QStringLiteral("Zembra"), sentence);
            return 1;
        }
        if (wait == zembra::LockWait::Locked)
            zembra::removeDataFolderLeftovers(QDateTime::currentDateTimeUtc());
        // Without a bus no instance can be found or handed the command: this one runs alone, as it would have
        // without the lock.
        if (wait == zembra::LockWait::TimedOut)
            printLine(stderr,
                QStringLiteral("zembra: Another Zembra process holds the data folder; this one runs alongside it."));
    }
    // The scriptable actions' object, served under the same name; its calls wait for the app below.
    zembra::IntentBusService intents(::getuid());
    zembra::SessionAppBus bus;
    (void)bus.serve(QString::fromLatin1(zembra::IntentBus::kObjectPath), intents.object());
    const zembra::InstanceStart start
        = zembra::startInstance(bus, service.object(), *command, zembra::activationTokenFromEnvironment());
    if (!start.message.isEmpty())
        printLine(stderr, QStringLiteral("zembra: ") + start.message);
    if (start.next == zembra::InstanceStart::Next::Exit)
        return start.exitCode;

    // One preferences store for the whole process: telemetry and every part of the window app share it.
    zembra::Preferences preferences(zembra::AppPaths::preferencesFile());
    zembra::VotTelemetry telemetry;
    zembra::bootstrapTelemetry(zembra::TelemetryRole::WindowApp, telemetry, preferences);
    const WriteFailureReports writeFailureReports(telemetry);
    zembra::WindowApp::Options appOptions;
    // The window shows at once: the vault's cache is read on a worker, and its lists arrive once it is decoded.
    appOptions.state.cacheLoadExecutor
        = [](std::function<void()> read) { QThreadPool::globalInstance()->start(std::move(read)); };
    // A large vault's note lists are sorted, and their folder tree made, on a worker too.
    appOptions.state.noteListExecutor
        = [](std::function<void()> make) { QThreadPool::globalInstance()->start(std::move(make)); };
    zembra::WindowApp windowApp(preferences, telemetry, std::move(appOptions));
    windowAppPointer = &windowApp;
    zembra::X11GlobalHotkey hotkey;
    zembra::AppDelegate::Options delegateOptions;
    delegateOptions.hotkey = &hotkey;
    zembra::AppDelegate appDelegate(windowApp, delegateOptions);
    delegate = &appDelegate;
    intents.attach(windowApp.intents(), windowApp.identityStore(), true);
    // The open-task action raises the main window as the capture commands do.
    QObject::connect(&windowApp.state(), &zembra::AppState::activationRequested, &appDelegate,
        [&appDelegate] { appDelegate.reopen(); });
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &appDelegate, &zembra::AppDelegate::applicationWillTerminate);
    zembra::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &zembra::TerminationSignals::received, &appDelegate,
        [&appDelegate] { appDelegate.terminate(); });

    windowApp.mainWindow();
    appDelegate.applicationDidFinishLaunching();
    switch (command->kind) {
    case zembra::LaunchCommand::Kind::QuickAdd:
        appDelegate.showQuickAddPanel();
        break;
    case zembra::LaunchCommand::Kind::AddText:
        if (const std::optional<QString> title = zembra::taskTitleFromServiceText(command->text))
            appDelegate.fillQuickAdd(*title);
        break;
    case zembra::LaunchCommand::Kind::ShowToday:
        windowApp.state().navigation().selectList(zembra::TaskList::today().id());
        break;
    case zembra::LaunchCommand::Kind::Open:
    case zembra::LaunchCommand::Kind::Help:
        break;
    }
    const int code = QApplication::exec();
    intents.detach();
    appDelegate.applicationWillTerminate();
    return code;
}
