/*
 * Lets a widget that draws its own items offer them to assistive technology as child elements. The
 * widget implements AccessiblePartsSource; PartsAccessible represents the widget and creates a
 * PartAccessible for a part when it is first asked for. Parts are tied to keys rather than
 * positions and read their data from the source on each query, so nothing is cached but the last
 * known index. Call installAccessibleParts() before such a widget is first queried, and
 * accessiblePartsChanged() after its parts change.
 */
#include "app/style/AccessibleParts.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace zembra {

// A linear search that asks the source for one part after another. With duplicate keys the first
// one wins, so keys should be unique within a widget.
int AccessiblePartsSource::accessiblePartIndex(const QString& key) const
{
    const int count = accessiblePartCount();
    for (int i = 0; i < count; ++i) {
        if (accessiblePart(i).key == key)
            return i;
    }
    return -1;
}

namespace {

// One part: it follows its key, so a reader holding it after the parts changed reaches the same thing, or finds it
// no longer valid.
class PartAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The source is a plain pointer, so the shared flag is kept beside it: the flag can still be
    // read after the source is gone.
    PartAccessible(QWidget* widget, AccessiblePartsSource* source, QString key, int index)
        : m_widget(widget)
        , m_source(source)
        , m_alive(source->aliveFlag())
        , m_key(std::move(key))
        , m_index(index)
    {
    }

    const QString& key() const { return m_key; }

    // The part's place now, or -1 once it is gone.
    int index() const
    {
        // This test has to come before any use of m_source, which may dangle once the flag is
        // false.
        if (!m_widget || !*m_alive)
            return -1;
        // The remembered place is tried first and the search runs only if it no longer fits. With
        // parts a, b, c, the element for b remembers 1; once a is removed, place 1 holds c, the
        // search finds b at 0, and 0 is remembered. A missing key stores -1, which forces a new
        // search next time, so a part that comes back is valid again.
        if (m_index >= 0 && m_index < m_source->accessiblePartCount() && m_source->accessiblePart(m_index).key == m_key)
            return m_index;
        m_index = m_source->accessiblePartIndex(m_key);
        return m_index;
    }
    AccessiblePart part() const
    {
        // A part that is gone reads as a default AccessiblePart, so the getters below need no
        // check of their own.
        const int at = index();
        return at >= 0 ? m_source->accessiblePart(at) : AccessiblePart();
    }

    bool isValid() const override { return index() >= 0; }
    // Parts are not QObjects, which is why the window and parent are found through the widget
    // instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        QAccessibleInterface* up = parent();
        return up ? up->window() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return m_widget ? QAccessible::queryAccessibleInterface(m_widget.data()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* child(int index) const override
    {
        // A part may hold one real widget, such as an editor placed inside it; that widget is then
        // its single child at index 0.
        QWidget* content = part().content;
        return index == 0 && content ? QAccessible::queryAccessibleInterface(content) : nullptr;
    }
    int childCount() const override { return part().content ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        QWidget* content = part().content;
        return content && child && child->object() == content ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* content = child(0);
        return content && content->rect().contains(x, y) ? content : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return part().name;
        case QAccessible::Description:
            return part().description;
        case QAccessible::Value:
            return part().value;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        // Parts give their rectangle in widget coordinates, while accessibility wants screen
        // coordinates. A part at (10, 20) in a widget whose corner is at (300, 200) on screen is
        // reported at (310, 220), its size unchanged.
        if (!m_widget)
            return {};
        const QRect local = part().rect;
        return QRect(m_widget->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return part().role; }
    QAccessible::State state() const override
    {
        if (!isValid()) {
            QAccessible::State gone;
            gone.invalid = true;
            return gone;
        }
        return part().state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return part().actions; }
    void doAction(const QString& action) override
    {
        // The place is looked up again at the moment of the action, so it reaches the part with
        // this key even after a reorder, and does nothing if the part is gone.
        if (const int at = index(); at >= 0)
            m_source->doAccessiblePartAction(at, action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> m_widget;
    AccessiblePartsSource* m_source;
    std::shared_ptr<const bool> m_alive;
    QString m_key;
    // Mutable because index() is const but updates the remembered place.
    mutable int m_index;
};

// The widget: its parts are its children.
class PartsAccessible final : public QAccessibleWidget {
public:
    PartsAccessible(QWidget* widget, AccessiblePartsSource* source)
        : QAccessibleWidget(widget, source->accessibleWidgetRole())
        , m_source(source)
        , m_alive(source->aliveFlag())
    {
    }
    // The part interfaces are registered with QAccessible, which deletes them by id. Without this
    // they would stay registered after the widget's own interface is gone.
    ~PartsAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_parts))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return *m_alive && QAccessibleWidget::isValid(); }
    int childCount() const override { return isValid() ? m_source->accessiblePartCount() : 0; }
    QAccessibleInterface* child(int index) const override
    {
        if (!isValid() || index < 0 || index >= m_source->accessiblePartCount())
            return nullptr;
        // Looking up by key returns the same interface for the same part wherever it has moved, so
        // a reader's hold on it stays meaningful. An id of 0 means the key has not been registered
        // yet.
        const QString key = m_source->accessiblePart(index).key;
        if (const QAccessible::Id id = m_parts.value(key))
            return QAccessible::accessibleInterface(id);
        auto* part = new PartAccessible(widget(), m_source, key, index);
        m_parts.insert(key, QAccessible::registerAccessibleInterface(part));
        return part;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* part = dynamic_cast<const PartAccessible*>(child);
        // The key alone is not enough, since a part of another widget may use the same one.
        // Comparing ids makes sure it is the very interface registered here.
        if (!part || m_parts.value(part->key()) != QAccessible::uniqueId(const_cast<PartAccessible*>(part)))
            return -1;
        return part->index();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Coordinates are on screen, as in rect(). Where parts overlap, the one with the lowest
        // index is returned.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* part = child(i);
            if (part && part->rect().contains(x, y))
                return part;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!isValid())
            return nullptr;
        for (int i = 0; i < childCount(); ++i) {
            if (m_source->accessiblePart(i).state.focused)
                return child(i);
        }
        return nullptr;
    }

    // Lets go of the parts that are gone.
    void prune()
    {
        if (!isValid())
            return;
        // erase() returns the next entry, so the iterator advances by hand only when the entry is
        // kept.
        for (auto it = m_parts.begin(); it != m_parts.end();) {
            if (m_source->accessiblePartIndex(it.key()) < 0) {
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_parts.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    AccessiblePartsSource* m_source;
    std::shared_ptr<const bool> m_alive;
    mutable QHash<QString, QAccessible::Id> m_parts;
};

// Returns null for objects that are not both a widget and a parts source, which leaves them to the
// other factories. The cast is dynamic because AccessiblePartsSource is reached sideways from
// QObject.
QAccessibleInterface* partsFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    auto* source = dynamic_cast<AccessiblePartsSource*>(object);
    return widget && source ? new PartsAccessible(widget, source) : nullptr;
}

} // namespace

void installAccessibleParts()
{
    // The static initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&partsFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void accessiblePartsChanged(QWidget* widget)
{
    // With no assistive technology active there is nobody to tell, and returning early avoids
    // creating interfaces for nothing.
    if (!widget || !QAccessible::isActive())
        return;
    // Pruning comes before the event, so a reader that responds by asking for the children does
    // not meet stale entries. The cast yields null if the widget is represented by another kind of
    // interface; the event is still sent.
    if (auto* parts = dynamic_cast<PartsAccessible*>(QAccessible::queryAccessibleInterface(widget)))
        parts->prune();
    QAccessibleEvent event(widget, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

} // namespace zembra
