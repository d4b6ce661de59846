/*
 * Checks the motion used when content is swapped, resized or revealed, first as plain numbers and
 * then on real widgets. The table and height tests call functions that take a progress and compare
 * the opacity, offset or height that comes back. The widget tests share a fixture with a style, a
 * window and a layout: they start a change, jump to a known progress with seek, and later let the
 * rest run out in the event loop. Reduce motion in the shared style makes a change land at once.
 */
#include "app/style/StyleState.h"
#include "app/style/TransitionViews.h"
#include "app/style/Transitions.h"
#include "planning/ui/PlanMotion.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zembra {
// How a look is shown in a failed expectation.
inline void PrintTo(const TransitionLook& look, std::ostream* os)
{
    *os << "{" << look.opacity << ", (" << look.offset.x() << ", " << look.offset.y() << ")}";
}
} // namespace zembra

using namespace zembra;

namespace {

// The look is already computed when the row is built, so the test body only compares two values
// and the row's name tells which call was meant.
struct LookRow {
    const char* name;
    TransitionLook look;
    TransitionLook expected;
};

class TransitionLooks : public ::testing::TestWithParam<LookRow> { };

TEST_P(TransitionLooks, FollowTheProgress)
{
    const TransitionLook& look = GetParam().look;
    const TransitionLook& expected = GetParam().expected;
    // Compared field by field with a tolerance, because values such as 12 * (1 - 1.02) are not
    // exact in floating point.
    EXPECT_NEAR(look.opacity, expected.opacity, 1e-9);
    EXPECT_NEAR(look.offset.x(), expected.offset.x(), 1e-9);
    EXPECT_NEAR(look.offset.y(), expected.offset.y(), 1e-9);
}

// Where arriving content starts, relative to its resting place; y grows downwards, so -40 is
// above. An arriving look keeps (1 - progress) of the offset: kAbove at 0.25 gives -40 * 0.75 =
// -30.
const QPointF kRight(12, 0);
const QPointF kAbove(0, -40);

// Leaving scales the opacity and keeps the offset. Content caught at 0.4 has opacity 0.4 and
// offset 12 * 0.6 = 7.2; half-way out it has 0.4 * 0.5 = 0.2, still at 7.2. At 1.05 the factor
// would be -0.05, so the expected 0 pins the lower limit.
INSTANTIATE_TEST_SUITE_P(Cases, TransitionLooks,
    ::testing::Values(LookRow { "ArrivingStartsAwayAndClear", arrivingLook(kRight, 0), { 0, kRight } },
        LookRow { "ArrivingHalfWay", arrivingLook(kRight, 0.5), { 0.5, QPointF(6, 0) } },
        LookRow { "ArrivedIsAtRest", arrivingLook(kRight, 1), { 1, QPointF() } },
        // A spring passing its end moves a little past the place but never above full opacity.
        LookRow { "ArrivingPastTheEnd", arrivingLook(kRight, 1.02), { 1, QPointF(-0.24, 0) } },
        LookRow { "ArrivingFromAbove", arrivingLook(kAbove, 0.25), { 0.25, QPointF(0, -30) } },
        LookRow { "LeavingStartsAsItWas", leavingLook({ 1, QPointF() }, 0), { 1, QPointF() } },
        LookRow { "LeavingHalfWay", leavingLook({ 1, QPointF() }, 0.5), { 0.5, QPointF() } },
        LookRow { "LeftIsClear", leavingLook({ 1, QPointF() }, 1), { 0, QPointF() } },
        // Content caught half-way in leaves from there: no jump in opacity or place.
        LookRow { "LeavingFromHalfArrived", leavingLook(arrivingLook(kRight, 0.4), 0), { 0.4, QPointF(7.2, 0) } },
        LookRow { "LeavingFromHalfArrivedHalfWay", leavingLook(arrivingLook(kRight, 0.4), 0.5),
            { 0.2, QPointF(7.2, 0) } },
        LookRow { "LeavingPastTheEnd", leavingLook({ 1, QPointF() }, 1.05), { 0, QPointF() } }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TransitionHeight, MovesBetweenTheHeightsAndNeverBelowZero)
{
    struct Row {
        qreal from, to, progress, expected;
    };
    // The height is from + (to - from) * progress, so 240 to 100 at 1.02 gives 240 - 142.8 = 97.2,
    // a little past the target. From 0 to 60 at -0.05 would give -3 and is held at 0.
    for (const Row& row : { Row { 100, 240, 0, 100 }, Row { 100, 240, 0.5, 170 }, Row { 240, 100, 1, 100 },
             Row { 240, 100, 1.02, 97.2 }, Row { 0, 60, -0.05, 0 } })
        EXPECT_NEAR(transitionHeight(row.from, row.to, row.progress), row.expected, 1e-9)
            << row.from << " -> " << row.to << " at " << row.progress;
}

TEST(PlanMotion, CardEasesOutAndThePanelAndBannerSpringsSettle)
{
    EXPECT_EQ(PlanMotion::cardChange().durationMs, 140);
    EXPECT_EQ(PlanMotion::cardChange().easing.type(), QEasingCurve::OutQuad);
    EXPECT_EQ(PlanMotion::kCardTravel, 12);
    // Settling times of the two springs (response, damping) = (0.18, 0.85) and (0.2, 0.85).
    EXPECT_EQ(PlanMotion::datePanel().durationMs, int(std::lround(1000 * springSettlingTime(0.18, 0.85))));
    // The settling time is in seconds; times 1000 and rounded it gives the whole milliseconds of
    // the motion.
    EXPECT_EQ(PlanMotion::banner().durationMs, int(std::lround(1000 * springSettlingTime(0.2, 0.85))));
    for (const Motion* motion : { &PlanMotion::datePanel(), &PlanMotion::banner() }) {
        // The ends must be met exactly, or the content would stop a fraction away from its place
        // when the animation finishes.
        EXPECT_DOUBLE_EQ(motion->easing.valueForProgress(0), 0);
        EXPECT_DOUBLE_EQ(motion->easing.valueForProgress(1), 1);
        // Close to the end the spring must already be within 1 % of it, so that landing on 1 is
        // not seen as a jump.
        EXPECT_NEAR(motion->easing.valueForProgress(0.97), 1, 0.01);
        // A damping of 0.85 overshoots a little, never much.
        qreal highest = 0;
        for (int i = 0; i <= 100; ++i)
            highest = std::max(highest, motion->easing.valueForProgress(i / 100.0));
        // Above 1 proves that the curve overshoots at all; below 1.02 keeps that under 2 pixels on
        // a change of 100.
        EXPECT_GT(highest, 1.0);
        EXPECT_LT(highest, 1.02);
    }
}

// A block of a given natural height.
class Block : public QWidget {
public:
    explicit Block(int height)
        : m_height(height)
    {
    }
    QSize sizeHint() const override { return { 80, m_height }; }

private:
    int m_height;
};

// Linear, so that progress equals the share of time passed and seek(0.5) means exactly half in the
// expected values. The static keeps the returned reference valid for the whole run.
const Motion& slow()
{
    static const Motion motion { 200, QEasingCurve(QEasingCurve::Linear) };
    return motion;
}

class TransitionViewsTest : public ::testing::Test {
protected:
    // The window owns the layout and the widgets added to it, which is why the tests create them
    // with new and do not delete them.
    void SetUp() override
    {
        window.resize(200, 300);
        layout = new QVBoxLayout(&window);
    }
    // Processing events lets the layout place the widgets before a test reads a geometry or starts
    // a change.
    void show()
    {
        window.show();
        QCoreApplication::processEvents();
    }

    // The views are given a pointer to this style. Declared before the window, it is destroyed
    // after the window and its children.
    StyleState style;
    QWidget window;
    QVBoxLayout* layout = nullptr;
};

TEST_F(TransitionViewsTest, ContentSwapLeavesAPictureThatFadesWhileTheNewContentComesIn)
{
    auto* target = new Block(30);
    layout->addWidget(target);
    ContentSwap swap(target, kRight, slow(), &style);
    show();

    // Leaves a picture of the content at full opacity and puts the target at the start of its way
    // in: clear and 12 to the right.
    swap.begin();
    EXPECT_TRUE(swap.isRunning());
    EXPECT_EQ(swap.look(), (TransitionLook { 0, kRight }));
    ASSERT_EQ(swap.leavingLooks().size(), 1);
    EXPECT_EQ(swap.leavingLooks()[0].opacity, 1);
    auto* picture = window.findChild<QWidget*>(QStringLiteral("leavingPicture"));
    ASSERT_NE(picture, nullptr);
    // The picture lies over the target, so clicks have to pass through it to the new content.
    EXPECT_TRUE(picture->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(picture->geometry().topLeft(), target->geometry().topLeft());

    // Half-way a second change: the first picture goes on fading, the half-arrived content leaves from there.
    swap.seek(0.5);
    swap.begin();
    const QList<TransitionLook> leaving = swap.leavingLooks();
    ASSERT_EQ(leaving.size(), 2);
    EXPECT_NEAR(leaving[0].opacity, 0.5, 1e-9);
    EXPECT_NEAR(leaving[1].opacity, 0.5, 1e-9);
    EXPECT_EQ(leaving[1].offset, QPointF(6, 0));
    EXPECT_EQ(swap.look(), (TransitionLook { 0, kRight }));

    // The first picture was stopped; the rest runs to its end, and every picture goes.
    swap.seek(1);
    EXPECT_TRUE(swap.look().isAtRest());
    // The limit is ten times the 200 ms motion, so a slow machine passes while a picture that
    // stays fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return swap.leavingLooks().isEmpty(); }, 2000));
    EXPECT_TRUE(window.findChildren<QWidget*>(QStringLiteral("leavingPicture")).isEmpty());

    // Nothing is sought this time: the animation has to reach its end and remove its picture by
    // itself.
    swap.begin();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !swap.isRunning() && swap.leavingLooks().isEmpty(); }, 2000));
    EXPECT_TRUE(swap.look().isAtRest());
}

