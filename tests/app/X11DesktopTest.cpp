// The app on an X server (the test binary runs inside xvfb-run and dbus-run-session, on the xcb platform): the
// global quick-add shortcut sent through XTest, and the tray with and without a tray host on the bus.
#include "app/AppDelegate.h"
#include "app/MenuBarPopover.h"
#include "app/QuickAddWindow.h"
#include "app/WindowApp.h"
#include "app/WindowRegistry.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/gui/X11GlobalHotkey.h"
#include "state/AppState.h"
#include "support/Scopes.h"
#include "telemetry/VotTelemetry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace zembra;
using zembra::test::EmptyHome;

namespace {

// A second X client: it plays keys through XTest and can hold a grab of its own.
class OtherClient {
public:
    // Null arguments make xcb take the display from the DISPLAY variable, so this client talks to
    // the same server as the app.
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_connection); }
    bool ok() const { return xcb_connection_has_error(m_connection) == 0; }

    // Walks the server's keyboard table, which is one flat array with keysyms_per_keycode entries
    // for each key. With min_keycode 8 and 7 columns, a match at index 200 is row 28, column 4, so
    // the keycode is 8 + 28 = 36. The first match wins, and 0 means that no key carries the
    // keysym.
    uint8_t keycode(uint32_t keysym) const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(m_connection,
            xcb_get_keyboard_mapping(m_connection, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        uint8_t found = 0;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int code = 0; code < count && !found; ++code) {
            for (int column = 0; column < mapping->keysyms_per_keycode; ++column) {
                if (keysyms[code * mapping->keysyms_per_keycode + column] == keysym) {
                    found = static_cast<uint8_t>(setup->min_keycode + code);
                    break;
                }
            }
        }
        free(mapping);
        return found;
    }
    void key(uint8_t code, bool press)
    {
        xcb_test_fake_input(
            m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // Presses the keys in order and lets them go in reverse order.
    void chord(const QList<uint32_t>& keysyms)
    {
        // The modifiers stand first in the callers' lists, so they are already down when the last
        // key is pressed.
        for (uint32_t keysym : keysyms)
            key(keycode(keysym), true);
        for (auto it = keysyms.crbegin(); it != keysyms.crend(); ++it)
            key(keycode(*it), false);
        // xcb buffers requests, and no reply is awaited after the last release, so only the flush
        // makes sure it reaches the server.
        xcb_flush(m_connection);
    }
    bool grab(uint32_t keysym, uint16_t modifiers)
    {
        // The checked request waits for the server's verdict, so the grab is in place, or refused,
        // when this returns. It belongs to the connection and ends with it.
        xcb_generic_error_t* error = xcb_request_check(m_connection,
            xcb_grab_key_checked(
                m_connection, 1, m_root, modifiers, keycode(keysym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
};

// Latin letters have their character code as keysym, so the lower-case letter finds the unshifted
// entry of the key.
constexpr uint32_t kControl = 0xffe3, kAlt = 0xffe9, kSuper = 0xffeb, kNumLock = 0xff7f, kT = 't', kY = 'y';

class X11DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(other.ok());
    }
    // Each object is built after those it points to: the app takes the preferences by reference,
    // the delegate takes the app by reference and the hotkey as a raw pointer. Callers can read
    // hotkeyRegistered() as soon as this returns.
    void makeApp(bool tray)
    {
        zembra::test::seedDemoRun();
        WindowApp::Options options;
        options.followDesktop = false;
        options.state.indexer.watch = false;
        preferences = std::make_unique<Preferences>(AppPaths::preferencesFile());
        app = std::make_unique<WindowApp>(*preferences, telemetry, options);
        hotkey = std::make_unique<X11GlobalHotkey>();
        AppDelegate::Options delegateOptions;
        delegateOptions.tray = tray;
        delegateOptions.hotkey = hotkey.get();
        delegate = std::make_unique<AppDelegate>(*app, delegateOptions);
        app->mainWindow();
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override
    {
        // The delegate goes first because it was given the hotkey and the app. The app may be
        // missing, as gtest calls TearDown even when an assertion in SetUp failed before makeApp()
        // ran.
        delegate.reset();
        hotkey.reset();
        if (app)
            app->state().waitUntilIdle();
        app.reset();
        // This is a process-wide Qt setting that outlives the fixture, and the tray tests leave it
        // at different values.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    // Members are destroyed in reverse order, so the temporary home outlasts everything that keeps
    // files in it.
    EmptyHome home;
    OtherClient other;
    std::unique_ptr<Preferences> preferences;
    VotTelemetry telemetry;
    std::unique_ptr<WindowApp> app;
    std::unique_ptr<X11GlobalHotkey> hotkey;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(X11DesktopTest, TheShortcutShowsTheFocusedPanelOnceEachTimeAlsoWithNumLockOn)
{
    makeApp(false);
    ASSERT_TRUE(delegate->hotkeyRegistered()) << delegate->hotkeySentence().toStdString();
    // The spy counts over the whole test, so the totals below also include any signal from a chord
    // that should have had none.
    QSignalSpy released(hotkey.get(), &GlobalHotkey::released);

    other.chord({ kControl, kAlt, kSuper, kT });
    ASSERT_TRUE(released.wait(10000));
    QuickAddWindow* panel = delegate->quickAddPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(panel, 10000));
    EXPECT_TRUE(QTest::qWaitFor([panel] { return panel->form()->field()->hasFocus(); }, 5000));
    panel->form()->field()->setText(QStringLiteral("kept"));
    // Hidden, so that the next shortcut has to bring the panel back.
    panel->hide();

    // NumLock on: the same keys still reach the app, and the same panel comes back with its text.
    other.chord({ kNumLock });
    // NumLock adds its own bit to the modifier state, and an X key grab matches the exact modifier
    // set, so a grab for the three modifiers alone would miss this chord.
    other.chord({ kControl, kAlt, kSuper, kT });
    ASSERT_TRUE(released.wait(10000));
    EXPECT_EQ(released.count(), 2);
    EXPECT_EQ(delegate->quickAddPanel(), panel);
    EXPECT_TRUE(QTest::qWaitFor([panel] { return panel->isVisible(); }, 5000));
    EXPECT_EQ(panel->form()->field()->text(), QStringLiteral("kept"));
    // NumLock is a toggle kept by the server, so a second press is needed to clear it for the
    // chords that follow.
    other.chord({ kNumLock });

    // The same key without all of its modifiers is not the shortcut.
    other.chord({ kControl, kAlt, kT });
    // The full chord gives the wait something to end on. The expected total is 3, one for each
    // full chord so far.
    other.chord({ kControl, kAlt, kSuper, kT });
    ASSERT_TRUE(released.wait(10000));
    EXPECT_EQ(released.count(), 3);

    // A new shortcut in the preferences replaces the old one.
    app->preferences().set(AppDelegate::kHotkeyPreference, QStringLiteral("Ctrl+Alt+Y"));
    ASSERT_TRUE(delegate->hotkeyRegistered());
    // The old chord is sent before the new one and must add nothing: 3 from before plus 1 for
    // Ctrl+Alt+Y makes 4.
    other.chord({ kControl, kAlt, kSuper, kT });
    other.chord({ kControl, kAlt, kY });
    ASSERT_TRUE(released.wait(10000));
    EXPECT_EQ(released.count(), 4);
}

TEST_F(X11DesktopTest, AShortcutHeldByAnotherClientIsReported)
{
    // The grab has to come before makeApp(), because the server gives a key combination to the
    // first client that asks and refuses the next.
    ASSERT_TRUE(other.grab(kT, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4));
    makeApp(false);
    EXPECT_FALSE(delegate->hotkeyRegistered());
    EXPECT_TRUE(delegate->hotkeySentence().contains(QStringLiteral("already used by another program")));
    EXPECT_EQ(app->state().editor().lastError(), delegate->hotkeySentence());
    // A separate hotkey object gets the same refusal, here as a status. Meta is Qt's name for the
    // Super key.
    EXPECT_EQ(X11GlobalHotkey().registerShortcut(QStringLiteral("x"), QStringLiteral("Ctrl+Alt+Meta+T")),
        GlobalHotkey::Status::Taken);
}

// Qt decides once per process whether there is a tray, so each case runs alone.
TEST_F(X11DesktopTest, WithoutATrayHostClosingTheLastWindowQuits)
{
    makeApp(true);
    EXPECT_EQ(delegate->trayIcon(), nullptr);
    // With no icon to come back through, an app without windows would be out of reach, so the last
    // close has to end it.
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

TEST_F(X11DesktopTest, WithATrayHostTheAppStaysInTheTrayWhenTheLastWindowCloses)
{
    QProcess watcher;
    watcher.start(QStringLiteral(ZEMBRA_FAKE_TRAY_WATCHER_PATH), {});
    // The watcher must have reported itself before makeApp(), since Qt's decision about the tray
    // cannot be repeated in this process.
    ASSERT_TRUE(watcher.waitForReadyRead(10000));
    ASSERT_EQ(watcher.readLine().trimmed(), "ready");

    makeApp(true);
    ASSERT_NE(delegate->trayIcon(), nullptr);
    EXPECT_TRUE(delegate->trayIcon()->isVisible());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    app->windows().window(QStringLiteral("main"))->close();
    // The tray's click toggles the popup under the icon.
    delegate->toggleTrayPopup();
    ASSERT_NE(delegate->trayPopup(), nullptr);
    EXPECT_TRUE(delegate->trayPopup()->isVisible());
    EXPECT_TRUE(delegate->trayPopup()->form()->showsShowMainWindow());
    // The helper gets end-of-file on its input and up to five seconds to end.
    watcher.closeWriteChannel();
    watcher.waitForFinished(5000);
}
