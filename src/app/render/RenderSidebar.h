#pragma once

#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace zembra {

class StyleState;

// A widget to photograph and whatever it needs to stay alive; `prepare` runs after it is shown.
class RenderScene {
public:
    explicit RenderScene(QWidget* widget, std::function<void()> prepare = {})
        : m_widget(widget)
        , m_prepare(std::move(prepare))
    {
    }
    virtual ~RenderScene() = default;
    QWidget* widget() const { return m_widget.get(); }
    void prepare()
    {
        if (m_prepare)
            m_prepare();
    }

protected:
    std::unique_ptr<QWidget> m_widget;
    std::function<void()> m_prepare;
};

// The sidebar states: "sidebar" (over the vault folder), "sidebar-loading", "sidebar-novault". None with a
// reason when the scene cannot be built.
std::unique_ptr<RenderScene> renderSidebarScene(
    const QString& state, StyleState& style, const QString& vaultDir, const QDate& today, QString& problem);

} // namespace zembra
