#pragma once

#include "app/style/Tokens.h"

#include <optional>

namespace zembra {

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

} // namespace zembra
