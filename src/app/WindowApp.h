#pragma once

#include "app/AppearanceBinding.h"
#include "app/FirstRunGate.h"
#include "app/ListArea.h"
#include "app/style/Tokens.h"
#include "state/AppState.h"

#include <QObject>
#include <memory>
#include <optional>

namespace zembra {

class DemoModeManager;
class DesktopAppearance;
class MainWindowView;
class PlanReviewController;
class QuickAddHotkey;
class Preferences;
class StyleState;
class TaskIdentityStore;
class UrlOpener;
class WindowRegistry;

// The window app put together: the platform services, the app state and the windows, all owned here. The state
// bootstraps its vaults at once; when it finds none, this run shows the demo vault (nothing is stored about it,
// so a folder added later takes over). `zembra` runs one of these; tests run it in-process.
class WindowApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        AppState::Options state;
        // The list column of the main window; the plain list area when empty.
        ListAreaFactory listArea;
        // Follow the desktop's colour scheme and animation setting (off: the style's own values).
        bool followDesktop = true;
        AppearanceOverrides overrides;
        // The first-run flow and the permission sheet's content; none: the main window shows its lists.
        FirstRunGate::Views firstRun;
    };

    explicit WindowApp(Options options);
    WindowApp();
    ~WindowApp() override;

    AppState& state() { return *m_state; }
    Preferences& preferences();
    TaskIdentityStore& identityStore();
    UrlOpener& urlOpener();
    StyleState& style();
    WindowRegistry& windows() { return *m_windows; }
    // The morning review beside the state.
    PlanReviewController& plan() { return *m_plan; }
    DemoModeManager& demoMode();
    // The global quick-add shortcut (no desktop grab until the delegate hands it one).
    QuickAddHotkey& quickAddHotkey() { return *m_quickAddHotkey; }
    // The main window, made on first use (opening "main" shows it).
    MainWindowView* mainWindow();
    // Whether this run shows the demo vault because no vault was found.
    bool showsDemoFallback() const { return m_demoFallback; }

private:
    struct Services;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<PlanReviewController> m_plan;
    std::unique_ptr<QuickAddHotkey> m_quickAddHotkey;
    std::unique_ptr<DesktopAppearance> m_desktop;
    std::unique_ptr<WindowRegistry> m_windows;
    Options m_options;
    bool m_demoFallback = false;
};

} // namespace zembra
