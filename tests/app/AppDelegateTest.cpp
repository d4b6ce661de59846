/*
 * Runs the window app on a home seeded with the demo vault and checks what its delegate adds: the
 * quick-add panel, the tray popup, the menus, the notice about reminders, the single Settings
 * window and the saving at quit. The fixture makes the preferences, the app and the delegate in
 * that order, opens the main window and then reports the launch. Tests act through the delegate,
 * menu actions or key presses and read the result from widgets and app state. The scan runs on its
 * own, so tests that need its result call waitForScan() first. Focus and quitting belong to the
 * whole application, so some tests send its state signal by hand and the fixture resets the quit
 * setting at the end.
 */
#include "app/AppDelegate.h"
#include "app/AppMenus.h"
#include "app/MainWindowView.h"
#include "app/MenuBarPopover.h"
#include "app/QuickAddWindow.h"
#include "app/SidebarController.h"
#include "app/WindowApp.h"
#include "app/WindowRegistry.h"
#include "engine/TaskList.h"
#include "platform/AppPaths.h"
#include "platform/KeyBindings.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeUrlOpener.h"
#include "support/Scopes.h"
#include "system/NotificationScheduler.h"
#include "telemetry/VotTelemetry.h"
#include "views/ListHeader.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zembra;
using zembra::test::EmptyHome;

namespace {

// The window app on an empty home (the demo vault), with its delegate launched and no tray.
class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest()
    {
        // The home is the first member and so already in place; it is seeded before the
        // preferences file is opened and the app is made.
        zembra::test::seedDemoRun();
        WindowApp::Options options;
        options.followDesktop = false;
        options.state.indexer.watch = false;
        // Keeps each event as "name:feature", such as "feature_used:quick_add_opened". An event
        // without a feature ends at the colon.
        options.state.trackEvent = [this](const QString& name, const QVariantMap& properties) {
            events << name + QLatin1Char(':') + properties.value(QStringLiteral("feature")).toString();
        };
        preferences = std::make_unique<Preferences>(AppPaths::preferencesFile());
        app = std::make_unique<WindowApp>(*preferences, telemetry, options);
        AppDelegate::Options delegateOptions;
        delegateOptions.tray = false;
        delegateOptions.urlOpener = &opener;
        delegate = std::make_unique<AppDelegate>(*app, delegateOptions);
        // The main window is open before the launch is reported, and the tests then expect the
        // delegate's menus to be there without a further step.
        app->mainWindow();
        delegate->applicationDidFinishLaunching();
    }
    ~AppDelegateTest() override
    {
        // The delegate works on the app by reference and has to go first. The state can be waited
        // for only while the app still exists, so the wait stands between the two resets.
        delegate.reset();
        app->state().waitUntilIdle();
        app.reset();
        // This setting belongs to the whole application and the delegate turns it on when there is
        // no tray. Left on, closing a window could end the event loop of a later test.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    bool waitForScan()
    {
        // Runs the event loop for up to 30 seconds until the scan has a result. The count is
        // optional, so a scan that found no notes counts as finished too.
        return QTest::qWaitFor([this] { return app->state().scannedNoteCount().has_value(); }, 30000);
    }

    // Declared first and so destroyed last: the preferences and the app use files in this home
    // until they are gone.
    EmptyHome home;
    FakeUrlOpener opener;
    QStringList events;
    std::unique_ptr<Preferences> preferences;
    VotTelemetry telemetry;
    std::unique_ptr<WindowApp> app;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(AppDelegateTest, LaunchAsksOnceWhetherRemindersMayBeShown)
{
    NotificationScheduler& reminders = app->notificationScheduler();
    // Asked during the fixture's launch; the test itself requests nothing.
    EXPECT_TRUE(delegate->notificationPermissionAsked());
    EXPECT_TRUE(reminders.didRequestAuthorization());
    // No notification service answers on this bus (or there is none): reminders stay off, and the scan's sync
    // finishes all the same.
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reminders.isBusy(); }, 5000));
    EXPECT_FALSE(reminders.authorizationGranted());
}

