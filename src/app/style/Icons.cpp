/*
 * Draws a set of named symbols as vector shapes and hands them out as paths, paint calls or
 * QIcons. Small helpers stroke lines and build circles and rounded rectangles, and the symbol
 * functions join and cut these on a grid 24 units square with y growing downwards. A table maps
 * each name to its function; path() runs it on the first request and caches the outline. paint()
 * fills that outline in one colour at a given centre and size. The icon engine draws through
 * paint() as well, taking its colour from a tint or the palette and keeping finished pixmaps in
 * QPixmapCache.
 */
#include "app/style/Icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPalette>
#include <QPixmapCache>
#include <QTransform>
#include <QtMath>
#include <functional>
#include <map>

namespace zembra::Icons {

namespace {

// Turns a centre line into the outline of its stroke, so that strokes can be united with and
// subtracted from filled shapes. The round caps add half the width beyond each end: a line from y
// 2.6 to 6 at width 2 covers 1.6 to 7. simplified() merges the overlaps a stroke makes at its own
// joins.
QPainterPath stroked(const QPainterPath& line, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
}

// Joins the points in order and leaves the path open, so a stroke of it gets caps at both ends. An
// empty list gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first)
            p.moveTo(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    return p;
}

QPainterPath line(qreal x1, qreal y1, qreal x2, qreal y2, qreal width)
{
    return stroked(polyline({ { x1, y1 }, { x2, y2 } }), width);
}

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath roundedRect(const QRectF& r, qreal radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// Walks ten corners 36 degrees apart, even ones on the outer radius and odd ones on the inner.
// Starting at -90 degrees puts the first tip at the top, since y grows downwards: i = 0 gives (12,
// 3.2).
QPainterPath starOutline()
{
    QPainterPath p;
    // The centre lies below 12 because the star reaches less far down than up: the lower tips end
    // at 12.8 + 9.6 * cos 36 = 20.6, the top one at 3.2, so the whole sits about the middle of the
    // grid.
    const QPointF c(12, 12.8);
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0) ? 9.6 : 4.2;
        const qreal a = qDegreesToRadians(-90.0 + i * 36.0);
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            p.moveTo(pt);
        else
            p.lineTo(pt);
    }
    p.closeSubpath();
    return stroked(p, 1.8);
}

QPainterPath star()
{
    QPainterPath p;
    const QPointF c(12, 12.8);
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0) ? 10.2 : 4.3;
        const qreal a = qDegreesToRadians(-90.0 + i * 36.0);
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            p.moveTo(pt);
        else
            p.lineTo(pt);
    }
    p.closeSubpath();
    // Uniting the fill with its own round-joined stroke grows the star by 0.8 and rounds its tips.
    return p.united(stroked(p, 1.6));
}

QPainterPath calendar()
{
    const QRectF body(3, 4.5, 18, 16.5);
    QPainterPath outline = stroked(roundedRect(body, 3.2), 1.8);
    QPainterPath band;
    band.addRect(3, 4.5, 18, 4.5);
    // Clipping the header band to the body's shape keeps its square upper corners from sticking
    // out past the rounded ones.
    band = band.intersected(roundedRect(body, 3.2));
    QPainterPath p = outline.united(band);
    p = p.united(line(8, 2.6, 8, 6, 2));
    p = p.united(line(16, 2.6, 16, 6, 2));
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col)
            p = p.united(circle(8 + col * 4, 12.5 + row * 4, 1.15));
    }
    return p;
}

QPainterPath tray()
{
    QPainterPath outline;
    outline.moveTo(3, 13);
    outline.lineTo(6.2, 5.5);
    outline.lineTo(17.8, 5.5);
    outline.lineTo(21, 13);
    outline.lineTo(21, 17.5);
    outline.quadTo(21, 19.5, 19, 19.5);
    outline.lineTo(5, 19.5);
    outline.quadTo(3, 19.5, 3, 17.5);
    outline.closeSubpath();
    QPainterPath p = stroked(outline, 1.8);
    // The lip runs from the left wall to the right one and dips between x 8 and 16. Its ends lie
    // on the outline's corners at (3, 13) and (21, 13), so the strokes merge.
    return p.united(
        stroked(polyline({ { 3, 13 }, { 8, 13 }, { 9.5, 15.5 }, { 14.5, 15.5 }, { 16, 13 }, { 21, 13 } }), 1.8));
}

