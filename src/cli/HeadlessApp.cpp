#include "cli/HeadlessApp.h"

#include "cli/BusTransport.h"
#include "cli/CliRunner.h"
#include "cli/CommandLine.h"
#include "cli/IndexSearch.h"
#include "cli/IntentTransport.h"
#include "engine/TaskParser.h"
#include "identity/TaskIdentityStore.h"
#include "index/DailyNoteResolver.h"
#include "platform/AppBus.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/CloudStorage.h"
#include "platform/Dialogs.h"
#include "platform/DockBadge.h"
#include "platform/FileSave.h"
#include "platform/FolderGrants.h"
#include "platform/NoteReader.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/SystemHooks.h"
#include "system/IntentContext.h"
#include "system/MainThread.h"
#include "system/TaskMutation.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace zembra {

namespace {

constexpr int kLockPollMs = 100;
// How many times its limit a command waits at most while the lock keeps changing hands.
constexpr int kCommandTurnsWaited = 6;
// How long `open` waits for a window app it started.
constexpr std::chrono::milliseconds kAppStartWait { 30000 };

TaskIdentityStore::Options identityOptions(HeadlessApp::Identities identities, std::jthread* loader)
{
    TaskIdentityStore::Options options;
    // The identity file is read on its own thread while the cache is decoded on this one.
    options.loadRunner = [loader](std::function<void()> load) { *loader = std::jthread(std::move(load)); };
    if (identities == HeadlessApp::Identities::Shared) {
        options.sharedFile = true;
        // Never saved on a timer: only under the lock, when asked.
        options.scheduler = [](std::chrono::milliseconds, std::function<void()>) {};
    }
    return options;
}

AppState::Options headlessOptions()
{
    AppState::Options options;
    // A command reads the vault once: no watching.
    options.indexer.watch = false;
    // Notes unchanged since the cache keep their identities as the last run left them.
    options.reconcileCachedNotes = false;
    // The cache file is written once, as the command ends, with the table as it is then.
    options.cacheSaves = TaskCacheSaver::Timing::WhenIdle;
    return options;
}

} // namespace

