#pragma once

#include "state/AppTheme.h"

#include <QColor>
#include <QString>
#include <array>
#include <optional>

namespace zembra {

// The accent themes in the order they are listed and offered. Identity is the raw value (rawValue).
constexpr std::array<AppTheme, 3> allAppThemes { AppTheme::Blue, AppTheme::Coral, AppTheme::Obsidian };

// Exactly the three raw values, case-sensitive; anything else is no theme (the caller picks the fallback).
std::optional<AppTheme> appThemeFromRawValue(const QString& raw);
// The theme's accent colour (sRGB, opaque).
QColor accentColor(AppTheme theme);

// The image name to look up for a themed image: the base name for blue, otherwise the base name followed by the
// raw value with its first character in upper case ("EmptyInboxCoral").
QString themedAssetName(const QString& baseName, AppTheme theme);

} // namespace zembra
