#pragma once

#include "app/MainWindowRules.h"
#include "app/style/Components.h"

class QStackedLayout;

namespace zembra {

class AppState;
class Clock;
class TaskDetailPaneView;
class UrlOpener;

// What the drawer and the "Task Details" window show: the detail pane for the task of the app state's
// selection, or the host's "No task selected" while the selection names no task. It hands the pane the task
// again whenever the selection or the notes change.
class DetailPaneHost : public StyledWidget {
    Q_OBJECT
public:
    // `opener` none: the pane has no open button.
    DetailPaneHost(AppState& state, DetailHost host, const Clock& clock, UrlOpener* opener, QWidget* parent = nullptr,
        StyleState* style = nullptr);

    bool showsTask() const { return m_showsTask; }
    TaskDetailPaneView* pane() const { return m_pane; }
    EmptyStateView* emptyState() const { return m_empty; }
    // Reads the selected task now.
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppState& m_state;
    QStackedLayout* m_stack;
    EmptyStateView* m_empty;
    TaskDetailPaneView* m_pane;
    bool m_showsTask = false;
};

} // namespace zembra
