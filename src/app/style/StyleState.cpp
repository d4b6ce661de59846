/*
 * Holds the current look and announces each real change, beside two pure functions that choose
 * values from an override and the desktop's answers. Setters store before they emit, so a slot on
 * `changed` already reads the new value.
 */
#include "app/style/StyleState.h"

namespace zembra {

StyleState& StyleState::shared()
{
    static StyleState* state = new StyleState; // lives as long as the process; views may outlive main's scope
    return *state;
}

void StyleState::setAppearance(Appearance appearance)
{
    if (m_appearance == appearance)
        return;
    m_appearance = appearance;
    Q_EMIT changed();
}

void StyleState::setTheme(AppTheme theme)
{
    if (m_theme == theme)
        return;
    m_theme = theme;
    Q_EMIT changed();
}

void StyleState::setReduceMotion(bool on)
{
    if (m_reduceMotion == on)
        return;
    m_reduceMotion = on;
    Q_EMIT changed();
}

Appearance chooseAppearance(
    std::optional<Appearance> forced, std::optional<int> desktopScheme, Appearance withoutPreference)
{
    if (forced)
        return *forced;
    if (desktopScheme == 1)
        return Appearance::Dark;
    if (desktopScheme == 2)
        return Appearance::Light;
    return withoutPreference;
}

// An override of false still wins over a desktop that asks for less motion.
bool chooseReduceMotion(std::optional<bool> override, std::optional<bool> desktop)
{
    if (override)
        return *override;
    return desktop.value_or(false);
}

} // namespace zembra
