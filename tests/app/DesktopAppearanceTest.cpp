/*
 * Checks how the desktop's light or dark choice and its animation setting reach the app's style,
 * using a fake portal in a separate process on the session bus. A test writes a command to that
 * process, the process stores the value or emits a D-Bus signal, DesktopAppearance takes it in,
 * and followDesktopAppearance passes it on to a StyleState that widgets paint from. Values are set
 * and the portal published before start(), so that the first reads find them. The bus name and the
 * application palette are shared by the whole test run, which makes it matter how a test leaves
 * them.
 */
#include "platform/gui/DesktopAppearance.h"
#include "app/AppearanceBinding.h"
#include "app/WindowApp.h"
#include "app/style/AppPalette.h"
#include "app/style/Components.h"
#include "app/style/StyleState.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "support/Scopes.h"
#include "telemetry/VotTelemetry.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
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
        // Waits for the child so that the first command has a running process to go to; if the
        // start fails, that command returns false.
        m_process.start(QStringLiteral(ZEMBRA_FAKE_PORTAL_PATH), QStringList());
        m_process.waitForStarted();
    }
    ~FakePortal()
    {
        // Closing its stdin makes the child's read return 0, which ends its event loop. Waiting
        // for the exit frees the portal's bus name, so the next test can publish again or run with
        // no portal at all.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    // Sends one line and blocks for one answer, so commands take effect in the order they are
    // called. Any answer but "ok", such as "failed" or "unknown command", gives false, as does
    // silence for 5 seconds.
    bool command(const QString& line)
    {
        m_process.write(line.toUtf8() + '\n');
        if (!m_process.waitForReadyRead(5000))
            return false;
        return m_process.readLine().trimmed() == "ok";
    }
    bool publish() { return command(QStringLiteral("publish")); }
    // typedValue is the type letter, a space and the value. "u 2" makes a line of five words,
    // which is the count the child insists on, so a value with a space in it is refused.
    bool set(const QString& ns, const QString& key, const QString& typedValue)
    {
        return command(QStringLiteral("set %1 %2 %3").arg(ns, key, typedValue));
    }
    // True means the child has handed the signal to the bus, not that this process has handled it,
    // so callers still wait for the effect.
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
        // The token is resolved again at each paint, so lastColor tells which appearance held at
        // that paint.
        lastColor = color(ColorToken::canvas());
        QPainter(this).fillRect(rect(), lastColor);
    }
};

// The share of a freshly made menu's pixels, painted offscreen, that are dark (lightness under 0.3).
double darkShareOfAMenu()
{
    // A new menu is made on each call so that it takes the application palette of that moment.
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.addAction(QStringLiteral("Cycle status"));
    const QImage image = menu.grab().toImage();
    if (image.isNull())
        return -1;
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            dark += image.pixelColor(x, y).lightnessF() < 0.3 ? 1 : 0;
    }
    // The cast keeps the division from being done in integers, where a share below 1 would become
    // 0. With 4500 dark pixels in a 100 by 50 image the result is 0.9.
    return double(dark) / (image.width() * image.height());
}

bool waitSettled(DesktopAppearance& desktop)
{
    // The portal's replies arrive through the event loop, which qWaitFor keeps running between its
    // checks.
    return QTest::qWaitFor([&] { return desktop.isSettled(); }, 5000);
}

} // namespace

