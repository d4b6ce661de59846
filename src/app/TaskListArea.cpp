#include "app/TaskListArea.h"

#include "views/TaskListPane.h"

#include <QVBoxLayout>

namespace zembra {

namespace {

class TaskListArea final : public ListArea {
public:
    TaskListArea(AppState& state, StyleState& style, const Clock& clock, Preferences& preferences, UrlOpener& opener,
        QWidget* parent)
        : ListArea(parent)
        , m_pane(new TaskListPane(state, clock, preferences, opener, this, &style))
    {
        setObjectName(QStringLiteral("taskListArea"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_pane);
        m_pane->setLinkHandler([this](const QUrl& url) { Q_EMIT linkActivated(url); });
    }

private:
    TaskListPane* m_pane;
};

} // namespace

ListAreaFactory taskListAreaFactory(const Clock& clock, Preferences& preferences, UrlOpener& opener)
{
    return [&clock, &preferences, &opener](AppState& state, StyleState& style, QWidget* parent) -> ListArea* {
        return new TaskListArea(state, style, clock, preferences, opener, parent);
    };
}

} // namespace zembra
