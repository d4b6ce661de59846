#pragma once

#include "app/AppearanceBinding.h"
#include "app/FirstRunGate.h"
#include "app/ListArea.h"
#include "app/style/Tokens.h"
#include "setup/OnboardingRules.h"
#include "state/AppState.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace zembra {

class DemoModeManager;
class DesktopAppearance;
class DialogsInFront;
class IntentContext;
class MainWindowView;
class NotificationCenter;
struct NotificationRequest;
class NotificationScheduler;
class PlanReviewController;
class QuickAddHotkey;
class Preferences;
class StyleState;
class TaskIdentityStore;
class UrlOpener;
class VotTelemetry;
class WindowRegistry;

// The window app put together: the platform services, the app state and the windows, all owned here except the
// process's preferences store and telemetry, which main() makes first and hands in. The state bootstraps its
// vaults at once. A damaged preferences file that some process kept aside is told once, in the error banner. Until the
// first run is complete the first-run flow covers the main window and picks the vault; afterwards, with no usable
// vault, the folder-access window asks for one. `zembra` runs one of these; tests run it in-process.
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
        // The first-run flow and the permission sheet's content; an empty factory takes the app's own (the
        // onboarding flow, the folder-access window) unless `ownFirstRunViews` is off.
        FirstRunGate::Views firstRun;
        bool ownFirstRunViews = true;
    };

    WindowApp(Preferences& preferences, VotTelemetry& telemetry, Options options);
    WindowApp(Preferences& preferences, VotTelemetry& telemetry);
    ~WindowApp() override;

    AppState& state() { return *m_state; }
    Preferences& preferences();
    TaskIdentityStore& identityStore();
    UrlOpener& urlOpener();
    // The due-date reminders, shown through the desktop's notification service.
    NotificationScheduler& notificationScheduler();
    // Where the reminders wait for their moment (the desktop's notification service behind it).
    NotificationCenter& notificationCenter();
    // Shows a notification at once through the desktop's service; false when the service refused the app (so
    // nobody saw it).
    bool showNotificationNow(const NotificationRequest& request);
    StyleState& style();
    WindowRegistry& windows() { return *m_windows; }
    // What the scriptable actions run on in this app (the bus service's calls).
    IntentContext& intents() { return *m_intents; }
    // The morning review beside the state.
    PlanReviewController& plan() { return *m_plan; }
    DemoModeManager& demoMode();
    // The global quick-add shortcut (no desktop grab until the delegate hands it one).
    QuickAddHotkey& quickAddHotkey() { return *m_quickAddHotkey; }
    // The main window, made on first use (opening "main" shows it).
    MainWindowView* mainWindow();
    // What the first-run flow says about the quick-add shortcut (the delegate, which registers it, sets this).
    void setQuickAddHotkey(std::function<onboarding::QuickAddHotkey()> hotkey) { m_hotkey = std::move(hotkey); }

private:
    struct Services;
    VotTelemetry& m_telemetry;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<IntentContext> m_intents;
    std::unique_ptr<PlanReviewController> m_plan;
    std::unique_ptr<QuickAddHotkey> m_quickAddHotkey;
    std::unique_ptr<DesktopAppearance> m_desktop;
    std::unique_ptr<DialogsInFront> m_dialogsInFront;
    std::unique_ptr<WindowRegistry> m_windows;
    Options m_options;
    std::function<onboarding::QuickAddHotkey()> m_hotkey;
};

} // namespace zembra
