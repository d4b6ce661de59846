#include "RenderSettings.h"

#include "RenderAppState.h"
#include "app/style/StyleState.h"
#include "platform/FileUrl.h"
#include "platform/GlobalHotkey.h"
#include "platform/Preferences.h"
#include "setup/GeneralSettings.h"
#include "setup/QuickAddHotkey.h"
#include "setup/SettingsView.h"
#include "setup/SettingsWidgets.h"
#include "state/AppState.h"
#include "telemetry/VotTelemetry.h"

#include <QCoreApplication>
#include <QDir>
#include <QScrollBar>

namespace zembra {

namespace {

// A desktop that grabs every shortcut (the images show the recorder in use).
class GrantingHotkey final : public GlobalHotkey {
public:
    Status registerShortcut(const QString&, const QString&) override { return Status::Registered; }
    void unregisterShortcut(const QString&) override { }
};

// Owns the services that the settings view works on, and the view itself. Each scroll method
// replaces the prepare step, so the last one called wins.
class SettingsScene final : public RenderScene {
public:
    SettingsScene(StyleState& style, const QDate& today)
        : RenderScene(nullptr)
        , m_app(today)
        , m_hotkey(m_app.preferences(), &m_desktop)
        , m_style(style)
    {
        // Registers the shortcut before a view exists, so the view finds it already granted.
        m_hotkey.apply();
    }
    // The window goes first: it reads the services below.
    ~SettingsScene() override { m_widget.reset(); }

    RenderAppState& app() { return m_app; }
    // Once shown and laid out, the pane is scrolled down to the version row.
    void scrollToEnd(SettingsPane* pane, QWidget* last)
    {
        // Events run before the scroll to settle the layout, and after it so that the new position
        // takes effect. The 20 keeps some room below the last widget.
        m_prepare = [pane, last] {
            QCoreApplication::processEvents();
            pane->ensureWidgetVisible(last, 0, 20);
            QCoreApplication::processEvents();
        };
    }
    // Once shown and laid out, the pane is scrolled so that `first` stands at its top.
    void scrollToTop(SettingsPane* pane, QWidget* first)
    {
        m_prepare = [pane, first] {
            QCoreApplication::processEvents();
            QScrollBar* bar = pane->verticalScrollBar();
            // The group's offset inside the scrolled content, less 12 pixels of air above it. A
            // group at 400 scrolls to 388; one at 5 gives -7, which the scroll bar limits to its
            // minimum.
            bar->setValue(first->mapTo(pane->widget(), QPoint()).y() - 12);
            QCoreApplication::processEvents();
        };
    }

    SettingsView* makeView()
    {
        GeneralSettingsTab::Dependencies deps { m_app.state(), m_app.preferences(), m_app.demoMode(), m_telemetry };
        deps.hotkey = &m_hotkey;
        // Reports a single program as installed and gives an empty path for any other name,
        // whatever the machine really has.
        deps.findExecutable = [](const QString& name) {
            return name == QLatin1String("gnome-control-center") ? QStringLiteral("/usr/bin/gnome-control-center")
                                                                 : QString();
        };
        // Starts nothing and reports failure.
        deps.launch = [](const ProgramLaunch&) { return false; };
        deps.style = &m_style;
        auto* view = new SettingsView(std::move(deps), [] { return new QWidget; });
        m_widget.reset(view);
        return view;
    }

private:
    // The order of these members counts: the hotkey is built from the preferences in the app and a
    // pointer to the desktop, so both come before it and are destroyed after it.
    RenderAppState m_app;
    GrantingHotkey m_desktop;
    QuickAddHotkey m_hotkey;
    VotTelemetry m_telemetry;
    StyleState& m_style;
};

} // namespace

QStringList settingsStates()
{
    return { QStringLiteral("settings-general"), QStringLiteral("settings-general-detection"),
        QStringLiteral("settings-general-dev") };
}

std::unique_ptr<RenderScene> renderSettingsScene(
    const QString& state, StyleState& style, const QString& vaultDir, const QDate& today, QString& problem)
{
    auto scene = std::make_unique<SettingsScene>(style, today);
    // The vault is optional: without an existing folder the window is shown with none selected. A
    // folder that is there but cannot be scanned to the end is an error.
    if (!vaultDir.isEmpty() && QDir(vaultDir).exists()) {
        const QString root = QDir(vaultDir).absolutePath();
        if (!scene->app().selectAndScan(Vault { QStringLiteral("render"), QDir(root).dirName(), fileUrl(root) })) {
            problem = QStringLiteral("the vault's scan did not finish");
            return nullptr;
        }
    }
    AppState& appState = scene->app().state();
    appState.setTheme(style.theme());
    const bool dev = state == QLatin1String("settings-general-dev");
    // Stored before makeView(), so the view is built with the developer options revealed.
    if (dev)
        scene->app().preferences().set(GeneralSettingsKeys::devUnlocked, true);
    SettingsView* view = scene->makeView();
    if (dev) {
        SettingsPane* pane = view->generalTab()->pane();
        scene->scrollToEnd(pane, view->generalTab()->versionLabel());
    } else if (state == QLatin1String("settings-general-detection")) {
        // The switches and captions with inline code: detection and waiting on others.
        GeneralSettingsTab* tab = view->generalTab();
        // Without such a group the pane simply stays at its top.
        if (SettingsGroup* group = tab->group(QStringLiteral("Detection")))
            scene->scrollToTop(tab->pane(), group);
    }
    QCoreApplication::processEvents();
    return scene;
}

} // namespace zembra
