#pragma once

#include "engine/CaptureText.h"

#include <QObject>
#include <QString>
#include <optional>

namespace zembra {

// The inline composer of one list: whether its card shows and where, the line being typed, the last line quick
// add took, and a counter whose every change asks the card's field to take focus. Writing a field with the value
// it holds changes nothing and announces nothing. Main thread.
class ComposerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAdding READ isAdding WRITE setIsAdding NOTIFY isAddingChanged)
    Q_PROPERTY(bool atBottom READ atBottom WRITE setAtBottom NOTIFY atBottomChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(std::optional<QString> lastAdded READ lastAdded WRITE setLastAdded NOTIFY lastAddedChanged)
    Q_PROPERTY(int focusTick READ focusTick WRITE setFocusTick NOTIFY focusTickChanged)
public:
    using QObject::QObject;

    bool isAdding() const { return m_isAdding; }
    void setIsAdding(bool adding);
    bool atBottom() const { return m_atBottom; }
    void setAtBottom(bool atBottom);
    const QString& draft() const { return m_draft; }
    void setDraft(QString draft);
    const std::optional<QString>& lastAdded() const { return m_lastAdded; }
    void setLastAdded(std::optional<QString> line);
    int focusTick() const { return m_focusTick; }
    void setFocusTick(int tick);

Q_SIGNALS:
    void isAddingChanged();
    void atBottomChanged();
    void draftChanged();
    void lastAddedChanged();
    void focusTickChanged();

private:
    bool m_isAdding = false;
    bool m_atBottom = false;
    QString m_draft;
    std::optional<QString> m_lastAdded;
    int m_focusTick = 0;
};

// The composer's priority shorthands ("!high" -> ⏫ ...): the same table the quick-add form applies.
inline const QList<PriorityShortcut>& priorityShorthandRules()
{
    return priorityShortcuts();
}

} // namespace zembra
