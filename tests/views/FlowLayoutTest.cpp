#include "views/FlowLayout.h"

#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace zembra {
namespace {

using namespace FlowGeometry;

struct FlowCase {
    const char* name;
    QList<QSizeF> items;
    qreal width;
    QSizeF size;
    QList<QPointF> origins; // where each item is placed in bounds of that width (open: very wide)
};

class FlowCases : public ::testing::TestWithParam<FlowCase> { };

TEST_P(FlowCases, SizeAndPlaces)
{
    const FlowCase& c = GetParam();
    EXPECT_EQ(size(c.items, c.width, 6, 6), c.size) << c.name;
    const qreal boundsWidth = std::isinf(c.width) ? 1e6 : c.width;
    const QList<QRectF> rects = place(c.items, QRectF(10, 20, boundsWidth, 500), 6, 6);
    ASSERT_EQ(rects.size(), c.origins.size()) << c.name;
    for (qsizetype i = 0; i < rects.size(); ++i) {
        EXPECT_EQ(rects[i].topLeft(), c.origins[i] + QPointF(10, 20)) << c.name << " item " << i;
        EXPECT_EQ(rects[i].size(), c.items[i]) << c.name; // always the ideal size
    }
}

INSTANTIATE_TEST_SUITE_P(Flow, FlowCases,
    ::testing::Values(FlowCase { "no items", {}, 100, { 0, 0 }, {} },
        FlowCase { "one item", { { 30, 20 } }, 100, { 30, 20 }, { { 0, 0 } } },
        FlowCase { "open width: one row", { { 30, 20 }, { 40, 10 }, { 50, 25 } }, kOpenWidth, { 132, 25 },
            { { 0, 0 }, { 36, 0 }, { 82, 0 } } },
        // 30 + 6 + 40 = 76 fits exactly in 76: the second item stays on the row.
        FlowCase { "exact fit stays", { { 30, 20 }, { 40, 10 } }, 76, { 76, 20 }, { { 0, 0 }, { 36, 0 } } },
        FlowCase { "one too many wraps", { { 30, 20 }, { 40, 10 } }, 75, { 40, 26 + 10 }, { { 0, 0 }, { 0, 26 } } },
        // Rows are as tall as their tallest item and exactly verticalSpacing apart.
        FlowCase { "mixed heights", { { 30, 20 }, { 30, 30 }, { 30, 10 } }, 70, { 66, 30 + 6 + 10 },
            { { 0, 0 }, { 36, 0 }, { 0, 36 } } },
        // Wider than the room on an empty row: it stays there and sticks out.
        FlowCase {
            "too wide alone", { { 120, 20 }, { 10, 10 } }, 100, { 120, 20 + 6 + 10 }, { { 0, 0 }, { 0, 26 } } }));

TEST(FlowLayout, EightStatusButtonsWrapInANarrowPaneAndNotInAWideOne)
{
    const QList<QSizeF> buttons(8, QSizeF(70, 24));
    EXPECT_EQ(size(buttons, 230, 6, 6), QSizeF(222, 3 * 24 + 2 * 6));
    EXPECT_EQ(size(buttons, 1000, 6, 6), QSizeF(8 * 70 + 7 * 6, 24));
}

TEST(FlowLayout, WidgetsFollowTheGeometryAndHeightFollowsWidth)
{
    QWidget host;
    auto* layout = new FlowLayout(&host);
    QList<QPushButton*> buttons;
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(QStringLiteral("Button %1").arg(i));
        button->setFixedSize(50, 20);
        layout->addWidget(button);
        buttons.append(button);
    }
    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->heightForWidth(1000), 20);
    EXPECT_EQ(layout->heightForWidth(110), 20 + 6 + 20); // two per row
    EXPECT_EQ(layout->sizeHint(), QSize(4 * 50 + 3 * 6, 20));
    layout->setGeometry(QRect(0, 0, 110, 100));
    EXPECT_EQ(buttons[1]->geometry(), QRect(56, 0, 50, 20));
    EXPECT_EQ(buttons[2]->geometry(), QRect(0, 26, 50, 20));
}

} // namespace
} // namespace zembra
