/*
 * Assembles the application: Services holds the platform, storage and vault objects, AppState is
 * built on them, and the intents, plan review and window registry work on that state. The
 * constructor wires the style and registers "main", "settings" and "taskDetail" as factories that
 * run later, so they capture this and read the members at that time. Most parts hold references to
 * one another, which makes the order of construction here and of teardown in the destructor part
 * of the design.
 */
#include "app/WindowApp.h"

#include "app/DialogsInFront.h"
#include "app/MainWindowView.h"
#include "app/SidebarController.h"
#include "app/TaskDetailWindowView.h"
#include "app/TaskListArea.h"
#include "app/WindowRegistry.h"
#include "app/style/StyleState.h"
#include "identity/TaskIdentityStore.h"
#include "planning/PlanReviewController.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/CloudStorage.h"
#include "platform/FolderGrants.h"
#include "platform/OneShotTimer.h"
#include "platform/Preferences.h"
#include "platform/Sounds.h"
#include "platform/SqliteSearchIndex.h"
#include "platform/gui/DesktopAppearance.h"
#include "platform/gui/DesktopUrlOpener.h"
#include "platform/gui/FreedesktopNotificationCenter.h"
#include "platform/gui/LauncherEntryBadge.h"
#include "platform/gui/QtDialogs.h"
#include "setup/OnboardingView.h"
#include "setup/PermissionRequestView.h"
#include "setup/QuickAddHotkey.h"
#include "setup/SettingsView.h"
#include "setup/SmartListEditor.h"
#include "setup/VaultSettingsTab.h"
#include "state/SystemHooks.h"
#include "system/DesktopSystemHooks.h"
#include "system/IntentContext.h"
#include "system/NotificationScheduler.h"
#include "telemetry/VotTelemetry.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QDir>
#include <QGuiApplication>
#include <QUuid>

