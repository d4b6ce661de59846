/*
 * Computes the chart's rectangles and the growth of its bars from the arguments alone, keeping no
 * state between calls.
 */
#include "planning/ui/RecapChartLayout.h"

#include "app/style/Tokens.h"

#include <algorithm>
#include <cmath>

namespace zembra::RecapChartLayout {

namespace {

// The settle spring of the style kit: response 0.22 s, damping fraction 0.9.
constexpr qreal kResponse = 0.22;
constexpr qreal kDamping = 0.9;

} // namespace

qreal spacing(int count)
{
    return count < 13 ? 10 : 3;
}

QRectF column(qreal width, int count, int index)
{
    if (count <= 0)
        return {};
    const qreal gap = spacing(count);
    // Seven buckets across 400 leave 340 after six gaps of 10, about 48.6 each; a width smaller
    // than the gaps gives 0.
    const qreal each = std::max<qreal>(0, (width - gap * (count - 1)) / count);
    return QRectF(index * (each + gap), 0, each, kHeight);
}

QRectF bar(const QRectF& column, qreal fullHeight, qreal grow, qreal labelHeight)
{
    // The clamp keeps a spring that overshoots 1 from lifting the bar into its value label.
    const qreal height = std::max<qreal>(0, fullHeight) * std::clamp<qreal>(grow, 0, 1);
    const qreal bottom = column.bottom() - labelHeight - kGap;
    return QRectF(column.left(), bottom - height, column.width(), height);
}

qreal cornerRadius(const QRectF& bar, bool dense)
{
    return std::min({ dense ? 2.0 : 5.0, bar.width() / 2, bar.height() / 2 });
}

QRectF valueLabel(const QRectF& column, qreal fullHeight, qreal labelHeight, qreal valueHeight)
{
    const qreal top = column.bottom() - labelHeight - kGap - fullHeight - kGap - valueHeight;
    return QRectF(column.left(), top, column.width(), valueHeight);
}

int delayMs(int index, bool dense)
{
    return index * (dense ? 10 : 30);
}

qreal growAt(int index, bool dense, qreal elapsedMs)
{
    const qreal seconds = (elapsedMs - delayMs(index, dense)) / 1000.0;
    if (seconds <= 0)
        return 0;
    if (seconds >= springSettlingTime(kResponse, kDamping))
        return 1;
    return springPosition(kResponse, kDamping, seconds);
}

int totalMs(int count, bool dense)
{
    // Seven bars that are not dense wait up to 180 ms before the settling time is added. Rounding
    // up lets the last bar reach exactly 1 at the end.
    return delayMs(std::max(0, count - 1), dense) + int(std::ceil(springSettlingTime(kResponse, kDamping) * 1000));
}

} // namespace zembra::RecapChartLayout
