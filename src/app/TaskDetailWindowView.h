#pragma once

#include "app/style/Components.h"

namespace zembra {

class AppState;
class TaskDetailPanel;

// The "Task Details" window: the selected task's details, or "No task selected" with a hint to click a task in
// the main window. It follows the selection, so it switches tasks without being opened again. 420 × 600 at
// first; never smaller than 360 × 480.
class TaskDetailWindowView : public StyledWidget {
    Q_OBJECT
public:
    explicit TaskDetailWindowView(AppState& state, QWidget* parent = nullptr, StyleState* style = nullptr);
    TaskDetailPanel* panel() const { return m_panel; }

private:
    TaskDetailPanel* m_panel;
};

} // namespace zembra
