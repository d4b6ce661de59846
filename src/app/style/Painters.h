#pragma once

#include "app/style/Tokens.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

class QPainter;

namespace zembra {

// Drawing of the style kit's pieces. Every function draws in the painter's current coordinates (points) and
// resolves tokens for the appearance it is given; widgets and delegates share them.

// The wedge of a progress pie: nothing for a fraction of 0 or less (or NaN), the inscribed ellipse for 1 or
// more, otherwise a pie slice from 12 o'clock clockwise, radius half the smaller side.
QPainterPath pieWedgePath(const QRectF& rect, double fraction);
// The sidebar's wedge: the same with the radius half the rectangle's width.
QPainterPath sidebarWedgePath(const QRectF& rect, double fraction);

// A soft shadow of a rounded rectangle: a pre-blurred pixmap (cached by size, corner, blur, colour and scale)
// drawn offset under the shape. `blur` is the shadow radius in points.
void paintShadow(
    QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& color, qreal blur, const QPointF& offset);

// The aurora backdrop: base colour and three radial glows (accent, violet, green), 0.55 times as strong in dark.
void paintAuroraBackground(QPainter& painter, const QRectF& rect, const QColor& accent, Appearance appearance);
// A frosted card behind content: 16-point corners, frost fill, a 1-point frost ring or a 2-point `ring`, and a
// faint shadow.
void paintFrostedCard(QPainter& painter, const QRectF& rect, std::optional<QColor> ring, Appearance appearance);
// The same card without its shadow, for a card that casts a shadow of its own.
void paintFrostedFace(QPainter& painter, const QRectF& rect, std::optional<QColor> ring, Appearance appearance);
// The backdrop of an accent field: 12-point corners, field fill, 2-point accent ring and an accent glow.
void paintAccentField(QPainter& painter, const QRectF& rect, const QColor& accent, Appearance appearance);

// A capsule label: 11-point semibold text padded 2 × 7 points over a wash (the colour at 15% by default).
QSizeF pillSize(const QString& text);
void paintPill(
    QPainter& painter, const QPointF& topLeft, const QString& text, const QColor& color, std::optional<QColor> wash);

// The button look of the aurora screens.
struct AuroraButtonLook {
    bool prominent = false;
    bool large = false;
    QColor accent;
    bool enabled = true;
    bool pressed = false;
};
QFont auroraButtonFont(const AuroraButtonLook& look);
QSizeF auroraButtonSize(const QString& title, const AuroraButtonLook& look);
qreal auroraButtonOpacity(const AuroraButtonLook& look);
void paintAuroraButton(
    QPainter& painter, const QRectF& rect, const QString& title, const AuroraButtonLook& look, Appearance appearance);

// A chip label: a small icon, 4 points, then the title, centred vertically.
QSizeF chipLabelSize(const QString& symbol, const QString& title, const QFont& font);
void paintChipLabel(QPainter& painter, const QRectF& rect, const QString& symbol, const QString& title,
    const QFont& font, const QColor& color);

// A statistic: the value (or a small spinner at `spinnerPhase` 0..1 while it is none) in a 27-point slot, the
// label below in the caption font; padded 12 points.
QSizeF statSize(const QString& label);
void paintStat(QPainter& painter, const QRectF& rect, std::optional<int> value, const QString& label,
    qreal spinnerPhase, Appearance appearance);
QString formatStatValue(int value); // locale grouping

// The progress pie: a 1.5-point ring and a wedge inset 3 points, in a 14-point frame centred in `rect`.
void paintProgressPie(QPainter& painter, const QRectF& rect, double fraction, const QColor& color);
// The sidebar's pie: a 13.2-point ring (1.5 wide) and a 10.4-point wedge, centred in `rect`.
void paintSidebarPie(QPainter& painter, const QRectF& rect, double fraction, const QColor& color);

// The settings switch: a capsule track in the accent when on (a quiet fill when off) with a white knob at the
// end it points to; faded when disabled; a soft accent ring around the track while it has the keyboard focus.
// `toggleSwitchSize` is the mini switch's track.
QSizeF toggleSwitchSize();
void paintToggleSwitch(QPainter& painter, const QRectF& track, bool on, const QColor& accent, bool enabled,
    bool focused, Appearance appearance);

// One bar of a loading skeleton.
struct SkeletonBar {
    qreal width = 0;
    qreal height = 0;
    qreal opacity = 1;
    qreal indent = 0;
    qreal gapBefore = 0; // extra space above the bar beyond the stack's spacing
};
// The bars of the list skeleton and of the sidebar skeleton, top to bottom.
const QList<SkeletonBar>& skeletonListBars();
const QList<SkeletonBar>& skeletonSidebarBars();
// Draws a skeleton: `bars` stacked from `rect`'s top with `spacing`, inset `sideInset` left and right and
// `topInset` at the top; the shimmer band sits at `phase` (0 at rest, sweeping to 1.3).
void paintSkeleton(QPainter& painter, const QRectF& rect, const QList<SkeletonBar>& bars, qreal spacing,
    qreal sideInset, qreal topInset, qreal phase, Appearance appearance);
void paintSkeletonList(QPainter& painter, const QRectF& rect, qreal phase, Appearance appearance);
void paintSkeletonSidebar(QPainter& painter, const QRectF& rect, qreal phase, Appearance appearance);

} // namespace zembra
