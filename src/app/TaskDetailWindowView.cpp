#include "app/TaskDetailWindowView.h"

#include "app/TaskDetailPanel.h"

#include <QVBoxLayout>

namespace zembra {

TaskDetailWindowView::TaskDetailWindowView(AppState& state, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_panel(new TaskDetailPanel(state, DetailHost::Window, this, style))
{
    setObjectName(QStringLiteral("taskDetailWindow"));
    setWindowTitle(QStringLiteral("Task Details"));
    setMinimumSize(360, 480);
    resize(420, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
}

} // namespace zembra