// Builds a head over a half-ellipse of shoulders with a flat base. bodyTop must be above
// bodyBottom, that is, the smaller number.
QPainterPath person(qreal cx, qreal headY, qreal headR, qreal bodyW, qreal bodyTop, qreal bodyBottom)
{
    QPainterPath p = circle(cx, headY, headR);
    QPainterPath body;
    // The ellipse is twice the body's height, so its centre falls on bodyBottom and only its upper
    // half is used. With bodyTop 13.6 and bodyBottom 20.5 it is 13.8 high and peaks at 13.6.
    const QRectF r(cx - bodyW / 2, bodyTop, bodyW, (bodyBottom - bodyTop) * 2);
    body.moveTo(cx - bodyW / 2, bodyBottom);
    // The sweep starts at the left end (180 degrees) and is negative, hence clockwise, which takes
    // it over the top to the right end.
    body.arcTo(r, 180, -180);
    body.closeSubpath();
    QPainterPath rounded = body.united(stroked(body, 1.2));
    return p.united(rounded);
}

QPainterPath personTwoFill()
{
    QPainterPath back = person(16.6, 7.6, 3.0, 9.0, 12.6, 19.0);
    QPainterPath front = person(9.0, 8.2, 3.6, 12.0, 13.6, 20.5);
    // A gap between the two figures keeps them apart.
    QPainterPath gap = person(9.0, 8.2, 5.0, 15.0, 12.0, 22.0);
    // The gap is the front figure enlarged, with a head radius of 5.0 against 3.6, which leaves
    // 1.4 clear around the head. It has to be cut from the back figure before the front one is
    // added, or it would erase the front as well.
    return back.subtracted(gap).united(front);
}

QPainterPath checkmarkLine(qreal width)
{
    return stroked(polyline({ { 5.5, 12.5 }, { 10, 17 }, { 18.5, 7 } }), width);
}

QPainterPath checkmarkSquareFill()
{
    QPainterPath square = roundedRect(QRectF(3, 3, 18, 18), 4.5);
    QPainterPath check = stroked(polyline({ { 7.5, 12.2 }, { 10.7, 15.4 }, { 16.6, 8.6 } }), 2.3);
    // The check becomes a hole, so whatever lies behind the icon shows through it; the symbol
    // needs only one colour.
    return square.subtracted(check);
}

QPainterPath filterCircleFill()
{
    QPainterPath disc = circle(12, 12, 10);
    QPainterPath lines = line(7, 8.5, 17, 8.5, 1.9);
    lines = lines.united(line(8.8, 12, 15.2, 12, 1.9));
    lines = lines.united(line(10.6, 15.5, 13.4, 15.5, 1.9));
    return disc.subtracted(lines);
}

QPainterPath sliders()
{
    QPainterPath p;
    const qreal ys[3] = { 6, 12, 18 };
    const qreal knobs[3] = { 15, 8, 13 };
    for (int i = 0; i < 3; ++i) {
        // The bar is cut back to 3.6 from the knob's centre. The knob's ring reaches 2.4 + 0.85 =
        // 3.25, so a gap of 0.35 separates the two, and the bar does not show inside the ring.
        QPainterPath bar = line(3, ys[i], 21, ys[i], 1.8).subtracted(circle(knobs[i], ys[i], 3.6));
        p = p.united(bar);
        p = p.united(stroked(circle(knobs[i], ys[i], 2.4), 1.7));
    }
    return p;
}

QPainterPath folder()
{
    QPainterPath outline;
    outline.moveTo(3, 7);
    outline.quadTo(3, 5, 5, 5);
    outline.lineTo(9.2, 5);
    outline.lineTo(11.2, 7.2);
    outline.lineTo(19, 7.2);
    outline.quadTo(21, 7.2, 21, 9.2);
    outline.lineTo(21, 17.5);
    outline.quadTo(21, 19.5, 19, 19.5);
    outline.lineTo(5, 19.5);
    outline.quadTo(3, 19.5, 3, 17.5);
    outline.closeSubpath();
    return stroked(outline, 1.7).united(line(3.8, 10, 20.2, 10, 1.5));
}

