#pragma once

#include "app/MainWindowRules.h"
#include "app/style/Components.h"

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zembra {

class AppState;

// The selected task's details, read-only, until the detail pane exists: its note, its text and its fields; or
// "No task selected" while the selection names no task. Follows the selection and the task table.
class TaskDetailPanel : public StyledWidget {
    Q_OBJECT
public:
    TaskDetailPanel(AppState& state, DetailHost host, QWidget* parent = nullptr, StyleState* style = nullptr);

    bool showsTask() const { return m_showsTask; }
    QLabel* textLabel() const { return m_text; }
    QLabel* noteLabel() const { return m_note; }
    EmptyStateView* emptyState() const { return m_empty; }
    // Reads the selected task now.
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void styleChanged() override;

private:
    AppState& m_state;
    QStackedLayout* m_stack;
    EmptyStateView* m_empty;
    QScrollArea* m_scroll;
    QLabel* m_note;
    QLabel* m_text;
    QWidget* m_fields;
    QVBoxLayout* m_fieldsLayout;
    bool m_showsTask = false;
};

} // namespace zembra