TEST(DesktopAppearance, UnwrapsAndChecksPortalValues)
{
    // Two variant layers around the number 1, as a portal's Read wraps its answer; both have to
    // come off.
    const QVariant wrapped = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
    EXPECT_EQ(DesktopAppearance::colorSchemeFrom(wrapped), 1);
    EXPECT_EQ(DesktopAppearance::colorSchemeFrom(QVariant(2u)), 2);
    EXPECT_EQ(DesktopAppearance::colorSchemeFrom(QVariant(0u)), 0);
    // A number outside 0 to 2 and a text are both refused, which differs from 0, a valid answer.
    EXPECT_EQ(DesktopAppearance::colorSchemeFrom(QVariant(7u)), std::nullopt);
    EXPECT_EQ(DesktopAppearance::colorSchemeFrom(QVariant(QStringLiteral("dark"))), std::nullopt);
    // GNOME's setting says whether animations are on, so the answer is the reverse of it. The
    // integer 1 is no bool and gives no answer at all.
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QVariant(false)), true);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QVariant(true)), false);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QVariant(1)), std::nullopt);
    // KDE's setting is a factor on animation times: 0 means no animation, also when it comes as
    // text, while text that is no number gives no answer.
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
    // Starts as the opposite of the portal's 2, which means light, so the light look below can
    // only come from the portal.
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
    // Waiting for the child's answer doesn't run the event loop, so the change is still
    // undelivered when wait() begins and can't slip by before it.
    ASSERT_TRUE(portal.change(appearanceNs, QStringLiteral("color-scheme"), QStringLiteral("u 1")));
    ASSERT_TRUE(styleChanged.wait(5000));
    EXPECT_EQ(style.appearance(), Appearance::Dark);
    // The repaint is a later event than the style's signal, so it needs a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.paints > paintsBefore; }, 5000));
    EXPECT_EQ(probe.lastColor, ColorToken::canvas().dark);

    // Reduce motion from GNOME's setting.
    ASSERT_TRUE(portal.change(gnomeNs, QStringLiteral("enable-animations"), QStringLiteral("b false")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return style.reduceMotion(); }, 5000));
    // Unrelated settings change nothing.
    QSignalSpy spy(&desktop, &DesktopAppearance::colorSchemeChanged);
    // The same key in another namespace, with a value that differs from the current 1, so a lookup
    // by key alone would show as a change.
    ASSERT_TRUE(portal.change(QStringLiteral("org.other"), QStringLiteral("color-scheme"), QStringLiteral("u 2")));
    // A signal that should not come can't be waited for, so this gives a wrong one time to arrive.
    QTest::qWait(50);
    EXPECT_EQ(spy.count(), 0);
}

TEST(DesktopAppearance, ReducesMotionFromKdeAndHonoursOverrides)
{
    FakePortal portal;
    // No GNOME value is stored, so that read ends in NotFound and KDE's factor of 0 is what
    // decides.
    ASSERT_TRUE(portal.set(kdeNs, QStringLiteral("AnimationDurationFactor"), QStringLiteral("d 0")));
    ASSERT_TRUE(portal.set(appearanceNs, QStringLiteral("color-scheme"), QStringLiteral("u 1")));
    ASSERT_TRUE(portal.publish());
    DesktopAppearance desktop;
    StyleState style;
    // Both overrides are the reverse of what the portal says (dark, reduced motion), so neither
    // can match by chance. The DesktopAppearance still reports the portal's own values.
    followDesktopAppearance(desktop, style, AppearanceOverrides { Appearance::Light, false });
    desktop.start();
    ASSERT_TRUE(waitSettled(desktop));
    EXPECT_EQ(desktop.reduceMotion(), true);
    EXPECT_EQ(desktop.colorScheme(), 1);
    // The overrides win over what the desktop says.
    EXPECT_EQ(style.appearance(), Appearance::Light);
    EXPECT_FALSE(style.reduceMotion());

    // A second pair on the same portal, without overrides, shows that the same values do get
    // through.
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
    // The lightness of this grey is about 0.12, clearly dark, while the style is given no
    // appearance here.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QGuiApplication::setPalette(dark);
    followDesktopAppearance(desktop, style);
    desktop.start();
    // Failed reads count as settled too; they leave both values empty instead of holding up the
    // start.
    ASSERT_TRUE(waitSettled(desktop));
    EXPECT_EQ(desktop.colorScheme(), std::nullopt);
    EXPECT_EQ(desktop.reduceMotion(), std::nullopt);
    EXPECT_EQ(style.appearance(), Appearance::Dark);
    EXPECT_FALSE(style.reduceMotion());
    // The palette belongs to the whole process, so later tests need the earlier one back.
    QGuiApplication::setPalette(saved);
}