QPainterPath gear()
{
    // A ring with eight square teeth and a hole in the middle.
    QPainterPath body = circle(12, 12, 7);
    for (int i = 0; i < 8; ++i) {
        // Points are rotated first and translated afterwards, so each tooth is described around
        // the origin, pointing up, and then turned about the grid's centre (12, 12).
        QTransform turn;
        turn.translate(12, 12);
        turn.rotate(i * 45.0);
        // A tooth spans radius 5 to 10. The part from 5 to 7 is buried in the disc, so no seam or
        // rounded inner corner shows where they meet.
        body = body.united(turn.map(roundedRect(QRectF(-1.9, -10, 3.8, 5), 0.8)));
    }
    // The hole is cut last, after all the teeth are joined to the disc.
    return body.subtracted(circle(12, 12, 3.2)).simplified();
}

QPainterPath magnifier()
{
    // The handle starts 6.93 from the lens centre, and its cap reaches back to 5.63. The ring
    // covers 5.35 to 7.45, so the handle joins it without poking into the glass.
    return stroked(circle(10.3, 10.3, 6.4), 2.1).united(line(15.2, 15.2, 20.3, 20.3, 2.6));
}

QPainterPath docText()
{
    QPainterPath page;
    page.moveTo(7, 3);
    page.lineTo(13.5, 3);
    page.lineTo(19, 8.5);
    page.lineTo(19, 19);
    page.quadTo(19, 21, 17, 21);
    page.lineTo(7, 21);
    page.quadTo(5, 21, 5, 19);
    page.lineTo(5, 5);
    page.quadTo(5, 3, 7, 3);
    page.closeSubpath();
    QPainterPath p = stroked(page, 1.7);
    // The crease of the folded corner: it starts and ends half a unit inside the page's edge,
    // where the page's own stroke covers the ends.
    p = p.united(stroked(polyline({ { 13.5, 3.5 }, { 13.5, 8.5 }, { 18.5, 8.5 } }), 1.5));
    p = p.united(line(8.5, 12.5, 15.5, 12.5, 1.5));
    p = p.united(line(8.5, 16, 15.5, 16, 1.5));
    return p;
}

QPainterPath sunFill()
{
    QPainterPath p = circle(12, 12, 4.6);
    for (int i = 0; i < 8; ++i) {
        const qreal a = qDegreesToRadians(i * 45.0);
        // The rays run outward from radius 7.3. With the round cap the inner end is at 6.25, which
        // leaves 1.65 between ray and disc, and the outer end at 10.85 stays within the grid.
        p = p.united(
            line(12 + 7.3 * std::cos(a), 12 + 7.3 * std::sin(a), 12 + 9.8 * std::cos(a), 12 + 9.8 * std::sin(a), 2.1));
    }
    return p;
}

// The sun as an outline: a ring and eight rays.
QPainterPath sunOutline()
{
    QPainterPath ring;
    ring.addEllipse(QPointF(12, 12), 4.1, 4.1);
    QPainterPath p = stroked(ring, 1.8);
    for (int i = 0; i < 8; ++i) {
        const qreal a = qDegreesToRadians(i * 45.0);
        p = p.united(
            line(12 + 7.3 * std::cos(a), 12 + 7.3 * std::sin(a), 12 + 9.6 * std::cos(a), 12 + 9.6 * std::sin(a), 1.8));
    }
    return p;
}

