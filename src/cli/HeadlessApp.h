#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace zembra {

class AppState;
class IntentContext;
class TaskIdentityStore;

// The app state without windows, on the stored vault, for a `zembra` command that runs the actions in its own
// process: the platform services (no dialogs, no badge), the state bootstrapped as the window app does it, and
// the actions' context over it. Destroying it saves the identities and the cache.
class HeadlessApp {
public:
    HeadlessApp();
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

// `zembra COMMAND ...` from main(), with a QCoreApplication made: the exit code.
int runCliMain(const QStringList& arguments);

} // namespace zembra
