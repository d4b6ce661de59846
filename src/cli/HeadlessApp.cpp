#include "cli/HeadlessApp.h"

#include "cli/CliRunner.h"
#include "cli/CommandLine.h"
#include "cli/IndexSearch.h"
#include "cli/IntentTransport.h"
#include "identity/TaskIdentityStore.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/CloudStorage.h"
#include "platform/Dialogs.h"
#include "platform/DockBadge.h"
#include "platform/FolderGrants.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/SystemHooks.h"
#include "system/IntentContext.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QThread>
#include <QUuid>

namespace zembra {

namespace {

constexpr int kLockWaitMs = 10000;
constexpr int kLockPollMs = 100;

AppState::Options headlessOptions()
{
    AppState::Options options;
    // A command reads the vault once: no watching.
    options.indexer.watch = false;
    return options;
}

} // namespace

struct HeadlessApp::Services {
    Services()
        : preferences(AppPaths::preferencesFile())
        , identity(Clock::system(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    {
        state = std::make_unique<AppState>(
            AppState::Dependencies { preferences, Clock::system(), manager, sandbox, demo, identity, badge, hooks },
            headlessOptions());
        context = std::make_unique<IntentContext>(*state, sandbox, Clock::system());
    }
    ~Services()
    {
        // The actions' queue first, then everything the state still has to save.
        context.reset();
        identity.flush();
        state->waitUntilIdle();
        identity.flush();
        state.reset();
    }

    Preferences preferences;
    LocalFolderGrants grants;
    HeadlessDialogs dialogs;
    LocalCloudStorage cloud;
    SandboxAccessManager sandbox { preferences, grants, dialogs };
    VaultManager manager { preferences, sandbox, cloud, Clock::system() };
    DemoModeManager demo { preferences, Clock::system() };
    TaskIdentityStore identity;
    NoDockBadge badge;
    SystemHooks hooks;
    std::unique_ptr<AppState> state;
    std::unique_ptr<IntentContext> context;
};

HeadlessApp::HeadlessApp()
    : m_services(std::make_unique<Services>())
{
}

HeadlessApp::~HeadlessApp() = default;

AppState& HeadlessApp::state()
{
    return *m_services->state;
}

IntentContext& HeadlessApp::context()
{
    return *m_services->context;
}

TaskIdentityStore& HeadlessApp::identities()
{
    return m_services->identity;
}

QString dataFolderLockPath()
{
    return AppPaths::dataDir() + QStringLiteral("/zembra.lock");
}

int runCliMain(const QStringList& arguments)
{
    // Standard error carries the command's questions and its one error sentence; the log stays out of it unless
    // asked for.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    ProcessTerminal terminal;
    const auto parsed = parseCliCommand(arguments, Clock::system().today());
    if (!parsed) {
        terminal.err(QStringLiteral("zembra: ") + escapeControlCharacters(parsed.error().sentence)
            + QStringLiteral(" See zembra --help.\n"));
        return int(ExitCode::Usage);
    }
    CliRunner::Hooks hooks;
    hooks.openApp = [] { QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };
    CliRunner runner(terminal, hooks);
    const CliCommand command = *parsed;
    if (command.kind == CliCommand::Kind::Help || command.kind == CliCommand::Kind::Shortcuts) {
        struct Nothing final : IntentTransport {
            IntentOutcome run(const CliCommand&, const std::optional<QString>&) override { return {}; }
        } nothing;
        return int(runner.run(command, nothing));
    }

    // The search index file is read as it is: no vault, no lock, no app.
    if (command.kind == CliCommand::Kind::Search && command.index) {
        const Preferences preferences(AppPaths::preferencesFile());
        return int(runIndexSearch(command, terminal, preferences, AppPaths::searchIndexFile()));
    }

    // The vault's identity file and cache belong to one process at a time.
    QDir().mkpath(AppPaths::dataDir());
    QLockFile lock(dataFolderLockPath());
    lock.setStaleLockTime(0);
    QDeadlineTimer deadline(kLockWaitMs);
    bool locked = false;
    while (!(locked = lock.tryLock(kLockPollMs)) && !deadline.hasExpired()) { }
    if (!locked) {
        terminal.err(QStringLiteral("zembra: Another Zembra process is using the vault; try again in a moment.\n"));
        return int(ExitCode::ActionError);
    }

    HeadlessApp app;
    InProcessTransport transport(app.context(), app.identities());
    ExitCode code = ExitCode::Ok;
    QThread* worker = QThread::create([&] {
        code = runner.run(command, transport);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    worker->start();
    QCoreApplication::exec();
    worker->wait();
    delete worker;
    return int(code);
}

} // namespace zembra
