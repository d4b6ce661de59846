/*
 * Draws the style kit's pieces with the caller's QPainter and measures those that hold text.
 * Painters that change the pen, brush, font or opacity do so between save and restore, so the
 * caller's state survives. The size functions repeat the paddings their painters use, so both must
 * change together. Shadows are drawn before the shape that lies over them, both pies build their
 * slice with one wedge helper, and both skeletons run through one stacking loop. Movement comes
 * from the caller passing a new phase; nothing here runs a timer.
 */
#include "app/style/Painters.h"

#include "app/style/Icons.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QRadialGradient>
#include <QtMath>
#include <cmath>

namespace zembra {

namespace {

QColor withAlpha(QColor c, qreal factor)
{
    c.setAlphaF(float(c.alphaF() * factor));
    return c;
}

QPainterPath wedge(const QRectF& rect, double fraction, qreal radius)
{
    QPainterPath path;
    // Written as a negated test so that NaN, which fails every comparison, also gives the empty
    // path.
    if (!(fraction > 0))
        return path;
    // A full wedge fills the rectangle's inscribed ellipse and ignores the radius, which matters
    // only for the slices below.
    if (fraction >= 1) {
        path.addEllipse(rect);
        return path;
    }
    const QPointF c = rect.center();
    // Starting at the centre makes arcTo add the first straight edge, and closing the path adds
    // the second. A fraction of 0.25 sweeps -90 degrees, from 12 to 3 o'clock.
    path.moveTo(c);
    // Qt's angles grow counter-clockwise from 3 o'clock: 90 is 12 o'clock, a negative sweep turns clockwise.
    path.arcTo(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), 90.0, -fraction * 360.0);
    path.closeSubpath();
    return path;
}

// Three passes of a box blur over the alpha channel approximate a gaussian.
void blurAlpha(QImage& image, int radius)
{
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(std::max(w, h));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> uchar& {
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                return image.scanLine(y)[x * 4 + 3];
            };
            // The line is copied first because the loop below overwrites pixels whose old values
            // must still leave the sum.
            for (int i = 0; i < inner; ++i)
                line[i] = at(i);
            int sum = 0;
            const int window = 2 * radius + 1;
            // Fills the window around pixel 0. Positions outside the image count as transparent,
            // so alpha fades towards the borders.
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < inner) ? line[i] : 0;
            for (int i = 0; i < inner; ++i) {
                // With radius 1 the window is 3, so a line of 0, 0, 255, 0, 0 becomes 0, 85, 85,
                // 85, 0. The division rounds down, and the sum never exceeds 255 times the window,
                // so the result fits a byte.
                at(i) = uchar(sum / window);
                // Slides the window one pixel on: the leftmost value leaves and the next one on
                // the right enters.
                const int out = i - radius;
                const int in = i + radius + 1;
                sum -= (out >= 0 && out < inner) ? line[out] : 0;
                sum += (in < inner) ? line[in] : 0;
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

qreal deviceScale(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

} // namespace

QPainterPath pieWedgePath(const QRectF& rect, double fraction)
{
    return wedge(rect, fraction, std::min(rect.width(), rect.height()) / 2);
}

QPainterPath sidebarWedgePath(const QRectF& rect, double fraction)
{
    return wedge(rect, fraction, rect.width() / 2);
}

void paintShadow(
    QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& color, qreal blur, const QPointF& offset)
{
    if (color.alpha() == 0 || shape.isEmpty())
        return;
    // Includes the painter's horizontal scale, so the pixmap has as many pixels as it covers on
    // the device and is not resampled under a plain uniform scale.
    const qreal scale = deviceScale(painter) * painter.worldTransform().m11();
    // Room for the blur to run out. Three passes of box radius r spread 3r pixels, and r is about
    // half the blur in pixels: a blur of 12 at scale 2 gives r = 12, a spread of 36 pixels and a
    // margin of 18 points, which is the same 36 pixels.
    const qreal margin = blur * 1.5;
    const QSizeF logical(shape.width() + 2 * margin, shape.height() + 2 * margin);
    // The key must name everything that changes the pixels. The offset is left out because it only
    // moves the finished pixmap, so shadows that differ in offset alone share one entry.
    const QString key = QStringLiteral("zembra-shadow:%1x%2:%3:%4:%5:%6")
                            .arg(shape.width())
                            .arg(shape.height())
                            .arg(cornerRadius)
                            .arg(blur)
                            .arg(color.name(QColor::HexArgb))
                            .arg(scale);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QImage image((logical * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The block ends this painter before the blur writes to the image's pixels directly.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(QPointF(margin, margin), shape.size()), cornerRadius, cornerRadius);
        }
        // A shadow radius r spreads about like a gaussian of deviation r/2; three boxes of width w give a
        // deviation of about w/2.
        blurAlpha(image, std::max(1, int(std::lround(blur * scale / 2.0))));
        {
            QPainter p(&image);
            // SourceIn keeps the blurred alpha as a mask and replaces the colour, so the white
            // used for the shape disappears and the colour's own alpha scales the mask.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), color);
        }
        pixmap = QPixmap::fromImage(image);
        // Makes the pixmap measure in points again, so it is drawn at its logical size and not
        // enlarged by the scale.
        pixmap.setDevicePixelRatio(scale);
        QPixmapCache::insert(key, pixmap);
    }
    // Steps back by the margin so that the blurred shape, not the pixmap's corner, lines up with
    // the given shape before the offset.
    painter.drawPixmap(QPointF(shape.left() - margin + offset.x(), shape.top() - margin + offset.y()), pixmap);
}

void paintAuroraBackground(QPainter& painter, const QRectF& rect, const QColor& accent, Appearance appearance)
{
    const qreal k = appearance == Appearance::Dark ? 0.55 : 1.0;
    painter.save();
    painter.fillRect(rect, ColorToken::auroraBase().resolve(appearance));
    // The centre is given as a fraction of the rectangle but the radius in points, so the glows
    // move with the window and keep their size. In dark mode the accent's 0.26 becomes 0.143.
    auto glow = [&](const QColor& color, qreal opacity, QPointF unit, qreal radius) {
        const QPointF centre(rect.left() + unit.x() * rect.width(), rect.top() + unit.y() * rect.height());
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, withAlpha(color, opacity * k));
        QColor clear = color;
        clear.setAlpha(0);
        // Past its radius the gradient continues its last stop, here fully clear, so filling the
        // whole rectangle changes nothing outside the glow.
        gradient.setColorAt(1, clear);
        painter.fillRect(rect, gradient);
    };
    glow(accent, 0.26, { 0.15, 0 }, 380);
    glow(ColorToken::violet().resolve(appearance), 0.2, { 0.88, 0 }, 340);
    // This centre lies a tenth of the height below the bottom edge, so only the upper part of the
    // glow is seen.
    glow(SystemColor::green().resolve(appearance), 0.08, { 0.6, 1.1 }, 360);
    painter.restore();
}

void paintFrostedCard(QPainter& painter, const QRectF& rect, std::optional<QColor> ring, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintShadow(painter, rect, 16, QColor::fromRgbF(0, 0, 0, 0.06f), 12, { 0, 4 });
    painter.restore();
    paintFrostedFace(painter, rect, ring, appearance);
}

void paintFrostedFace(QPainter& painter, const QRectF& rect, std::optional<QColor> ring, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ColorToken::frostFill().resolve(appearance));
    painter.drawRoundedRect(rect, 16, 16);
    const qreal width = ring ? 2.0 : 1.0;
    const QColor ringColor = ring ? *ring : ColorToken::frostRing().resolve(appearance);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ringColor, width));
    // A pen straddles its path, so the path moves in by half the width to keep the ring inside the
    // card. The radius shrinks by the same amount to keep the corners concentric: a 2-point ring
    // runs at radius 15 and its outer edge follows the 16-point corner.
    const qreal inset = width / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), 16 - inset, 16 - inset);
    painter.restore();
}

