#include "views/RowMotion.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zembra {
namespace {

struct MotionFixture {
    qint64 now = 1000;
    RowMotion motion { nullptr, [this] { return now; } };
};

// A row drawn the first time shows its state at once; a later change runs from the shown value to the new one
// over the part's duration, eased out, and asks for the row again on every frame until it arrives.
TEST(RowMotion, ChangesRunOverTheirDurationFromTheShownValue)
{
    struct Row {
        RowMotion::Part part;
        int durationMs;
    };
    for (const Row& row : { Row { RowMotion::Hover, 120 }, Row { RowMotion::Selection, 120 },
             Row { RowMotion::Strike, 300 }, Row { RowMotion::Check, 300 } }) {
        SCOPED_TRACE(int(row.part));
        MotionFixture f;
        EXPECT_EQ(RowMotion::motion(row.part).durationMs, row.durationMs);
        QSignalSpy redraws(&f.motion, &RowMotion::changed);
        EXPECT_EQ(f.motion.observe(QStringLiteral("a"), row.part, false), 0.0);
        EXPECT_EQ(f.motion.observe(QStringLiteral("b"), row.part, true), 1.0);
        EXPECT_FALSE(f.motion.isAnimating());

        EXPECT_EQ(f.motion.observe(QStringLiteral("a"), row.part, true), 0.0);
        EXPECT_TRUE(f.motion.isAnimating());
        f.now += row.durationMs / 2;
        const qreal half = f.motion.observe(QStringLiteral("a"), row.part, true);
        EXPECT_GT(half, 0.5); // ease-out: past the middle at half time
        EXPECT_LT(half, 1.0);
        f.motion.tick();
        ASSERT_EQ(redraws.count(), 1);
        EXPECT_EQ(redraws.last()[0].value<QSet<QString>>(), QSet<QString> { QStringLiteral("a") });

        // Turned back halfway: it runs down from where it stands, not from 1.
        const qreal back = f.motion.observe(QStringLiteral("a"), row.part, false);
        EXPECT_NEAR(back, half, 1e-9);
        f.now += row.durationMs;
        EXPECT_EQ(f.motion.observe(QStringLiteral("a"), row.part, false), 0.0);
        f.motion.tick();
        EXPECT_FALSE(f.motion.isAnimating());
        // The other row never moved.
        EXPECT_EQ(f.motion.observe(QStringLiteral("b"), row.part, true), 1.0);
    }
}

// Under reduce motion, after a reset, and for each part on its own, states show at once.
TEST(RowMotion, ReduceMotionResetAndPartsOnTheirOwn)
{
    MotionFixture f;
    f.motion.observe(QStringLiteral("a"), RowMotion::Strike, false);
    f.motion.observe(QStringLiteral("a"), RowMotion::Strike, true);
    ASSERT_TRUE(f.motion.isAnimating());
    QSignalSpy redraws(&f.motion, &RowMotion::changed);
    f.motion.setReduceMotion(true);
    EXPECT_FALSE(f.motion.isAnimating());
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(f.motion.observe(QStringLiteral("a"), RowMotion::Strike, true), 1.0);
    EXPECT_EQ(f.motion.observe(QStringLiteral("a"), RowMotion::Strike, false), 0.0);
    EXPECT_FALSE(f.motion.isAnimating());

    f.motion.setReduceMotion(false);
    // A part seen the first time on a known row shows at once; another part's change does not move it.
    EXPECT_EQ(f.motion.observe(QStringLiteral("a"), RowMotion::Hover, true), 1.0);
    EXPECT_EQ(f.motion.observe(QStringLiteral("a"), RowMotion::Selection, false), 0.0);
    f.motion.observe(QStringLiteral("a"), RowMotion::Selection, true);
    EXPECT_EQ(f.motion.observe(QStringLiteral("a"), RowMotion::Hover, true), 1.0);
    EXPECT_TRUE(f.motion.isAnimating());

    f.motion.reset();
    EXPECT_FALSE(f.motion.isAnimating());
    EXPECT_EQ(f.motion.observe(QStringLiteral("a"), RowMotion::Selection, false), 0.0);
}

} // namespace
} // namespace zembra
