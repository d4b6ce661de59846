/*
 * Translates accent themes to and from the strings and colours that stand for them, keeping no
 * state.
 */
#include "app/style/Theme.h"

namespace zembra {

std::optional<AppTheme> appThemeFromRawValue(const QString& raw)
{
    for (AppTheme theme : allAppThemes) {
        if (rawValue(theme) == raw)
            return theme;
    }
    return std::nullopt;
}

QColor accentColor(AppTheme theme)
{
    switch (theme) {
    case AppTheme::Blue:
        return QColor::fromRgbF(0.243f, 0.482f, 0.98f);
    case AppTheme::Coral:
        return QColor::fromRgbF(0.929f, 0.431f, 0.361f);
    case AppTheme::Obsidian:
        return QColor::fromRgbF(0.537f, 0.337f, 0.859f);
    }
    // A value outside the three themes gives an invalid QColor.
    return {};
}

QString themedAssetName(const QString& baseName, AppTheme theme)
{
    if (theme == AppTheme::Blue)
        return baseName;
    QString suffix = rawValue(theme);
    // Indexing the first character needs a raw value that is not empty; the rest keeps its case.
    suffix[0] = suffix[0].toUpper();
    return baseName + suffix;
}

} // namespace zembra
