#pragma once

// The app state's services as the composition root makes them, headless, for the benches that open a vault.

#include "identity/TaskIdentityStore.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/CloudStorage.h"
#include "platform/Dialogs.h"
#include "platform/DockBadge.h"
#include "platform/FileUrl.h"
#include "platform/FolderGrants.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/SystemHooks.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>

namespace zembra::bench {

// The folder a bench opens as its vault; the app's data goes to a temporary folder for the run.
struct BenchVault {
    explicit BenchVault(const QString& dir)
        : root(QDir(dir).absolutePath())
        , vault { QStringLiteral("bench"), QDir(root).dirName(), fileUrl(root) }
    {
        AppPaths::setRootForTesting(data.path());
    }
    QString root;
    QTemporaryDir data;
    Vault vault;
};

struct Services {
    explicit Services(const QString& identityDir)
        : identity(Clock::system(), QStringLiteral("BENCH"), identityOptions(identityDir))
    {
    }
    static TaskIdentityStore::Options identityOptions(const QString& dir)
    {
        TaskIdentityStore::Options o;
        o.identityDir = dir;
        return o;
    }
    AppState::Dependencies deps()
    {
        return { preferences, Clock::system(), manager, sandbox, demo, identity, badge, hooks };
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
};

// The options of a bench's state: no demo or stored vaults, no file watching.
inline AppState::Options benchStateOptions()
{
    AppState::Options options;
    options.bootstrap = false;
    options.indexer.watch = false;
    return options;
}

// Selects `vault` and waits for its first scan (at most ten minutes), then for the state's queues to settle.
inline bool selectAndScan(AppState& state, const Vault& vault)
{
    state.selectVault(vault);
    QElapsedTimer wait;
    wait.start();
    while (!state.scanReady().get()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (wait.elapsed() > 600000)
            return false;
    }
    state.waitUntilIdle();
    return true;
}

} // namespace zembra::bench