// The window app as `zembra` runs it, on a desktop whose portal says dark: the look and every stock Qt part follow
// the portal at start and on each change, and the desktop's animation setting reaches the style.
TEST(DesktopAppearance, TheWindowAppFollowsThePortalInItsViewsAndStockParts)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    zembra::test::EmptyHome home;
    FakePortal portal;
    ASSERT_TRUE(portal.set(appearanceNs, QStringLiteral("color-scheme"), QStringLiteral("u 1")));
    ASSERT_TRUE(portal.set(gnomeNs, QStringLiteral("enable-animations"), QStringLiteral("b true")));
    ASSERT_TRUE(portal.publish());

    Preferences preferences(AppPaths::preferencesFile());
    VotTelemetry telemetry;
    StyleState& style = StyleState::shared();
    // The shared style outlives single tests. Both values are set to the reverse of the portal's,
    // so the waits below can't succeed before its answers arrive.
    style.setAppearance(Appearance::Light);
    style.setReduceMotion(true);
    WindowApp::Options options;
    options.state.indexer.watch = false;
    WindowApp app(preferences, telemetry, options);

    ASSERT_TRUE(QTest::qWaitFor([&] { return style.appearance() == Appearance::Dark; }, 5000)) << "dark at start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !style.reduceMotion(); }, 5000)) << "animations are on";
    EXPECT_EQ(QApplication::palette(), applicationPalette(Appearance::Dark, style.theme()));
    // The limits of 0.8 here and 0.2 below leave room for the menu's text and edges, which
    // contrast with its background.
    EXPECT_GT(darkShareOfAMenu(), 0.8);

    ASSERT_TRUE(portal.change(appearanceNs, QStringLiteral("color-scheme"), QStringLiteral("u 2")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return style.appearance() == Appearance::Light; }, 5000));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), ColorToken::auroraBase().light);
    EXPECT_LT(darkShareOfAMenu(), 0.2);

    // The theme reaches the palette's selection colour.
    ASSERT_TRUE(app.state().setTheme(AppTheme::Coral));
    // Read with no wait in between: the palette has to be updated by the time setTheme returns.
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), accentColor(AppTheme::Coral));

    ASSERT_TRUE(portal.change(gnomeNs, QStringLiteral("enable-animations"), QStringLiteral("b false")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return style.reduceMotion(); }, 5000)) << "reduce motion";
    EXPECT_EQ(style.appearance(), Appearance::Light);
}

// Without a portal the other hints decide, in order, and the platform palette is the one from before the app's.
TEST(DesktopAppearance, WithoutAPortalTheHintsDecideInOrder)
{
    const QColor darkWindow(35, 35, 38);
    const QColor lightWindow(239, 239, 239);
    struct Row {
        const char* name;
        DesktopHints hints;
        Appearance expected;
    };
    // The hints are the platform's window colour, the GTK_THEME text and the text of a GTK
    // settings file; an invalid colour or an empty string means there is none. A dark window
    // decides at once, a light one leaves it to the next hint. A GTK_THEME that is set then
    // decides alone: plain "Adwaita" gives light although the file prefers dark. The file counts
    // last, and only its [Settings] section.
    const std::vector<Row> rows {
        { "nothing", { QColor(), QString(), QString() }, Appearance::Light },
        { "dark palette", { darkWindow, QString(), QString() }, Appearance::Dark },
        { "dark palette over a light GTK theme", { darkWindow, "Adwaita", QString() }, Appearance::Dark },
        { "GTK_THEME variant", { lightWindow, "Adwaita:dark", QString() }, Appearance::Dark },
        { "GTK_THEME dark name", { lightWindow, "Arc-Dark", QString() }, Appearance::Dark },
        { "GTK_THEME light before a dark file",
            { lightWindow, "Adwaita", "[Settings]\ngtk-application-prefer-dark-theme=1\n" }, Appearance::Light },
        { "prefer dark", { lightWindow, QString(), "[Settings]\ngtk-application-prefer-dark-theme = true\n" },
            Appearance::Dark },
        { "dark theme name", { lightWindow, QString(), "# mine\n[Settings]\ngtk-theme-name=Yaru-dark\n" },
            Appearance::Dark },
        { "light file",
            { lightWindow, QString(), "[Settings]\ngtk-theme-name=Yaru\ngtk-application-prefer-dark-theme=0\n" },
            Appearance::Light },
        { "another section", { lightWindow, QString(), "[Other]\ngtk-theme-name=Yaru-dark\n" }, Appearance::Light },
    };
    for (const Row& row : rows)
        EXPECT_EQ(guessAppearance(row.hints), row.expected) << row.name;

    // Once the app has set its own dark palette, the hints still see the platform's light one.
    const QPalette saved = QGuiApplication::palette();
    QPalette light = saved;
    light.setColor(QPalette::Window, lightWindow);
    QGuiApplication::setPalette(light);
    StyleState style;
    style.setAppearance(Appearance::Dark);
    QObject context;
    // Sets the application palette from the dark style straight away, as the next check shows.
    followStylePalette(style, &context);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.5);
    // If the hints read the current palette, the app's own dark look would come back as the
    // desktop's wish and the guess would stay dark.
    EXPECT_EQ(DesktopHints::read().platformWindow, lightWindow);
    QGuiApplication::setPalette(saved);
}
