#include "platform/KeyBindings.h"

#include <QStringList>

namespace zembra::keys {

QString displayText(const QString& portable)
{
    // Modifiers first, in one order whatever order they were written in (Qt writes Meta first), and the logo key
    // named Super, as desktops on this platform call it; then the key itself.
    static const char* const order[] = { "Ctrl", "Alt", "Shift", "Meta" };
    QStringList parts = portable.split(u'+');
    if (portable.endsWith(QLatin1String("++"))) { // the plus key itself
        parts.removeLast();
        parts.last() = QStringLiteral("+");
    }
    QStringList modifiers;
    QStringList rest;
    for (const QString& raw : std::as_const(parts)) {
        const QString part = raw.trimmed();
        bool isModifier = false;
        for (const char* name : order)
            isModifier = isModifier || part.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        (isModifier ? modifiers : rest) << part;
    }
    QStringList shown;
    for (const char* name : order) {
        for (const QString& modifier : std::as_const(modifiers)) {
            if (modifier.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                shown << (qstrcmp(name, "Meta") == 0 ? QStringLiteral("Super") : QString::fromLatin1(name));
                break;
            }
        }
    }
    return (shown + rest).join(u'+');
}

} // namespace zembra::keys