namespace zembra {

// Members are built in the order they are declared, and later ones take references to earlier
// ones: sandbox needs grants and dialogs, manager needs sandbox and cloud, hooks needs searchIndex
// and reminders. Moving a member above one it uses would hand it an object not yet constructed.
struct WindowApp::Services {
    // The identity store gets a new random UUID for each Services object, in upper case and
    // without braces.
    explicit Services(Preferences& preferences)
        : preferences(preferences)
        , identity(Clock::system(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    {
    }
    // The values are matched by position, so their order must follow what AppState::Dependencies
    // expects.
    AppState::Dependencies deps()
    {
        return { preferences, Clock::system(), manager, sandbox, demo, identity, badge, hooks };
    }

    // Belongs to the caller and must outlive this object; the other members are owned here.
    Preferences& preferences;
    LocalFolderGrants grants;
    QtDialogs dialogs;
    LocalCloudStorage cloud;
    SandboxAccessManager sandbox { preferences, grants, dialogs };
    VaultManager manager { preferences, sandbox, cloud, Clock::system() };
    DemoModeManager demo { preferences, Clock::system() };
    TaskIdentityStore identity;
    LauncherEntryBadge badge { QStringLiteral("com.quarnel.Zembra.desktop") };
    FreedesktopNotificationCenter notificationCenter { Clock::system(), QtOneShotTimer::factory() };
    NotificationScheduler reminders { notificationCenter, preferences, Clock::system() };
    SqliteSearchIndex searchIndex { AppPaths::searchIndexFile(), AppPaths::obsoleteSearchIndexFile() };
    DesktopSystemHooks hooks { searchIndex, reminders };
    DesktopUrlOpener urlOpener;
    CanberraSounds sounds;
};

WindowApp::WindowApp(Preferences& preferences, VotTelemetry& telemetry)
    : WindowApp(preferences, telemetry, Options {})
{
}

WindowApp::WindowApp(Preferences& preferences, VotTelemetry& telemetry, Options options)
    : m_telemetry(telemetry)
    , m_services(std::make_unique<Services>(preferences))
    , m_windows(std::make_unique<WindowRegistry>())
    , m_options(std::move(options))
{
    // A caller's own tracker is kept. The default one holds telemetry by reference, so that object
    // must outlive the state, and it has to be filled in before the options go to AppState below.
    if (!m_options.state.trackEvent) {
        m_options.state.trackEvent
            = [&telemetry](const QString& name, const QVariantMap& properties) { telemetry.track(name, properties); };
    }
    m_state = std::make_unique<AppState>(m_services->deps(), m_options.state);
    // Settings that started over from a damaged file: told once, whichever process kept the file aside.
    if (const std::optional<QString> kept = preferences.stored(Preferences::kUnusableFileKept)) {
        m_state->editor().showError(Preferences::unusableFileSentence(*kept));
        // Removing the entry is what keeps the message from coming back: the next start finds no
        // value and skips this block.
        preferences.remove(Preferences::kUnusableFileKept);
    }
    // A notification service that starts (or starts again) after launch gets the reminders.
    m_services->notificationCenter.setServiceAppeared([this] { m_state->rescheduleNotifications(); });
    // With the state as receiver, Qt drops this connection when the state is destroyed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_state.get(), &AppState::applicationStateChanged);
    m_intents = std::make_unique<IntentContext>(*m_state, m_services->sandbox, Clock::system());
    m_plan = std::make_unique<PlanReviewController>(
        PlanReviewController::Dependencies { *m_state, m_services->preferences, Clock::system() });
    m_quickAddHotkey = std::make_unique<QuickAddHotkey>(m_services->preferences, nullptr);

    StyleState& styleState = style();
    // The desktop's hints are read before the app's palette replaces the platform's.
    if (m_options.followDesktop) {
        m_desktop = std::make_unique<DesktopAppearance>();
        followDesktopAppearance(*m_desktop, styleState, m_options.overrides);
    }
    followAppTheme(*m_state, styleState);
    // Menus, dialogs and the other stock parts draw in the style's colours too.
    followStylePalette(styleState, this);
    if (m_desktop)
        m_desktop->start();
    m_dialogsInFront = std::make_unique<DialogsInFront>();

    // Fills only the first-run views the caller left empty, so a caller can replace one and keep
    // the other.
    if (m_options.ownFirstRunViews) {
        if (!m_options.firstRun.onboarding) {
            m_options.firstRun.onboarding = [this](std::function<void()> finish) -> QWidget* {
                OnboardingFlow::Services services { *m_state, m_services->dialogs, Clock::system(),
                    m_services->preferences, QDir::homePath(), [this] {
                        // m_hotkey is looked up when the flow asks, so one set after construction
                        // still counts; while it is empty, the flow gets the fixed fallback value.
                        return m_hotkey ? m_hotkey() : onboarding::QuickAddHotkey { std::nullopt, false, {} };
                    } };
                return new OnboardingView(std::move(services), std::move(finish));
            };
        }
        if (!m_options.firstRun.permissionRequest)
            m_options.firstRun.permissionRequest = [this]() -> QWidget* { return new PermissionRequestView(*m_state); };
    }

    // The details callback opens "taskDetail" by name when it runs, so it does not matter that
    // this window is registered further down.
    m_windows->registerWindow(QStringLiteral("main"), [this]() -> QWidget* {
        MainWindowView::Options windowOptions;
        // The shown list as sections of task rows, unless the caller brings its own area.
        windowOptions.listArea = m_options.listArea
            ? m_options.listArea
            : taskListAreaFactory(
                Clock::system(), m_services->preferences, m_services->urlOpener, &m_services->sounds,
                [this] { m_windows->open(QStringLiteral("taskDetail")); }, m_plan.get());
        windowOptions.windows = m_windows.get();
        windowOptions.plan = m_plan.get();
        windowOptions.clock = &Clock::system();
        windowOptions.urlOpener = &m_services->urlOpener;
        auto* window = new MainWindowView(*m_state, m_services->preferences, std::move(windowOptions));
        // "New Smart List" and "Edit Smart List…" open the editor as a sheet over the window.
        window->sidebarController().setSmartListEditor([this, window](const SmartListDefinition& definition) {
            SmartListEditor::openSheet(*m_state, definition, window);
        });
        new FirstRunGate(*window, *m_state, m_services->preferences, m_options.firstRun);
        return window;
    });
    m_windows->registerWindow(QStringLiteral("settings"), [this]() -> QWidget* {
        GeneralSettingsTab::Dependencies general { *m_state, m_services->preferences, m_services->demo, m_telemetry };
        // The settings view borrows these two pointers; the destructor therefore drops the windows
        // before the hotkey and the plan.
        general.hotkey = m_quickAddHotkey.get();
        general.plan = m_plan.get();
        return new SettingsView(std::move(general), [this] { return new VaultSettingsTab(*m_state); });
    });
    m_windows->registerWindow(QStringLiteral("taskDetail"),
        [this]() -> QWidget* { return new TaskDetailWindowView(*m_state, Clock::system(), &m_services->urlOpener); });
}

// The parts that hold a reference to the state go before it. m_services is not reset here: as a
// member it lives until after this body, so the state can still reach its services while it is
// destroyed.
WindowApp::~WindowApp()
{
    // Windows first: they read the state.
    m_windows.reset();
    m_dialogsInFront.reset();
    m_desktop.reset();
    m_quickAddHotkey.reset();
    m_plan.reset();
    m_intents.reset();
    // The callback uses m_state, and the notification centre outlives it, so it is cleared first.
    m_services->notificationCenter.setServiceAppeared({});
    m_state.reset();
}

Preferences& WindowApp::preferences()
{
    return m_services->preferences;
}

DemoModeManager& WindowApp::demoMode()
{
    return m_services->demo;
}

TaskIdentityStore& WindowApp::identityStore()
{
    return m_services->identity;
}

NotificationScheduler& WindowApp::notificationScheduler()
{
    return m_services->reminders;
}

NotificationCenter& WindowApp::notificationCenter()
{
    return m_services->notificationCenter;
}

// Works on a copy whose trigger is removed, so a request timed for later goes out without its
// time. Returns false, with nothing added, only when authorization is Denied; true means the
// request was handed over, not that it was seen.
bool WindowApp::showNotificationNow(const NotificationRequest& request)
{
    if (m_services->reminders.authorization() == NotificationAuthorization::Denied)
        return false;
    NotificationRequest now = request;
    now.trigger.reset();
    m_services->notificationCenter.add(std::move(now), {});
    // Handed to the bus before the loop may end.
    m_services->notificationCenter.recheck();
    return true;
}

UrlOpener& WindowApp::urlOpener()
{
    return m_services->urlOpener;
}

StyleState& WindowApp::style()
{
    return StyleState::shared();
}

// Reuses the registered window if there is one and opens it otherwise. The result is null if
// open() gives no MainWindowView, since qobject_cast yields null for another type.
MainWindowView* WindowApp::mainWindow()
{
    if (auto* window = qobject_cast<MainWindowView*>(m_windows->window(QStringLiteral("main"))))
        return window;
    return qobject_cast<MainWindowView*>(m_windows->open(QStringLiteral("main")));
}

} // namespace zembra
