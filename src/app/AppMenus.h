#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QAction;
class QMenuBar;
class QWidget;

namespace zembra {

class AppState;

// The main window's menus: File, Edit, Navigate, Window and Help. Every item calls an app-state operation or one
// of the hooks; Undo, Redo, Go Back and Go Forward follow the state's flags live.
class AppMenus : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> showQuickAdd;
        std::function<void()> showMainWindow;
        // Opens the settings window; none: the item is disabled.
        std::function<void()> showSettings;
        std::function<void(const QUrl&)> openUrl;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    // The support page "Zembra Help" opens.
    static QUrl helpUrl();

    // Builds the bar into `window` (its layout's menu bar); the window owns the bar, this object its actions'
    // bindings, so make it a child of the window.
    AppMenus(AppState& state, QWidget* window, Hooks hooks);

    QMenuBar* menuBar() const { return m_bar; }
    // The action with this exact title (tests); null when there is none.
    QAction* action(const QString& title) const;

private:
    void refresh();

    AppState& m_state;
    Hooks m_hooks;
    QMenuBar* m_bar;
    QAction* m_undo;
    QAction* m_redo;
    QAction* m_back;
    QAction* m_forward;
};

// The answer to "Check for Updates…": updates come from the package manager; nothing is downloaded or run.
QString updatesSentence();

} // namespace zembra
