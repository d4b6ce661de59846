#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace zembra {

// One painted part of a widget (a row, a heading, a drawn button) as assistive technology sees it.
struct AccessiblePart {
    // Names the same thing for as long as it is shown (a row's id, a button's name): a reader's handle on the part
    // follows the key, not the place.
    QString key;
    QAccessible::Role role = QAccessible::StaticText;
    QString name;
    QString description;
    QString value;
    QAccessible::State state;
    QRect rect; // in the widget's coordinates
    QStringList actions;
    QWidget* content = nullptr; // a widget standing on the part (an open card): its only child
};

// A widget that paints what a screen reader must reach. Its accessible object lists the parts, in order, as its
// children in place of its child widgets, and runs their actions here.
class AccessiblePartsSource {
public:
    AccessiblePartsSource() = default;
    AccessiblePartsSource(const AccessiblePartsSource&) = delete;
    AccessiblePartsSource& operator=(const AccessiblePartsSource&) = delete;
    // The widget's own destructor runs after this one: a reader asking then finds no parts.
    virtual ~AccessiblePartsSource() { *m_alive = false; }
    std::shared_ptr<const bool> aliveFlag() const { return m_alive; }

    // The role of the widget itself (a list, a tool bar).
    virtual QAccessible::Role accessibleWidgetRole() const = 0;
    virtual int accessiblePartCount() const = 0;
    virtual AccessiblePart accessiblePart(int index) const = 0;
    // The part with this key now, or -1. By default each part is asked in turn.
    virtual int accessiblePartIndex(const QString& key) const;
    virtual void doAccessiblePartAction(int index, const QString& action) = 0;

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Gives every widget that is an AccessiblePartsSource its accessible object; safe to call more than once.
void installAccessibleParts();

// Tells assistive technology the parts changed (parts came or went, or a part's state or name changed), and lets
// go of the handles on parts that are gone.
void accessiblePartsChanged(QWidget* widget);

} // namespace zembra
