#include "views/ListSpring.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zembra {
namespace {

struct SpringFixture {
    SpringFixture()
    {
        // The list as first shown: three rows, 40 points apart.
        spring.update(QStringLiteral("note"), 3, {}, kThree);
    }
    qint64 now = 5000;
    ListSpring spring { nullptr, [this] { return now; } };
    const ListSpring::Tops kThree { { QStringLiteral("a"), 0 }, { QStringLiteral("b"), 40 },
        { QStringLiteral("c"), 80 } };
};

// A row that moves starts where it was drawn and follows a damped spring of response 0.26 s and damping fraction
// 0.86 to its new place: 1 - e^(-ζωt)(cos ω_d t + ζω/ω_d sin ω_d t), ω = 2π/0.26, ω_d = ω√(1-ζ²). The values are
// that formula worked out by hand for a row 40 points below its new place and one 52 points above it, and the
// new row's opacity, which follows the same curve (held at 1 past its overshoot).
TEST(ListSpring, RowsFollowTheListSpringToTheirNewPlaces)
{
    struct Row {
        int ms;
        double below; // the row that was 40 points further down
        double above; // the row that was 52 points further up
        double opacity; // the new row
    };
    const Row rows[] = {
        { 0, 40.0, -52.0, 0.0 }, { 16, 37.604, -48.886, 0.0599 }, { 50, 25.335, -32.935, 0.3666 },
        { 100, 9.618, -12.504, 0.7595 }, { 150, 2.381, -3.096, 0.9405 }, { 200, 0.171, -0.222, 0.9957 },
        { 260, -0.199, 0.259, 1.0 }, // a little past its place, then back
        { 400, 0.0, 0.0, 1.0 }, // settled after 0.331 s
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ms);
        SpringFixture f;
        // "a" goes: "b" moves up 40 points; "n" arrives at the top and pushes "c" down 52 points.
        f.spring.update(QStringLiteral("note"), 3,
            { { QStringLiteral("a"), 0 }, { QStringLiteral("b"), 40 }, { QStringLiteral("c"), 28 } },
            { { QStringLiteral("n"), 0 }, { QStringLiteral("b"), 0 }, { QStringLiteral("c"), 80 } });
        ASSERT_FALSE(f.spring.isAnimating()) << "the same count: no spring";
        f.spring.update(QStringLiteral("note"), 4,
            { { QStringLiteral("a"), 0 }, { QStringLiteral("b"), 40 }, { QStringLiteral("c"), 28 } },
            { { QStringLiteral("n"), 0 }, { QStringLiteral("b"), 0 }, { QStringLiteral("c"), 80 } });
        ASSERT_TRUE(f.spring.isAnimating());
        f.now += row.ms;
        EXPECT_NEAR(f.spring.offset(QStringLiteral("b")), row.below, 0.01);
        EXPECT_NEAR(f.spring.offset(QStringLiteral("c")), row.above, 0.01);
        EXPECT_NEAR(f.spring.opacity(QStringLiteral("n")), row.opacity, 0.001);
        EXPECT_EQ(f.spring.offset(QStringLiteral("unknown")), 0.0);
        EXPECT_EQ(f.spring.opacity(QStringLiteral("b")), 1.0);
    }
    EXPECT_NEAR(ListSpring::settlingSeconds(), 0.3314, 0.0001);
}

// The spring runs only for a change of the number of tasks within one list, and never under reduce motion; each
// frame asks for the rows until it has settled.
TEST(ListSpring, OnlyACountChangeOfTheShownListMovesTheRows)
{
    const ListSpring::Tops before { { QStringLiteral("a"), 0 }, { QStringLiteral("b"), 40 } };
    const ListSpring::Tops after { { QStringLiteral("b"), 0 } };
    struct Case {
        const char* name;
        QString list;
        qsizetype count;
        bool reduceMotion;
        bool springs;
    };
    const Case cases[] = {
        { "CountChanged", QStringLiteral("note"), 2, false, true },
        { "SameCount", QStringLiteral("note"), 3, false, false },
        { "AnotherList", QStringLiteral("today"), 2, false, false },
        { "ReduceMotion", QStringLiteral("note"), 2, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpringFixture f;
        f.spring.setReduceMotion(c.reduceMotion);
        EXPECT_EQ(f.spring.animates(c.list, c.count), c.springs);
        f.spring.update(c.list, c.count, before, after);
        EXPECT_EQ(f.spring.isAnimating(), c.springs);
        EXPECT_EQ(f.spring.offset(QStringLiteral("b")), c.springs ? 40.0 : 0.0);
    }

    SpringFixture f;
    QSignalSpy frames(&f.spring, &ListSpring::changed);
    f.spring.update(QStringLiteral("note"), 2, before, after);
    f.now += 100;
    f.spring.tick();
    EXPECT_TRUE(f.spring.isAnimating());
    f.now += 300;
    f.spring.tick();
    EXPECT_FALSE(f.spring.isAnimating());
    EXPECT_EQ(frames.count(), 3); // the start and two frames
    EXPECT_EQ(f.spring.offset(QStringLiteral("b")), 0.0);

    // Turning reduce motion on stops a running spring at once.
    f.spring.update(QStringLiteral("note"), 3, after, before);
    ASSERT_TRUE(f.spring.isAnimating());
    f.spring.setReduceMotion(true);
    EXPECT_FALSE(f.spring.isAnimating());
    EXPECT_EQ(f.spring.opacity(QStringLiteral("a")), 1.0);
}

} // namespace
} // namespace zembra
