#include "planning/ui/RecapChartLayout.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

using namespace RecapChartLayout;

struct ColumnCase {
    qreal width;
    int count;
    int index;
    qreal left;
    qreal columnWidth;
};

class RecapColumns : public ::testing::TestWithParam<ColumnCase> { };

// Columns share the width left after the spacing: 10 points up to 12 buckets, 3 for a month.
TEST_P(RecapColumns, ShareTheWidthAfterTheSpacing)
{
    const ColumnCase& c = GetParam();
    const QRectF column = RecapChartLayout::column(c.width, c.count, c.index);
    EXPECT_NEAR(column.left(), c.left, 0.001);
    EXPECT_NEAR(column.width(), c.columnWidth, 0.001);
    EXPECT_EQ(column.height(), c.count > 0 ? kHeight : 0);
}

INSTANTIATE_TEST_SUITE_P(Spans, RecapColumns,
    ::testing::Values(ColumnCase { 480, 7, 0, 0, 60 }, ColumnCase { 480, 7, 6, 420, 60 },
        ColumnCase { 470, 12, 11, 11 * (30 + 10), 30 }, ColumnCase { 487, 28, 27, 27 * (14.5 + 3), 14.5 },
        ColumnCase { 493, 31, 30, 30 * (13 + 3), 13 },
        // Too narrow for the spacing: columns of no width rather than negative ones.
        ColumnCase { 20, 31, 0, 0, 0 }, ColumnCase { 480, 0, 0, 0, 0 }));

TEST(RecapChartLayout, BarsStandOnTheLabelAndGrowFromTheBottom)
{
    const QRectF column(100, 0, 40, kHeight);
    const qreal label = 15;
    const QRectF full = bar(column, 96, 1, label);
    EXPECT_EQ(full.bottom(), kHeight - label - kGap);
    EXPECT_EQ(full.height(), 96);
    EXPECT_EQ(full.left(), 100);
    EXPECT_EQ(full.width(), 40);
    const QRectF half = bar(column, 96, 0.5, label);
    EXPECT_EQ(half.bottom(), full.bottom());
    EXPECT_EQ(half.height(), 48);
    EXPECT_EQ(bar(column, 96, 0, label).height(), 0);
    EXPECT_EQ(bar(column, 96, 1.4, label).height(), 96); // a spring's overshoot never draws past the full bar
    // The value label sits right above the full bar, whatever the bar has grown to.
    EXPECT_EQ(valueLabel(column, 96, label, 14).bottom(), full.top() - kGap);
    // The whole column fits the chart: value label, bar and bucket label.
    EXPECT_GE(valueLabel(column, 96, label, 14).top(), 0);
    // Corners: 5 points, 2 when dense, never past half the bar.
    EXPECT_EQ(cornerRadius(QRectF(0, 0, 40, 96), false), 5);
    EXPECT_EQ(cornerRadius(QRectF(0, 0, 13, 96), true), 2);
    EXPECT_EQ(cornerRadius(QRectF(0, 0, 40, 4), false), 2);
}

TEST(RecapChartLayout, BarsStartOneAfterTheOtherAndSettle)
{
    EXPECT_EQ(delayMs(0, false), 0);
    EXPECT_EQ(delayMs(6, false), 180);
    EXPECT_EQ(delayMs(30, true), 300);
    // Nothing moves before a bar's turn, every bar stands at the end.
    EXPECT_EQ(growAt(3, false, 89), 0);
    EXPECT_GT(growAt(3, false, 150), 0);
    EXPECT_LT(growAt(3, false, 150), 1);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(growAt(i, true, totalMs(31, true)), 1) << i;
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(growAt(i, false, totalMs(7, false)), 1) << i;
    EXPECT_GT(totalMs(7, false), delayMs(6, false));
}

} // namespace
} // namespace zembra
