#pragma once

#include "app/style/Theme.h"
#include "app/style/Tokens.h"

#include <QColor>
#include <vector>

namespace zembra {

// The surfaces text and control marks are drawn on, each resolved to one opaque colour.
enum class Surface {
    Canvas, // list column, empty states
    Sidebar,
    SidebarSelection, // the active sidebar row's fill over the sidebar
    Card, // inline task card, composer card
    CardSelection, // a hovered or selected chip of the card
    Aurora, // the aurora backdrop's base
    Frost, // a frosted card on the aurora
    Field, // an accent field
    QuietChip, // the quiet fill of aurora buttons and chips, on the card
    AccentWash, // the accent at 0.2 on the canvas: the strongest wash behind accent text (chips, capsules, a highlight)
    VioletWash, // a violet pill on a frosted card
    GreenWash, // a green pill on a frosted card
};

// What a colour must stand out for: normal text (4.5:1), large text of 18 pt, or bold from 14 pt on (3:1), and
// control marks such as icons and focus rings (3:1).
enum class Legibility { Text, LargeText, Mark };

// The colours the views draw text and control marks in. Several are darker (light) or lighter (dark) shades of a
// token's hue: the token keeps its value for glyphs, fills and charts, the shade is used where it is read.
enum class Ink {
    Primary, // ColorToken::ink
    Secondary, // ColorToken::inkSecondary
    SidebarLabel, // SystemColor::label
    SidebarSecondary, // ColorToken::secondaryText: counts, headers, hints
    Urgent, // ColorToken::urgentText: "Overdue", late dates, errors
    Attention, // ColorToken::attentionText: due today
    Accent, // accentTextColor: section headings, accent buttons and chips
    Violet, // ColorToken::violetText: onboarding pills
    DeepGreen, // ColorToken::deepGreenText: onboarding pills, insight comparisons
    ControlIcon, // sidebar footer and toolbar icons
    FocusRing, // the accent as a ring around the focused control
};

// One row of the table: an ink, what it must achieve, and every surface it is drawn on.
struct InkUse {
    Ink ink;
    const char* name;
    Legibility need;
    std::vector<Surface> surfaces;
};

// Every ink with the surfaces it is drawn on. Views take their text colours through inkColor, so this list is
// the one the readability check walks.
const std::vector<InkUse>& inkUses();

QColor inkColor(Ink ink, Appearance appearance, AppTheme theme);
QColor surfaceColor(Surface surface, Appearance appearance, AppTheme theme);
// The theme's accent as text: a shade of its hue that reads on the canvas, cards and the aurora.
QColor accentTextColor(AppTheme theme, Appearance appearance);

// The WCAG 2 contrast ratio of `foreground` (blended over the opaque `background` by its alpha) against it.
double contrastRatio(const QColor& foreground, const QColor& background);
double requiredContrast(Legibility need);

} // namespace zembra
