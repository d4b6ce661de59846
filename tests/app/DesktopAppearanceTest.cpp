#include "platform/gui/DesktopAppearance.h"
#include "app/AppearanceBinding.h"
#include "app/style/Components.h"
#include "app/style/StyleState.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// The fake portal process (FakePortalMain.cpp), driven through its stdin.
class FakePortal {
public:
    FakePortal()
    {
        m_process.start(QStringLiteral(ZEMBRA_FAKE_PORTAL_PATH), QStringList());
        m_process.waitForStarted();
    }
    ~FakePortal()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    bool command(const QString& line)
    {
        m_process.write(line.toUtf8() + '\n');
        if (!m_process.waitForReadyRead(5000))
            return false;
        return m_process.readLine().trimmed() == "ok";
    }
    bool publish() { return command(QStringLiteral("publish")); }
    bool set(const QString& ns, const QString& key, const QString& typedValue)
    {
        return command(QStringLiteral("set %1 %2 %3").arg(ns, key, typedValue));
    }
    bool change(const QString& ns, const QString& key, const QString& typedValue)
    {
        return command(QStringLiteral("change %1 %2 %3").arg(ns, key, typedValue));
    }

private:
    QProcess m_process;
};

const QString appearanceNs = QStringLiteral("org.freedesktop.appearance");
const QString gnomeNs = QStringLiteral("org.gnome.desktop.interface");
const QString kdeNs = QStringLiteral("org.kde.kdeglobals.KDE");

// Counts its paints and remembers the colour it last painted.
class PaintProbe : public StyledWidget {
public:
    explicit PaintProbe(StyleState* style)
        : StyledWidget(nullptr, style)
    {
        resize(20, 20);
    }
    int paints = 0;
    QColor lastColor;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        lastColor = color(ColorToken::canvas());
        QPainter(this).fillRect(rect(), lastColor);
    }
};

bool waitSettled(DesktopAppearance& desktop)
{
    return QTest::qWaitFor([&] { return desktop.isSettled(); }, 5000);
}

} // namespace

TEST(DesktopAppearance, UnwrapsAndChecksPortalValues)
{
    const QVariant wrapped = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
    EXPECT_EQ(DesktopAppearance::colorSchemeFrom(wrapped), 1);
    EXPECT_EQ(DesktopAppearance::colorSchemeFrom(QVariant(2u)), 2);
    EXPECT_EQ(DesktopAppearance::colorSchemeFrom(QVariant(0u)), 0);
    EXPECT_EQ(DesktopAppearance::colorSchemeFrom(QVariant(7u)), std::nullopt);
    EXPECT_EQ(DesktopAppearance::colorSchemeFrom(QVariant(QStringLiteral("dark"))), std::nullopt);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QVariant(false)), true);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QVariant(true)), false);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QVariant(1)), std::nullopt);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromKde(QVariant(0.0)), true);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromKde(QVariant(QStringLiteral("0"))), true);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromKde(QVariant(1.0)), false);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromKde(QVariant(QStringLiteral("fast"))), std::nullopt);
}

TEST(DesktopAppearance, FollowsThePortalAndRepaints)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    FakePortal portal;
    ASSERT_TRUE(portal.set(appearanceNs, QStringLiteral("color-scheme"), QStringLiteral("u 2")));
    ASSERT_TRUE(portal.set(gnomeNs, QStringLiteral("enable-animations"), QStringLiteral("b true")));
    ASSERT_TRUE(portal.publish());

    DesktopAppearance desktop;
    StyleState style;
    style.setAppearance(Appearance::Dark);
    PaintProbe probe(&style);
    probe.show();
    followDesktopAppearance(desktop, style);
    desktop.start();
    ASSERT_TRUE(waitSettled(desktop));
    EXPECT_EQ(desktop.colorScheme(), 2);
    EXPECT_EQ(desktop.reduceMotion(), false);
    EXPECT_EQ(style.appearance(), Appearance::Light);

    // A live change reaches the style and the widget repaints in the new colours.
    const int paintsBefore = probe.paints;
    QSignalSpy styleChanged(&style, &StyleState::changed);
    ASSERT_TRUE(portal.change(appearanceNs, QStringLiteral("color-scheme"), QStringLiteral("u 1")));
    ASSERT_TRUE(styleChanged.wait(5000));
    EXPECT_EQ(style.appearance(), Appearance::Dark);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.paints > paintsBefore; }, 5000));
    EXPECT_EQ(probe.lastColor, ColorToken::canvas().dark);

    // Reduce motion from GNOME's setting.
    ASSERT_TRUE(portal.change(gnomeNs, QStringLiteral("enable-animations"), QStringLiteral("b false")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return style.reduceMotion(); }, 5000));
    // Unrelated settings change nothing.
    QSignalSpy spy(&desktop, &DesktopAppearance::colorSchemeChanged);
    ASSERT_TRUE(portal.change(QStringLiteral("org.other"), QStringLiteral("color-scheme"), QStringLiteral("u 2")));
    QTest::qWait(50);
    EXPECT_EQ(spy.count(), 0);
}

TEST(DesktopAppearance, ReducesMotionFromKdeAndHonoursOverrides)
{
    FakePortal portal;
    ASSERT_TRUE(portal.set(kdeNs, QStringLiteral("AnimationDurationFactor"), QStringLiteral("d 0")));
    ASSERT_TRUE(portal.set(appearanceNs, QStringLiteral("color-scheme"), QStringLiteral("u 1")));
    ASSERT_TRUE(portal.publish());
    DesktopAppearance desktop;
    StyleState style;
    followDesktopAppearance(desktop, style, AppearanceOverrides { Appearance::Light, false });
    desktop.start();
    ASSERT_TRUE(waitSettled(desktop));
    EXPECT_EQ(desktop.reduceMotion(), true);
    EXPECT_EQ(desktop.colorScheme(), 1);
    // The overrides win over what the desktop says.
    EXPECT_EQ(style.appearance(), Appearance::Light);
    EXPECT_FALSE(style.reduceMotion());

    DesktopAppearance plain;
    StyleState followed;
    followDesktopAppearance(plain, followed);
    plain.start();
    ASSERT_TRUE(waitSettled(plain));
    EXPECT_TRUE(followed.reduceMotion());
    EXPECT_EQ(followed.appearance(), Appearance::Dark);
}

TEST(DesktopAppearance, WithoutAPortalFallsBackToThePalette)
{
    // No portal on this bus: every read fails and the palette decides.
    DesktopAppearance desktop;
    StyleState style;
    const QPalette saved = QGuiApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QGuiApplication::setPalette(dark);
    followDesktopAppearance(desktop, style);
    desktop.start();
    ASSERT_TRUE(waitSettled(desktop));
    EXPECT_EQ(desktop.colorScheme(), std::nullopt);
    EXPECT_EQ(desktop.reduceMotion(), std::nullopt);
    EXPECT_EQ(style.appearance(), Appearance::Dark);
    EXPECT_FALSE(style.reduceMotion());
    QGuiApplication::setPalette(saved);
}
