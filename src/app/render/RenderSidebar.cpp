#include "RenderSidebar.h"

#include "app/SidebarController.h"
#include "app/SidebarView.h"
#include "app/style/StyleState.h"
#include "platform/Preferences.h"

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

QList<TaskList> builtInLists()
{
    return { TaskList::today(), TaskList::upcoming(), TaskList::inbox(), TaskList::waiting(), TaskList::completed() };
}

} // namespace

std::unique_ptr<RenderScene> renderSidebarScene(
    const QString& state, StyleState& style, const QString& vaultDir, const QDate& today, QString& problem)
{
    Q_UNUSED(today);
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
    problem = QStringLiteral("needs the app state");
    return nullptr;
}

} // namespace zembra
