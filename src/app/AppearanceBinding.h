#pragma once

#include "app/style/Tokens.h"

#include <optional>

namespace zembra {

class AppState;
class DesktopAppearance;
class StyleState;

// What the user or the command line forces, over the desktop's own settings.
struct AppearanceOverrides {
    std::optional<Appearance> appearance;
    std::optional<bool> reduceMotion;
};

// Keeps the style's appearance and reduce-motion setting in step with the desktop: the portal's colour scheme,
// else the palette's window lightness; the portal's animation setting, else off. Overrides win.
void followDesktopAppearance(DesktopAppearance& desktop, StyleState& style, AppearanceOverrides overrides = {});

// Keeps the style's accent theme on the app state's theme.
void followAppTheme(AppState& state, StyleState& style);

} // namespace zembra
