/*
 * Defines the shared colours, the font builder and the spring mathematics behind the animations. A
 * colour token is a light and dark pair that stays untouched after creation; callers resolve it
 * for an appearance when they need it. Spring motions combine two functions: springSettlingTime
 * sets the duration, and the easing curve from the header maps progress onto that time and asks
 * springPosition where the spring is.
 */
#include "app/style/Tokens.h"

#include "platform/Preferences.h"

#include <QGuiApplication>
#include <QtMath>
#include <cmath>

namespace zembra {

namespace {

QColor rgbF(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
QColor rgb255(int r, int g, int b, double a = 1.0)
{
    QColor c(r, g, b);
    c.setAlphaF(float(a));
    return c;
}
QColor white(double level, double a = 1.0)
{
    return rgbF(level, level, level, a);
}
QColor black(double a)
{
    return rgbF(0, 0, 0, a);
}

} // namespace

QColor resolveAppearanceColor(const DynamicColor& color, AppearanceVariant appearance)
{
    switch (appearance) {
    case AppearanceVariant::Dark:
    case AppearanceVariant::HighContrastDark:
        return color.dark;
    case AppearanceVariant::Light:
    case AppearanceVariant::HighContrastLight:
    case AppearanceVariant::Unknown:
        break;
    }
    return color.light;
}

// Each token is a function-local static, created on its first call. That lets one token read
// another, as urgent reads SystemColor::red(), without depending on the order in which globals are
// initialised. Commas inside the colour calls are protected by their parentheses, so each call
// still counts as one macro argument.
#define ZEMBRA_TOKEN(name, light, dark)                                                                                \
    const DynamicColor& name()                                                                                         \
    {                                                                                                                  \
        static const DynamicColor value { light, dark };                                                               \
        return value;                                                                                                  \
    }

namespace SystemColor {
// The two label colours are translucent, so what they look like depends on the fill beneath them;
// the named hues are opaque.
ZEMBRA_TOKEN(red, rgb255(255, 59, 48), rgb255(255, 69, 58))
ZEMBRA_TOKEN(orange, rgb255(255, 149, 0), rgb255(255, 159, 10))
ZEMBRA_TOKEN(yellow, rgb255(255, 204, 0), rgb255(255, 214, 10))
ZEMBRA_TOKEN(green, rgb255(52, 199, 89), rgb255(48, 209, 88))
ZEMBRA_TOKEN(teal, rgb255(48, 176, 199), rgb255(64, 200, 224))
ZEMBRA_TOKEN(blue, rgb255(0, 122, 255), rgb255(10, 132, 255))
ZEMBRA_TOKEN(indigo, rgb255(88, 86, 214), rgb255(94, 92, 230))
ZEMBRA_TOKEN(purple, rgb255(175, 82, 222), rgb255(191, 90, 242))
ZEMBRA_TOKEN(pink, rgb255(255, 45, 85), rgb255(255, 55, 95))
ZEMBRA_TOKEN(cyan, rgb255(50, 173, 230), rgb255(100, 210, 255))
ZEMBRA_TOKEN(label, black(0.85), white(1.0, 0.85))
ZEMBRA_TOKEN(secondaryLabel, black(0.5), white(1.0, 0.55))
} // namespace SystemColor

namespace ColorToken {
// urgent and attention take the light system value for both appearances, so they do not change
// with the scheme; their text variants do. The selection, hover, quiet and frost fills are
// translucent and have to be blended before their contrast can be judged.
ZEMBRA_TOKEN(canvas, white(1.0), white(0.122))
ZEMBRA_TOKEN(sidebarBackground, rgbF(0.965, 0.961, 0.953), white(0.102))
ZEMBRA_TOKEN(cardFill, white(1.0), white(0.165))
ZEMBRA_TOKEN(checkboxRing, black(0.30), white(1.0, 0.25))
ZEMBRA_TOKEN(hairline, black(0.07), white(1.0, 0.07))
ZEMBRA_TOKEN(hoverFill, black(0.035), white(1.0, 0.04))
ZEMBRA_TOKEN(selectionFill, black(0.06), white(1.0, 0.07))
ZEMBRA_TOKEN(urgent, SystemColor::red().light, SystemColor::red().light)
ZEMBRA_TOKEN(attention, SystemColor::orange().light, SystemColor::orange().light)
ZEMBRA_TOKEN(auroraBase, rgb255(245, 245, 247), rgb255(30, 30, 32))
ZEMBRA_TOKEN(ink, rgb255(29, 29, 31), rgb255(245, 245, 247))
ZEMBRA_TOKEN(inkSecondary, rgb255(110, 110, 115), rgb255(152, 152, 157))
ZEMBRA_TOKEN(muted, rgb255(217, 217, 222), rgb255(58, 58, 60))
ZEMBRA_TOKEN(fieldFill, white(1.0), rgb255(28, 28, 30))
ZEMBRA_TOKEN(violet, rgb255(124, 92, 255), rgb255(124, 92, 255))
ZEMBRA_TOKEN(deepGreen, rgb255(36, 138, 61), rgb255(36, 138, 61))
ZEMBRA_TOKEN(greenWash, rgb255(52, 199, 89, 0.15), rgb255(52, 199, 89, 0.15))
ZEMBRA_TOKEN(frostFill, white(1.0, 0.78), rgb255(44, 44, 46, 0.78))
ZEMBRA_TOKEN(frostRing, white(1.0), white(1.0, 0.08))
ZEMBRA_TOKEN(quietFill, black(0.05), white(1.0, 0.10))
ZEMBRA_TOKEN(inboxTint, rgbF(0.243, 0.557, 0.969), rgbF(0.243, 0.557, 0.969))
ZEMBRA_TOKEN(todayTint, rgbF(0.961, 0.773, 0.094), rgbF(0.961, 0.773, 0.094))
ZEMBRA_TOKEN(upcomingTint, rgbF(0.898, 0.282, 0.302), rgbF(0.898, 0.282, 0.302))
ZEMBRA_TOKEN(completedTint, rgbF(0.188, 0.643, 0.424), rgbF(0.188, 0.643, 0.424))
ZEMBRA_TOKEN(waitingTint, rgbF(0.557, 0.306, 0.776), rgbF(0.557, 0.306, 0.776))
ZEMBRA_TOKEN(success, rgb255(52, 199, 89), rgb255(52, 199, 89))
ZEMBRA_TOKEN(urgentText, rgb255(215, 0, 21), rgb255(255, 107, 97))
ZEMBRA_TOKEN(attentionText, rgb255(160, 83, 0), SystemColor::orange().dark)
ZEMBRA_TOKEN(violetText, rgb255(106, 70, 230), rgb255(160, 140, 255))
ZEMBRA_TOKEN(deepGreenText, rgb255(30, 122, 54), rgb255(66, 200, 106))
ZEMBRA_TOKEN(secondaryText, black(0.6), SystemColor::secondaryLabel().dark)
} // namespace ColorToken

#undef ZEMBRA_TOKEN

const DynamicColor& themedBackground(ThemedBackgroundKind kind)
{
    return kind == ThemedBackgroundKind::Sidebar ? ColorToken::sidebarBackground() : ColorToken::canvas();
}

QFont makeFont(const FontSpec& spec)
{
    QFont font = QGuiApplication::font();
    // Sizes are device-independent pixels; Qt's logical resolution is 96 dots per inch.
    font.setPointSizeF(spec.size * 72.0 / 96.0);
    // A rounded spec is bold whatever weight it names.
    font.setWeight(spec.rounded ? QFont::Bold : spec.weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Closed-form position of a spring that starts at rest; `response` must be above 0. From a damping
// of 1 upwards the critically damped formula applies, because omegaD below would be 0 or the root
// of a negative number. Under 1 the spring swings slightly past its target, so results above 1 are
// normal.
qreal springPosition(qreal response, qreal damping, qreal seconds)
{
    const qreal omega = 2 * M_PI / response;
    if (damping >= 1.0) {
        const qreal e = std::exp(-omega * seconds);
        return 1 - e * (1 + omega * seconds);
    }
    const qreal decay = damping * omega;
    const qreal omegaD = omega * std::sqrt(1 - damping * damping);
    const qreal e = std::exp(-decay * seconds);
    return 1 - e * (std::cos(omegaD * seconds) + decay / omegaD * std::sin(omegaD * seconds));
}

// Solves for the moment when the decaying envelope of the swing, exp(-d * omega * t) / sqrt(1 - d
// * d), has shrunk to 0.002. The cap at 0.999 keeps the root above 0, and damping must be above 0
// for the division. For response 0.26 and damping 0.86, omega is 24.17 and the time ln(980) /
// 20.78 = 0.331 s.
qreal springSettlingTime(qreal response, qreal damping)
{
    const qreal omega = 2 * M_PI / response;
    const qreal d = std::min<qreal>(damping, 0.999);
    return std::log(1.0 / (0.002 * std::sqrt(1 - d * d))) / (d * omega);
}

namespace MotionToken {
// Settles after 0.331 s, so the motion lasts 331 ms; snappy comes to 274 ms.
const Motion& listSpring()
{
    static const Motion motion = springMotion<260, 860>();
    return motion;
}
const Motion& snappy()
{
    static const Motion motion = springMotion<220, 900>();
    return motion;
}
const Motion& quickEase()
{
    static const Motion motion { 120, QEasingCurve(QEasingCurve::OutQuad) };
    return motion;
}
} // namespace MotionToken

bool completionSoundSetting(const Preferences& preferences)
{
    return preferences.get(kCompletionSound);
}

} // namespace zembra
