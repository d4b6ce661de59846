#pragma once

#include "app/style/Readability.h"
#include "app/style/Theme.h"
#include "app/style/Tokens.h"

#include <QColor>
#include <QObject>
#include <optional>

namespace zembra {

// Where the look stands right now: light or dark, the accent theme and whether animations are skipped. Views
// resolve tokens against it at paint time and repaint on `changed`. One instance is shared by the windows; the
// render tool and tests set its values directly.
class StyleState : public QObject {
    Q_OBJECT
public:
    StyleState() = default;

    static StyleState& shared();

    Appearance appearance() const { return m_appearance; }
    AppTheme theme() const { return m_theme; }
    bool reduceMotion() const { return m_reduceMotion; }

    QColor accent() const { return accentColor(m_theme); }
    QColor color(const DynamicColor& token) const { return token.resolve(m_appearance); }
    // A text or control-mark colour that reads on the surfaces it is listed for (Readability.h).
    QColor ink(Ink ink) const { return inkColor(ink, m_appearance, m_theme); }

    // Each emits `changed` only when the value differs.
    void setAppearance(Appearance appearance);
    void setTheme(AppTheme theme);
    void setReduceMotion(bool on);

Q_SIGNALS:
    void changed();

private:
    Appearance m_appearance = Appearance::Light;
    AppTheme m_theme = AppTheme::Blue;
    bool m_reduceMotion = false;
};

// The appearance to use: a forced value first, then the desktop's colour scheme (1 dark, 2 light; 0 or none =
// no preference), then what the desktop suggests by other means.
Appearance chooseAppearance(
    std::optional<Appearance> forced, std::optional<int> desktopScheme, Appearance withoutPreference);

// Whether to skip animations: the override when set, else what the desktop says, else false.
bool chooseReduceMotion(std::optional<bool> override, std::optional<bool> desktop);

} // namespace zembra