TEST_F(AppDelegateTest, ThePanelIsOneReusedCentredWindowThatTextFromOutsideFills)
{
    // The panel is made at its first use, not at launch.
    EXPECT_EQ(delegate->quickAddPanel(), nullptr);
    delegate->fillQuickAdd(QStringLiteral("Buy milk"));
    QuickAddWindow* panel = delegate->quickAddPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(panel->form()->showsShowMainWindow());
    EXPECT_EQ(panel->form()->field()->text(), QStringLiteral("Buy milk"));
    // The text travels through the app's state, and the form must take it out. Text left there
    // could overwrite the user's draft at the next show.
    EXPECT_FALSE(app->state().pendingQuickAddText().has_value()) << "the form took the text";
    // The form's own width: 360 points and its padding.
    EXPECT_EQ(panel->width(), MenuBarPopover::kFormWidth + 40);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Centres are whole pixels, so half a pixel may be lost in each direction; the comparison
    // allows two in all.
    EXPECT_LE((panel->frameGeometry().center() - area.center()).manhattanLength(), 2);
    EXPECT_EQ(events, QStringList { QStringLiteral("feature_used:quick_add_opened") });

    // Closing only hides it; the next show is the same window with the user's draft.
    panel->form()->field()->setText(QStringLiteral("Buy oat milk"));
    // The draft was changed from the text filled in earlier, so the check after the next show can
    // tell a kept draft from a repeated fill.
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    delegate->showQuickAddPanel();
    EXPECT_EQ(delegate->quickAddPanel(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->form()->field()->text(), QStringLiteral("Buy oat milk"));
    // Escape hides it too; new text from outside replaces the draft in the same window.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    delegate->fillQuickAdd(QStringLiteral("Call Bob"));
    EXPECT_EQ(delegate->quickAddPanel(), panel);
    EXPECT_EQ(panel->form()->field()->text(), QStringLiteral("Call Bob"));
    // Three shows so far: the first fill, showQuickAddPanel() and the second fill. The closing and
    // the Escape between them add nothing.
    EXPECT_EQ(events.size(), 3) << "every show is counted";
}

TEST_F(AppDelegateTest, ThePanelHidesWithTheAppOnlyOnceItWasActiveSinceItsShow)
{
    delegate->showQuickAddPanel();
    QuickAddWindow* panel = delegate->quickAddPanel();
    ASSERT_TRUE(panel->isVisible());
    // A deactivation that was on its way before the show (the window system's focus events arrive late when the
    // shortcut is pressed again right after a hide) leaves the new show up.
    ASSERT_FALSE(panel->isActiveWindow()) << "the activation is still queued";
    // The signal is sent by hand, so the test and not the window system decides that it comes
    // while the panel is shown but not yet active.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(panel->isVisible());
    // Once it was active, the app going to the background takes it down; the next show starts over.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(panel->isVisible());
    // Having been active during the earlier show must not count for this one. The same signal that
    // just hid the panel has to leave it up until it becomes active again.
    delegate->showQuickAddPanel();
    ASSERT_FALSE(panel->isActiveWindow());
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(AppDelegateTest, WhileThePanelIsUpItShowsTheAppsErrorAsPlainText)
{
    delegate->showQuickAddPanel();
    QLabel* error = delegate->quickAddPanel()->form()->errorLabel();
    EXPECT_FALSE(error->isVisible());
    // The tags are part of the test: a label left to detect its format would draw the name in
    // bold, while plain text shows the sentence as it was given.
    const QString sentence = QStringLiteral("<b>Inbox.md</b> is read-only, so the task was not added.");
    // Sent while the panel is already up, so its label has to follow the state live, and so has
    // the dismissal below.
    app->state().editor().showError(sentence);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), sentence);
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    app->state().editor().dismissError();
    EXPECT_FALSE(error->isVisible());

    // The tray popup shows it as well, below "Show Main Window".
    app->state().editor().showError(sentence);
    // Here the error is set before the popup exists, so a new form has to pick up the current
    // error and not only later changes.
    delegate->toggleTrayPopup();
    QuickAddWindow* popup = delegate->trayPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->form()->showsShowMainWindow());
    EXPECT_TRUE(popup->form()->errorLabel()->isVisible());
    EXPECT_EQ(popup->form()->errorLabel()->text(), sentence);
}