// An hourglass: two bars and the glass between them, sand in the lower half.
QPainterPath hourglass()
{
    QPainterPath glass;
    glass.moveTo(7, 4.5);
    glass.cubicTo(7, 9, 10.6, 10.4, 10.6, 12);
    glass.cubicTo(10.6, 13.6, 7, 15, 7, 19.5);
    glass.lineTo(17, 19.5);
    glass.cubicTo(17, 15, 13.4, 13.6, 13.4, 12);
    glass.cubicTo(13.4, 10.4, 17, 9, 17, 4.5);
    glass.closeSubpath();
    QPainterPath sand;
    // The sand is filled, not stroked. Its base at y 18.6 stops at the inner edge of the glass
    // floor, which is 19.5 less half the stroke, or 18.65.
    sand.moveTo(8.8, 18.6);
    sand.cubicTo(9.6, 16.6, 12, 15.8, 12, 15.8);
    sand.cubicTo(12, 15.8, 14.4, 16.6, 15.2, 18.6);
    sand.closeSubpath();
    // The glass is stroked as an outline, so its 2.8 wide neck keeps 1.1 open between the two
    // walls. A wider stroke would soon close it.
    return stroked(glass, 1.7).united(line(5, 3.6, 19, 3.6, 1.9)).united(line(5, 20.4, 19, 20.4, 1.9)).united(sand);
}

QPainterPath checklist()
{
    QPainterPath p;
    const qreal ys[3] = { 6.5, 12, 17.5 };
    for (qreal y : ys) {
        p = p.united(stroked(polyline({ { 3, y }, { 4.9, y + 1.8 }, { 8.2, y - 1.8 } }), 1.7));
        p = p.united(line(11.5, y, 21, y, 1.8));
    }
    return p;
}

QPainterPath warningFill()
{
    QPainterPath tri;
    tri.moveTo(12, 3.6);
    tri.lineTo(21.2, 19.8);
    tri.lineTo(2.8, 19.8);
    tri.closeSubpath();
    // The stroke pushes the edges out by 1.2 and rounds the three corners.
    QPainterPath body = tri.united(stroked(tri, 2.4));
    // Bar and dot must stay apart to read as two parts: the bar's cap ends at 14.9 and the dot
    // begins at 15.6.
    QPainterPath mark = line(12, 9.2, 12, 13.8, 2.2).united(circle(12, 16.9, 1.3));
    return body.subtracted(mark);
}

QPainterPath xmark()
{
    // This cross is also cut out of a disc for "xmark.circle.fill". Its tips reach 7.78 + 1.15 =
    // 8.93 from the centre, within the disc's radius of 10; longer arms would break through the
    // rim.
    return line(6.5, 6.5, 17.5, 17.5, 2.3).united(line(17.5, 6.5, 6.5, 17.5, 2.3));
}

QPainterPath macwindow()
{
    QPainterPath p = stroked(roundedRect(QRectF(3, 4.5, 18, 15), 2.6), 1.7);
    QPainterPath bar;
    bar.addRect(3, 4.5, 18, 4);
    // As in calendar(), the bar is clipped so that it follows the rounded corners of the frame.
    p = p.united(bar.intersected(roundedRect(QRectF(3, 4.5, 18, 15), 2.6)));
    return p;
}

QPainterPath flag()
{
    QPainterPath cloth;
    cloth.moveTo(5.5, 4.2);
    cloth.lineTo(18.5, 4.2);
    cloth.lineTo(15.6, 8.5);
    cloth.lineTo(18.5, 12.8);
    cloth.lineTo(5.5, 12.8);
    // The cloth is left open on the left, where both its ends lie on the pole at x 5.5 and the
    // pole closes the shape.
    return line(5.5, 3.2, 5.5, 21, 1.9).united(stroked(cloth, 1.7));
}

QPainterPath flagFill()
{
    QPainterPath cloth;
    cloth.moveTo(5.5, 3.4);
    cloth.lineTo(19.4, 3.4);
    cloth.lineTo(16.2, 8.5);
    cloth.lineTo(19.4, 13.6);
    cloth.lineTo(5.5, 13.6);
    cloth.closeSubpath();
    return line(5.5, 3.2, 5.5, 21, 1.9).united(cloth);
}

// A filled disc with a mark cut out of it.
QPainterPath discWithout(const QPainterPath& mark)
{
    return circle(12, 12, 10).subtracted(mark);
}

