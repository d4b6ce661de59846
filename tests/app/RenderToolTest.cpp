/*
 * Runs the built render tool as a separate process and judges it by its exit code, its error text
 * and the PNG files it leaves in a temporary folder. The file name is made of state, theme and
 * appearance, so each test passes all three to know which image to open.
 */
#include "support/TempVault.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

// The render tool writes one PNG per state, theme and appearance, at twice the pixel density.
TEST(RenderTool, WritesAPngOfTheExpectedSize)
{
    zembra::test::TempVault out;
    QProcess render;
    render.start(QStringLiteral(ZEMBRA_RENDER_PATH),
        { QStringLiteral("--out"), out.path(), QStringLiteral("--theme"), QStringLiteral("coral"),
            QStringLiteral("--appearance"), QStringLiteral("dark"), QStringLiteral("sidebar-novault") });
    // False if the tool could not be started or is still running after a minute.
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage image(QDir(out.path()).filePath(QStringLiteral("sidebar-novault-coral-dark.png")));
    // Loading a missing or broken file raises no error; it gives a null image.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(480, 1440)); // the 240 × 720 column at a device pixel ratio of 2
    // Asking for one state must write that state alone.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 1);

    // Unknown states and themes are refused with a sentence.
    QProcess bad;
    bad.start(QStringLiteral(ZEMBRA_RENDER_PATH), { QStringLiteral("--out"), out.path(), QStringLiteral("nothing") });
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_NE(bad.exitCode(), 0);
    EXPECT_TRUE(bad.readAllStandardError().contains("unknown state"));
}

// --size sets the widget's size in points and --scale the pixels per point; bad values are refused.
TEST(RenderTool, SizeAndScaleSetTheImage)
{
    struct Case {
        QStringList args;
        QSize pixels; // empty: refused
    };
    // Pixels are points times scale, with 240 × 720 points and a scale of 2 when not given. So
    // 240x400 alone gives 480 × 800, and with a scale of 1.5 it gives 360 × 600. The refused rows
    // cover a zero width, a missing height, a scale out of range and one that is not a number.
    const std::vector<Case> cases {
        { { QStringLiteral("--scale"), QStringLiteral("1") }, QSize(240, 720) },
        { { QStringLiteral("--size"), QStringLiteral("240x400") }, QSize(480, 800) },
        { { QStringLiteral("--size"), QStringLiteral("240x400"), QStringLiteral("--scale=1.5") }, QSize(360, 600) },
        { { QStringLiteral("--size"), QStringLiteral("0x400") }, QSize() },
        { { QStringLiteral("--size"), QStringLiteral("240") }, QSize() },
        { { QStringLiteral("--scale"), QStringLiteral("9") }, QSize() },
        { { QStringLiteral("--scale"), QStringLiteral("two") }, QSize() },
    };
    for (const Case& c : cases) {
        const QString name = c.args.join(u' ');
        // Every case writes the same file name, so each needs its own folder: an image left by an
        // earlier case would make a refused one look as if it had drawn something.
        zembra::test::TempVault out;
        QProcess render;
        render.start(QStringLiteral(ZEMBRA_RENDER_PATH),
            QStringList { QStringLiteral("--out"), out.path(), QStringLiteral("--theme"), QStringLiteral("blue"),
                QStringLiteral("--appearance"), QStringLiteral("light") }
                + c.args + QStringList { QStringLiteral("sidebar-novault") });
        ASSERT_TRUE(render.waitForFinished(60000)) << name.toStdString();
        const QImage image(QDir(out.path()).filePath(QStringLiteral("sidebar-novault-blue-light.png")));
        if (c.pixels.isEmpty()) {
            // Bad option values must end with exactly 2, where the test above accepts any failure
            // code for an unknown state.
            EXPECT_EQ(render.exitCode(), 2) << name.toStdString();
            EXPECT_TRUE(image.isNull()) << name.toStdString();
        } else {
            EXPECT_EQ(render.exitCode(), 0) << name.toStdString() << render.readAllStandardError().toStdString();
            EXPECT_EQ(image.size(), c.pixels) << name.toStdString();
        }
    }
}