struct HeadlessApp::Services {
    Services(Preferences& preferences, HeadlessApp::Identities identities)
        : preferences(preferences)
        , shared(identities == HeadlessApp::Identities::Shared)
        , identity(Clock::system(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
              identityOptions(identities, &identityLoader))
    {
        state = std::make_unique<AppState>(
            AppState::Dependencies { preferences, Clock::system(), manager, sandbox, demo, identity, badge, hooks },
            headlessOptions());
        context = std::make_unique<IntentContext>(*state, sandbox, Clock::system());
    }
    ~Services()
    {
        // The actions' queue first, then everything the state still has to save. Shared identities were saved
        // under the lock, or not at all.
        context.reset();
        if (!shared)
            identity.flush();
        state->waitUntilIdle();
        if (!shared)
            identity.flush();
        state.reset();
    }

    // What a note holds now, as the indexer would parse it.
    TaskIdentityStore::NoteRereader rereader()
    {
        const ParserSettings settings = callOnMain([this] { return state->parserSettings(); });
        return [settings](const QUrl& file) {
            const Expected<NoteText, NoteReadError> read = NoteReader::read(file.toLocalFile());
            if (read)
                return ParseOutcome::parsed(TaskParser::parse(read->text, file, settings));
            if (read.error() == NoteReadError::NotFound)
                return ParseOutcome::deleted();
            return ParseOutcome::unavailable();
        };
    }

    Preferences& preferences;
    const bool shared;
    LocalFolderGrants grants;
    HeadlessDialogs dialogs;
    LocalCloudStorage cloud;
    SandboxAccessManager sandbox { preferences, grants, dialogs };
    VaultManager manager { preferences, sandbox, cloud, Clock::system() };
    DemoModeManager demo { preferences, Clock::system() };
    TaskIdentityStore identity;
    // Reads the identity file; joined before the store goes.
    std::jthread identityLoader;
    NoDockBadge badge;
    SystemHooks hooks;
    std::unique_ptr<AppState> state;
    std::unique_ptr<IntentContext> context;
};

HeadlessApp::HeadlessApp(Preferences& preferences, Identities identities)
{
    // Before anything is read there. A leftover is an hour old at least: no running writer's file goes.
    removeDataFolderLeftovers(Clock::system().now());
    m_services = std::make_unique<Services>(preferences, identities);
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

void HeadlessApp::takeInSharedIdentities()
{
    if (m_services->shared)
        m_services->identity.takeInSaved(m_services->rereader());
}

bool HeadlessApp::saveSharedIdentities()
{
    if (!m_services->shared)
        return true;
    TaskIdentityStore& store = m_services->identity;
    if (!store.isDirty())
        return true;
    store.takeInSaved(m_services->rereader());
    const int failedBefore = store.savesFailed();
    store.flush();
    return store.savesFailed() == failedBefore;
}

void removeDataFolderLeftovers(const QDateTime& now)
{
    FileSave::removeLeftovers(AppPaths::dataDir(), now, FileSave::Depth::Tree);
    FileSave::removeLeftovers(QFileInfo(AppPaths::preferencesFile()).absolutePath(), now, FileSave::Depth::Folder);
}

QString dataFolderLockPath()
{
    return AppPaths::dataDir() + QStringLiteral("/zembra.lock");
}

namespace {

QString cannotUseDataFolder(const QString& folder, int code)
{
    return QStringLiteral("Zembra cannot use its data folder “%1”: %2.")
        .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(code)));
}

// What is at the lock's path and its folder, looked at without opening anything.
std::optional<QString> lockPathProblem(const QString& lockPath)
{
    const QString folder = QFileInfo(lockPath).absolutePath();
    struct stat st { };
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return cannotUseDataFolder(folder, errno);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("Zembra's data folder “%1” is not a folder.").arg(QDir::toNativeSeparators(folder));
    if (::lstat(QFile::encodeName(lockPath).constData(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return cannotUseDataFolder(folder, errno);
    }
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("Zembra's lock file “%1” is not a regular file; remove it and try again.")
            .arg(QDir::toNativeSeparators(lockPath));
    return std::nullopt;
}

// The lock could not be made for another reason than another holder: the folder's own state tells which.
QString lockFailureReason(const QString& lockPath)
{
    if (std::optional<QString> problem = lockPathProblem(lockPath))
        return *problem;
    const QString folder = QFileInfo(lockPath).absolutePath();
    const QByteArray name = QFile::encodeName(folder);
    if (::access(name.constData(), W_OK | X_OK) != 0)
        return cannotUseDataFolder(folder, errno);
    struct statvfs space { };
    if (::statvfs(name.constData(), &space) == 0 && (space.f_bavail == 0 || space.f_favail == 0))
        return cannotUseDataFolder(folder, ENOSPC);
    return QStringLiteral("Zembra cannot use its data folder “%1”: the lock file could not be written.")
        .arg(QDir::toNativeSeparators(folder));
}

bool heldByAnother(const QLockFile& lock)
{
    return lock.error() == QLockFile::LockFailedError;
}

} // namespace

std::optional<QString> dataFolderLockProblem(const QLockFile& lock)
{
    if (std::optional<QString> problem = lockPathProblem(lock.fileName()))
        return problem;
    if (lock.error() == QLockFile::PermissionError || lock.error() == QLockFile::UnknownError)
        return lockFailureReason(lock.fileName());
    return std::nullopt;
}

// Each attempt looks at the lock's path first: Qt's lock opens what is there to read its owner, and a FIFO would
// block that open for ever. An attempt that fails for another reason than another holder returns at once; retrying
// it would only spin.
LockWait waitForCommandLock(QLockFile& lock, const std::function<bool()>& appRunning, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    QDeadlineTimer overall(limit * kCommandTurnsWaited);
    std::optional<qint64> holder;
    for (;;) {
        if (lockPathProblem(lock.fileName()))
            return LockWait::Unusable;
        if (lock.tryLock(kLockPollMs))
            return LockWait::Locked;
        if (!heldByAnother(lock))
            return LockWait::Unusable;
        if (appRunning && appRunning())
            return LockWait::AppRunning;
        // Commands taking their turns one after the other are no reason to give up: the wait counts from the
        // last time the lock changed hands.
        qint64 pid = 0;
        QString host;
        QString application;
        if (lock.getLockInfo(&pid, &host, &application) && pid != holder) {
            if (holder)
                deadline.setRemainingTime(limit);
            holder = pid;
        }
        if (deadline.hasExpired() || overall.hasExpired())
            return LockWait::TimedOut;
    }
}

LockWait waitForAppLock(QLockFile& lock, const std::function<bool()>& busConnected,
    const std::function<bool()>& appRunning, std::chrono::milliseconds noBusLimit, std::chrono::milliseconds limit)
{
    QDeadlineTimer noBusDeadline(noBusLimit);
    QDeadlineTimer deadline(limit);
    for (;;) {
        if (lockPathProblem(lock.fileName()))
            return LockWait::Unusable;
        if (lock.tryLock(kLockPollMs))
            return LockWait::Locked;
        if (!heldByAnother(lock))
            return LockWait::Unusable;
        if (busConnected()) {
            if (appRunning())
                return LockWait::AppRunning;
        } else if (noBusDeadline.hasExpired()) {
            return LockWait::TimedOut;
        }
        if (deadline.hasExpired())
            return LockWait::TimedOut;
    }
}

namespace {

bool writesNotes(const CliCommand& command)
{
    switch (command.kind) {
    case CliCommand::Kind::Add:
    case CliCommand::Kind::Complete:
    case CliCommand::Kind::Due:
    case CliCommand::Kind::Priority:
    case CliCommand::Kind::Flag:
        return true;
    default:
        return false;
    }
}

// Where a command's action runs: in the window app when it owns its name, else in this process. A run that
// started in one place stays there, unless the app quits between two runs, or starts before the action's write.
//
// In this process the data folder's lock is held only while the cache and the identity file are read, as one
// snapshot, and while a note is written and the identities saved: the vault is scanned, its identities matched
// and a query answered without it, so commands run side by side. The identity file is saved under the lock after
// taking in what other commands saved meanwhile (see TaskIdentityStore::takeInSaved); the cache is a cache,
// saved without it (whole-file replace, newest last).
class CommandTransport final : public IntentTransport {
public:
    CommandTransport(BusTransport* bus, Preferences& preferences)
        : m_bus(bus)
        , m_preferences(preferences)
        , m_lock(dataFolderLockPath())
    {
        m_lock.setStaleLockTime(0);
    }

    IntentOutcome run(const CliCommand& command, const std::optional<QString>& confirmedDigest) override
    {
        for (int round = 0; round < 2; ++round) {
            if (std::optional<IntentOutcome> elsewhere = reach(command, confirmedDigest))
                return std::move(*elsewhere);
            if (!writesNotes(command))
                return runHere(command, confirmedDigest);
            // The vault read and matched as it is now, without the lock; then the note's write and the identities'
            // save under it.
            if (callOnMain([this] { return m_app->state().selectedVault().has_value(); }))
                m_app->context().waitForInitialScan();
            const LockWait wait = waitForCommandLock(m_lock, [this] { return m_bus && m_bus->appIsRunning(); });
            if (wait == LockWait::Locked) {
                m_app->takeInSharedIdentities();
                IntentOutcome outcome = runHere(command, confirmedDigest);
                m_app->saveSharedIdentities();
                m_lock.unlock();
                return outcome;
            }
            if (wait != LockWait::AppRunning)
                return lockFailure(wait);
            // The window app started meanwhile and holds the lock for its life: the command goes to it, and this
            // process saves nothing.
            dropLocal();
        }
        return lockFailure(LockWait::TimedOut);
    }

    // On the main thread, once no run is under way: saves the identities this process matched, unless the window
    // app took the vault meanwhile, and lets go of everything.
    void finish()
    {
        m_local.reset();
        if (m_app) {
            m_app->state().waitUntilIdle();
            if (m_app->identities().isDirty()
                && waitForCommandLock(m_lock, [this] { return m_bus && m_bus->appIsRunning(); })
                    == LockWait::Locked) {
                m_app->saveSharedIdentities();
                m_lock.unlock();
            }
        }
        m_app.reset();
        if (m_lock.isLocked())
            m_lock.unlock();
    }

private:
    // How long a quitting app gets to let go of its name.
    static constexpr std::chrono::milliseconds kAppQuitWait { 5000 };

    // Hands the command to the app, or readies this process to run it (m_local set). An outcome when the app
    // answered or the command cannot run anywhere.
    std::optional<IntentOutcome> reach(const CliCommand& command, const std::optional<QString>& confirmedDigest)
    {
        if (m_local)
            return std::nullopt;
        for (int attempt = 0; attempt < 3 && !m_local; ++attempt) {
            if (m_bus && m_bus->appIsRunning()) {
                BusTransport::Attempt tried = m_bus->attempt(command, confirmedDigest);
                if (tried.fate == BusTransport::Attempt::Fate::Answered)
                    return std::move(tried.outcome);
                // The app is quitting. A call it never took, or one that changes nothing when made twice, runs
                // here once the app is gone; an add it may have made is not made twice.
                const bool maybeDone = tried.fate == BusTransport::Attempt::Fate::Lost;
                if (!m_bus->waitUntilAppGone(kAppQuitWait) && !maybeDone) {
                    return IntentOutcome::failed(IntentFailure {
                        QStringLiteral("The running Zembra did not take the command. Try again in a moment."),
                        std::nullopt, QStringLiteral("appBusy"), false });
                }
                if (maybeDone && command.kind == CliCommand::Kind::Add)
                    return mayHaveBeenAdded(command);
            }
            const LockWait wait = startLocal(m_bus, command);
            if (wait == LockWait::AppRunning)
                continue;
            if (wait == LockWait::TimedOut)
                break;
            if (wait == LockWait::Unusable)
                return lockFailure(wait);
        }
        if (!m_local)
            return lockFailure(LockWait::TimedOut);
        return std::nullopt;
    }

    IntentOutcome lockFailure(LockWait wait) const
    {
        if (wait == LockWait::Unusable) {
            return IntentOutcome::failed(IntentFailure {
                dataFolderLockProblem(m_lock).value_or(QStringLiteral("Zembra cannot use its data folder.")),
                std::nullopt, QStringLiteral("dataFolder"), false });
        }
        return IntentOutcome::failed(
            IntentFailure { QStringLiteral("Another Zembra process is using the vault; try again in a moment."),
                std::nullopt, QStringLiteral("busy"), false });
    }

    // This process's reading of the vault goes, unsaved: the app that holds the vault now answers instead.
    void dropLocal()
    {
        m_local.reset();
        callOnMain([this] { m_app.reset(); });
    }

    IntentOutcome runHere(const CliCommand& command, const std::optional<QString>& confirmedDigest)
    {
        IntentOutcome outcome = m_local->run(command, confirmedDigest);
        // The task was not found once its note's identities were matched again, but its line had been edited in
        // another program: that is what the user is told.
        if (m_storedDrift && m_storedDrift->first == command.id && outcome.kind == IntentOutcome::Kind::Failed
            && outcome.failure && outcome.failure->error
            && outcome.failure->error->kind() == TaskIntentError::Kind::TaskNotFound)
            return IntentOutcome::failed(m_storedDrift->second);
        return outcome;
    }

    // Reads the vault in this process: m_local stays empty unless the lock could be had. The lock is let go at
    // once: taking it tells a usable data folder, waits out another command's write and finds a window app that
    // holds the vault. The cache and the identity file are read side by side as the vault is selected (the
    // identity file again when it was replaced meanwhile); what another command saves later is taken in under the
    // lock before this one saves.
    LockWait startLocal(BusTransport* bus, const CliCommand& command)
    {
        const LockWait wait = waitForCommandLock(m_lock, [bus] { return bus && bus->appIsRunning(); });
        if (wait != LockWait::Locked)
            return wait;
        m_lock.unlock();
        callOnMain([this, &command] {
            m_app = std::make_unique<HeadlessApp>(m_preferences, HeadlessApp::Identities::Shared);
            // The identity file was read alongside the cache: should a command have saved both meanwhile (the
            // identity file first), the cache may be the newer one, and the identities are read again.
            (void)m_app->identities().readAgainIfReplaced();
            // On the main thread before it takes any scan result: no note has been matched again yet.
            noteStoredDrift(command);
        });
        m_local = std::make_unique<InProcessTransport>(m_app->context(), m_app->identities());
        return wait;
    }

    // A command that edits a task reads its line against the record as the identity file holds it, before this
    // process matches the identities of changed notes: a line whose words were edited elsewhere is a drift, which
    // the matching would otherwise turn into a task that no longer exists.
    void noteStoredDrift(const CliCommand& command)
    {
        m_storedDrift.reset();
        const bool editsATask = command.kind == CliCommand::Kind::Complete || command.kind == CliCommand::Kind::Due
            || command.kind == CliCommand::Kind::Priority || command.kind == CliCommand::Kind::Flag;
        if (!editsATask || command.id.isEmpty())
            return;
        const auto vault = requireVaultContext(m_app->context());
        if (!vault)
            return;
        const auto resolved = TaskMutation::resolve(command.id, *vault, m_app->context(), m_app->identities());
        if (!resolved && resolved.error().error && resolved.error().error->kind() == TaskIntentError::Kind::TaskDrifted)
            m_storedDrift.emplace(command.id, resolved.error());
    }

    // An add the app may have made before it went: said, with the note it would be in, and not made again.
    IntentOutcome mayHaveBeenAdded(const CliCommand& command)
    {
        QString note = command.list.value_or(QString());
        if (note.isEmpty() && startLocal(nullptr, command) == LockWait::Locked) {
            note = callOnMain([this]() -> QString {
                const std::optional<Vault> vault = m_app->state().selectedVault();
                if (!vault)
                    return {};
                const QUrl url = DailyNoteResolver::noteURL(
                    *vault, DailyNoteResolver::source(*vault, m_preferences), Clock::system().now());
                return QDir(vault->path.toLocalFile()).relativeFilePath(url.toLocalFile());
            });
        }
        const QString where = note.isEmpty() ? QStringLiteral("today's daily note")
                                             : QStringLiteral("\u201C") + note + QStringLiteral("\u201D");
        return IntentOutcome::failed(IntentFailure { QStringLiteral("Zembra quit while it was adding the task, so it "
                                                                    "may have been added. Look in ")
                + where + QStringLiteral(" before you add it again."),
            std::nullopt, QStringLiteral("appGone"), false });
    }

    BusTransport* m_bus;
    Preferences& m_preferences;
    QLockFile m_lock;
    std::unique_ptr<HeadlessApp> m_app;
    std::unique_ptr<InProcessTransport> m_local;
    // The task id and its drift as the stored record saw it, from noteStoredDrift.
    std::optional<std::pair<QString, IntentFailure>> m_storedDrift;
};

// The session bus, when this session has one. A command never makes one start.
std::optional<QDBusConnection> sessionBusIfAny()
{
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
        && (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo::exists(runtimeBus)))
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

} // namespace

int runCliMain(const QStringList& arguments, Preferences& preferences)
{
    // Standard error carries the command's questions and its one error sentence; the log stays out of it unless
    // asked for.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    ProcessTerminal terminal;
    if (const std::optional<QString> kept = preferences.keptAsideByThisProcess())
        terminal.err(QStringLiteral("zembra: ") + Preferences::unusableFileSentence(*kept) + u'\n');
    const auto parsed = parseCliCommand(arguments, Clock::system().today());
    if (!parsed) {
        terminal.err(QStringLiteral("zembra: ") + escapeControlCharacters(parsed.error().sentence)
            + QStringLiteral(" See zembra --help.\n"));
        return int(ExitCode::Usage);
    }
    const auto startApp = [] { QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };
    CliRunner::Hooks hooks;
    hooks.openApp = startApp;
    CliRunner runner(terminal, hooks);
    const CliCommand command = *parsed;
    if (command.kind == CliCommand::Kind::Help || command.kind == CliCommand::Kind::Version
        || command.kind == CliCommand::Kind::Shortcuts) {
        struct Nothing final : IntentTransport {
            IntentOutcome run(const CliCommand&, const std::optional<QString>&) override { return {}; }
        } nothing;
        return int(runner.run(command, nothing));
    }

    // The search index file is read as it is: no vault, no lock, no app.
    if (command.kind == CliCommand::Kind::Search && command.index) {
        return int(runIndexSearch(command, terminal, preferences, AppPaths::searchIndexFile()));
    }

    // The vault's identity file and cache belong to one process at a time.
    QDir().mkpath(AppPaths::dataDir());
    std::optional<BusTransport> bus;
    if (const std::optional<QDBusConnection> connection = sessionBusIfAny())
        bus.emplace(*connection);
    CommandTransport transport(bus ? &*bus : nullptr, preferences);

    ExitCode code = ExitCode::Ok;
    QThread* worker = QThread::create([&] {
        // Opening a task needs the window: start the app when it is not running, then hand it the task.
        if (command.kind == CliCommand::Kind::Open && bus) {
            if (!bus->ensureAppRunning(startApp, kAppStartWait)) {
                terminal.err(QStringLiteral("zembra: Zembra did not start in time. Start it and try again.\n"));
                code = ExitCode::ActionError;
            } else {
                bus->passActivationToken(activationTokenFromEnvironment());
                code = runner.run(command, *bus);
            }
        } else {
            code = runner.run(command, transport);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    worker->start();
    QCoreApplication::exec();
    worker->wait();
    delete worker;
    transport.finish();
    return int(code);
}

} // namespace zembra
