#pragma once

#include <QString>

namespace zembra {

// The accent theme of the windows.
enum class AppTheme { Blue, Coral, Obsidian };

// "blue", "coral", "obsidian": the values stored under "zmb.theme".
QString rawValue(AppTheme theme);
// Exactly one of the raw values gives its theme; any other text (another letter case too) gives blue.
AppTheme appThemeFromRaw(const QString& raw);

} // namespace zembra
