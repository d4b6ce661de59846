#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace zembra {

// Writes an observed field and announces it through `changed` only when the new value differs by `equal`: an
// equal value is stored without a signal.
template <typename Owner, typename T, typename Equal>
bool assignObserved(Owner& owner, T& field, T value, void (Owner::*changed)(), Equal equal)
{
    const bool same = equal(field, value);
    field = std::move(value);
    if (same)
        return false;
    Q_EMIT(owner.*changed)();
    return true;
}

template <typename Owner, typename T> bool assignObserved(Owner& owner, T& field, T value, void (Owner::*changed)())
{
    return assignObserved(owner, field, std::move(value), changed, std::equal_to<T> {});
}

// Texts equal as written or after Unicode normalisation (NFC).
bool sameText(const QString& a, const QString& b);
bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b);

// For fields that announce every assignment.
struct NeverEqual {
    template <typename T> bool operator()(const T&, const T&) const { return false; }
};

} // namespace zembra
