#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace zembra {

// Single-instance windows by id ("main", "taskDetail", "settings"): opening a window that is open brings it to
// the front; one that is not is made by its factory first. A closed window is made again on the next open.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;

    explicit WindowRegistry(QObject* parent = nullptr);
    ~WindowRegistry() override;

    void registerWindow(const QString& id, Factory factory);
    // Whether a window of this id can be opened.
    bool hasFactory(const QString& id) const { return m_factories.contains(id); }
    // Shows the window (made first when needed), raises and activates it; null for an id with no factory.
    QWidget* open(const QString& id);
    // The window when it exists (shown or hidden), else null.
    QWidget* window(const QString& id) const;
    bool isOpen(const QString& id) const;
    // How many times each window was made (tests).
    int creationCount(const QString& id) const { return m_created.value(id); }

Q_SIGNALS:
    void opened(const QString& id);

private:
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
    QHash<QString, int> m_created;
};

} // namespace zembra
