#include "RenderSidebar.h"

#include "app/SidebarBinding.h"
#include "app/SidebarController.h"
#include "app/SidebarView.h"
#include "app/style/StyleState.h"
#include "identity/TaskIdentityStore.h"
#include "platform/AppPaths.h"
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
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace zembra {

namespace {

class SidebarScene : public RenderScene {
public:
    SidebarScene(StyleState& style)
        : RenderScene(nullptr)
        , m_controller(m_preferences, QtOneShotTimer::factory())
    {
        auto* panel = new SidebarPanel(m_controller, nullptr, &style);
        panel->resize(240, 720);
        m_widget.reset(panel);
    }
    SidebarController& controller() { return m_controller; }
    SidebarPanel* panel() const { return static_cast<SidebarPanel*>(m_widget.get()); }
    void setPrepare(std::function<void()> prepare) { m_prepare = std::move(prepare); }

    ~SidebarScene() override { m_widget.reset(); }

private:
    Preferences m_preferences;
    SidebarController m_controller;
};

// A clock standing on one morning, so images are the same on every run.
class FixedClock final : public Clock {
public:
    explicit FixedClock(const QDate& day)
        : m_now(QDateTime(day, QTime(9, 0)).toUTC())
    {
    }
    QDateTime now() const override { return m_now; }

private:
    QDateTime m_now;
};

// The app state over one vault folder, with headless services and the app's files in a temporary folder.
class VaultSidebarScene : public RenderScene {
public:
    VaultSidebarScene(StyleState& style, const QDate& today)
        : RenderScene(nullptr)
        , m_clock(today)
        , m_rootSet((AppPaths::setRootForTesting(m_data.path()), true))
        , m_identity(m_clock, QStringLiteral("RENDER"), identityOptions(m_data.filePath(QStringLiteral("Identity"))))
        , m_controller(m_preferences, QtOneShotTimer::factory())
    {
        AppState::Options options;
        options.bootstrap = false;
        options.indexer.watch = false;
        m_state = std::make_unique<AppState>(AppState::Dependencies { m_preferences, m_clock, m_manager, m_sandbox,
                                                 m_demo, m_identity, m_badge, m_hooks },
            options);
        m_binding = std::make_unique<SidebarBinding>(*m_state, m_controller);
        auto* panel = new SidebarPanel(m_controller, nullptr, &style);
        panel->resize(240, 720);
        m_widget.reset(panel);
    }
    ~VaultSidebarScene() override
    {
        m_widget.reset();
        m_binding.reset();
        m_state.reset();
        AppPaths::setRootForTesting(QString());
    }
    AppState& appState() { return *m_state; }
    SidebarController& controller() { return m_controller; }
    SidebarBinding& binding() { return *m_binding; }
    void setPrepare(std::function<void()> prepare) { m_prepare = std::move(prepare); }

    bool waitForScan()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_state->scannedNoteCount()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (timer.elapsed() > 60000)
                return false;
        }
        m_state->waitUntilIdle();
        QCoreApplication::processEvents();
        m_binding->rebuildNow();
        return true;
    }

private:
    static TaskIdentityStore::Options identityOptions(const QString& dir)
    {
        TaskIdentityStore::Options o;
        o.identityDir = dir;
        return o;
    }

    QTemporaryDir m_data;
    FixedClock m_clock;
    bool m_rootSet;
    Preferences m_preferences;
    LocalFolderGrants m_grants;
    HeadlessDialogs m_dialogs;
    LocalCloudStorage m_cloud;
    SandboxAccessManager m_sandbox { m_preferences, m_grants, m_dialogs };
    VaultManager m_manager { m_preferences, m_sandbox, m_cloud, m_clock };
    DemoModeManager m_demo { m_preferences, m_clock };
    TaskIdentityStore m_identity;
    NoDockBadge m_badge;
    SystemHooks m_hooks;
    SidebarController m_controller;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<SidebarBinding> m_binding;
};

QList<TaskList> builtInLists()
{
    return { TaskList::today(), TaskList::upcoming(), TaskList::inbox(), TaskList::waiting(), TaskList::completed() };
}

} // namespace

std::unique_ptr<RenderScene> renderSidebarScene(
    const QString& state, StyleState& style, const QString& vaultDir, const QDate& today, QString& problem)
{
    auto scene = std::make_unique<SidebarScene>(style);
    SidebarInputs inputs;
    inputs.builtInLists = builtInLists();
    if (state == QLatin1String("sidebar-novault")) {
        inputs.activeListId = TaskList::today().id();
        inputs.counts.today = 3;
        inputs.counts.inbox = 12;
        scene->controller().setInputs(inputs);
        return scene;
    }
    if (state == QLatin1String("sidebar-loading")) {
        inputs.selectedVault
            = Vault { QStringLiteral("render"), QStringLiteral("Notes"), QUrl::fromLocalFile(vaultDir) };
        inputs.vaults = { *inputs.selectedVault };
        inputs.activeListId = TaskList::inbox().id();
        inputs.showsSkeleton = true;
        scene->controller().setInputs(inputs);
        scene->setPrepare([panel = scene->panel()] { panel->skeleton()->freeze(0.6); });
        return scene;
    }
    // "sidebar": the real app state over the vault folder.
    if (vaultDir.isEmpty() || !QDir(vaultDir).exists()) {
        problem = QStringLiteral("needs --vault DIR (a folder of notes)");
        return nullptr;
    }
    auto vaultScene = std::make_unique<VaultSidebarScene>(style, today);
    const QString root = QDir(vaultDir).absolutePath();
    Vault vault { QStringLiteral("render"), QDir(root).dirName(), fileUrl(root) };
    vault.isObsidian = Vault::isObsidianFolder(vault.path);
    AppState& appState = vaultScene->appState();
    appState.selectVault(vault);
    if (!vaultScene->waitForScan()) {
        problem = QStringLiteral("the vault's scan did not finish");
        return nullptr;
    }
    SmartListDefinition work;
    work.name = QStringLiteral("Work");
    work.tags = { QStringLiteral("work") };
    SmartListDefinition soon;
    soon.name = QStringLiteral("Due this week");
    soon.date = SmartListDefinition::DateFilter::Next7Days;
    appState.saveSmartList(work);
    appState.saveSmartList(soon);
    WaitingSettings waiting = appState.waitingSettings();
    waiting.tagEnabled = true;
    appState.setWaitingSettings(waiting);
    // A note is the active list; some folders are open.
    for (const TaskList& list : appState.lists()) {
        if (list.kind() == TaskList::File && list.displayName() == QLatin1String("Launch plan"))
            appState.selectList(list.id());
    }
    QCoreApplication::processEvents();
    vaultScene->binding().rebuildNow();
    vaultScene->setPrepare([scene = vaultScene.get()] {
        SidebarController& controller = scene->controller();
        // After the view is shown (which loads the stored folders): a few folders open.
        controller.setExpanded(
            { QStringLiteral("Projects"), QStringLiteral("Projects/Website"), QStringLiteral("Journal") });
        // Pointer over Inbox, a task dragged over the groceries note.
        controller.setHovered(TaskList::inbox().id());
        for (const SidebarLine& line : controller.layout().lines) {
            if (line.row.acceptsTasks && line.row.item.name.startsWith(QLatin1String("Groceries")))
                controller.dragOver(line.row.item.id, true, false);
        }
    });
    return vaultScene;
}

} // namespace zembra
