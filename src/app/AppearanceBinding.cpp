#include "app/AppearanceBinding.h"

#include "app/style/StyleState.h"
#include "platform/gui/DesktopAppearance.h"
#include "state/AppState.h"

#include <QGuiApplication>
#include <QPalette>

namespace zembra {

void followDesktopAppearance(DesktopAppearance& desktop, StyleState& style, AppearanceOverrides overrides)
{
    auto apply = [&desktop, &style, overrides] {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        style.setAppearance(chooseAppearance(overrides.appearance, desktop.colorScheme(), window));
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

} // namespace zembra
