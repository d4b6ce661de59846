#pragma once

#include "app/AppBusService.h"
#include "setup/QuickAddHotkey.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QMenu;

namespace zembra {

class AppMenus;
class GlobalHotkey;
class QuickAddWindow;
class UrlOpener;
struct NotificationRequest;
class WindowApp;

// The app process's own work beside its windows: the quick-add panel (one, reused) that the bus, the tray's
// "Quick Add…" and the hotkey share; the tray icon and its popup; bringing the main window back; and writing
// what the app holds when it quits.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Put an icon in the system tray when the desktop has one.
        bool tray = true;
        // Opens "Zembra Help"; null: the app's opener.
        UrlOpener* urlOpener = nullptr;
        // The system-wide shortcuts; null: none (the status says unsupported).
        GlobalHotkey* hotkey = nullptr;
        // Shows a notification now; false when nobody could see it. Empty: the app's notification service.
        std::function<bool(const NotificationRequest&)> notify;
    };

    // Whether the user was told that, without a tray, reminders come only while the app runs.
    static inline const PreferenceKey<bool> kRemindersNeedTheAppTold { "zmb.remindersNeedTheAppTold", false };

    AppDelegate(WindowApp& app, Options options);
    explicit AppDelegate(WindowApp& app);
    ~AppDelegate() override;

    // The launch sequence: the tray (without one, closing the last window quits), then, last, the question
    // whether reminders may be shown.
    void applicationDidFinishLaunching();
    // Writes the pending identity records, then waits for the pending cache save and the sidebar's pending
    // write. Connected to aboutToQuit.
    void applicationWillTerminate();

    // Ends the app at once, as a logout or `kill` asks: every window closes without asking (the quick-add panel
    // and its draft too), then the loop ends and the quit path writes what the app holds.
    void terminate();

    // Raises the main window, or opens it again.
    void reopen();
    // Shows the quick-add panel, centred, in front, focused; made on first use, then the same one.
    void showQuickAddPanel();
    // Puts `title` into the quick-add form (the user adds it) and shows the panel.
    void fillQuickAdd(const QString& title);
    // A launcher's token for bringing the next window forward.
    void setActivationToken(const QString& token);

    // What the app's bus object does for each command.
    AppBusService::Handlers busHandlers();

    // Null until first shown.
    QuickAddWindow* quickAddPanel() const;
    QuickAddWindow* trayPopup() const;
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }
    // Toggles the tray popup (a click on the tray icon).
    void toggleTrayPopup();
    bool notificationPermissionAsked() const;

    // The global quick-add shortcut: its name, its preference key (the settings record a new shortcut there)
    // and its default.
    static constexpr const char* kHotkeyName = QuickAddHotkey::kName;
    static inline const PreferenceKey<QString>& kHotkeyPreference = QuickAddHotkey::kPreference;
    static constexpr const char* kDefaultHotkey = QuickAddHotkey::kDefault;
    // The shortcut in use: the stored one, the default while none was stored, empty when the user removed it.
    QString hotkeyShortcut() const;
    // Whether the shortcut is in place (or removed); the sentence says why not (for the settings and the
    // first-run flow).
    bool hotkeyRegistered() const { return hotkeySentence().isEmpty(); }
    QString hotkeySentence() const;

    // The menus of the main window (installed on every main window made).
    AppMenus* menus() const;

Q_SIGNALS:
    // The form was filled from outside and the panel shown; `characters` is the title's length.
    void quickAddFilled(int characters);

private:
    void useActivationToken();
    // Without a tray the last window's close ends the app, and its reminders with it: said once.
    void tellRemindersNeedTheApp();
    void installMenus();
    void checkForUpdates();

    WindowApp& m_app;
    Options m_options;
    QPointer<QuickAddWindow> m_panel;
    QPointer<QuickAddWindow> m_trayPopup;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QMenu> m_trayMenu;
    QString m_activationToken;
    bool m_terminated = false;
    bool m_terminating = false;
};

} // namespace zembra
