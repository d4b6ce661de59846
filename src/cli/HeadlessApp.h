#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

class QLockFile;

namespace zembra {

class AppState;
class IntentContext;
class Preferences;
class TaskIdentityStore;

// The app state without windows, on the stored vault, for a `zembra` command that runs the actions in its own
// process: the platform services (no dialogs, no badge), the state bootstrapped as the window app does it, and
// the actions' context over it, reading and writing settings through the process's one store. Destroying it saves
// the identities and the cache.
class HeadlessApp {
public:
    explicit HeadlessApp(Preferences& preferences);
    ~HeadlessApp();
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    AppState& state();
    IntentContext& context();
    TaskIdentityStore& identities();

private:
    struct Services;
    std::unique_ptr<Services> m_services;
};

// The lock on the app's data folder that the window app and a command running in-process take before they use
// the vault's identity file and cache.
QString dataFolderLockPath();

// How long a command waits for the data folder's lock before it gives up.
constexpr std::chrono::milliseconds kCommandLockWait { 10000 };

// How a wait for the data folder's lock ended.
enum class LockWait {
    Locked, // this process holds it
    AppRunning, // the window app owns its bus name: hand the command to it
    TimedOut,
};

// A command about to run in-process: takes the lock, waiting up to `limit` while another process holds it; stops
// as soon as `appRunning` says the window app owns its name (a window app takes the lock before its name, so the
// command then goes to it).
LockWait waitForCommandLock(
    QLockFile& lock, const std::function<bool()>& appRunning, std::chrono::milliseconds limit = kCommandLockWait);

// The window app at start: takes the lock before it claims its bus name, waiting for as long as a command holds
// it. Stops when another window app owns the name (this start's command goes to it), and, with no bus to find one
// on, after `noBusLimit`.
LockWait waitForAppLock(QLockFile& lock, const std::function<bool()>& busConnected,
    const std::function<bool()>& appRunning, std::chrono::milliseconds noBusLimit);

// `zembra COMMAND ...` from main(), with a QCoreApplication and the process's preferences store made: the exit
// code. When opening the store kept a damaged file aside, the command says so on standard error first.
int runCliMain(const QStringList& arguments, Preferences& preferences);

} // namespace zembra