TEST_F(AppDelegateTest, TheTrayPopupTogglesAndItsShowMainWindowRowBringsTheWindowBack)
{
    QWidget* window = app->windows().window(QStringLiteral("main"));
    ASSERT_NE(window, nullptr);
    // The window may be destroyed by closing, so the pointer is not used after this; the registry
    // is asked by name.
    window->close();
    EXPECT_FALSE(app->windows().isOpen(QStringLiteral("main")));
    // Without a tray, closing the last window quits.
    EXPECT_EQ(delegate->trayIcon(), nullptr);
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());

    delegate->toggleTrayPopup();
    QuickAddWindow* popup = delegate->trayPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    delegate->toggleTrayPopup();
    EXPECT_FALSE(popup->isVisible());
    delegate->toggleTrayPopup();
    // Emits the form's signal directly in place of a click on the row, with the popup open, so the
    // test covers both the popup's hiding and the window's return.
    Q_EMIT popup->form()->showMainWindowRequested();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(app->windows().isOpen(QStringLiteral("main")));
    // A main window made again gets its menus again.
    EXPECT_NE(delegate->menus(), nullptr);
}

// Every text the app shows that names a key: the hint, and the command the key does (a menu item's title), as the
// hint describes it.
TEST_F(AppDelegateTest, EveryKeyAHintNamesIsBoundToWhatTheHintSays)
{
    ASSERT_TRUE(waitForScan());
    AppMenus* menus = delegate->menus();
    ASSERT_NE(menus, nullptr);
    QWidget* window = app->mainWindow();
    // A missing widget gives a text such as "(no searchButton)". It names no key, so the count
    // check below fails and the trace shows which widget was not found.
    const auto toolTip = [window](const char* name) {
        auto* widget = window->findChild<QWidget*>(QString::fromLatin1(name));
        return widget ? widget->toolTip() : QStringLiteral("(no %1)").arg(QString::fromLatin1(name));
    };
    const QString vault = app->state().selectedVault()->path.toLocalFile();
    // Returns the first line of a demo note that holds the given words. Like the tool tips, a
    // missing note or line gives a text without a key and fails the row.
    const auto demoLine = [&vault](const QString& note, const QString& containing) {
        QFile file(vault + u'/' + note);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("(no %1)").arg(note);
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.contains(containing))
                return line;
        }
        return QStringLiteral("(no line with %1)").arg(containing);
    };
    struct Row {
        QString where;
        QString text;
        QStringList commands; // what each named key must do, in the order the text names them
    };
    // The texts come from the live widgets and from the vault's notes, not from copies in the
    // test, so a reworded hint is checked as the user sees it.
    const std::vector<Row> rows {
        { "New Task button", toolTip("newTaskButton"), { "New Task" } },
        { "Search button", toolTip("searchButton"), { "Find in List" } },
        { "empty note list", ListHeader::emptyMessage(TaskList::file(QUrl::fromLocalFile(vault + "/A.md"), "A"), false),
            { "New Task" } },
        { "demo: new task", demoLine("Welcome.md", "add a new task"), { "New Task" } },
        { "demo: switcher", demoLine("Welcome.md", "switcher"), { "Switch List…" } },
        { "demo: back/forward", demoLine("Welcome.md", "back/forward"), { "Go Back", "Go Forward" } },
        { "demo: quick add", demoLine("Welcome.md", "global quick-add"), { "Quick Add…" } },
        { "demo: tick in place", demoLine("Inbox.md", "mark complete in place"), { "(the list ticks)" } },
    };
    static const QRegularExpression macSymbols(QStringLiteral("[⌘⌥⌃⏎]"));
    // Finds one or more modifiers, each followed by a plus, and then a key, or the word Space
    // alone. "Ctrl+Alt+Super+T" is one match. The key part may take in a comma, but in "Ctrl+N,
    // then" the closing word boundary makes it give the comma back and leaves "Ctrl+N".
    static const QRegularExpression namedKey(
        QStringLiteral("\\b(?:(?:Ctrl|Alt|Shift|Super)\\+)+[A-Za-z0-9,]+\\b|\\bSpace\\b"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where.toStdString() + ": " + row.text.toStdString());
        EXPECT_FALSE(row.text.contains(macSymbols));
        QStringList named;
        for (auto it = namedKey.globalMatch(row.text); it.hasNext();)
            named << it.next().captured();
        // A hint that gains or loses a key fails here. It also keeps the loop below, which pairs
        // keys and commands by position, within both lists.
        ASSERT_EQ(named.size(), row.commands.size());
        for (qsizetype i = 0; i < named.size(); ++i) {
            if (named[i] == QLatin1String(keys::kToggleDone)) {
                // Not a menu command: the task list ticks the selected task on this key.
                EXPECT_EQ(row.commands[i], QStringLiteral("(the list ticks)"));
                continue;
            }
            // Hints call the key Super, while Qt's portable text calls it Meta: "Ctrl+Alt+Super+T"
            // becomes "Ctrl+Alt+Meta+T", which can be compared with the action's shortcut.
            QString portable = named[i];
            portable.replace(QStringLiteral("Super"), QStringLiteral("Meta"));
            const QKeySequence sequence = QKeySequence::fromString(portable, QKeySequence::PortableText);
            QAction* action = menus->action(row.commands[i]);
            ASSERT_NE(action, nullptr) << row.commands[i].toStdString();
            EXPECT_EQ(action->shortcut(), sequence) << named[i].toStdString();
        }
    }
}