QPainterPath circleLeftHalfFilled()
{
    QPainterPath half;
    half.moveTo(12, 2);
    // From the top (90 degrees) a positive sweep runs counter-clockwise, over the left side to the
    // bottom; closing the path adds the straight edge. Its radius of 10 matches the ring's outer
    // edge, 9.1 + 0.9.
    half.arcTo(QRectF(2, 2, 20, 20), 90, 180);
    half.closeSubpath();
    return stroked(circle(12, 12, 9.1), 1.8).united(half);
}

QPainterPath noSign()
{
    // The slash ends 8.77 from the centre, practically on the ring's centre line at 8.8, so its
    // caps vanish in the ring.
    return stroked(circle(12, 12, 8.8), 2.1).united(line(5.8, 18.2, 18.2, 5.8, 2.1));
}

QPainterPath arrowUpRightSquare()
{
    QPainterPath p = stroked(roundedRect(QRectF(3.5, 3.5, 17, 17), 4), 1.8);
    p = p.united(line(8.6, 15.4, 15, 9, 2));
    return p.united(stroked(polyline({ { 10, 8.6 }, { 15.4, 8.6 }, { 15.4, 14 } }), 2));
}

QPainterPath circleDashed()
{
    QPainterPath p;
    for (int i = 0; i < 8; ++i) {
        QPainterPath arc;
        // Each dash has a slot of 45 degrees: it starts 8 degrees in and sweeps 29, so the first
        // covers 8 to 37 and the next begins at 53. The round caps take up about 5.7 degrees at
        // each end of the 16 degree gap, so a longer sweep or a thicker stroke quickly joins the
        // dashes.
        const qreal start = i * 45.0 + 8;
        // arcMoveTo starts the path on the circle. Without it arcTo would first draw a line from
        // the origin to the arc.
        arc.arcMoveTo(QRectF(3, 3, 18, 18), start);
        arc.arcTo(QRectF(3, 3, 18, 18), start, 29);
        p = p.united(stroked(arc, 1.8));
    }
    return p;
}

QPainterPath clockFill()
{
    return discWithout(stroked(polyline({ { 12, 6.2 }, { 12, 12 }, { 15.8, 14.4 } }), 2.0));
}

QPainterPath questionFill()
{
    QPainterPath hook;
    hook.moveTo(8.8, 9.4);
    hook.cubicTo(8.8, 5.4, 15.2, 5.4, 15.2, 9.3);
    hook.cubicTo(15.2, 11.8, 12, 11.9, 12, 14.2);
    return discWithout(stroked(hook, 2.1).united(circle(12, 17.6, 1.35)));
}

QPainterPath repeatArrows()
{
    QPainterPath top = stroked(polyline({ { 4.5, 12 }, { 4.5, 9.5 }, { 6.5, 7.5 }, { 18.5, 7.5 } }), 1.9);
    QPainterPath topHead = stroked(polyline({ { 15.5, 4.5 }, { 18.5, 7.5 }, { 15.5, 10.5 } }), 1.9);
    // The lower arrow is the upper one turned half round the centre: each point (x, y) becomes (24
    // - x, 24 - y), as (18.5, 7.5) becomes (5.5, 16.5). Change both together to keep the symmetry.
    QPainterPath bottom = stroked(polyline({ { 19.5, 12 }, { 19.5, 14.5 }, { 17.5, 16.5 }, { 5.5, 16.5 } }), 1.9);
    QPainterPath bottomHead = stroked(polyline({ { 8.5, 13.5 }, { 5.5, 16.5 }, { 8.5, 19.5 } }), 1.9);
    return top.united(topHead).united(bottom).united(bottomHead);
}

QPainterPath textAlignLeft()
{
    QPainterPath p = line(4, 6, 20, 6, 1.9);
    p = p.united(line(4, 10, 15, 10, 1.9));
    p = p.united(line(4, 14, 20, 14, 1.9));
    return p.united(line(4, 18, 13, 18, 1.9));
}

