#include "app/TaskListArea.h"

#include "views/TaskListPane.h"

#include <QVBoxLayout>

namespace zembra {

namespace {

class TaskListArea final : public ListArea {
public:
    TaskListArea(AppState& state, StyleState& style, const Clock& clock, Preferences& preferences, UrlOpener& opener,
        Sounds* sounds, const std::function<void()>& openDetails, QWidget* parent)
        : ListArea(parent)
        , m_pane(new TaskListPane(state, clock, preferences, opener, this, &style, sounds))
    {
        setObjectName(QStringLiteral("taskListArea"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_pane);
        m_pane->setLinkHandler([this](const QUrl& url) { Q_EMIT linkActivated(url); });
        m_pane->setDetailsOpener(openDetails);
    }

private:
    TaskListPane* m_pane;
};

} // namespace

ListAreaFactory taskListAreaFactory(
    const Clock& clock, Preferences& preferences, UrlOpener& opener, Sounds* sounds, std::function<void()> openDetails)
{
    return [&clock, &preferences, &opener, sounds, openDetails](
               AppState& state, StyleState& style, QWidget* parent) -> ListArea* {
        return new TaskListArea(state, style, clock, preferences, opener, sounds, openDetails, parent);
    };
}

} // namespace zembra