void paintAccentField(QPainter& painter, const QRectF& rect, const QColor& accent, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintShadow(painter, rect, 12, withAlpha(accent, 0.18), 10, { 0, 3 });
    painter.setPen(Qt::NoPen);
    painter.setBrush(ColorToken::fieldFill().resolve(appearance));
    painter.drawRoundedRect(rect, 12, 12);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(accent, 2));
    // Half the 2-point pen again: inset 1 and radius 11 put the ring's outer edge on the 12-point
    // corner.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 11, 11);
    painter.restore();
}

namespace {
QFont pillFont()
{
    return makeFont(FontSpec { 11, QFont::DemiBold });
}
} // namespace

QSizeF pillSize(const QString& text)
{
    const QFontMetricsF metrics(pillFont());
    // Twice the 7-point side and 2-point top padding that the label is inset by when painted.
    return { metrics.horizontalAdvance(text) + 14, metrics.height() + 4 };
}

void paintPill(
    QPainter& painter, const QPointF& topLeft, const QString& text, const QColor& color, std::optional<QColor> wash)
{
    const QRectF rect(topLeft, pillSize(text));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash ? *wash : withAlpha(color, 0.15));
    painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.setFont(pillFont());
    painter.setPen(color);
    painter.drawText(rect.adjusted(7, 2, -7, -2), Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

QFont auroraButtonFont(const AuroraButtonLook& look)
{
    return makeFont(FontSpec { look.large ? 14.0 : 13.0, look.prominent ? QFont::DemiBold : QFont::Normal });
}

QSizeF auroraButtonSize(const QString& title, const AuroraButtonLook& look)
{
    const QFontMetricsF metrics(auroraButtonFont(look));
    const qreal vertical = look.large ? 10 : 7;
    const qreal horizontal = look.large ? 22 : 16;
    // Rounded up to whole points so the title keeps its full padding: a large button with a title
    // 50.3 wide needs 94.3 and gets 95.
    return { std::ceil(metrics.horizontalAdvance(title) + 2 * horizontal), std::ceil(metrics.height() + 2 * vertical) };
}

qreal auroraButtonOpacity(const AuroraButtonLook& look)
{
    // Disabled wins over pressed, so a disabled button does not change while held down.
    if (!look.enabled)
        return 0.45;
    return look.pressed ? 0.8 : 1.0;
}

void paintAuroraButton(
    QPainter& painter, const QRectF& rect, const QString& title, const AuroraButtonLook& look, Appearance appearance)
{
    const qreal radius = look.large ? 10 : 8;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplied into the painter's opacity so an outer fade still applies. It is set before the
    // shadow so that shadow, face and title fade together.
    painter.setOpacity(painter.opacity() * auroraButtonOpacity(look));
    if (look.prominent)
        paintShadow(painter, rect, radius, withAlpha(look.accent, 0.3), 6, { 0, 2 });
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.prominent ? look.accent : ColorToken::quietFill().resolve(appearance));
    painter.drawRoundedRect(rect, radius, radius);
    painter.setFont(auroraButtonFont(look));
    painter.setPen(look.prominent ? QColor(Qt::white) : ColorToken::ink().resolve(appearance));
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, title);
    painter.restore();
}