QPainterPath trayFill()
{
    QPainterPath body;
    body.moveTo(3, 13);
    body.lineTo(6.2, 5.5);
    body.lineTo(17.8, 5.5);
    body.lineTo(21, 13);
    body.lineTo(21, 17.5);
    body.quadTo(21, 19.5, 19, 19.5);
    body.lineTo(5, 19.5);
    body.quadTo(3, 19.5, 3, 17.5);
    body.closeSubpath();
    body = body.united(stroked(body, 1.2));
    // The inside of the tray, cut out of the solid body so that a rim remains around it.
    QPainterPath well;
    well.moveTo(6, 12.2);
    well.lineTo(7.6, 7.4);
    well.lineTo(16.4, 7.4);
    well.lineTo(18, 12.2);
    well.lineTo(15, 12.2);
    well.lineTo(13.8, 14.2);
    well.lineTo(10.2, 14.2);
    well.lineTo(9, 12.2);
    well.closeSubpath();
    return body.subtracted(well);
}

QPainterPath trophy()
{
    QPainterPath cup;
    cup.moveTo(7, 3.5);
    cup.lineTo(17, 3.5);
    cup.lineTo(17, 9);
    cup.cubicTo(17, 12.5, 14.8, 14.6, 12, 14.6);
    cup.cubicTo(9.2, 14.6, 7, 12.5, 7, 9);
    cup.closeSubpath();
    QPainterPath left;
    left.moveTo(7.4, 5.8);
    left.cubicTo(2.6, 5.8, 2.8, 11.6, 7.8, 11.8);
    QPainterPath right;
    right.moveTo(16.6, 5.8);
    right.cubicTo(21.4, 5.8, 21.2, 11.6, 16.2, 11.8);
    // The stem starts at y 14, above the cup's lowest point at 14.6, and ends at 18.4, below the
    // top of the base at 18. These overlaps make the union one solid piece.
    return cup.united(stroked(left, 1.7))
        .united(stroked(right, 1.7))
        .united(roundedRect(QRectF(10.9, 14, 2.2, 4.4), 0.6))
        .united(roundedRect(QRectF(7.5, 18, 9, 2.8), 1.2));
}

QPainterPath tortoise()
{
    QPainterPath shell;
    shell.moveTo(3.5, 15);
    shell.cubicTo(3.5, 7.6, 17.5, 7.6, 17.5, 15);
    shell.closeSubpath();
    QPainterPath tail;
    tail.moveTo(3.8, 13.6);
    tail.lineTo(1.6, 15.6);
    tail.lineTo(4, 15.6);
    tail.closeSubpath();
    // The slit across the shell is subtracted after everything is joined. It covers y 12.75 to
    // 13.65, just above the legs, which begin at 14 inside the shell.
    return shell.united(circle(19.6, 12.6, 2.3))
        .united(tail)
        .united(roundedRect(QRectF(5.2, 14, 3, 4.8), 1.3))
        .united(roundedRect(QRectF(12.8, 14, 3, 4.8), 1.3))
        .subtracted(line(6.5, 13.2, 14.5, 13.2, 0.9));
}

QPainterPath lockFill()
{
    QPainterPath shackle;
    shackle.moveTo(8, 11);
    shackle.lineTo(8, 8);
    shackle.arcTo(QRectF(8, 4, 8, 8), 180, -180);
    shackle.lineTo(16, 11);
    // The shackle's open ends reach y 11, below the body's top at 10.5, so the body hides their
    // round caps.
    return roundedRect(QRectF(5, 10.5, 14, 10.5), 2.5).united(stroked(shackle, 2.2));
}

