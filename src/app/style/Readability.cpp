/*
 * Pairs inks with the surfaces they are drawn on and turns both into concrete colours, so that
 * legibility can be measured. A check takes a row from inkUses, resolves it through inkColor and
 * surfaceColor for one appearance and theme, and holds contrastRatio against requiredContrast.
 * Surfaces come out opaque because translucent fills are blended onto what lies beneath them; an
 * ink may stay translucent until contrastRatio blends it.
 */
#include "app/style/Readability.h"

#include <cmath>

namespace zembra {

namespace {

// `over` drawn on the opaque `under`.
QColor blend(const QColor& over, const QColor& under)
{
    // The result is opaque whatever `under` holds, so `under` must already be opaque for it to be
    // right. Black at 0.06 over the light sidebar's red of 0.965 gives 0.965 * 0.94 = 0.907.
    const float a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
        over.blueF() * a + under.blueF() * (1 - a));
}

// Scales the alpha the colour already has instead of replacing it: an opaque accent at 0.2 ends at
// 0.2, a half-transparent one at 0.1.
QColor withAlphaF(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

const std::vector<InkUse>& inkUses()
{
    using enum Surface;
    static const std::vector<InkUse> uses {
        { Ink::Primary, "primary text", Legibility::Text,
            { Canvas, Card, Aurora, Frost, Field, QuietChip, AccentWash } },
        { Ink::Secondary, "secondary text", Legibility::Text, { Canvas, Card, Aurora, Frost, Field } },
        { Ink::SidebarLabel, "sidebar names", Legibility::Text, { Sidebar, SidebarSelection } },
        { Ink::SidebarSecondary, "counts, headers and hints", Legibility::Text,
            { Sidebar, SidebarSelection, Canvas, Card } },
        { Ink::Urgent, "overdue text", Legibility::Text, { Canvas, Card, Aurora, Frost } },
        { Ink::Attention, "due-today text", Legibility::Text, { Canvas, Card } },
        { Ink::Accent, "accent text", Legibility::Text, { Canvas, Card, Aurora, Frost, AccentWash } },
        { Ink::Violet, "violet pill text", Legibility::Text, { VioletWash } },
        { Ink::DeepGreen, "green text", Legibility::Text, { GreenWash, Aurora, Frost } },
        { Ink::ControlIcon, "control icons", Legibility::Mark, { Sidebar, Canvas, Card, Aurora } },
        // A ring is drawn around a field or card: their fill is the colour it stands against.
        { Ink::FocusRing, "focus rings", Legibility::Mark, { Canvas, Card, Field } },
    };
    return uses;
}

QColor accentTextColor(AppTheme theme, Appearance appearance)
{
    const bool dark = appearance == Appearance::Dark;
    switch (theme) {
    case AppTheme::Blue:
        return dark ? QColor(0x5c, 0x9d, 0xff) : QColor(0x21, 0x59, 0xd8);
    case AppTheme::Coral:
        return dark ? QColor(0xf0, 0x8a, 0x7c) : QColor(0xb0, 0x3d, 0x2e);
    case AppTheme::Obsidian:
        return dark ? QColor(0xa9, 0x87, 0xf0) : QColor(0x70, 0x3f, 0xc8);
    }
    return accentColor(theme);
}

// The sidebar inks and control icons are translucent, so their final shade depends on the surface.
// Accent takes the text shade, while FocusRing keeps the plain accent, which as a mark needs 3:1.
QColor inkColor(Ink ink, Appearance appearance, AppTheme theme)
{
    switch (ink) {
    case Ink::Primary:
        return ColorToken::ink().resolve(appearance);
    case Ink::Secondary:
        return ColorToken::inkSecondary().resolve(appearance);
    case Ink::SidebarLabel:
        return SystemColor::label().resolve(appearance);
    case Ink::SidebarSecondary:
    case Ink::ControlIcon:
        return ColorToken::secondaryText().resolve(appearance);
    case Ink::Urgent:
        return ColorToken::urgentText().resolve(appearance);
    case Ink::Attention:
        return ColorToken::attentionText().resolve(appearance);
    case Ink::Accent:
        return accentTextColor(theme, appearance);
    case Ink::Violet:
        return ColorToken::violetText().resolve(appearance);
    case Ink::DeepGreen:
        return ColorToken::deepGreenText().resolve(appearance);
    case Ink::FocusRing:
        return accentColor(theme);
    }
    return ColorToken::ink().resolve(appearance);
}

QColor surfaceColor(Surface surface, Appearance appearance, AppTheme theme)
{
    const auto token = [appearance](const DynamicColor& color) { return color.resolve(appearance); };
    // Resolved ahead of the switch because three surfaces build on frost, which itself needs the
    // aurora beneath it. In light, white at 0.78 over 245 gives about 253.
    const QColor aurora = token(ColorToken::auroraBase());
    const QColor frost = blend(token(ColorToken::frostFill()), aurora);
    switch (surface) {
    case Surface::Canvas:
        return token(ColorToken::canvas());
    case Surface::Sidebar:
        return token(ColorToken::sidebarBackground());
    case Surface::SidebarSelection:
        return blend(token(ColorToken::selectionFill()), token(ColorToken::sidebarBackground()));
    case Surface::Card:
        return token(ColorToken::cardFill());
    case Surface::Aurora:
        return aurora;
    case Surface::Frost:
        return frost;
    case Surface::Field:
        return token(ColorToken::fieldFill());
    case Surface::CardSelection:
        return blend(token(ColorToken::selectionFill()), token(ColorToken::cardFill()));
    case Surface::QuietChip:
        return blend(token(ColorToken::quietFill()), token(ColorToken::cardFill()));
    case Surface::AccentWash:
        return blend(withAlphaF(accentColor(theme), 0.2), token(ColorToken::canvas()));
    case Surface::VioletWash:
        return blend(withAlphaF(ColorToken::violet().resolve(appearance), 0.15), frost);
    case Surface::GreenWash:
        return blend(token(ColorToken::greenWash()), frost);
    }
    return token(ColorToken::canvas());
}

double contrastRatio(const QColor& foreground, const QColor& background)
{
    const double a = luminance(blend(foreground, background));
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

double requiredContrast(Legibility need)
{
    return need == Legibility::Text ? 4.5 : 3.0;
}

} // namespace zembra