TEST_F(TransitionViewsTest, ContentSwapChangesAtOnceUnderReduceMotionOrOffScreen)
{
    auto* target = new Block(30);
    layout->addWidget(target);
    ContentSwap swap(target, kRight, slow(), &style);
    swap.begin(); // not on screen yet
    EXPECT_FALSE(swap.isRunning());
    EXPECT_TRUE(swap.look().isAtRest());

    show();
    swap.begin();
    ASSERT_TRUE(swap.isRunning());
    // Reduce motion turned on half-way: the next change drops what was leaving and shows at once.
    style.setReduceMotion(true);
    swap.begin();
    EXPECT_FALSE(swap.isRunning());
    EXPECT_TRUE(swap.look().isAtRest());
    EXPECT_TRUE(swap.leavingLooks().isEmpty());
}

TEST_F(TransitionViewsTest, SwitchPlaceSwitchesPagesAtOnceAndMovesItsHeight)
{
    auto* place = new SwitchPlace(slow(), nullptr, &style);
    auto* small = new Block(40);
    auto* tall = new Block(100);
    place->addPage(small);
    place->addPage(tall);
    layout->addWidget(place);
    // The stretch takes the spare space of the window, so the place gets only the height it asks
    // for and height() can be compared.
    layout->addStretch(1);
    show();
    EXPECT_EQ(place->currentPage(), small);
    EXPECT_TRUE(small->isVisible());
    EXPECT_FALSE(tall->isVisible());
    EXPECT_EQ(place->heightForWidth(200), 40);

    QSignalSpy moved(place, &SwitchPlace::heightMoved);
    place->setCurrentPage(tall);
    // The pages switch at once; the height starts where it was.
    EXPECT_FALSE(small->isVisible());
    EXPECT_TRUE(tall->isVisible());
    EXPECT_EQ(place->heightForWidth(200), 40);
    place->swap().seek(0.5);
    // Half-way between the pages: 40 + (100 - 40) * 0.5 = 70.
    EXPECT_EQ(place->heightForWidth(200), 70);
    EXPECT_GE(moved.count(), 2);

    // Back half-way: from the height on screen now.
    QCoreApplication::processEvents();
    EXPECT_EQ(place->height(), 70);
    place->setCurrentPage(small);
    EXPECT_EQ(place->heightForWidth(200), 70);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !place->isAnimating(); }, 2000));
    EXPECT_EQ(place->heightForWidth(200), 40);

    style.setReduceMotion(true);
    place->setCurrentPage(tall);
    EXPECT_FALSE(place->isAnimating());
    EXPECT_EQ(place->heightForWidth(200), 100);
}

