/*
 * Runs the app's life around its windows: launch, tray icon, quick-add panels, menus, activation
 * tokens and shutdown. Launch connects the global shortcut and the tray to the same few actions
 * that the menus and the bus handlers use, so each way in ends in reopen() or showQuickAddPanel().
 * Both of these spend a stored activation token before raising a window, so a token has to arrive
 * before the command it belongs to. Whether a tray icon exists decides if closing the last window
 * quits the app. terminate() closes the windows and ends the event loop, while
 * applicationWillTerminate() writes out what is still unsaved.
 */
#include "app/AppDelegate.h"

#include "app/AppMenus.h"
#include "app/MainWindowView.h"
#include "app/MenuBarPopover.h"
#include "app/QuickAddWindow.h"
#include "app/SidebarController.h"
#include "app/WindowApp.h"
#include "app/WindowRegistry.h"
#include "app/style/Icons.h"
#include "identity/TaskIdentityStore.h"
#include "platform/Clock.h"
#include "platform/GlobalHotkey.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/UrlOpener.h"
#include "state/AppState.h"
#include "system/NotificationScheduler.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>

namespace zembra {

AppDelegate::AppDelegate(WindowApp& app)
    : AppDelegate(app, Options {})
{
}

AppDelegate::AppDelegate(WindowApp& app, Options options)
    : m_app(app)
    , m_options(options)
{
}

AppDelegate::~AppDelegate()
{
    // The hook set at launch captures this delegate and the app object may outlive it, so it is
    // cleared first. Both panels are held by QPointer: one never made, or already destroyed, reads
    // as null and deleting it does nothing.
    m_app.setQuickAddHotkey({});
    delete m_panel.data();
    delete m_trayPopup.data();
}

// Null until the panel is first asked for.
QuickAddWindow* AppDelegate::quickAddPanel() const
{
    return m_panel.data();
}

QuickAddWindow* AppDelegate::trayPopup() const
{
    return m_trayPopup.data();
}

void AppDelegate::applicationDidFinishLaunching()
{
    installMenus();
    // A shortcut the user chose (or the default) that cannot work is said in the error banner, at launch and
    // whenever it is changed.
    connect(&m_app.quickAddHotkey(), &QuickAddHotkey::applied, this, [this](GlobalHotkey::Status status) {
        // Unsupported is only logged; other failures also reach the error banner.
        if (status == GlobalHotkey::Status::Registered)
            return;
        qCInfo(lcAppDelegate).noquote() << "global shortcut not in place:" << hotkeySentence();
        if (status != GlobalHotkey::Status::Unsupported)
            m_app.state().editor().showError(hotkeySentence());
    });
    // Must follow the connection above, or a result reported during this call would be missed.
    m_app.quickAddHotkey().setGlobalHotkey(m_options.hotkey);
    // Evaluated on each request, so the answer follows later changes of the shortcut.
    m_app.setQuickAddHotkey([this] {
        return onboarding::QuickAddHotkey { hotkeyShortcut(), hotkeyRegistered(), hotkeySentence() };
    });
    if (m_options.hotkey) {
        connect(m_options.hotkey, &GlobalHotkey::released, this, [this](const QString& name) {
            if (name == QLatin1String(kHotkeyName))
                showQuickAddPanel();
        });
    }
    // A main window that was closed and opened again may be a new widget without menus;
    // installMenus() leaves one that has them as it is.
    connect(&m_app.windows(), &WindowRegistry::opened, this, [this](const QString& id) {
        if (id == QLatin1String("main"))
            installMenus();
    });
    // m_tray stays null when the tray is switched off or the desktop has none, and the code below
    // reads that as "no tray".
    if (m_options.tray && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>(Icons::icon(QStringLiteral("checklist")));
        m_tray->setToolTip(QStringLiteral("Zembra"));
        m_trayMenu = std::make_unique<QMenu>();
        m_trayMenu->addAction(QStringLiteral("Show Main Window"), this, &AppDelegate::reopen);
        m_trayMenu->addAction(QStringLiteral("Quick Add…"), this, &AppDelegate::showQuickAddPanel);
        m_trayMenu->addSeparator();
        m_trayMenu->addAction(QStringLiteral("Quit"), qApp, &QCoreApplication::quit);
        m_tray->setContextMenu(m_trayMenu.get());
        // Trigger is the plain click; the context menu is opened by Qt itself.
        connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                toggleTrayPopup();
        });
        m_tray->show();
    }
    // The app stays in the tray when its last window closes; without a tray, closing it quits.
    QGuiApplication::setQuitOnLastWindowClosed(!m_tray);
    if (!m_tray)
        connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, &AppDelegate::tellRemindersNeedTheApp);
    m_app.notificationScheduler().requestAuthorization();
    qCDebug(lcAppDelegate) << "launched, tray icon:" << (m_tray ? "shown" : "none");
}

