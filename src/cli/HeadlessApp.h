#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDateTime;
class QLockFile;

namespace zembra {

class AppState;
class IntentContext;
class Preferences;
class TaskIdentityStore;

// The app state without windows, on the stored vault, for a `zembra` command that runs the actions in its own
// process: the platform services (no dialogs, no badge), the state bootstrapped as the window app does it, and
// the actions' context over it, reading and writing settings through the process's one store. Destroying it saves
// the cache, and the identities unless they are shared.
class HeadlessApp {
public:
    enum class Identities {
        // This process alone saves the identity file: shortly after a change and when it is destroyed.
        Own,
        // Other commands save the same file meanwhile: it is saved only by saveSharedIdentities, which the caller
        // runs holding the data folder's lock.
        Shared,
    };
    explicit HeadlessApp(Preferences& preferences, Identities identities = Identities::Own);
    ~HeadlessApp();
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    AppState& state();
    IntentContext& context();
    TaskIdentityStore& identities();

    // With shared identities, under the data folder's lock: takes in the records another command saved since this
    // process read or last wrote the identity file (this process's own changes laid over them, its notes read
    // again). Before a change that must land on those records.
    void takeInSharedIdentities();
    // With shared identities, under the data folder's lock: takes in what others saved, then saves, when this
    // process changed any record. Returns whether the file holds them.
    bool saveSharedIdentities();

private:
    struct Services;
    std::unique_ptr<Services> m_services;
};

// Removes the temporary files of writes that never finished from the app's data folder and its settings folder
// (see FileSave::removeLeftovers), as a process starts on them.
void removeDataFolderLeftovers(const QDateTime& now);

// The lock on the app's data folder: held by the window app for its life, and by a command running in-process
// while it writes a note and saves the vault's identity file.
QString dataFolderLockPath();

// How long a command waits for the data folder's lock before it gives up.
constexpr std::chrono::milliseconds kCommandLockWait { 10000 };
// How long the window app waits for a command that holds the lock before it starts alongside it.
constexpr std::chrono::milliseconds kAppLockWait { 30000 };

// How a wait for the data folder's lock ended.
enum class LockWait {
    Locked, // this process holds it
    AppRunning, // the window app owns its bus name: hand the command to it
    TimedOut,
    Unusable, // nobody can take it (see dataFolderLockProblem): waiting would not help
};

// Why the lock cannot be taken by anyone, as one sentence: the data folder is missing or not a folder, something
// other than a regular file is at the lock's path (it is never opened then), or the last attempt failed for
// another reason than another holder (permission, no space). None when it can be taken or is merely held.
std::optional<QString> dataFolderLockProblem(const QLockFile& lock);

// A command about to run in-process: takes the lock, waiting up to `limit` while another process holds it (counted
// from the last time it changed hands, up to six limits in all, as commands take their turns); stops
// as soon as `appRunning` says the window app owns its name (a window app takes the lock before its name, so the
// command then goes to it), and at once when the lock is unusable.
LockWait waitForCommandLock(
    QLockFile& lock, const std::function<bool()>& appRunning, std::chrono::milliseconds limit = kCommandLockWait);

// The window app at start: takes the lock before it claims its bus name, waiting while a command holds it, up to
// `limit`. Stops when another window app owns the name (this start's command goes to it), with no bus to find one
// on after `noBusLimit`, and at once when the lock is unusable.
LockWait waitForAppLock(QLockFile& lock, const std::function<bool()>& busConnected,
    const std::function<bool()>& appRunning, std::chrono::milliseconds noBusLimit,
    std::chrono::milliseconds limit = kAppLockWait);

// `zembra COMMAND ...` from main(), with a QCoreApplication and the process's preferences store made: the exit
// code. When opening the store kept a damaged file aside, the command says so on standard error first.
int runCliMain(const QStringList& arguments, Preferences& preferences);

} // namespace zembra
