/*
 * Converts the accent theme to its stored text and back; both functions must agree on the texts,
 * and blue is the fallback in each direction.
 */
#include "state/AppTheme.h"

namespace zembra {

QString rawValue(AppTheme theme)
{
    switch (theme) {
    case AppTheme::Coral:
        return QStringLiteral("coral");
    case AppTheme::Obsidian:
        return QStringLiteral("obsidian");
    case AppTheme::Blue:
        break;
    }
    return QStringLiteral("blue");
}

AppTheme appThemeFromRaw(const QString& raw)
{
    if (raw == QLatin1String("coral"))
        return AppTheme::Coral;
    if (raw == QLatin1String("obsidian"))
        return AppTheme::Obsidian;
    return AppTheme::Blue;
}

} // namespace zembra