QSizeF chipLabelSize(const QString& symbol, const QString& title, const QFont& font)
{
    const QFontMetricsF metrics(font);
    // The icon's side is 0.8 of the line height, plus the 4-point gap: a 15-point line reserves 12
    // + 4 = 16 points. An empty symbol reserves nothing.
    const qreal icon = symbol.isEmpty() ? 0 : metrics.height() * 0.8 + 4;
    return { icon + metrics.horizontalAdvance(title), metrics.height() };
}

void paintChipLabel(QPainter& painter, const QRectF& rect, const QString& symbol, const QString& title,
    const QFont& font, const QColor& color)
{
    const QFontMetricsF metrics(font);
    qreal x = rect.left();
    if (!symbol.isEmpty()) {
        const qreal size = metrics.height() * 0.8;
        Icons::paint(painter, QPointF(x + size / 2, rect.center().y()), size, symbol, color);
        // The title moves over for any non-empty symbol, even an unknown name that draws nothing,
        // which matches the measured size.
        x += size + 4;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // The title gets what is left of the rectangle and is elided to that width, so a chip narrower
    // than its measured size shortens the text.
    painter.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        metrics.elidedText(title, Qt::ElideRight, rect.right() - x));
    painter.restore();
}

QString formatStatValue(int value)
{
    return QLocale().toString(value);
}

