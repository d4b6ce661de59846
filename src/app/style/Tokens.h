#pragma once

#include "platform/PreferenceKey.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QString>

namespace zembra {

class Preferences;

// The colour scheme a colour is resolved for.
enum class Appearance { Light, Dark };

// A colour with a value for light and one for dark appearance; a fixed colour has the same value in both.
struct DynamicColor {
    QColor light;
    QColor dark;

    static DynamicColor fixed(const QColor& color) { return { color, color }; }
    QColor resolve(Appearance appearance) const { return appearance == Appearance::Dark ? dark : light; }
    friend bool operator==(const DynamicColor&, const DynamicColor&) = default;
};

// The appearance a resolution is asked for: a base scheme, possibly with high contrast. High-contrast variants
// resolve like their base scheme; anything that is neither dark nor light resolves to the light value.
enum class AppearanceVariant { Light, Dark, HighContrastLight, HighContrastDark, Unknown };
QColor resolveAppearanceColor(const DynamicColor& color, AppearanceVariant appearance);

// The desktop's named colours the style uses, with their light and dark values.
namespace SystemColor {
const DynamicColor& red();
const DynamicColor& orange();
const DynamicColor& yellow();
const DynamicColor& green();
const DynamicColor& teal();
const DynamicColor& blue();
const DynamicColor& indigo();
const DynamicColor& purple();
const DynamicColor& pink();
const DynamicColor& cyan();
// Text colours of the sidebar and rows: primary and secondary label.
const DynamicColor& label();
const DynamicColor& secondaryLabel();
} // namespace SystemColor

// Named colours that views use instead of literal values. Each is created once and shared.
namespace ColorToken {
const DynamicColor& canvas();
const DynamicColor& sidebarBackground();
const DynamicColor& cardFill();
const DynamicColor& checkboxRing();
const DynamicColor& hairline();
const DynamicColor& hoverFill();
const DynamicColor& selectionFill();
const DynamicColor& urgent();
const DynamicColor& attention();
const DynamicColor& auroraBase();
const DynamicColor& ink();
const DynamicColor& inkSecondary();
const DynamicColor& muted();
const DynamicColor& fieldFill();
const DynamicColor& violet();
const DynamicColor& deepGreen();
const DynamicColor& greenWash();
const DynamicColor& frostFill();
const DynamicColor& frostRing();
const DynamicColor& quietFill();
const DynamicColor& inboxTint();
const DynamicColor& todayTint();
const DynamicColor& upcomingTint();
const DynamicColor& completedTint();
const DynamicColor& waitingTint();
const DynamicColor& success();
// Text shades of the tokens above: the same hue, dark enough in light and light enough in dark to read as text.
// The tokens themselves stay for glyphs, marks and fills.
const DynamicColor& urgentText();
const DynamicColor& attentionText();
const DynamicColor& violetText();
const DynamicColor& deepGreenText();
// Secondary text of the sidebar and rows: the secondary label at 60 % black where it is 50 %.
const DynamicColor& secondaryText();
} // namespace ColorToken

// Which surface a themed background paints.
enum class ThemedBackgroundKind { Canvas, Sidebar };
const DynamicColor& themedBackground(ThemedBackgroundKind kind);

// Named fonts: the application's font family at a pixel size equal to the token's size in points. "Rounded"
// is the same family in bold.
struct FontSpec {
    qreal size = 13;
    QFont::Weight weight = QFont::Normal;
    bool rounded = false;
    bool monospacedDigits = false;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};
// The font for a spec, based on the application font's family.
QFont makeFont(const FontSpec& spec);

namespace FontToken {
const FontSpec listTitle { 27, QFont::Bold };
const FontSpec rowText { 13.5, QFont::Normal };
const FontSpec sectionTitle { 13.5, QFont::DemiBold };
const FontSpec listSummary { 13, QFont::Normal, false, true };
const FontSpec count { 12, QFont::Normal, false, true };
const FontSpec hint { 11.5, QFont::Normal };
const FontSpec badge { 11, QFont::Normal };
const FontSpec composerText { 14.5, QFont::Normal };
const FontSpec heroTitle { 30, QFont::Bold, true };
const FontSpec displayTitle { 24, QFont::Bold, true };
const FontSpec cardTitle { 17, QFont::Bold, true };
const FontSpec lead { 14, QFont::Normal };
const FontSpec bodyText { 13.5, QFont::Normal };
const FontSpec strongLabel { 14, QFont::Bold };
const FontSpec smallText { 12, QFont::Normal };
const FontSpec statValue { 24, QFont::Bold, true };
const FontSpec caption { 12, QFont::Normal };
const FontSpec fieldText { 15, QFont::Normal };
} // namespace FontToken

// A named animation: its duration and easing. Springs are easing curves that follow a damped spring of the
// given response and damping fraction, lasting until it has settled.
struct Motion {
    int durationMs = 0;
    QEasingCurve easing;
};

namespace MotionToken {
const Motion& listSpring(); // response 0.26 s, damping 0.86
const Motion& snappy(); // response 0.22 s, damping 0.90
const Motion& quickEase(); // ease-out, 0.12 s
} // namespace MotionToken

// Position (0 at start, 1 at rest) of a spring released from 0 towards 1 after `seconds`, and the time it takes
// to stay within 0.2% of its rest position.
qreal springPosition(qreal response, qreal damping, qreal seconds);
qreal springSettlingTime(qreal response, qreal damping);

// The easing of a spring of response `ResponseMs` / 1000 s and damping fraction `DampingPermille` / 1000 over its
// settling time (an easing curve takes a plain function, hence the numbers as template arguments).
template <int ResponseMs, int DampingPermille> qreal springCurve(qreal progress)
{
    if (progress >= 1)
        return 1;
    const qreal response = ResponseMs / 1000.0;
    const qreal damping = DampingPermille / 1000.0;
    return springPosition(response, damping, progress * springSettlingTime(response, damping));
}

// A spring as a motion: it lasts until the spring has settled.
template <int ResponseMs, int DampingPermille> Motion springMotion()
{
    Motion motion;
    motion.durationMs = int(1000 * springSettlingTime(ResponseMs / 1000.0, DampingPermille / 1000.0) + 0.5);
    motion.easing.setCustomType(&springCurve<ResponseMs, DampingPermille>);
    return motion;
}

// Whether completing a task plays the completion sound (General settings).
inline const PreferenceKey<bool> kCompletionSound { "zmb.completionSound", true };
// Where a task's details open (General settings): "card" in the list, "drawer" beside it, "window" in the task
// details window. The list, the main window and the settings read it.
inline const PreferenceKey<QString> kDetailMode { "zmb.detailMode", QStringLiteral("card") };

// Whether completing a task plays the completion sound: kCompletionSound when it holds a bool, else true.
bool completionSoundSetting(const Preferences& preferences);

} // namespace zembra
