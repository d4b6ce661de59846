/*
 * Draws illustrations from their image names. A name is parsed into a base scene and an optional
 * theme, the theme picks three colours, and drawScene runs the branch for that base in a fixed 200
 * by 150 space which paint has already scaled and centred. The pixmap route wraps the same drawing
 * in Qt's application-wide pixmap cache. A new scene needs its name in one of the two name lists
 * as well as a branch in drawScene, because parsing accepts only listed names.
 */
#include "app/style/Art.h"

#include "app/style/Icons.h"
#include "app/style/Painters.h"
#include "app/style/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmapCache>
#include <QRadialGradient>
#include <QtMath>

namespace zembra::Art {

namespace {

// The colours one scene draws with. For a themed image the primary is the theme's accent; the glow
// is used only by the backdrop.
struct Palette {
    QColor primary;
    QColor secondary;
    QColor glow;
};

Palette paletteFor(std::optional<AppTheme> theme)
{
    if (!theme) // the unthemed images use a calm blue and green
        return { QColor(74, 144, 226), QColor(52, 199, 89), QColor(120, 180, 255) };
    switch (*theme) {
    case AppTheme::Blue:
        return { accentColor(AppTheme::Blue), QColor(124, 92, 255), QColor(120, 170, 255) };
    case AppTheme::Coral:
        return { accentColor(AppTheme::Coral), QColor(255, 179, 71), QColor(255, 160, 140) };
    case AppTheme::Obsidian:
        return { accentColor(AppTheme::Obsidian), QColor(88, 86, 214), QColor(190, 150, 255) };
    }
    // Reached only by a value outside the cases above; the colours are then default-constructed
    // and invalid.
    return {};
}

struct Parsed {
    QString base;
    std::optional<AppTheme> theme; // none for the fixed images
};

// Builds each possible name and compares, rather than cutting a suffix off, so the naming scheme
// stays in themedAssetName alone. An unknown name gives no result, which is what has() and paint()
// rely on.
std::optional<Parsed> parse(const QString& name)
{
    if (fixedNames().contains(name))
        return Parsed { name, std::nullopt };
    for (const QString& base : themedBaseNames()) {
        for (AppTheme theme : allAppThemes) {
            if (themedAssetName(base, theme) == name)
                return Parsed { base, theme };
        }
    }
    return std::nullopt;
}

// Replaces the colour's alpha; it doesn't multiply the one already there.
QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

// The gradient reaches zero alpha at the same radius where the ellipse ends, so the blob has no
// visible rim.
void blob(QPainter& p, QPointF centre, qreal radius, const QColor& color, qreal opacity)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0, alpha(color, opacity));
    g.setColorAt(1, alpha(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// The shadow goes first so that the card covers its middle. The colours are fixed, so a card looks
// the same in light and dark appearance.
void card(QPainter& p, const QRectF& r, qreal radius)
{
    paintShadow(p, r, radius, QColor(0, 0, 0, 40), 10, { 0, 4 });
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(244, 245, 250));
    p.setPen(QPen(QColor(0, 0, 0, 18), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
}

// A four-pointed star: each curve joins two tips with the centre as its control point, which pulls
// the sides inward. With r = 8 the side between the top and right tips passes 2 units right of and
// 2 above the centre.
void sparkle(QPainter& p, QPointF c, qreal r, const QColor& color)
{
    QPainterPath s;
    s.moveTo(c.x(), c.y() - r);
    s.quadTo(c, QPointF(c.x() + r, c.y()));
    s.quadTo(c, QPointF(c.x(), c.y() + r));
    s.quadTo(c, QPointF(c.x() - r, c.y()));
    s.quadTo(c, QPointF(c.x(), c.y() - r));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(s);
}

// The seed shifts both the colour order and which spots become stars. The counter is raised
// between the two tests: seed 0 makes the third and sixth spots sparkles, seed 1 the second and
// fifth, and the rest are dots.
void confetti(QPainter& p, const Palette& pal, int seed)
{
    const QPointF spots[] = { { 38, 40 }, { 165, 30 }, { 176, 110 }, { 28, 112 }, { 60, 20 }, { 150, 132 } };
    int i = seed;
    for (const QPointF& s : spots) {
        const QColor c = (i++ % 2) ? pal.primary : pal.secondary;
        if (i % 3 == 0)
            sparkle(p, s, 6, alpha(c, 0.85));
        else {
            p.setPen(Qt::NoPen);
            p.setBrush(alpha(c, 0.7));
            p.drawEllipse(s, 3, 3);
        }
    }
}

void backdrop(QPainter& p, const Palette& pal)
{
    blob(p, { 100, 78 }, 72, pal.glow, 0.45);
    blob(p, { 140, 60 }, 46, pal.secondary, 0.22);
    blob(p, { 62, 98 }, 40, pal.primary, 0.18);
}

void badge(QPainter& p, QPointF c, qreal r, const QColor& fill, const QString& symbol, qreal symbolSize)
{
    paintShadow(p, QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), r, alpha(fill, 0.35), 8, { 0, 3 });
    QLinearGradient g(c - QPointF(0, r), c + QPointF(0, r));
    g.setColorAt(0, fill.lighter(118));
    g.setColorAt(1, fill);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    Icons::paint(p, c, symbolSize, symbol, Qt::white);
}

// Splits the area into equal rows and centres a bar in each: a height of 56 from y = 48 with 4
// rows gives a step of 14 and the first bar at y = 55. `count` must be above zero, as it divides
// the height. With checkboxes the first row is ticked and the bars start 16 further right; `pal`
// matters only then.
void drawLines(QPainter& p, QRectF area, int count, const QColor& color, bool checkboxes, const Palette& pal)
{
    const qreal step = area.height() / count;
    for (int i = 0; i < count; ++i) {
        const qreal y = area.top() + step * (i + 0.5);
        qreal x = area.left();
        if (checkboxes) {
            const bool done = i == 0;
            p.setPen(QPen(done ? pal.primary : QColor(0, 0, 0, 70), 1.6));
            p.setBrush(done ? pal.primary : Qt::transparent);
            p.drawEllipse(QPointF(x + 5, y), 5, 5);
            if (done)
                Icons::paint(p, QPointF(x + 5, y), 9, QStringLiteral("checkmark"), Qt::white);
            x += 16;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const qreal w = (area.right() - x) * (i % 2 ? 0.7 : 0.92);
        p.drawRoundedRect(QRectF(x, y - 2.5, w, 5), 2.5, 2.5);
    }
}

void drawScene(QPainter& p, const Parsed& art)
{
    const Palette pal = paletteFor(art.theme);
    p.setRenderHint(QPainter::Antialiasing);
    backdrop(p, pal);
    const QString& b = art.base;
    if (b == QLatin1String("EmptyInbox")) {
        card(p, QRectF(52, 44, 96, 70), 14);
        Icons::paint(p, { 100, 79 }, 58, QStringLiteral("tray"), pal.primary);
        sparkle(p, { 150, 40 }, 9, pal.secondary);
        sparkle(p, { 44, 112 }, 6, alpha(pal.primary, 0.8));
    } else if (b == QLatin1String("EmptyUpcoming")) {
        card(p, QRectF(54, 32, 92, 88), 14);
        // The calendar's header band. The rounded rectangle follows the card's top corners, and
        // the plain one joined to it squares off the lower two, where the band meets the page.
        QPainterPath head;
        head.addRoundedRect(QRectF(54, 32, 92, 26), 14, 14);
        QPainterPath cut;
        cut.addRect(54, 46, 92, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.primary);
        p.drawPath(head.united(cut));
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                // The one highlighted day lands in the second row, third column, at (110, 88).
                const bool mark = (r == 1 && c == 2);
                p.setBrush(mark ? pal.secondary : QColor(0, 0, 0, 30));
                p.drawEllipse(QPointF(68 + c * 21, 72 + r * 16), mark ? 5.5 : 3.5, mark ? 5.5 : 3.5);
            }
        }
        sparkle(p, { 156, 34 }, 8, pal.secondary);
    } else if (b == QLatin1String("FirstRunWelcome")) {
        // The rear card is turned about the point (100, 78). Restoring the painter before the next
        // card keeps the front one upright.
        p.save();
        p.translate(100, 78);
        p.rotate(-8);
        card(p, QRectF(-50, -40, 92, 80), 12);
        p.restore();
        card(p, QRectF(58, 34, 92, 84), 12);
        drawLines(p, QRectF(70, 48, 68, 56), 4, QColor(0, 0, 0, 38), true, pal);
        badge(p, { 150, 112 }, 15, pal.primary, QStringLiteral("star.fill"), 16);
    } else if (b == QLatin1String("MomentAllCaughtUp")) {
        confetti(p, pal, 0);
        badge(p, { 100, 76 }, 36, pal.primary, QStringLiteral("checkmark"), 40);
    } else if (b == QLatin1String("FirstRunAllSet")) {
        confetti(p, pal, 1);
        // The large disc carries the theme's own colour; the small one the second colour.
        badge(p, { 100, 76 }, 34, pal.primary, QStringLiteral("star.fill"), 38);
        badge(p, { 132, 104 }, 13, pal.secondary, QStringLiteral("checkmark"), 14);
    } else if (b == QLatin1String("FirstRunStartFresh")) {
        card(p, QRectF(62, 30, 76, 94), 12);
        drawLines(p, QRectF(74, 46, 52, 40), 3, QColor(0, 0, 0, 30), false, pal);
        badge(p, { 134, 108 }, 18, pal.primary, QStringLiteral("plus"), 20);
        sparkle(p, { 48, 44 }, 8, pal.secondary);
    } else if (b == QLatin1String("FirstRunFolder")) {
        card(p, QRectF(70, 34, 66, 62), 8);
        drawLines(p, QRectF(80, 44, 46, 26), 3, QColor(0, 0, 0, 30), false, pal);
        QPainterPath folder;
        // The folder's front, starting on the left side and going down and around. The top edge
        // runs at y = 64 from the right, then slopes up to the tab at y = 56 between x = 96 and
        // 88.
        folder.moveTo(48, 62);
        folder.lineTo(48, 118);
        folder.quadTo(48, 124, 54, 124);
        folder.lineTo(146, 124);
        folder.quadTo(152, 124, 152, 118);
        folder.lineTo(152, 70);
        folder.quadTo(152, 64, 146, 64);
        folder.lineTo(96, 64);
        folder.lineTo(88, 56);
        folder.lineTo(54, 56);
        folder.quadTo(48, 56, 48, 62);
        QLinearGradient g(0, 56, 0, 124);
        g.setColorAt(0, pal.primary.lighter(125));
        g.setColorAt(1, pal.primary);
        // Painted after the sheet and before the folder, so the shadow falls on the sheet and the
        // folder hides the rest. It spans the body only, not the tab.
        paintShadow(p, QRectF(48, 64, 104, 60), 6, QColor(0, 0, 0, 40), 8, { 0, 3 });
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(folder);
    } else if (b == QLatin1String("FirstRunVault")) {
        // A safe's door: hinges at its left edge, a dial ring and a three-spoke handle with round grips, so
        // no spoke crosses the ring as a bar would in a "no" sign.
        card(p, QRectF(56, 36, 88, 82), 16);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.primary.darker(115));
        p.drawRoundedRect(QRectF(51, 50, 8, 14), 3, 3);
        p.drawRoundedRect(QRectF(51, 90, 8, 14), 3, 3);
        p.setPen(QPen(pal.primary, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(100, 77), 24, 24);
        for (int i = 0; i < 3; ++i) {
            // Spokes point to -90, 30 and 150 degrees, the first straight up. A grip reaches 17 +
            // 4 = 21 from the centre, just inside the ring, whose inner edge is at 24 - 2 = 22.
            const qreal a = qDegreesToRadians(-90.0 + i * 120);
            const QPointF grip(100 + 17 * std::cos(a), 77 + 17 * std::sin(a));
            p.setPen(QPen(pal.primary, 3.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(100, 77), grip);
            p.setPen(Qt::NoPen);
            p.setBrush(pal.primary);
            p.drawEllipse(grip, 4, 4);
        }
        // The hub comes last to cover the point where the spokes meet. It has no outline because
        // the loop leaves the pen off.
        p.setBrush(pal.secondary);
        p.drawEllipse(QPointF(100, 77), 6, 6);
        sparkle(p, { 150, 40 }, 8, pal.secondary);
    }
}

} // namespace

QStringList themedBaseNames()
{
    return { QStringLiteral("EmptyInbox"), QStringLiteral("EmptyUpcoming"), QStringLiteral("FirstRunWelcome"),
        QStringLiteral("MomentAllCaughtUp"), QStringLiteral("FirstRunAllSet"), QStringLiteral("FirstRunStartFresh") };
}

QStringList fixedNames()
{
    return { QStringLiteral("FirstRunFolder"), QStringLiteral("FirstRunVault") };
}

QStringList allImageNames()
{
    QStringList names;
    for (const QString& base : themedBaseNames()) {
        for (AppTheme theme : allAppThemes)
            names.append(themedAssetName(base, theme));
    }
    names.append(fixedNames());
    return names;
}

bool has(const QString& name)
{
    return parse(name).has_value();
}

QSizeF naturalSize()
{
    return { 200, 150 };
}

void paint(QPainter& painter, const QRectF& rect, const QString& name)
{
    const auto art = parse(name);
    if (!art || rect.isEmpty())
        return;
    const QSizeF natural = naturalSize();
    // The smaller ratio keeps the whole image inside: a 400 by 150 rectangle gives min(2, 1) = 1,
    // so the image stays 200 wide with 100 free on either side.
    const qreal scale = std::min(rect.width() / natural.width(), rect.height() / natural.height());
    // The scene changes the pen, brush, transform and antialiasing hint; saving here hands the
    // caller's painter back as it was.
    painter.save();
    painter.translate(
        rect.center().x() - natural.width() * scale / 2, rect.center().y() - natural.height() * scale / 2);
    painter.scale(scale, scale);
    drawScene(painter, *art);
    painter.restore();
}

QPixmap pixmap(const QString& name, qreal height, qreal scale)
{
    const QSizeF logical(height * naturalSize().width() / naturalSize().height(), height);
    // The key has to hold everything the drawing depends on. The theme is part of the name, so a
    // scene that came to depend on another setting, such as the appearance, would need it added
    // here.
    const QString key = QStringLiteral("zembra-art:%1:%2:%3").arg(name).arg(height).arg(scale);
    QPixmap out;
    if (QPixmapCache::find(key, &out))
        return out;
    // A height of 120 gives 160 by 120 logical units, and 320 by 240 pixels at scale 2. Setting
    // the ratio before painting lets the painter work in logical units.
    out = QPixmap((logical * scale).toSize());
    out.setDevicePixelRatio(scale);
    // A new pixmap's contents are undefined, and the scene leaves much of it bare. An unknown name
    // therefore yields a fully transparent image, which is cached too.
    out.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is shared with the cache.
        QPainter p(&out);
        paint(p, QRectF(QPointF(0, 0), logical), name);
    }
    QPixmapCache::insert(key, out);
    return out;
}

} // namespace zembra::Art
