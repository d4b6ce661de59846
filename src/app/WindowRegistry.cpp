/*
 * Each id maps to a factory and to a guarded pointer that empties itself when its widget is
 * deleted, so open() reuses a living window, hidden or not, and calls the factory only when none
 * is left.
 */
#include "app/WindowRegistry.h"

namespace zembra {

WindowRegistry::WindowRegistry(QObject* parent)
    : QObject(parent)
{
}

WindowRegistry::~WindowRegistry()
{
    // Windows made here have no parent: they go with the registry.
    for (const QPointer<QWidget>& window : std::as_const(m_windows))
        delete window.data();
}

void WindowRegistry::registerWindow(const QString& id, Factory factory)
{
    m_factories.insert(id, std::move(factory));
}

QWidget* WindowRegistry::open(const QString& id)
{
    // The subscript inserts an empty entry for a new id, so both failure paths below remove it
    // before returning null.
    QPointer<QWidget>& window = m_windows[id];
    if (!window) {
        const auto factory = m_factories.constFind(id);
        if (factory == m_factories.cend() || !*factory) {
            m_windows.remove(id);
            return nullptr;
        }
        window = (*factory)();
        if (!window) {
            m_windows.remove(id);
            return nullptr;
        }
        ++m_created[id];
    }
    QWidget* shown = window.data();
    // show() alone would leave a minimized window minimized.
    if (shown->isMinimized())
        shown->showNormal();
    else
        shown->show();
    shown->raise();
    shown->activateWindow();
    // Emitted on each successful open, not only when the window was made.
    Q_EMIT opened(id);
    return shown;
}

QWidget* WindowRegistry::window(const QString& id) const
{
    return m_windows.value(id).data();
}

bool WindowRegistry::isOpen(const QString& id) const
{
    const QWidget* w = window(id);
    return w && w->isVisible();
}

} // namespace zembra
