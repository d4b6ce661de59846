#include "app/AppMenus.h"

#include "engine/TaskList.h"
#include "state/AppState.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace zembra {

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
    if (window->layout())
        window->layout()->setMenuBar(m_bar);

    QMenu* file = m_bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("New Task"), QKeySequence(Qt::CTRL | Qt::Key_N), this,
        [this] { m_state.navigation().focusRequests().requestComposer(); });
    file->addSeparator();
    QAction* settings
        = file->addAction(QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), this, [this] {
              if (m_hooks.showSettings)
                  m_hooks.showSettings();
          });
    settings->setMenuRole(QAction::PreferencesRole);
    settings->setEnabled(bool(m_hooks.showSettings));
    file->addSeparator();
    file->addAction(QStringLiteral("Quit"), QKeySequence::Quit, this, [this] {
        if (m_hooks.quit)
            m_hooks.quit();
    });

    QMenu* edit = m_bar->addMenu(QStringLiteral("&Edit"));
    m_undo = edit->addAction(
        QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), this, [this] { m_state.performUndoRedo(true); });
    m_redo = edit->addAction(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this,
        [this] { m_state.performUndoRedo(false); });
    edit->addSeparator();
    edit->addAction(QStringLiteral("Find in List"), QKeySequence(Qt::CTRL | Qt::Key_F), this,
        [this] { m_state.navigation().focusRequests().requestSearch(); });

    QMenu* navigate = m_bar->addMenu(QStringLiteral("&Navigate"));
    m_back = navigate->addAction(
        QStringLiteral("Go Back"), QKeySequence::Back, this, [this] { m_state.navigation().goBack(); });
    m_forward = navigate->addAction(
        QStringLiteral("Go Forward"), QKeySequence::Forward, this, [this] { m_state.navigation().goForward(); });
    navigate->addSeparator();
    const std::pair<const char*, TaskList> lists[] = { { "Inbox", TaskList::inbox() }, { "Today", TaskList::today() },
        { "Upcoming", TaskList::upcoming() }, { "Completed", TaskList::completed() } };
    int key = Qt::Key_1;
    for (const auto& [title, list] : lists) {
        const QString id = list.id();
        navigate->addAction(QString::fromLatin1(title), QKeySequence(Qt::CTRL | Qt::Key(key++)), this,
            [this, id] { m_state.navigation().selectList(id); });
    }
    navigate->addSeparator();
    navigate->addAction(QStringLiteral("Switch List…"), QKeySequence(Qt::CTRL | Qt::Key_P), this,
        [this] { m_state.navigation().setShowListSwitcher(true); });
    navigate->addAction(
        QStringLiteral("Quick Add…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_T), this, [this] {
            if (m_hooks.showQuickAdd)
                m_hooks.showQuickAdd();
        });

    QMenu* windowMenu = m_bar->addMenu(QStringLiteral("&Window"));
    windowMenu->addAction(QStringLiteral("Zembra"), QKeySequence(Qt::CTRL | Qt::Key_0), this, [this] {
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
        if (child->objectName() == QLatin1String("switchListShortcut"))
            child->setProperty("enabled", false);
    }

    for (auto signal : { &AppState::canUndoChanged, &AppState::canRedoChanged })
        connect(&m_state, signal, this, &AppMenus::refresh);
    connect(&m_state.navigation(), &Navigation::navIndexChanged, this, &AppMenus::refresh);
    refresh();
}

void AppMenus::refresh()
{
    m_undo->setEnabled(m_state.canUndo());
    m_redo->setEnabled(m_state.canRedo());
    m_back->setEnabled(m_state.navigation().navIndex() >= 1);
    m_forward->setEnabled(m_state.navigation().canGoForward());
}

QAction* AppMenus::action(const QString& title) const
{
    for (QMenu* menu : m_bar->findChildren<QMenu*>()) {
        for (QAction* candidate : menu->actions()) {
            if (candidate->text() == title)
                return candidate;
        }
    }
    return nullptr;
}

} // namespace zembra