TEST_F(TransitionViewsTest, EdgeRevealOpensFromTheTopAndClosesTheSameWay)
{
    auto* reveal = new EdgeReveal(slow(), nullptr, &style);
    reveal->setContent(new Block(60));
    layout->addWidget(reveal);
    layout->addStretch(1);
    QSignalSpy closed(reveal, &EdgeReveal::closed);
    show();
    EXPECT_EQ(reveal->heightForWidth(200), 0);

    reveal->setShown(true);
    EXPECT_TRUE(reveal->isAnimating());
    reveal->seek(0.5);
    EXPECT_EQ(reveal->heightForWidth(200), 30);
    QCoreApplication::processEvents();
    // The content travels its own height: 60 * (1 - 0.5) = 30 pixels are still above the top, and
    // the place is 30 high.
    EXPECT_EQ(reveal->look(), (TransitionLook { 0.5, QPointF(0, -30) }));
    // The content stands in the place, so what is still above the place's top is cut off.
    EXPECT_EQ(reveal->content()->geometry(), QRect(0, -30, reveal->width(), 60));

    // Hidden half-way: it turns back from there and reports once it has closed.
    reveal->setShown(false);
    EXPECT_NEAR(reveal->progress(), 0.5, 1e-9);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(closed.wait(2000));
    EXPECT_EQ(reveal->heightForWidth(200), 0);
    EXPECT_EQ(closed.count(), 1);

    style.setReduceMotion(true);
    reveal->setShown(true);
    EXPECT_EQ(reveal->heightForWidth(200), 60);
    EXPECT_TRUE(reveal->look().isAtRest());
    reveal->setShown(false);
    EXPECT_EQ(reveal->heightForWidth(200), 0);
    // Without an animation the signal comes during setShown(false), so the count is 2 without
    // waiting.
    EXPECT_EQ(closed.count(), 2);
}

} // namespace