bool AppDelegate::notificationPermissionAsked() const
{
    return m_app.notificationScheduler().didRequestAuthorization();
}

// Safe to repeat: only the first call does the work. The identity store is flushed again after the
// wait because the passes finished there may have changed it. The sidebar's save is skipped when
// the main window no longer exists.
void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    TaskIdentityStore& identity = m_app.identityStore();
    identity.flush();
    // Reconciliation passes still queued, then the cache save they or the last result asked for.
    m_app.state().waitUntilIdle();
    identity.flush();
    if (auto* window = qobject_cast<MainWindowView*>(m_app.windows().window(QStringLiteral("main"))))
        window->sidebarController().flushPendingSave();
}

void AppDelegate::tellRemindersNeedTheApp()
{
    // A signal ends a session (a logout): nobody closed a window.
    if (m_terminating || m_app.preferences().get(kRemindersNeedTheAppTold))
        return;
    NotificationRequest notice;
    notice.identifier = QStringLiteral("zmb.notice.remindersNeedTheApp");
    notice.title = QStringLiteral("Zembra has quit");
    notice.body = QStringLiteral("Due-date reminders appear only while Zembra is running. Open Zembra again to get "
                                 "them; there is no tray here for it to stay in.");
    notice.defaultSound = false;
    // The notice is remembered as told only if it was really shown; otherwise the next time the
    // last window closes tries again.
    const bool shown = m_options.notify ? m_options.notify(notice) : m_app.showNotificationNow(notice);
    if (shown)
        m_app.preferences().set(kRemindersNeedTheAppTold, true);
    qCDebug(lcAppDelegate) << "last window closed without a tray; reminders notice" << (shown ? "shown" : "not shown");
}

void AppDelegate::terminate()
{
    // Set before any window closes, since closing the last one can emit lastWindowClosed, and
    // tellRemindersNeedTheApp() must then stay silent.
    m_terminating = true;
    qCDebug(lcAppDelegate) << "asked to end: closing every window";
    for (QuickAddWindow* window : { m_panel.data(), m_trayPopup.data() }) {
        if (window)
            window->closeForGood();
    }
    // Closing one window may delete others, so the list holds guarded pointers and each is tested
    // just before use.
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows.append(widget);
    for (const QPointer<QWidget>& window : std::as_const(windows)) {
        if (window && window->isVisible())
            window->close();
    }
    // Whatever a window answered, the loop ends; quit() would let one refusal cancel it.
    QCoreApplication::exit(0);
}

void AppDelegate::reopen()
{
    // The token has to be in the environment before the window is raised.
    useActivationToken();
    m_app.windows().open(QStringLiteral("main"));
    qCDebug(lcAppDelegate) << "main window brought forward";
}

void AppDelegate::showQuickAddPanel()
{
    // Made on first use and kept, so later calls present the same panel again. It has no parent
    // here; the destructor deletes it.
    if (!m_panel) {
        m_panel = new QuickAddWindow(m_app.state(), Clock::system(), QuickAddWindow::Role::Panel);
    }
    m_app.state().editor().track(
        QStringLiteral("feature_used"), { { QStringLiteral("feature"), QStringLiteral("quick_add_opened") } });
    useActivationToken();
    m_panel->presentCentred();
}

