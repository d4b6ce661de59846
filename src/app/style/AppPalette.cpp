/*
 * Resolves the style's colour tokens for one appearance, flattens several of them onto the surface
 * they sit on, and writes the results into the three colour groups of a QPalette. The groups start
 * out equal; the disabled group's text and highlight roles are overwritten afterwards, so that
 * step has to stay behind the loop. Nothing is kept between calls: a new appearance or theme needs
 * a new palette.
 */
#include "app/style/AppPalette.h"

namespace zembra {

namespace {

// `over` drawn on the opaque `under`.
QColor composite(const QColor& over, const QColor& under)
{
    // Weights each channel by the alpha of `over`: black at 0.25 on white gives 0.75. The result
    // has full alpha, and the alpha of `under` is ignored.
    const float a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
        over.blueF() * a + under.blueF() * (1 - a));
}

} // namespace

QPalette applicationPalette(Appearance appearance, AppTheme theme)
{
    const bool dark = appearance == Appearance::Dark;
    const auto token = [appearance](const DynamicColor& color) { return color.resolve(appearance); };
    const QColor window = token(ColorToken::auroraBase());
    const QColor base = token(ColorToken::cardFill());
    const QColor ink = token(ColorToken::ink());
    const QColor secondary = token(ColorToken::inkSecondary());
    const QColor accent = accentColor(theme);
    const QColor button = composite(token(ColorToken::quietFill()), window);
    const QColor hairline = composite(token(ColorToken::hairline()), window);
    // Bevels around the hairline: one step lighter and darker in each appearance.
    const QColor light = dark ? window.lighter(160) : QColor(Qt::white);
    const QColor shadow = dark ? QColor(Qt::black) : window.darker(180);

    // This constructor derives a full set of roles from the two colours, so a role the loop
    // doesn't set keeps a derived value.
    QPalette palette(button, window);
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::Base, base);
        // Flattened on the base rather than the window, since alternate rows are drawn on the
        // base.
        palette.setColor(group, QPalette::AlternateBase, composite(token(ColorToken::hoverFill()), base));
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::BrightText, dark ? QColor(Qt::white) : QColor(Qt::black));
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Light, light);
        // Alpha 128 puts this about halfway from window to light: a window channel of 200 under
        // white gives about 228.
        palette.setColor(
            group, QPalette::Midlight, composite(QColor(light.red(), light.green(), light.blue(), 128), window));
        palette.setColor(group, QPalette::Mid, hairline);
        palette.setColor(group, QPalette::Dark, dark ? window.darker(150) : window.darker(140));
        palette.setColor(group, QPalette::Shadow, shadow);
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::LinkVisited, accent.darker(120));
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, ink);
    }
    // Disabled text sits between the text and its background; a disabled selection loses the accent.
    const QColor disabledText = composite(QColor(secondary.red(), secondary.green(), secondary.blue(), 160), window);
    // The 160 replaces the secondary ink's own alpha, giving roughly 63% of that ink over the
    // window.
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, composite(token(ColorToken::selectionFill()), window));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}

} // namespace zembra
