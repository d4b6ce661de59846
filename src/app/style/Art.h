#pragma once

#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPainter;

namespace zembra::Art {

// The app's illustrations, drawn by code under their image names. Themed base names come in three variants
// (the base name, "…Coral", "…Obsidian"); "FirstRunFolder" and "FirstRunVault" have one image each.
QStringList themedBaseNames();
QStringList fixedNames();
QStringList allImageNames(); // every themed variant and the fixed names
bool has(const QString& name);

// Every image is drawn for this size and scaled to fit the rectangle it is given.
QSizeF naturalSize();
// Draws the image scaled to fit `rect`, centred; an unknown name draws nothing.
void paint(QPainter& painter, const QRectF& rect, const QString& name);
// The image at a logical height (width by aspect), for `scale` device pixels per point; cached.
QPixmap pixmap(const QString& name, qreal height, qreal scale);

} // namespace zembra::Art
