/*
 * Builds the main window's menu bar and ties each item to an operation of the app state or to a
 * hook. A hook is tested when its item is triggered, so an item whose hook is empty does nothing;
 * Settings is disabled from the start in that case. Signals from the editor and the navigation
 * lead to one refresh, which sets all four state-dependent items again. The connections use this
 * object as their context, so they end with it, while the bar itself belongs to the window.
 */
#include "app/AppMenus.h"

#include "engine/TaskList.h"
#include "platform/KeyBindings.h"
#include "state/AppState.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <tuple>

namespace zembra {

namespace {

// Portable text reads the same in every language and on every platform, so the key constants need
// no translation.
QKeySequence binding(const char* portable)
{
    return QKeySequence::fromString(QString::fromLatin1(portable), QKeySequence::PortableText);
}

} // namespace

QUrl AppMenus::helpUrl()
{
    return QUrl(QStringLiteral("https://quarnel.com/zembra/help"));
}

QString updatesSentence()
{
    return QStringLiteral("Zembra is updated through your system's package manager or software center; it never "
                          "downloads updates itself.");
}

AppMenus::AppMenus(AppState& state, QWidget* window, Hooks hooks)
    : QObject(window)
    , m_state(state)
    , m_hooks(std::move(hooks))
    , m_bar(new QMenuBar(window))
{
    m_bar->setObjectName(QStringLiteral("appMenus"));
    // The bar is a child of the window either way; handing it to the layout is what reserves room
    // for it above the contents.
    if (window->layout())
        window->layout()->setMenuBar(m_bar);

    QMenu* file = m_bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("New Task"), binding(keys::kNewTask), this,
        [this] { m_state.navigation().focusRequests().requestComposer(); });
    file->addSeparator();
    QAction* settings = file->addAction(QStringLiteral("Settings…"), binding(keys::kSettings), this, [this] {
        if (m_hooks.showSettings)
            m_hooks.showSettings();
    });
    // On macOS, Qt moves an action with this role into the application menu.
    settings->setMenuRole(QAction::PreferencesRole);
    // Decided once: the hooks are set in the constructor and do not change afterwards.
    settings->setEnabled(bool(m_hooks.showSettings));
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"), binding(keys::kQuit), this, [this] {
        if (m_hooks.quit)
            m_hooks.quit();
    });
    // Quitting works from every window of the app (Settings, the detail window), not only the main one.
    quit->setShortcutContext(Qt::ApplicationShortcut);

    QMenu* edit = m_bar->addMenu(QStringLiteral("&Edit"));
    // The flag gives the direction: true undoes, false redoes. Both actions are kept as members
    // because refresh switches them on and off.
    m_undo = edit->addAction(
        QStringLiteral("Undo"), binding(keys::kUndo), this, [this] { m_state.editor().performUndoRedo(true); });
    m_redo = edit->addAction(
        QStringLiteral("Redo"), binding(keys::kRedo), this, [this] { m_state.editor().performUndoRedo(false); });
    edit->addSeparator();
    edit->addAction(QStringLiteral("Find in List"), binding(keys::kFind), this,
        [this] { m_state.navigation().focusRequests().requestSearch(); });

    QMenu* navigate = m_bar->addMenu(QStringLiteral("&Navigate"));
    m_back = navigate->addAction(
        QStringLiteral("Go Back"), binding(keys::kBack), this, [this] { m_state.navigation().goBack(); });
    m_forward = navigate->addAction(
        QStringLiteral("Go Forward"), binding(keys::kForward), this, [this] { m_state.navigation().goForward(); });
    navigate->addSeparator();
    const std::tuple<const char*, TaskList, const char*> lists[] = { { "Inbox", TaskList::inbox(), keys::kInbox },
        { "Today", TaskList::today(), keys::kToday }, { "Upcoming", TaskList::upcoming(), keys::kUpcoming },
        { "Completed", TaskList::completed(), keys::kCompleted } };
    for (const auto& [title, list, key] : lists) {
        // The lambda outlives the constructor, but `list` refers into a local array. Capturing a
        // copy of the id keeps the action valid after that array is gone.
        const QString id = list.id();
        navigate->addAction(
            QString::fromLatin1(title), binding(key), this, [this, id] { m_state.navigation().selectList(id); });
    }
    navigate->addSeparator();
    navigate->addAction(QStringLiteral("Switch List…"), binding(keys::kSwitchList), this,
        [this] { m_state.navigation().setShowListSwitcher(true); });
    navigate->addAction(QStringLiteral("Quick Add…"), binding(keys::kQuickAdd), this, [this] {
        if (m_hooks.showQuickAdd)
            m_hooks.showQuickAdd();
    });

    QMenu* windowMenu = m_bar->addMenu(QStringLiteral("&Window"));
    windowMenu->addAction(QStringLiteral("Zembra"), binding(keys::kShowMainWindow), this, [this] {
        if (m_hooks.showMainWindow)
            m_hooks.showMainWindow();
    });

    QMenu* help = m_bar->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("Zembra Help"), this, [this] {
        if (m_hooks.openUrl)
            m_hooks.openUrl(helpUrl());
    });
    help->addAction(QStringLiteral("Check for Updates…"), this, [this] {
        if (m_hooks.checkForUpdates)
            m_hooks.checkForUpdates();
    });

    // The window's own list-switcher key gives way to the menu's.
    for (QObject* child : window->children()) {
        // Two enabled shortcuts on the same key in one window are ambiguous to Qt, and neither
        // would then trigger normally. The property is set by name, so the child's class need not
        // be known here. Only direct children that exist by now are found, so the shortcut has to
        // be made before the menus.
        if (child->objectName() == QLatin1String("switchListShortcut"))
            child->setProperty("enabled", false);
    }

    // The two signals have the same type, which lets one loop connect both.
    for (auto signal : { &NoteEditor::canUndoChanged, &NoteEditor::canRedoChanged })
        connect(&m_state.editor(), signal, this, &AppMenus::refresh);
    connect(&m_state.navigation(), &Navigation::navIndexChanged, this, &AppMenus::refresh);
    // The signals report later changes only, so the starting state is read here. This has to come
    // after the four actions are made, since refresh uses them without a null check.
    refresh();
}

void AppMenus::refresh()
{
    m_undo->setEnabled(m_state.editor().canUndo());
    m_redo->setEnabled(m_state.editor().canRedo());
    // Index 0 is the first place visited, with nothing before it: at 0 Go Back is off, from 1 on
    // it is enabled.
    m_back->setEnabled(m_state.navigation().navIndex() >= 1);
    m_forward->setEnabled(m_state.navigation().canGoForward());
}

QAction* AppMenus::action(const QString& title) const
{
    // Searches the entries of the menus, not the titles on the bar, so "&File" gives null. The
    // text must match in full, with its ellipsis: "Settings…" is found, "Settings" is not.
    for (QMenu* menu : m_bar->findChildren<QMenu*>()) {
        for (QAction* candidate : menu->actions()) {
            if (candidate->text() == title)
                return candidate;
        }
    }
    return nullptr;
}

} // namespace zembra
