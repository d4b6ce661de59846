/*
 * Switches a two-page stack between the detail pane and the empty-state text, depending on whether
 * the selection yields a task. Selection changes and task changes both lead to refresh(), which
 * reads the task anew rather than keeping a copy.
 */
#include "app/DetailPaneHost.h"

#include "state/AppState.h"
#include "views/TaskDetailPaneView.h"

#include <QPainter>
#include <QStackedLayout>

namespace zembra {

DetailPaneHost::DetailPaneHost(
    AppState& state, DetailHost host, const Clock& clock, UrlOpener* opener, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_state(state)
    , m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("detailPaneHost"));
    const EmptyStateText empty = noTaskSelectedText(host);
    m_empty = new EmptyStateView(empty.title, empty.message, std::nullopt, std::nullopt, nullptr, style);
    m_empty->setObjectName(QStringLiteral("noTaskSelected"));
    m_stack->addWidget(m_empty);
    m_pane = new TaskDetailPaneView(state, clock, opener, nullptr, style);
    m_stack->addWidget(m_pane);

    connect(&m_state.navigation().selection(), &TaskRefState::refChanged, this, &DetailPaneHost::refresh);
    connect(&m_state, &AppState::tasksByFileChanged, this, &DetailPaneHost::refresh);
    // Settles the shown page and m_showsTask from the present selection, without waiting for a
    // first signal.
    refresh();
}

void DetailPaneHost::refresh()
{
    const std::optional<TaskItem> task = m_state.listReader().selectedTask();
    m_showsTask = task.has_value();
    // The pane hears of the change first, so drafts typed for the task it showed are written to that task.
    m_pane->setTask(task);
    // The cast gives both branches of the conditional one pointer type; m_empty then converts to
    // QWidget*.
    m_stack->setCurrentWidget(task ? static_cast<QWidget*>(m_pane) : m_empty);
}

void DetailPaneHost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), color(ColorToken::canvas()));
}

} // namespace zembra