QSizeF statSize(const QString& label)
{
    const QFontMetricsF caption(makeFont(FontToken::caption));
    // The label alone sets the width. The height is the 27-point value slot, the caption line and
    // 12 points of padding on each side.
    return { caption.horizontalAdvance(label) + 24, 27 + caption.height() + 24 };
}

void paintStat(QPainter& painter, const QRectF& rect, std::optional<int> value, const QString& label,
    qreal spinnerPhase, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = rect.adjusted(12, 12, -12, -12);
    const QRectF slot(inner.left(), inner.top(), inner.width(), 27);
    if (value) {
        painter.setFont(makeFont(FontToken::statValue));
        painter.setPen(ColorToken::ink().resolve(appearance));
        painter.drawText(slot, Qt::AlignCenter | Qt::TextSingleLine, formatStatValue(*value));
    } else {
        // A small indeterminate spinner: twelve spokes, the brightest at the phase.
        const QPointF c = slot.center();
        for (int i = 0; i < 12; ++i) {
            // Spokes are 30 degrees apart; subtracting 90 puts spoke 0 at 12 o'clock, and since y
            // grows downwards they follow clockwise.
            const qreal angle = qDegreesToRadians(i * 30.0 - 90.0);
            // The modulo folds phase 1 back onto spoke 0. Phase 0.25 gives lead 3, the spoke at 3
            // o'clock.
            const int lead = int(std::floor(spinnerPhase * 12)) % 12;
            // Counts the steps since the lead passed this spoke; adding 12 keeps it from going
            // negative. With lead 3, spoke 2 has age 1 and alpha 12/13, while spoke 4 has age 11
            // and alpha 2/13. Dividing by 13 keeps the oldest spoke visible.
            const int age = (lead - i + 12) % 12;
            QColor spoke = ColorToken::inkSecondary().resolve(appearance);
            spoke.setAlphaF(float(1.0 - age / 13.0));
            painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(c.x() + 4 * std::cos(angle), c.y() + 4 * std::sin(angle)),
                QPointF(c.x() + 7.5 * std::cos(angle), c.y() + 7.5 * std::sin(angle)));
        }
    }
    const QFont caption = makeFont(FontToken::caption);
    painter.setFont(caption);
    painter.setPen(ColorToken::inkSecondary().resolve(appearance));
    painter.drawText(QRectF(inner.left(), slot.bottom(), inner.width(), QFontMetricsF(caption).height()),
        Qt::AlignCenter | Qt::TextSingleLine, label);
    painter.restore();
}

QSizeF toggleSwitchSize()
{
    return { 32, 18 };
}

