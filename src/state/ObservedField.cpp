/*
 * Compares texts by plain equality before NFC; two absent optionals match, but an absent and an
 * empty text differ.
 */
#include "state/ObservedField.h"

#include "platform/Text.h"

namespace zembra {

bool sameText(const QString& a, const QString& b)
{
    return a == b || text::nfcEqual(a, b);
}

bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return !a && !b;
    return sameText(*a, *b);
}

} // namespace zembra