TEST_F(AppDelegateTest, MenuItemsFollowTheStateLiveAndCallIt)
{
    ASSERT_TRUE(waitForScan());
    AppMenus* menus = delegate->menus();
    ASSERT_NE(menus, nullptr);
    AppState& state = app->state();
    QAction* back = menus->action(QStringLiteral("Go Back"));
    QAction* forward = menus->action(QStringLiteral("Go Forward"));
    QAction* undo = menus->action(QStringLiteral("Undo"));
    QAction* redo = menus->action(QStringLiteral("Redo"));
    ASSERT_TRUE(back && forward && undo && redo);
    EXPECT_EQ(back->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(forward->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Right));
    EXPECT_EQ(menus->action(QStringLiteral("Quick Add…"))->shortcut(),
        QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_T));

    // Compares the four items with the state's own answers, so it holds at any point of the test.
    // Going back needs an entry before the current one, hence an index of at least 1.
    auto check = [&](const char* step) {
        EXPECT_EQ(back->isEnabled(), state.navigation().navIndex() >= 1) << step;
        EXPECT_EQ(forward->isEnabled(), state.navigation().canGoForward()) << step;
        EXPECT_EQ(undo->isEnabled(), state.editor().canUndo()) << step;
        EXPECT_EQ(redo->isEnabled(), state.editor().canRedo()) << step;
    };
    check("start");
    menus->action(QStringLiteral("Upcoming"))->trigger();
    EXPECT_EQ(state.navigation().activeListId(), TaskList::upcoming().id());
    // Two lists are now visited one after the other, so going back must land on Upcoming and leave
    // Completed ahead for Go Forward.
    menus->action(QStringLiteral("Completed"))->trigger();
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    check("two lists");
    back->trigger();
    EXPECT_EQ(state.navigation().activeListId(), TaskList::upcoming().id());
    EXPECT_TRUE(forward->isEnabled());
    check("back");
    forward->trigger();
    EXPECT_FALSE(forward->isEnabled());

    // An undoable edit turns Undo on; undoing it turns Redo on.
    EXPECT_FALSE(undo->isEnabled());
    // The new task is written in the background, so Undo becomes available only after a wait, and
    // the same holds for Redo after the undo.
    ASSERT_TRUE(state.editor().quickAddFromPopover(QStringLiteral("menu test task")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.editor().canUndo(); }, 10000));
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.editor().canRedo(); }, 10000));
    EXPECT_TRUE(redo->isEnabled());
    check("undone");

    // Counters, the switcher (also by its key, once) and the help items.
    const int composer = state.navigation().focusRequests().composer();
    menus->action(QStringLiteral("New Task"))->trigger();
    EXPECT_EQ(state.navigation().focusRequests().composer(), composer + 1);
    QWidget* window = app->windows().window(QStringLiteral("main"));
    // A real key press and not trigger(), to test the binding itself. Qt runs neither action when
    // two enabled ones in reach share a key, so this also fails if the key is bound twice.
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(state.navigation().showListSwitcher());
    state.navigation().setShowListSwitcher(false);
    menus->action(QStringLiteral("Zembra Help"))->trigger();
    EXPECT_EQ(opener.opened(), QList<QUrl> { AppMenus::helpUrl() });
    menus->action(QStringLiteral("Check for Updates…"))->trigger();
    // The message must open without blocking: trigger() has to return before the test can find the
    // box by its object name and close it.
    auto* message = window->findChild<QMessageBox*>(QStringLiteral("updatesMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), updatesSentence());
    message->close();
    menus->action(QStringLiteral("Quick Add…"))->trigger();
    ASSERT_NE(delegate->quickAddPanel(), nullptr);
    EXPECT_TRUE(delegate->quickAddPanel()->isVisible());
    // The undone task may still have a write under way; it ends here, before the fixture takes the
    // app down.
    state.editor().waitForFileWrites();
}

TEST_F(AppDelegateTest, QuittingWritesTheIdentityRecordsBeforeTheirDelayedSave)
{
    ASSERT_TRUE(waitForScan());
    const QString identityDir = home.path() + QStringLiteral("/data/com.quarnel.zembra/Identity");
    // Called straight after the scan, with no further turn of the event loop, so the files checked
    // below do not depend on waiting for a delayed save.
    delegate->applicationWillTerminate();
    EXPECT_FALSE(QDir(identityDir).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QDir(home.path() + QStringLiteral("/data/com.quarnel.zembra/Cache")).entryList(QDir::Files).isEmpty());
}

// Without a tray, closing the last window ends the app and its reminders with it: the user is told once, in a
// notification. When nobody could see it, the next close says it again; a termination signal says nothing.
TEST_F(AppDelegateTest, ClosingTheLastWindowWithoutATraySaysOnceThatRemindersNeedTheApp)
{
    QList<NotificationRequest> shown;
    bool seen = false;
    // The fixture's delegate goes before the new one is made, so that only one delegate answers
    // when the window closes.
    delegate.reset();
    AppDelegate::Options options;
    options.tray = false;
    // Takes the place of the real notification service. The returned value tells the delegate
    // whether the user could see the notice, and the test switches it between runs.
    options.notify = [&](const NotificationRequest& request) {
        shown.append(request);
        return seen;
    };
    delegate = std::make_unique<AppDelegate>(*app, options);
    delegate->applicationDidFinishLaunching();
    // Runs the app's loop until it ends by itself, after `end` ran in it.
    const auto runUntilTheAppEnds = [&](std::function<void()> end) {
        // Opened anew for each run, since the run before ended with the window closed.
        QWidget* window = app->windows().open(QStringLiteral("main"));
        EXPECT_TRUE(window && window->isVisible());
        // A timer of zero runs `end` as soon as the loop has started. Ending the app before exec()
        // would have no effect, and the loop would then go on until the watchdog.
        QTimer::singleShot(0, qApp, std::move(end));
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Ends the loop with 1 after ten seconds, so an app that does not quit by itself fails the
        // check for 0 and does not hang the test.
        QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        watchdog.start(10000);
        return QApplication::exec();
    };
    const auto closeMainWindow = [&] { app->windows().window(QStringLiteral("main"))->close(); };

    // First run: the notice is sent but `seen` is false, so the preference that marks the user as
    // told must stay unset.
    EXPECT_EQ(runUntilTheAppEnds(closeMainWindow), 0);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().body.contains(QStringLiteral("only while Zembra is running")))
        << shown.front().body.toStdString();
    // The notice must not be scheduled for later, because the app that would show it is about to
    // end.
    EXPECT_FALSE(shown.front().trigger.has_value());
    EXPECT_FALSE(preferences->get(AppDelegate::kRemindersNeedTheAppTold));

    seen = true;
    // Second run: the notice comes again, for two in all, and is now marked as told. The third run
    // closes the window once more and the count has to stay at two.
    EXPECT_EQ(runUntilTheAppEnds(closeMainWindow), 0);
    EXPECT_EQ(shown.size(), 2);
    EXPECT_TRUE(preferences->get(AppDelegate::kRemindersNeedTheAppTold));
    EXPECT_EQ(runUntilTheAppEnds(closeMainWindow), 0);
    EXPECT_EQ(shown.size(), 2) << "said once";

    // With the mark removed, a close by the user would send the notice again, so the silence in
    // the next run can only come from the way the app was ended.
    preferences->remove(AppDelegate::kRemindersNeedTheAppTold);
    EXPECT_EQ(runUntilTheAppEnds([&] { delegate->terminate(); }), 0);
    EXPECT_EQ(shown.size(), 2);
    // The registry may have dropped the window or may still hold it hidden; either is accepted,
    // and the first half guards against null.
    EXPECT_FALSE(
        app->windows().window(QStringLiteral("main")) && app->windows().window(QStringLiteral("main"))->isVisible());
}