void paintToggleSwitch(QPainter& painter, const QRectF& track, bool on, const QColor& accent, bool enabled,
    bool focused, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter.setOpacity(painter.opacity() * 0.45);
    const qreal radius = track.height() / 2;
    if (focused) {
        QColor ring = accent;
        ring.setAlphaF(0.45);
        painter.setPen(QPen(ring, 3));
        painter.setBrush(Qt::NoBrush);
        // The 3-point pen runs 2 points outside the track, so the ring covers 0.5 to 3.5 points
        // beyond it and needs that much room around the track.
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? accent : ColorToken::muted().resolve(appearance));
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    // The knob keeps 2 points from the track's edge on either side. On a 32 × 18 track it is 14
    // wide and starts at 2 when off and at 16 when on.
    const qreal x = on ? track.right() - 2 - knob : track.left() + 2;
    const QRectF knobRect(x, track.top() + 2, knob, knob);
    painter.setBrush(QColor(0, 0, 0, 40));
    // A faint dark disc, half a point larger and lower than the knob, shows as a thin shadow at
    // its sides and bottom. It must be drawn before the white knob.
    painter.drawEllipse(knobRect.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
    painter.restore();
}

void paintProgressPie(QPainter& painter, const QRectF& rect, double fraction, const QColor& color)
{
    // Only the centre of the rectangle is used; the pie stays 14 points wide whatever its size.
    const QRectF frame(rect.center() - QPointF(7, 7), QSizeF(14, 14));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The inset of half the pen width keeps the ring within the frame.
    painter.drawEllipse(frame.adjusted(0.75, 0.75, -0.75, -0.75));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The wedge has radius 4 and the ring's inner edge radius 5.5, which leaves a 1.5-point gap
    // between them.
    painter.drawPath(pieWedgePath(frame.adjusted(3, 3, -3, -3), fraction));
    painter.restore();
}

void paintSidebarPie(QPainter& painter, const QRectF& rect, double fraction, const QColor& color)
{
    const QPointF c = rect.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.5);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The radius is that of the stroke's middle, so the ring spans 5.85 to 7.35 points from the
    // centre and clears the 5.2-point wedge.
    painter.drawEllipse(c, 6.6, 6.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(sidebarWedgePath(QRectF(c - QPointF(5.2, 5.2), QSizeF(10.4, 10.4)), fraction));
    painter.restore();
}

const QList<SkeletonBar>& skeletonListBars()
{
    // Each row gives width, height, opacity, indent and extra gap. With the list's spacing of 12
    // and top inset of 16, the bars start at 16, 68, 94, 120 and 146 points.
    static const QList<SkeletonBar> bars {
        { 220, 28, 1, 0, 0 },
        { 320, 14, 1, 0, 12 },
        { 280, 14, 1, 0, 0 },
        { 240, 14, 0.7, 0, 0 },
        { 300, 14, 1, 0, 0 },
    };
    return bars;
}

const QList<SkeletonBar>& skeletonSidebarBars()
{
    // The 8-point empty space before the section heading is one more stack item: its height plus one spacing.
    static const QList<SkeletonBar> bars {
        { 140, 12, 1, 0, 0 },
        { 110, 12, 1, 0, 0 },
        { 96, 12, 1, 0, 0 },
        { 64, 12, 0.5, 0, 16 },
        { 120, 12, 1, 16, 0 },
        { 90, 12, 1, 16, 0 },
        { 110, 12, 1, 16, 0 },
    };
    return bars;
}

void paintSkeleton(QPainter& painter, const QRectF& rect, const QList<SkeletonBar>& bars, qreal spacing,
    qreal sideInset, qreal topInset, qreal phase, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor ink = appearance == Appearance::Dark ? QColor(Qt::white) : QColor(Qt::black);
    qreal y = rect.top() + topInset;
    bool first = true;
    for (const SkeletonBar& bar : bars) {
        // Spacing goes between bars only, so the first one starts at the top inset plus its own
        // gap.
        if (!first)
            y += spacing;
        first = false;
        y += bar.gapBefore;
        // The stack's default spacing separates the indent from the bar, as in a horizontal row.
        const qreal x = rect.left() + sideInset + (bar.indent > 0 ? bar.indent + 8 : 0);
        // Bars shrink to stay inside the right inset; the clamp to 0 below covers a view too
        // narrow for any bar.
        const qreal width = std::min(bar.width, rect.right() - sideInset - x);
        const QRectF r(x, y, std::max<qreal>(0, width), bar.height);
        // The band is placed by the bar's nominal width, so clipping a bar does not change the
        // sweep. For a 220-point bar at phase 0.5 it runs from 44 to 176 points. At phase 1.3 it
        // begins at the nominal right edge, which leaves the bar evenly at its dim end colour.
        QLinearGradient gradient(QPointF(r.left() + (phase - 0.3) * bar.width, r.center().y()),
            QPointF(r.left() + (phase + 0.3) * bar.width, r.center().y()));
        gradient.setColorAt(0, withAlpha(ink, 0.06));
        gradient.setColorAt(0.5, withAlpha(ink, 0.12));
        gradient.setColorAt(1, withAlpha(ink, 0.06));
        // Set afresh for each bar, so a dimmed bar does not affect the next.
        painter.setOpacity(bar.opacity);
        painter.setBrush(gradient);
        painter.drawRoundedRect(r, 4, 4);
        y += bar.height;
    }
    painter.restore();
}

void paintSkeletonList(QPainter& painter, const QRectF& rect, qreal phase, Appearance appearance)
{
    // The numbers are the spacing, side inset and top inset, in that order.
    paintSkeleton(painter, rect, skeletonListBars(), 12, 32, 16, phase, appearance);
}

void paintSkeletonSidebar(QPainter& painter, const QRectF& rect, qreal phase, Appearance appearance)
{
    paintSkeleton(painter, rect, skeletonSidebarBars(), 8, 12, 8, phase, appearance);
}

} // namespace zembra
