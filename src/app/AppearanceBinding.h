#pragma once

#include "app/style/Tokens.h"

#include <QColor>
#include <QString>
#include <optional>

class QObject;

namespace zembra {

class AppState;
class DesktopAppearance;
class StyleState;

// What the user or the command line forces, over the desktop's own settings.
struct AppearanceOverrides {
    std::optional<Appearance> appearance;
    std::optional<bool> reduceMotion;
};

// What the desktop says about light or dark when its settings portal does not.
struct DesktopHints {
    // The window colour of the palette the platform gave the application (invalid: unknown).
    QColor platformWindow;
    // The GTK_THEME variable ("Adwaita:dark", "Adwaita-dark").
    QString gtkTheme;
    // The text of gtk-3.0/settings.ini in the user's config folder.
    QString gtkSettings;

    // The hints of this process. The palette is the platform's even after the app has set its own, so the guess
    // never reads the app's own colours back.
    static DesktopHints read();
};

// Dark when the platform palette is dark, else what GTK_THEME says, else what settings.ini says, else light. A
// light platform palette decides nothing: it is also what Qt gives where no platform theme supplies one.
Appearance guessAppearance(const DesktopHints& hints);
// What a GTK theme name or settings file says, if anything.
std::optional<Appearance> appearanceFromGtkTheme(const QString& theme);
std::optional<Appearance> appearanceFromGtkSettings(const QString& settingsIni);

// Keeps the style's appearance and reduce-motion setting in step with the desktop: the portal's colour scheme,
// else the guess from the hints; the portal's animation setting, else off. Overrides win.
void followDesktopAppearance(DesktopAppearance& desktop, StyleState& style, AppearanceOverrides overrides = {},
    const DesktopHints& hints = DesktopHints::read());

// Keeps the style's accent theme on the app state's theme.
void followAppTheme(AppState& state, StyleState& style);

// Sets the application's palette (applicationPalette) from the style now and whenever its appearance or theme
// changes, while `context` lives.
void followStylePalette(StyleState& style, QObject* context);

} // namespace zembra
