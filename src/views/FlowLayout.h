#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <limits>

namespace zembra {

// Rows of items laid out left to right, a new row starting when the next item would not fit. Items keep their
// size hints; a row is as tall as its tallest item and rows are top-aligned. An item wider than the room
// stands alone on its row and sticks out.
namespace FlowGeometry {
constexpr qreal kOpenWidth = std::numeric_limits<qreal>::infinity();
// The size the rows need within `availableWidth` (kOpenWidth: one row).
QSizeF size(const QList<QSizeF>& items, qreal availableWidth, qreal horizontalSpacing, qreal verticalSpacing);
// Each item's rectangle inside `bounds`.
QList<QRectF> place(const QList<QSizeF>& items, const QRectF& bounds, qreal horizontalSpacing, qreal verticalSpacing);
} // namespace FlowGeometry

// The flow of child widgets as a layout: its height follows its width.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, qreal horizontalSpacing = 6, qreal verticalSpacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSizeF> itemSizes() const;

    QList<QLayoutItem*> m_items;
    qreal m_horizontalSpacing;
    qreal m_verticalSpacing;
};

} // namespace zembra
