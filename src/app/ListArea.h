#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>

namespace zembra {

class AppState;
class StyleState;

// The main window's list column while a list is shown: the active list's tasks. The main window only creates it
// (through a ListAreaFactory), shows or hides it, and routes the links it reports; the area follows the app state
// on its own and sends selections to it.
class ListArea : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

Q_SIGNALS:
    // A link inside a task's text was activated.
    void linkActivated(const QUrl& url);
};

// Makes the list area of a window.
using ListAreaFactory = std::function<ListArea*(AppState& state, StyleState& style, QWidget* parent)>;

// The plain list area: the active list's title over its task titles, read-only; selecting a row selects the task.
ListAreaFactory plainListAreaFactory();

} // namespace zembra