void AppDelegate::fillQuickAdd(const QString& title)
{
    // Stored before the panel is shown, because the form picks it up on showing.
    // showQuickAddPanel() also creates the panel if needed, which is why m_panel can be used
    // unchecked afterwards.
    m_app.state().setPendingQuickAddText(title);
    showQuickAddPanel();
    // The form takes the pending text when shown; a shown form takes it at once.
    m_panel->form()->takePendingText();
    // Counts UTF-16 units, so an emoji outside the basic plane counts as two. Only this length,
    // not the title, goes to the log and the signal.
    const int characters = static_cast<int>(m_panel->form()->field()->text().size());
    qCDebug(lcAppDelegate) << "quick-add form filled from outside," << characters << "characters";
    Q_EMIT quickAddFilled(characters);
}

void AppDelegate::setActivationToken(const QString& token)
{
    // Only the latest token is kept: a new one replaces one not yet used, and an empty one
    // discards it.
    m_activationToken = token;
}

void AppDelegate::useActivationToken()
{
    if (m_activationToken.isEmpty())
        return;
    // The platform plugin reads the token from the environment when it next raises a window.
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    qputenv(wayland ? "XDG_ACTIVATION_TOKEN" : "DESKTOP_STARTUP_ID", m_activationToken.toUtf8());
    // A token is good for one raise; clearing it keeps the next one from setting it again.
    m_activationToken.clear();
}

void AppDelegate::toggleTrayPopup()
{
    if (!m_trayPopup) {
        m_trayPopup = new QuickAddWindow(m_app.state(), Clock::system(), QuickAddWindow::Role::TrayPopup);
        // Connected only when the popup is created, so repeated toggling does not stack up
        // connections. The popup hides before the main window comes forward.
        connect(m_trayPopup->form(), &MenuBarPopover::showMainWindowRequested, this, [this] {
            m_trayPopup->hide();
            reopen();
        });
    }
    if (m_trayPopup->isVisible()) {
        m_trayPopup->hide();
        return;
    }
    m_trayPopup->presentBelow(m_tray ? m_tray->geometry() : QRect());
}

QString AppDelegate::hotkeyShortcut() const
{
    // Empty when no shortcut is set.
    return m_app.quickAddHotkey().shortcut().value_or(QString());
}

QString AppDelegate::hotkeySentence() const
{
    return m_app.quickAddHotkey().sentence();
}

void AppDelegate::installMenus()
{
    QWidget* window = m_app.windows().window(QStringLiteral("main"));
    // The direct child search is what prevents a second set of menus, and menus() finds them the
    // same way, so AppMenus must remain a direct child of the window.
    if (!window || window->findChild<AppMenus*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    AppMenus::Hooks hooks;
    hooks.showQuickAdd = [this] { showQuickAddPanel(); };
    hooks.showMainWindow = [this] { reopen(); };
    hooks.showSettings = [this] { m_app.windows().open(QStringLiteral("settings")); };
    // The opener is chosen at each click: the one from the options if given, else the app's own.
    hooks.openUrl
        = [this](const QUrl& url) { (m_options.urlOpener ? *m_options.urlOpener : m_app.urlOpener()).openUrl(url); };
    hooks.checkForUpdates = [this] { checkForUpdates(); };
    hooks.quit = [] { QCoreApplication::quit(); };
    new AppMenus(m_app.state(), window, std::move(hooks));
}

// Null while there is no main window, or before its menus are installed.
AppMenus* AppDelegate::menus() const
{
    QWidget* window = m_app.windows().window(QStringLiteral("main"));
    return window ? window->findChild<AppMenus*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void AppDelegate::checkForUpdates()
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Check for Updates"), updatesSentence(),
        QMessageBox::Ok, m_app.windows().window(QStringLiteral("main")));
    box->setObjectName(QStringLiteral("updatesMessage"));
    box->setTextFormat(Qt::PlainText);
    // open() returns at once, so the box cannot live on the stack; it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

AppBusService::Handlers AppDelegate::busHandlers()
{
    // The handlers capture this delegate, so it must outlive the bus service they are given to.
    // The token handler only stores its text; the next reopen() or showQuickAddPanel() uses it.
    AppBusService::Handlers handlers;
    handlers.activate = [this] { reopen(); };
    handlers.showQuickAdd = [this] { showQuickAddPanel(); };
    handlers.fillQuickAdd = [this](const QString& title) { fillQuickAdd(title); };
    handlers.activationToken = [this](const QString& token) { setActivationToken(token); };
    return handlers;
}

} // namespace zembra