// The table is built on the first call and holds functions, not finished paths, so listing or
// looking up names draws nothing. A new symbol needs one row here and an outline on the 24 unit
// grid. If a name appears twice, the first row counts.
const std::map<QString, std::function<QPainterPath()>>& builders()
{
    static const std::map<QString, std::function<QPainterPath()>> table {
        { QStringLiteral("arrow.right.circle.fill"),
            [] {
                return discWithout(
                    line(6.5, 12, 16, 12, 2.1)
                        .united(stroked(polyline({ { 12.5, 7.8 }, { 16.8, 12 }, { 12.5, 16.2 } }), 2.1)));
            } },
        { QStringLiteral("arrow.up.right.square"), arrowUpRightSquare },
        { QStringLiteral("calendar"), calendar },
        { QStringLiteral("checklist"), checklist },
        { QStringLiteral("checkmark"), [] { return checkmarkLine(2.4); } },
        { QStringLiteral("checkmark.circle.fill"),
            [] {
                return discWithout(stroked(polyline({ { 7.2, 12.4 }, { 10.6, 15.6 }, { 16.8, 8.6 } }), 2.2));
            } },
        { QStringLiteral("checkmark.square.fill"), checkmarkSquareFill },
        { QStringLiteral("chevron.left"),
            [] {
                return stroked(polyline({ { 15, 5 }, { 8, 12 }, { 15, 19 } }), 2.4);
            } },
        { QStringLiteral("chevron.right"),
            [] {
                return stroked(polyline({ { 9, 5 }, { 16, 12 }, { 9, 19 } }), 2.4);
            } },
        { QStringLiteral("chevron.up.chevron.down"),
            [] {
                return stroked(polyline({ { 7.5, 9.5 }, { 12, 5 }, { 16.5, 9.5 } }), 2.4)
                    .united(stroked(polyline({ { 7.5, 14.5 }, { 12, 19 }, { 16.5, 14.5 } }), 2.4));
            } },
        { QStringLiteral("circle"), [] { return stroked(circle(12, 12, 9.1), 1.8); } },
        { QStringLiteral("circle.dashed"), circleDashed },
        { QStringLiteral("circle.lefthalf.filled"), circleLeftHalfFilled },
        { QStringLiteral("clock.fill"), clockFill },
        { QStringLiteral("doc.text"), docText },
        { QStringLiteral("exclamationmark.circle.fill"),
            [] { return discWithout(line(12, 6.6, 12, 13.2, 2.3).united(circle(12, 17, 1.4))); } },
        { QStringLiteral("exclamationmark.triangle.fill"), warningFill },
        { QStringLiteral("flag"), flag },
        { QStringLiteral("flag.fill"), flagFill },
        { QStringLiteral("hourglass"), hourglass },
        { QStringLiteral("folder"), folder },
        { QStringLiteral("gear"), gear },
        { QStringLiteral("line.3.horizontal.decrease.circle.fill"), filterCircleFill },
        { QStringLiteral("lock.fill"), lockFill },
        { QStringLiteral("macwindow"), macwindow },
        { QStringLiteral("magnifyingglass"), magnifier },
        { QStringLiteral("minus.circle.fill"), [] { return discWithout(line(7, 12, 17, 12, 2.3)); } },
        { QStringLiteral("nosign"), noSign },
        { QStringLiteral("person.2.fill"), personTwoFill },
        { QStringLiteral("questionmark.circle.fill"), questionFill },
        { QStringLiteral("repeat"), repeatArrows },
        { QStringLiteral("plus"), [] { return line(12, 4.5, 12, 19.5, 2.3).united(line(4.5, 12, 19.5, 12, 2.3)); } },
        { QStringLiteral("slider.horizontal.3"), sliders },
        { QStringLiteral("star"), starOutline },
        { QStringLiteral("star.fill"), star },
        { QStringLiteral("sun.max"), sunOutline },
        { QStringLiteral("sun.max.fill"), sunFill },
        { QStringLiteral("text.alignleft"), textAlignLeft },
        { QStringLiteral("tortoise"), tortoise },
        { QStringLiteral("tray"), tray },
        { QStringLiteral("trophy"), trophy },
        { QStringLiteral("tray.fill"), trayFill },
        { QStringLiteral("xmark"), xmark },
        { QStringLiteral("xmark.circle.fill"), [] { return discWithout(xmark()); } },
    };
    return table;
}

} // namespace

// The names come in the map's sorted order, not in the order of the table's rows: "tray.fill"
// precedes "trophy" although it is written after it.
QStringList names()
{
    QStringList out;
    for (const auto& entry : builders())
        out.append(entry.first);
    return out;
}

// Looks only at the table, so asking does not build the outline.
bool has(const QString& name)
{
    return builders().count(name) != 0;
}

