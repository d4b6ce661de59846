/*
 * Catches the Show event of dialog windows through an application-wide event filter, gives a
 * dialog without a transient parent an owner window, then raises and activates it.
 */
#include "app/DialogsInFront.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace zembra {

DialogsInFront::DialogsInFront(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

DialogsInFront::~DialogsInFront()
{
    qApp->removeEventFilter(this);
}

QWidget* DialogsInFront::ownerFor(const QWidget* dialog)
{
    QWidget* active = QApplication::activeWindow();
    // The dialog may already be the active window, and it can't be its own transient parent.
    if (active && active != dialog && active->isVisible())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != dialog && window->isVisible() && !qobject_cast<QDialog*>(window)
            && !(window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip))
            return window;
    }
    return nullptr;
}

bool DialogsInFront::eventFilter(QObject* watched, QEvent* event)
{
    // A window's Show event comes before the window is mapped, so the transient parent is in place in time.
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow())
        return false;
    // A transient parent that is already set is kept, so dialogs made with a parent stay with it.
    if (QWindow* handle = dialog->windowHandle(); handle && !handle->transientParent()) {
        if (QWidget* owner = ownerFor(dialog); owner && owner->windowHandle())
            handle->setTransientParent(owner->windowHandle());
    }
    dialog->raise();
    dialog->activateWindow();
    // False passes the event on, so the dialog still handles its own Show.
    return false;
}

} // namespace zembra
