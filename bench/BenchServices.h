#pragma once

// The app state's services as the composition root makes them, headless, for the benches that open a vault.

#include "identity/TaskIdentityStore.h"
#include "platform/Clock.h"
#include "platform/CloudStorage.h"
#include "platform/Dialogs.h"
#include "platform/DockBadge.h"
#include "platform/FolderGrants.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/SystemHooks.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

namespace zembra::bench {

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

} // namespace zembra::bench
