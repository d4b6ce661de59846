#pragma once

#include "app/style/Components.h"

namespace zembra {

class AppState;
class Clock;
class DetailPaneHost;
class UrlOpener;

// The "Task Details" window: the selected task's detail pane, or "No task selected" with a hint to click a task
// in the main window. It follows the selection, so it switches tasks without being opened again. 420 × 600 at
// first; never smaller than 360 × 480.
class TaskDetailWindowView : public StyledWidget {
    Q_OBJECT
public:
    // `opener` none: the pane has no open button.
    TaskDetailWindowView(
        AppState& state, const Clock& clock, UrlOpener* opener, QWidget* parent = nullptr, StyleState* style = nullptr);
    DetailPaneHost* host() const { return m_host; }

private:
    DetailPaneHost* m_host;
};

} // namespace zembra
