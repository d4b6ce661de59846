/*
 * Each setter passes its field and change signal to one helper, which stores and announces a value
 * only when it differs from the held one.
 */
#include "views/ComposerModel.h"

namespace zembra {

namespace {

template <typename T, typename Owner> void assign(Owner* owner, T& field, T value, void (Owner::*changed)())
{
    if (field == value)
        return;
    field = std::move(value);
    // Emitted after the store, so a slot that reads the getter, as the composer card's do, sees
    // the new value.
    Q_EMIT(owner->*changed)();
}

} // namespace

void ComposerModel::setIsAdding(bool adding)
{
    assign(this, m_isAdding, adding, &ComposerModel::isAddingChanged);
}

void ComposerModel::setAtBottom(bool atBottom)
{
    assign(this, m_atBottom, atBottom, &ComposerModel::atBottomChanged);
}

void ComposerModel::setDraft(QString draft)
{
    assign(this, m_draft, std::move(draft), &ComposerModel::draftChanged);
}

void ComposerModel::setLastAdded(std::optional<QString> line)
{
    assign(this, m_lastAdded, std::move(line), &ComposerModel::lastAddedChanged);
}

void ComposerModel::setFocusTick(int tick)
{
    assign(this, m_focusTick, tick, &ComposerModel::focusTickChanged);
}

} // namespace zembra
