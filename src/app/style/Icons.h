#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

class QPainter;

namespace zembra::Icons {

// The app's own symbol set. Every symbol is one filled path in a 24 × 24 box, tinted at paint time, so it is
// sharp at any device pixel ratio. Names follow the symbols the views ask for ("star.fill", "tray", ...).
QStringList names();
bool has(const QString& name);
// The symbol's path in the 24 × 24 box; an empty path for an unknown name.
const QPainterPath& path(const QString& name);

// Draws the symbol filling a square of `size` points centred on `centre`, in `color`. Unknown names draw
// nothing.
void paint(QPainter& painter, const QPointF& centre, qreal size, const QString& name, const QColor& color);

// A QIcon drawing the symbol: in `tint` when given, otherwise in the palette's text colours for the icon's mode
// (disabled and selected included). Pixmaps are cached per name, device size, scale and colour.
QIcon icon(const QString& name, std::optional<QColor> tint = std::nullopt);

} // namespace zembra::Icons