TEST_F(AppDelegateTest, TheSettingsItemAndTheSidebarOpenOneSettingsWindow)
{
    AppMenus* menus = delegate->menus();
    ASSERT_NE(menus, nullptr);
    QAction* settings = menus->action(QStringLiteral("Settings…"));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isEnabled());
    settings->trigger();
    ASSERT_TRUE(app->windows().isOpen(QStringLiteral("settings")));
    QWidget* window = app->windows().window(QStringLiteral("settings"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Settings"));

    // A second request, from the menu or the sidebar, raises the same window.
    settings->trigger();
    SidebarController& sidebar = app->mainWindow()->sidebarController();
    EXPECT_TRUE(sidebar.footerEnabled(SidebarController::Footer::Settings));
    sidebar.triggerFooter(SidebarController::Footer::Settings);
    EXPECT_EQ(app->windows().window(QStringLiteral("settings")), window);
    // The count backs up the pointer check, since a window that was destroyed and made again could
    // land at the same address.
    EXPECT_EQ(app->windows().creationCount(QStringLiteral("settings")), 1);

    // Ctrl+Q typed in the Settings window reaches the menu's Quit.
    QAction* quit = menus->action(QStringLiteral("Quit"));
    ASSERT_NE(quit, nullptr);
    int quitTriggered = 0;
    // Counts next to whatever the app itself does on Quit. The Settings window is the connection's
    // context, so the connection ends with it.
    QObject::connect(quit, &QAction::triggered, window, [&quitTriggered] { ++quitTriggered; });
    // Qt matches shortcuts against the active window, so Settings has to be active before the key
    // is sent. The action must be reachable from there, not only from the main window.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitTriggered, 1);
    window->close();
}
