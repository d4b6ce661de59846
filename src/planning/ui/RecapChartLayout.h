#pragma once

#include <QRectF>
#include <QSizeF>

namespace zembra::RecapChartLayout {

// Where the recap's bar chart puts its pieces, in points. The chart is one row of equal columns, each holding
// (unless dense) the value label, the bar, and the bucket label at the bottom.
inline constexpr qreal kHeight = 140;
inline constexpr qreal kBarSpace = 96; // a full bar
inline constexpr qreal kGap = 4; // between a label and the bar

// The room between columns: 10 points for up to 12 buckets, 3 for more.
qreal spacing(int count);
// Column `index` of `count` across `width`; the columns share what the spacing leaves.
QRectF column(qreal width, int count, int index);
// The bar of a column standing on the line `labelHeight + kGap` above the bottom, its full height scaled by
// `grow` (0 to 1) from the bottom. Nothing for a bar of height 0.
QRectF bar(const QRectF& column, qreal fullHeight, qreal grow, qreal labelHeight);
// The corner radius: 2 in a dense chart, else 5, never more than half the bar's width or height.
qreal cornerRadius(const QRectF& bar, bool dense);
// The value label's box: right above the full bar, so it stays put while the bar grows.
QRectF valueLabel(const QRectF& column, qreal fullHeight, qreal labelHeight, qreal valueHeight);

// The grow animation: each bar starts a little after the one before it (30 ms apart, 10 ms when dense) and
// follows the settle spring; `elapsedMs` is the time since the chart started growing.
int delayMs(int index, bool dense);
qreal growAt(int index, bool dense, qreal elapsedMs);
// The time until the last of `count` bars has settled.
int totalMs(int count, bool dense);

} // namespace zembra::RecapChartLayout
