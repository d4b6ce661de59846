/*
 * Puts together an AppState on headless services for rendering, with its files under a temporary
 * folder. The services are built in the order they are declared, each on those above it, and the
 * state comes last because it uses them all. AppPaths' root is process-wide and is changed for the
 * lifetime of the object, so two of these must not overlap.
 */
#include "RenderAppState.h"

#include "identity/TaskIdentityStore.h"
#include "platform/AppPaths.h"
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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace zembra {

namespace {
TaskIdentityStore::Options identityOptions(const QString& dir)
{
    TaskIdentityStore::Options o;
    o.identityDir = dir;
    return o;
}
} // namespace

struct RenderAppState::Services {
    explicit Services(const QDate& today)
        : clock(today)
        , rootSet((AppPaths::setRootForTesting(data.path()), true))
        , identity(clock, QStringLiteral("RENDER"), identityOptions(data.filePath(QStringLiteral("Identity"))))
    {
        AppState::Options options;
        // Nothing is opened at construction; the vault comes later through selectAndScan().
        options.bootstrap = false;
        options.indexer.watch = false;
        state = std::make_unique<AppState>(
            AppState::Dependencies { preferences, clock, manager, sandbox, demo, identity, badge, hooks }, options);
    }
    ~Services()
    {
        // The state goes while the temporary root still stands, so its destructor sees the same
        // paths as before.
        state.reset();
        AppPaths::setRootForTesting(QString());
    }

    QTemporaryDir data;
    FixedClock clock;
    // Exists for its initialiser, which sets the root. It must stay after `data`, whose path it
    // needs, and before the services below.
    bool rootSet;
    Preferences preferences;
    LocalFolderGrants grants;
    HeadlessDialogs dialogs;
    LocalCloudStorage cloud;
    SandboxAccessManager sandbox { preferences, grants, dialogs };
    VaultManager manager { preferences, sandbox, cloud, clock };
    DemoModeManager demo { preferences, clock };
    TaskIdentityStore identity;
    NoDockBadge badge;
    SystemHooks hooks;
    std::unique_ptr<AppState> state;
};

RenderAppState::RenderAppState(const QDate& today)
    : m_services(std::make_unique<Services>(today))
{
}

RenderAppState::~RenderAppState() = default;

AppState& RenderAppState::state()
{
    return *m_services->state;
}

Preferences& RenderAppState::preferences()
{
    return m_services->preferences;
}

DemoModeManager& RenderAppState::demoMode()
{
    return m_services->demo;
}

const Clock& RenderAppState::clock() const
{
    return m_services->clock;
}

bool RenderAppState::selectAndScan(const Vault& vault)
{
    AppState& s = state();
    s.selectVault(vault);
    QElapsedTimer timer;
    timer.start();
    // Events are processed while waiting so that the scan's result can be delivered to this
    // thread. The 60 seconds limit this loop only, not the wait for idle after it.
    while (!s.scannedNoteCount()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (timer.elapsed() > 60000)
            return false;
    }
    s.waitUntilIdle();
    // One more round delivers what was queued while the state became idle.
    QCoreApplication::processEvents();
    return true;
}

} // namespace zembra
