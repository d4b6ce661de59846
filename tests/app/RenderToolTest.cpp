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
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage image(QDir(out.path()).filePath(QStringLiteral("sidebar-novault-coral-dark.png")));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(480, 1440)); // the 240 × 720 column at a device pixel ratio of 2
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 1);

    // Unknown states and themes are refused with a sentence.
    QProcess bad;
    bad.start(QStringLiteral(ZEMBRA_RENDER_PATH), { QStringLiteral("--out"), out.path(), QStringLiteral("nothing") });
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_NE(bad.exitCode(), 0);
    EXPECT_TRUE(bad.readAllStandardError().contains("unknown state"));
}
