/*
 * Carries the desktop's look, the forced overrides and the app's theme into the style state, and
 * the style state into the application's palette. Each follow function connects a handler to the
 * signals it depends on and also runs it once, so the starting state needs no signal. The parts
 * share one remembered value, the platform's window colour: it is stored just before the first
 * palette of our own is set, and reading the hints prefers it to the current palette.
 */
#include "app/AppearanceBinding.h"

#include "app/style/AppPalette.h"
#include "app/style/StyleState.h"
#include "platform/gui/DesktopAppearance.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QStandardPaths>

namespace zembra {

namespace {

// The platform palette's window colour, kept from before the app first set a palette of its own.
std::optional<QColor>& platformWindowBeforeOurs()
{
    // Empty until followStylePalette first applies a palette. One value serves the whole process
    // and has no lock, so use it from the GUI thread.
    static std::optional<QColor> color;
    return color;
}

bool namesDarkVariant(const QString& themeName)
{
    // Only the ending counts, in any case: "Adwaita-Dark" matches, "Darkly" does not.
    return themeName.trimmed().endsWith(QLatin1String("-dark"), Qt::CaseInsensitive);
}

} // namespace

DesktopHints DesktopHints::read()
{
    DesktopHints hints;
    hints.platformWindow = platformWindowBeforeOurs().value_or(QGuiApplication::palette().color(QPalette::Window));
    hints.gtkTheme = qEnvironmentVariable("GTK_THEME");
    // A missing or oversized file leaves the text empty, which later reads as no answer rather
    // than as light.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile settings(QDir(config).filePath(QStringLiteral("gtk-3.0/settings.ini")));
    // A settings file is a few lines; anything much bigger is not one.
    if (settings.open(QIODevice::ReadOnly) && settings.size() < 64 * 1024)
        hints.gtkSettings = QString::fromUtf8(settings.readAll());
    return hints;
}

std::optional<Appearance> appearanceFromGtkTheme(const QString& theme)
{
    const QString trimmed = theme.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // "Name:variant" picks a variant of the theme; otherwise a "-dark" name is the dark one.
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon >= 0 && trimmed.mid(colon + 1).trimmed().compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0)
        return Appearance::Dark;
    // Without a colon the position is -1, and left(-1) returns the whole name. With another
    // variant the part before the colon decides: "Adwaita-dark:x" is dark, "Adwaita:x" is light.
    return namesDarkVariant(trimmed.left(colon)) ? Appearance::Dark : Appearance::Light;
}

std::optional<Appearance> appearanceFromGtkSettings(const QString& settingsIni)
{
    // The value is matched lazily up to the trailing blanks, so "gtk-theme-name = Adwaita-dark"
    // gives the key and "Adwaita-dark" without the spaces around the equals sign.
    static const QRegularExpression entry(QStringLiteral("^\\s*([A-Za-z0-9-]+)\\s*=\\s*(.*?)\\s*$"));
    bool inSettings = false;
    std::optional<Appearance> preferDark;
    std::optional<Appearance> themeName;
    for (const QString& rawLine : settingsIni.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(u'[')) {
            // Any other section header switches reading off again, so the same keys elsewhere in
            // the file are ignored.
            inSettings = line == QLatin1String("[Settings]");
            continue;
        }
        if (!inSettings || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch())
            continue;
        const QString key = match.captured(1);
        const QString value = match.captured(2);
        if (key == QLatin1String("gtk-application-prefer-dark-theme")) {
            // Any value but "1" or "true" counts as light, and when a key is repeated its last
            // line holds.
            const bool on
                = value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            preferDark = on ? Appearance::Dark : Appearance::Light;
        } else if (key == QLatin1String("gtk-theme-name") && !value.isEmpty()) {
            themeName = namesDarkVariant(value) ? Appearance::Dark : Appearance::Light;
        }
    }
    // Either key asking for dark wins; a file that names only light themes says light.
    if (preferDark == Appearance::Dark || themeName == Appearance::Dark)
        return Appearance::Dark;
    // Only light or nothing is left here, so the order of the two does not matter. Nothing means
    // that neither key gave an answer.
    return preferDark ? preferDark : themeName;
}

Appearance guessAppearance(const DesktopHints& hints)
{
    // Validity is tested first because an invalid colour has lightness 0 and would pass for dark.
    // For example, #303030 has a lightness of about 0.19 and is dark.
    if (hints.platformWindow.isValid() && hints.platformWindow.lightnessF() < 0.5)
        return Appearance::Dark;
    // A theme named here ends the search even when it is light, so the settings file is then not
    // consulted.
    if (const std::optional<Appearance> theme = appearanceFromGtkTheme(hints.gtkTheme))
        return *theme;
    return appearanceFromGtkSettings(hints.gtkSettings).value_or(Appearance::Light);
}

void followDesktopAppearance(
    DesktopAppearance& desktop, StyleState& style, AppearanceOverrides overrides, const DesktopHints& hints)
{
    // The guess is made once; later changes to the hints do not reach the style, only the
    // desktop's signals do.
    const Appearance guessed = guessAppearance(hints);
    // The handler reads both desktop values afresh, so it fits each of the three signals. It holds
    // the desktop and the style by reference; the connections end when either is destroyed.
    auto apply = [&desktop, &style, overrides, guessed] {
        style.setAppearance(chooseAppearance(overrides.appearance, desktop.colorScheme(), guessed));
        style.setReduceMotion(chooseReduceMotion(overrides.reduceMotion, desktop.reduceMotion()));
    };
    QObject::connect(&desktop, &DesktopAppearance::colorSchemeChanged, &style, apply);
    QObject::connect(&desktop, &DesktopAppearance::reduceMotionChanged, &style, apply);
    QObject::connect(&desktop, &DesktopAppearance::settled, &style, apply);
    apply();
}

void followAppTheme(AppState& state, StyleState& style)
{
    QObject::connect(&state, &AppState::themeChanged, &style, [&state, &style] { style.setTheme(state.theme()); });
    style.setTheme(state.theme());
}

void followStylePalette(StyleState& style, QObject* context)
{
    auto apply = [&style] {
        // This must run before setPalette below, or the app's own colour would be remembered as
        // the platform's. Later runs keep the first value.
        std::optional<QColor>& before = platformWindowBeforeOurs();
        if (!before)
            before = QGuiApplication::palette().color(QPalette::Window);
        const QPalette palette = applicationPalette(style.appearance(), style.theme());
        // A reduce-motion change leaves the colours alone: no palette change travels through every widget then.
        if (QApplication::palette() != palette)
            QApplication::setPalette(palette);
    };
    QObject::connect(&style, &StyleState::changed, context, apply);
    apply();
}

} // namespace zembra
