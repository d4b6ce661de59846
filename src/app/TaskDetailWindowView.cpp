/*
 * Wraps one DetailPaneHost, created for DetailHost::Window and parented to this widget, in a
 * layout without margins, so the pane fills the window and follows its resizing.
 */
#include "app/TaskDetailWindowView.h"

#include "app/DetailPaneHost.h"

#include <QVBoxLayout>

namespace zembra {

TaskDetailWindowView::TaskDetailWindowView(
    AppState& state, const Clock& clock, UrlOpener* opener, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_host(new DetailPaneHost(state, DetailHost::Window, clock, opener, this, style))
{
    setObjectName(QStringLiteral("taskDetailWindow"));
    setWindowTitle(QStringLiteral("Task Details"));
    setMinimumSize(360, 480);
    resize(420, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_host);
}

} // namespace zembra