// Gives the outline in grid units, building it once per name. An unknown name gives an empty path
// and is not stored. The reference points into the cache, which may move its entries when it
// grows, so copy the path if it must outlast a call for another name.
const QPainterPath& path(const QString& name)
{
    static QHash<QString, QPainterPath> cache;
    static const QPainterPath empty;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    const auto builder = builders().find(name);
    if (builder == builders().end())
        return empty;
    // Boolean operations leave holes (the cut-out check, the mark in the triangle) as even-odd contours.
    QPainterPath p = builder->second().simplified();
    p.setFillRule(Qt::OddEvenFill);
    return *cache.insert(name, p);
}

// Draws nothing for an unknown name and leaves the painter's state as it was.
void paint(QPainter& painter, const QPointF& centre, qreal size, const QString& name, const QColor& color)
{
    const QPainterPath& p = path(name);
    if (p.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Puts the grid's corner half a size up and left of the centre, then scales. At size 16 around
    // (20, 20) the origin moves to (12, 12) and the scale is 2/3, so grid point (12, 12) lands on
    // (20, 20).
    painter.translate(centre.x() - size / 2, centre.y() - size / 2);
    painter.scale(size / 24.0, size / 24.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(p);
    painter.restore();
}

namespace {

// Draws a symbol afresh for the size, mode and screen scale asked for, instead of stretching a
// stored bitmap. The on/off state has no effect on the drawing.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, std::optional<QColor> tint)
        : m_name(std::move(name))
        , m_tint(std::move(tint))
    {
    }

    // The tint holds for Normal and Active icons. Disabled and Selected take the palette's colours
    // instead, so the icon matches the text beside it and stays readable on a highlight.
    QColor colorFor(QIcon::Mode mode) const
    {
        if (m_tint && mode == QIcon::Normal)
            return *m_tint;
        // Read at each call rather than stored, so an icon drawn after a palette change gets the
        // new colours.
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::HighlightedText);
        case QIcon::Active:
        case QIcon::Normal:
            break;
        }
        // Reached by Active, and by Normal when there is no tint.
        return m_tint.value_or(palette.color(QPalette::WindowText));
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Icons:: is needed because this method hides the free function of the same name. The
        // rectangle is converted to QRectF first because QRect::center() rounds to whole numbers:
        // for 16 by 16 at the origin it gives (7, 7) instead of (8, 8). The shorter side sets the
        // size, so the symbol stays square.
        Icons::paint(*painter, QRectF(rect).center(), qMin(rect.width(), rect.height()), m_name, colorFor(mode));
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        const QColor color = colorFor(mode);
        // The key holds everything that changes the pixels. The resolved colour stands in for both
        // mode and tint, so a palette change leads to a new entry instead of a stale one. Anything
        // new that affects the drawing must be added here.
        const QString key = QStringLiteral("zembra-symbol:%1:%2x%3:%4:%5")
                                .arg(m_name)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(scale)
                                .arg(color.name(QColor::HexArgb));
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap))
            return pixmap;
        // `size` is in device pixels already; draw in points.
        pixmap = QPixmap(size);
        // With the ratio set, the painter works in points: 48 pixels at scale 2 give a 24 point
        // rectangle that still fills the whole pixmap.
        pixmap.setDevicePixelRatio(scale);
        // A new QPixmap has undefined contents, so it must be cleared before drawing around a
        // shape that leaves holes.
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is cached and returned.
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), (QSizeF(size) / scale).toSize()), mode, state);
        }
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // At scale 1.0 pixels and points are the same, so the size is used as it is.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The caller owns the copy, as QIconEngine requires; QIcon asks for one when a shared icon has
    // to detach.
    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_tint); }
    QString key() const override { return QStringLiteral("zembra-symbol"); }

private:
    QString m_name;
    std::optional<QColor> m_tint;
};

} // namespace

QIcon icon(const QString& name, std::optional<QColor> tint)
{
    // QIcon takes ownership of the engine. The name is not checked here: an unknown one gives an
    // icon that paints nothing, so use has() first where that matters.
    return QIcon(new SymbolIconEngine(name, tint));
}

} // namespace zembra::Icons
