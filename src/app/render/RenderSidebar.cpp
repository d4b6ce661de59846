/*
 * Builds the sidebar panel in three conditions. Two of them feed hand-made inputs straight into a
 * controller, with no app state behind it; the third runs a real app state over the given folder
 * and lets a binding carry its lists to the controller. What depends on the panel being shown,
 * such as the frozen skeleton, open folders, hover and drag, is put into a prepare step that runs
 * later.
 */
#include "RenderSidebar.h"

#include "RenderAppState.h"

#include "app/SidebarBinding.h"
#include "app/SidebarController.h"
#include "app/SidebarView.h"
#include "app/style/StyleState.h"
#include "platform/FileUrl.h"
#include "platform/Preferences.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QDir>

namespace zembra {

namespace {

// A panel over a bare controller, for states whose content is given as SidebarInputs.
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
    // The cast holds because the constructor puts a SidebarPanel into the scene and nothing else
    // in this class replaces it.
    SidebarPanel* panel() const { return static_cast<SidebarPanel*>(m_widget.get()); }
    void setPrepare(std::function<void()> prepare) { m_prepare = std::move(prepare); }

    // The panel refers to the controller, and the base class would delete it only after the
    // controller was gone.
    ~SidebarScene() override { m_widget.reset(); }

private:
    // Declared before the controller, which is constructed with it.
    Preferences m_preferences;
    SidebarController m_controller;
};

// The app state over one vault folder, with the sidebar bound to it.
class VaultSidebarScene : public RenderScene {
public:
    VaultSidebarScene(StyleState& style, const QDate& today)
        : RenderScene(nullptr)
        , m_app(today)
        , m_controller(m_app.preferences(), QtOneShotTimer::factory())
    {
        // The binding joins the app state to the controller, so it is made once both exist.
        m_binding = std::make_unique<SidebarBinding>(m_app.state(), m_controller);
        auto* panel = new SidebarPanel(m_controller, nullptr, &style);
        panel->resize(240, 720);
        m_widget.reset(panel);
    }
    // Takes things down from the outside in: the panel that reads the controller, then the binding
    // that joins controller and app state, and after this body the members themselves.
    ~VaultSidebarScene() override
    {
        m_widget.reset();
        m_binding.reset();
    }
    AppState& appState() { return m_app.state(); }
    SidebarController& controller() { return m_controller; }
    SidebarBinding& binding() { return *m_binding; }
    void setPrepare(std::function<void()> prepare) { m_prepare = std::move(prepare); }

    // Rebuilds at once after a finished scan, so the sidebar lines match the vault when this
    // returns true.
    bool selectAndScan(const Vault& vault)
    {
        if (!m_app.selectAndScan(vault))
            return false;
        m_binding->rebuildNow();
        return true;
    }

private:
    RenderAppState m_app;
    SidebarController m_controller;
    std::unique_ptr<SidebarBinding> m_binding;
};

QList<TaskList> builtInLists()
{
    return { TaskList::today(), TaskList::upcoming(), TaskList::inbox(), TaskList::waiting(), TaskList::completed() };
}

} // namespace

// Returns the scene, or null with `problem` set when the vault folder is missing or its scan does
// not finish. The two hand-made states do not scan the folder.
std::unique_ptr<RenderScene> renderSidebarScene(
    const QString& state, StyleState& style, const QString& vaultDir, const QDate& today, QString& problem)
{
    auto scene = std::make_unique<SidebarScene>(style);
    SidebarInputs inputs;
    inputs.builtInLists = builtInLists();
    // No vault is selected here; the counts are fixed numbers that give the badges something to
    // show.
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
        // Freezing the skeleton at one phase makes the image the same on every run. The panel
        // belongs to the scene that also keeps this step, so the plain pointer stays valid.
        scene->setPrepare([panel = scene->panel()] { panel->skeleton()->freeze(0.6); });
        return scene;
    }
    // "sidebar": the real app state over the vault folder.
    if (vaultDir.isEmpty() || !QDir(vaultDir).exists()) {
        problem = QStringLiteral("needs --vault DIR (a folder of notes)");
        return nullptr;
    }
    auto vaultScene = std::make_unique<VaultSidebarScene>(style, today);
    // Made absolute first, so that the name shown is a real folder name: "." with /data as working
    // directory becomes /data and is called "data".
    const QString root = QDir(vaultDir).absolutePath();
    Vault vault { QStringLiteral("render"), QDir(root).dirName(), fileUrl(root) };
    vault.isObsidian = Vault::isObsidianFolder(vault.path);
    AppState& appState = vaultScene->appState();
    if (!vaultScene->selectAndScan(vault)) {
        problem = QStringLiteral("the vault's scan did not finish");
        return nullptr;
    }
    // Two smart lists, one by tag and one by date, so that the sidebar has custom lists to show.
    SmartListDefinition work;
    work.name = QStringLiteral("Work");
    work.tags = { QStringLiteral("work") };
    SmartListDefinition soon;
    soon.name = QStringLiteral("Due this week");
    soon.date = SmartListDefinition::DateFilter::Next7Days;
    appState.listReader().saveSmartList(work);
    appState.listReader().saveSmartList(soon);
    WaitingSettings waiting = appState.waitingSettings();
    waiting.tagEnabled = true;
    appState.setWaitingSettings(waiting);
    // A note is the active list; some folders are open.
    for (const TaskList& list : appState.listReader().lists()) {
        // Matches a note by its displayed name; in a vault without a "Launch plan" the active list
        // stays as it was.
        if (list.kind() == TaskList::File && list.displayName() == QLatin1String("Launch plan"))
            appState.navigation().selectList(list.id());
    }
    QCoreApplication::processEvents();
    // The smart lists, the waiting setting and the selection came after the rebuild in
    // selectAndScan(), so the lines are built once more.
    vaultScene->binding().rebuildNow();
    // The step is kept inside the scene it points to, so a plain pointer is enough.
    vaultScene->setPrepare([scene = vaultScene.get()] {
        SidebarController& controller = scene->controller();
        // After the view is shown (which loads the stored folders): a few folders open.
        controller.setExpanded(
            { QStringLiteral("Projects"), QStringLiteral("Projects/Website"), QStringLiteral("Journal") });
        // Pointer over Inbox, a task dragged over the groceries note.
        controller.setHovered(TaskList::inbox().id());
        // Walks the lines of the current layout, so the folders are opened above first. Rows that
        // do not accept tasks are passed over, and without a matching note no drag is shown.
        for (const SidebarLine& line : controller.layout().lines) {
            if (line.row.acceptsTasks && line.row.item.name.startsWith(QLatin1String("Groceries")))
                controller.dragOver(line.row.item.id, true, false);
        }
    });
    return vaultScene;
}

} // namespace zembra
