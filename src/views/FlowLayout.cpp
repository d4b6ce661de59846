/*
 * Flows items into left-to-right rows, first as plain arithmetic on sizes and rectangles, then as
 * a Qt layout built on it. The layout measures its items with itemSizes(), gets hints and heights
 * from FlowGeometry::size() and the final rectangles from place(). Both functions wrap by the same
 * test, so a change to one needs the same change in the other; otherwise the reported height would
 * not match the rows placed.
 */
#include "views/FlowLayout.h"

#include <cmath>

namespace zembra {

namespace FlowGeometry {

QSizeF size(const QList<QSizeF>& items, qreal availableWidth, qreal horizontalSpacing, qreal verticalSpacing)
{
    qreal x = 0;
    qreal rowHeight = 0;
    qreal totalHeight = 0;
    qreal widest = 0;
    for (const QSizeF& item : items) {
        // The x > 0 test keeps a row's first item on it however wide it is. With widths 40, 50 and
        // 30, spacing 6 and room for 100, the second ends at 96 and stays; the third would end at
        // 132 and wraps.
        if (x > 0 && x + item.width() > availableWidth) {
            totalHeight += rowHeight + verticalSpacing;
            // x already includes the gap after the row's last item, which is not part of its
            // width: 102 - 6 = 96 in that example.
            widest = std::max(widest, x - horizontalSpacing);
            x = 0;
            rowHeight = 0;
        }
        x += item.width() + horizontalSpacing;
        rowHeight = std::max(rowHeight, item.height());
    }
    totalHeight += rowHeight;
    const qreal width = items.isEmpty() ? 0 : std::max(widest, x - horizontalSpacing);
    return { std::max<qreal>(0, width), totalHeight };
}

QList<QRectF> place(const QList<QSizeF>& items, const QRectF& bounds, qreal horizontalSpacing, qreal verticalSpacing)
{
    QList<QRectF> rects;
    rects.reserve(items.size());
    qreal x = bounds.left();
    qreal y = bounds.top();
    qreal rowHeight = 0;
    for (const QSizeF& item : items) {
        if (x + item.width() > bounds.right() && x > bounds.left()) {
            x = bounds.left();
            y += rowHeight + verticalSpacing;
            rowHeight = 0;
        }
        rects.append(QRectF(QPointF(x, y), item));
        x += item.width() + horizontalSpacing;
        rowHeight = std::max(rowHeight, item.height());
    }
    return rects;
}

} // namespace FlowGeometry

FlowLayout::FlowLayout(QWidget* parent, qreal horizontalSpacing, qreal verticalSpacing)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items. takeAt(0) returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QSizeF> FlowLayout::itemSizes() const
{
    QList<QSizeF> sizes;
    sizes.reserve(m_items.size());
    // An empty item keeps a 0 by 0 entry instead of being skipped, because setGeometry() pairs
    // rectangles with items by index.
    for (const QLayoutItem* item : m_items)
        sizes.append(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const QSizeF size
        = FlowGeometry::size(itemSizes(), width - m.left() - m.right(), m_horizontalSpacing, m_verticalSpacing);
    return int(std::ceil(size.height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    // No finite item passes an infinite width, so the hint is that of one unbroken row.
    const QSizeF size
        = FlowGeometry::size(itemSizes(), FlowGeometry::kOpenWidth, m_horizontalSpacing, m_verticalSpacing);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))).grownBy(m);
}

QSize FlowLayout::minimumSize() const
{
    // The widest item: narrower than that, an item sticks out.
    QSize widest;
    for (const QLayoutItem* item : m_items)
        widest = widest.expandedTo(item->sizeHint());
    return widest.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRectF inner = QRectF(rect).marginsRemoved(QMarginsF(contentsMargins()));
    const QList<QRectF> rects = FlowGeometry::place(itemSizes(), inner, m_horizontalSpacing, m_verticalSpacing);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(rects[i].toRect());
}

} // namespace zembra
