/*
 * These tests drive a real MainWindowView over the app state that the base fixture builds, with
 * fakes standing in for timers and the URL opener. Most tests make the state first, set
 * preferences, build the window, let pending work settle, and then change the state or send input
 * and read the widgets back. The checks run in both directions: state changes must reach the
 * window, and clicks, keys and typed text must reach the state, the preferences or the files on
 * disk. The window, the details-window registry and the style are shared through the fixture, so
 * the order in which they are built and torn down matters. One table test at FirstRunGateRules
 * needs no window, because it calls static rules directly.
 */
#include "tests/state/StateFixture.h"

#include "app/DetailPaneHost.h"
#include "app/ErrorToast.h"
#include "app/FirstRunGate.h"
#include "app/ListSwitcherOverlay.h"
#include "app/MainWindowView.h"
#include "app/PlainListArea.h"
#include "app/SidebarView.h"
#include "app/TaskDetailWindowView.h"
#include "app/WindowRegistry.h"
#include "app/style/StyleState.h"
#include "engine/WikiLinks.h"
#include "platform/fake/FakeOneShotTimer.h"
#include "platform/fake/FakeUrlOpener.h"
#include "views/TaskDetailPaneView.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>

using namespace zembra;
using namespace zembra::test;

namespace {

class MainWindowTest : public StateFixture {
protected:
    // With motion reduced, the tests can check visibility straight after a call. The toast
    // animation test switches it back on for itself.
    MainWindowTest() { style.setReduceMotion(true); }
    // The window goes first because it was given a pointer to the registry. The state belongs to
    // the base class, whose destructor runs after this body, so it still stands while both are
    // torn down.
    ~MainWindowTest() override
    {
        window.reset();
        registry.reset();
    }

    // Needs a state already made, since it is dereferenced here. Without an argument the window
    // gets an empty function for its content inputs and follows the state. A second call replaces
    // the window and leaves earlier references dangling. The window is not shown, so tests that
    // need visibility or focus call show() themselves.
    MainWindowView& makeWindow(std::function<ListContentInputs()> inputs = {})
    {
        MainWindowView::Options o;
        o.timers = timers.factory();
        o.windows = registry.get();
        o.urlOpener = &opener;
        o.contentInputs = std::move(inputs);
        window = std::make_unique<MainWindowView>(*state, prefs, std::move(o), nullptr, &style);
        // At 1100 the window is wide enough for the drawer; the narrow-window test expects the
        // drawer at 1000 and the details window at 820.
        window->resize(1100, 720);
        return *window;
    }
    // Settles the state first, then runs the event loop, so that what the state's changes posted
    // to the window is handled before the checks.
    void settleWindow()
    {
        settle();
        QApplication::processEvents();
    }
    // The first task of the shown list.
    TaskRef firstShownTask()
    {
        // Turns the first row into a file and line reference: the block gives the note's URL and
        // maps its task to a line in that note. The check below only records a failure and does
        // not return, because ASSERT macros can't be used in a function that returns a value, so
        // call this only when the shown list has a task.
        const TaskRows rows = state->listReader().activeTasks();
        EXPECT_FALSE(rows.isEmpty());
        return { rows.block(0).url(), rows.block(0).line(rows.task(0)) };
    }
    // The notes are written before the state is made, so its first scan finds them. The two Inbox
    // tasks sit on neighbouring lines and make up the Today list, which is why tests reach "two"
    // by adding 1 to the first task's line.
    Vault openVault()
    {
        // The first title holds markup and an ampersand, so any widget that rendered it as rich
        // text would show something other than the literal string.
        const Vault vault = addVault(QStringLiteral("Notes"),
            { { QStringLiteral("Inbox.md"),
                  QStringLiteral("- [ ] <b>one</b> & more 📅 2024-05-03\n- [ ] two 📅 2024-05-03\n") },
                { QStringLiteral("Projects/Plan.md"), QStringLiteral("- [ ] a\n- [x] b\n") } });
        makeState();
        EXPECT_TRUE(waitForScan());
        settle();
        return vault;
    }

    // Members are destroyed in reverse order, so the style, timers and opener outlive the registry
    // and the window declared below them, which hold pointers to them or to factories that use
    // them.
    StyleState style;
    FakeTimerClock timers;
    FakeUrlOpener opener;
    // Tests register the details window here themselves. Its creation count and its opened signal
    // together tell a new window from one that was only raised.
    std::unique_ptr<WindowRegistry> registry = std::make_unique<WindowRegistry>();
    std::unique_ptr<MainWindowView> window;
};

} // namespace

TEST_F(MainWindowTest, ShowsEachListContentAndFollowsTheFactsAsTheyChange)
{
    ListContentInputs facts { false, false, true, false };
    makeState(false);
    // The lambda reads the local variable by reference, so assigning to it and calling
    // refreshContent() is enough to change what the window sees, with no vault involved.
    MainWindowView& w = makeWindow([&facts] { return facts; });
    struct Step {
        ListContentInputs facts;
        ListContent content;
        const char* shown; // objectName or empty-state title
    };
    // Read the four flags by position. A false first flag gives NoVault, even with the third set.
    // Otherwise a true third flag gives Loading whatever the second and fourth say. With the third
    // false, a false second gives NoTasks, and the fourth then tells PickList from List. The last
    // two rows return to Loading after the list was shown.
    const Step steps[] = {
        { { false, false, true, false }, ListContent::NoVault, "No folder selected" },
        { { true, false, true, false }, ListContent::Loading, "listSkeleton" },
        { { true, false, false, false }, ListContent::NoTasks, "No tasks yet" },
        { { true, true, false, false }, ListContent::PickList, "Pick a list" },
        { { true, true, false, true }, ListContent::List, "plainListArea" },
        { { true, false, true, true }, ListContent::Loading, "listSkeleton" },
        { { true, true, true, true }, ListContent::Loading, "listSkeleton" },
    };
    for (const Step& step : steps) {
        facts = step.facts;
        w.refreshContent();
        EXPECT_EQ(w.listContent(), step.content);
        QWidget* shown = w.currentContent();
        ASSERT_NE(shown, nullptr);
        // Empty states share one class, so they are told apart by their title; the skeleton and
        // the list area are told apart by object name.
        const QString name = qobject_cast<EmptyStateView*>(shown)
            ? qobject_cast<EmptyStateView*>(shown)->titleLabel()->text()
            : shown->objectName();
        EXPECT_EQ(name, QString::fromUtf8(step.shown));
    }
}

TEST_F(MainWindowTest, FollowsTheStateFromNoVaultToTheListAndToPickAList)
{
    makeState(false);
    MainWindowView& w = makeWindow();
    EXPECT_EQ(w.listContent(), ListContent::NoVault);
    EXPECT_EQ(w.emptyState(ListContent::NoVault)->messageLabel()->textFormat(), Qt::PlainText);

    const Vault vault = addVault(QStringLiteral("Notes"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] a\n") } });
    // No events run between selecting the vault and the checks below, so the loading phase is
    // still there to be seen. That is also why refreshContent() is called by hand.
    state->selectVault(vault);
    // Today stands already, but nothing is read yet: the list says it is loading, not that nothing is due.
    ASSERT_TRUE(state->isLoading());
    ASSERT_TRUE(state->listReader().currentList().has_value());
    w.refreshContent();
    EXPECT_EQ(w.listContent(), ListContent::Loading);
    EXPECT_EQ(w.currentContent()->objectName(), QStringLiteral("listSkeleton"));
    ASSERT_TRUE(waitForScan());
    settleWindow();
    EXPECT_EQ(w.listContent(), ListContent::List);
    auto* area = qobject_cast<PlainListArea*>(w.listArea());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->titleLabel()->text(), QStringLiteral("Today"));

    // An active id that names no list.
    state->navigation().setActiveListId(QStringLiteral("smart.gone"));
    // From here on the window has to follow by itself once events run; refreshContent() is no
    // longer called.
    QApplication::processEvents();
    EXPECT_EQ(w.listContent(), ListContent::PickList);
    state->navigation().selectList(QStringLiteral("smart.inbox"));
    QApplication::processEvents();
    EXPECT_EQ(w.listContent(), ListContent::List);
    // The area was fetched before the PickList content took its place, so this also requires the
    // window to keep the same list area while other content is shown.
    EXPECT_EQ(area->model()->rowCount(), 1);
    EXPECT_EQ(area->model()->index(0).data().toString(), QStringLiteral("a"));
}

TEST_F(MainWindowTest, TheListAreaSelectsTasksAndShowsTitlesAsPlainText)
{
    openVault();
    state->navigation().selectList(QStringLiteral("smart.today"));
    MainWindowView& w = makeWindow();
    settleWindow();
    auto* area = qobject_cast<PlainListArea*>(w.listArea());
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->model()->rowCount(), 2);
    EXPECT_EQ(area->model()->index(0).data().toString(), QStringLiteral("<b>one</b> & more"));
    // No events are processed between a change and its check, in either direction, so the
    // selection has to pass between view and state synchronously.
    area->view()->setCurrentIndex(area->model()->index(1));
    EXPECT_EQ(state->navigation().selection().ref(), area->model()->ref(1));
    // A selection made elsewhere shows in the list.
    state->navigation().setSelection(area->model()->ref(0));
    EXPECT_EQ(area->view()->currentIndex().row(), 0);
}

TEST_F(MainWindowTest, TheDrawerOpensWithTheSelectionInDrawerModeAndClosingClearsIt)
{
    openVault();
    // Set before the window is built, so the mode is read from the stored preference at
    // construction.
    prefs.set(kDetailMode.name(), QStringLiteral("drawer"));
    MainWindowView& w = makeWindow();
    settleWindow();
    EXPECT_EQ(w.detailMode(), DetailMode::Drawer);
    EXPECT_FALSE(w.isDrawerOpen());

    const TaskRef first = firstShownTask();
    state->navigation().setSelection(first);
    EXPECT_TRUE(w.isDrawerOpen());
    EXPECT_TRUE(w.drawer()->showsTask());
    EXPECT_EQ(w.drawer()->pane()->titleEdit()->text(), QStringLiteral("<b>one</b> & more"));

    // Another task replaces the content in place.
    state->navigation().setSelection(TaskRef { first.fileURL, first.lineIndex + 1 });
    EXPECT_EQ(w.drawer()->pane()->titleEdit()->text(), QStringLiteral("two"));

    // Closing does more than hide the drawer: the selection must be cleared too, or the state
    // would still name a task that is no longer shown.
    w.drawer()->pane()->closeButton()->click();
    EXPECT_FALSE(w.isDrawerOpen());
    EXPECT_EQ(state->navigation().selection().ref(), std::nullopt);

    // Leaving drawer mode removes the drawer; coming back opens it on the selection.
    state->navigation().setSelection(first);
    EXPECT_TRUE(w.isDrawerOpen());
    // The stored value is matched with its case: "Drawer" is not "drawer", so the mode falls back
    // to Card.
    prefs.set(kDetailMode.name(), QStringLiteral("Drawer"));
    EXPECT_EQ(w.detailMode(), DetailMode::Card);
    EXPECT_FALSE(w.isDrawerOpen());
    prefs.set(kDetailMode.name(), QStringLiteral("drawer"));
    EXPECT_TRUE(w.isDrawerOpen());
    // The details window must not have been created at any point in this test, including while the
    // drawer was removed.
    EXPECT_EQ(registry->creationCount(QStringLiteral("taskDetail")), 0);
}

TEST_F(MainWindowTest, ANarrowWindowShowsDetailsInTheDetailsWindowAndKeepsItsWidth)
{
    openVault();
    prefs.set(kDetailMode.name(), QStringLiteral("drawer"));
    int opens = 0;
    registry->registerWindow(QStringLiteral("taskDetail"),
        [this] { return new TaskDetailWindowView(*state, clock, &opener, nullptr, &style); });
    // The signal fires for a raise as well as for a creation, so the counter measures requests to
    // show the details, not windows made.
    QObject::connect(registry.get(), &WindowRegistry::opened,
        [&opens](const QString& id) { opens += id == QLatin1String("taskDetail") ? 1 : 0; });
    MainWindowView& w = makeWindow();
    // The preference still says drawer; at 820 the width alone turns the mode into Window.
    w.resize(820, 720);
    w.show();
    settleWindow();
    EXPECT_EQ(w.detailMode(), DetailMode::Window);

    const TaskRef first = firstShownTask();
    state->navigation().setSelection(first);
    QApplication::processEvents();
    EXPECT_FALSE(w.isDrawerOpen());
    EXPECT_EQ(opens, 1);
    // Showing the details must not widen the main window to make room for a drawer.
    EXPECT_EQ(w.width(), 820);

    // Wide enough again: the drawer takes the selection back; narrowing once more hands it over again.
    w.resize(1000, 720);
    QApplication::processEvents();
    EXPECT_EQ(w.detailMode(), DetailMode::Drawer);
    EXPECT_TRUE(w.isDrawerOpen());
    EXPECT_EQ(opens, 1);
    // Narrowing while the drawer is open hands the task over although the selection did not
    // change, so the count goes from 1 to 2. The width must really reach 700, so the open drawer
    // may not hold the window wider.
    w.resize(700, 720);
    QApplication::processEvents();
    EXPECT_FALSE(w.isDrawerOpen());
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(w.width(), 700);
}

TEST_F(MainWindowTest, TheDrawerWritesWhatWasTypedWhenTheSelectionIsClearedElsewhere)
{
    const Vault vault = openVault();
    prefs.set(kDetailMode.name(), QStringLiteral("drawer"));
    MainWindowView& w = makeWindow();
    w.show();
    settleWindow();
    state->navigation().setSelection(firstShownTask());
    ASSERT_TRUE(w.isDrawerOpen());
    TaskDetailPaneView* pane = w.drawer()->pane();
    // Keyboard focus needs an active window, and it can arrive late, hence the wait below before
    // any key is sent.
    QApplication::setActiveWindow(&w);
    pane->titleEdit()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->titleEdit()->hasFocus(); }));
    // Puts the cursor after the existing title, so the typed text is appended: "<b>one</b> & more"
    // becomes "<b>one</b> & more now".
    pane->titleEdit()->moveCursor(QTextCursor::End);
    QTest::keyClicks(pane->titleEdit(), QStringLiteral(" now"));
    // The field still has focus and nothing has confirmed the edit, so the text survives only if
    // closing the drawer writes it first.
    state->navigation().setSelection(std::nullopt);
    EXPECT_FALSE(w.isDrawerOpen());
    // Waiting for writes and running events alternate, so that work started by one is picked up by
    // the other in a later round.
    for (int i = 0; i < 4; ++i) {
        state->editor().waitForFileWrites();
        QApplication::processEvents();
    }
    QFile inbox(vault.path.toLocalFile() + QStringLiteral("/Inbox.md"));
    ASSERT_TRUE(inbox.open(QIODevice::ReadOnly));
    // The whole file is compared: the new words go before the date, and the date, the second task
    // and the final newline stay as they were.
    EXPECT_EQ(QString::fromUtf8(inbox.readAll()),
        QStringLiteral("- [ ] <b>one</b> & more now 📅 2024-05-03\n- [ ] two 📅 2024-05-03\n"));
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
}

TEST_F(MainWindowTest, WindowModeOpensOrRaisesTheDetailsWindowOnChangesOnly)
{
    openVault();
    const TaskRef first = firstShownTask();
    prefs.set(kDetailMode.name(), QStringLiteral("window"));
    // A selection that exists when the window opens does not open the details.
    state->navigation().setSelection(first);
    int opens = 0;
    registry->registerWindow(QStringLiteral("taskDetail"),
        [this] { return new TaskDetailWindowView(*state, clock, &opener, nullptr, &style); });
    QObject::connect(registry.get(), &WindowRegistry::opened,
        [&opens](const QString& id) { opens += id == QLatin1String("taskDetail") ? 1 : 0; });
    MainWindowView& w = makeWindow();
    settleWindow();
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(w.isDrawerOpen());

    state->navigation().setSelection(TaskRef { first.fileURL, first.lineIndex + 1 });
    EXPECT_EQ(opens, 1);
    auto* details = qobject_cast<TaskDetailWindowView*>(registry->window(QStringLiteral("taskDetail")));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->windowTitle(), QStringLiteral("Task Details"));
    EXPECT_EQ(details->host()->pane()->titleEdit()->text(), QStringLiteral("two"));

    // Another task raises it again; clearing the selection leaves it open with its empty state.
    state->navigation().setSelection(first);
    EXPECT_EQ(opens, 2);
    // Two opens but one creation: the second task reuses the existing window, so the pointer taken
    // above stays valid for the checks below.
    EXPECT_EQ(registry->creationCount(QStringLiteral("taskDetail")), 1);
    EXPECT_EQ(details->host()->pane()->titleEdit()->text(), QStringLiteral("<b>one</b> & more"));
    state->navigation().setSelection(std::nullopt);
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(details->isVisible());
    EXPECT_FALSE(details->host()->showsTask());
    EXPECT_EQ(details->host()->emptyState()->messageLabel()->text(),
        QStringLiteral("Click any task in the main window to see it here."));
}

TEST_F(MainWindowTest, TheToastShowsTheLatestErrorAndItsCloseButtonDismisses)
{
    FakeOneShotTimer errorTimer;
    // The options have to be filled in before makeState(), which builds the state with them. The
    // fake timer lets the test decide when the error expires.
    options.errorClearTimer = &errorTimer;
    makeState(false);
    MainWindowView& w = makeWindow();
    w.show();
    ErrorToast* toast = w.toast();
    EXPECT_FALSE(toast->isVisible());

    state->editor().showError(QStringLiteral("Couldn't save <b>Plan</b> & co."));
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->messageLabel()->text(), QStringLiteral("Couldn't save <b>Plan</b> & co."));
    EXPECT_EQ(toast->messageLabel()->textFormat(), Qt::PlainText);
    // The toast must lie to the right of the sidebar and end within the window's height.
    EXPECT_GT(toast->geometry().left(), MainWindowView::kSidebarWidth);
    EXPECT_LE(toast->geometry().bottom(), w.height());

    state->editor().showError(QStringLiteral("A newer error"));
    EXPECT_EQ(toast->message(), QStringLiteral("A newer error"));
    EXPECT_TRUE(toast->isVisible());

    // The state's expiry hides it.
    errorTimer.fire();
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
    EXPECT_FALSE(toast->isVisible());

    state->editor().showError(QStringLiteral("Again"));
    EXPECT_TRUE(toast->isVisible());
    // The button has to clear the error in the state as well, not just hide the toast.
    toast->closeButton()->click();
    EXPECT_FALSE(toast->isVisible());
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
    // The timer goes before the fixture's state: the state first.
    window.reset();
    state.reset();
}

TEST_F(MainWindowTest, TheToastSlidesAndFadesInUnlessMotionIsReduced)
{
    // Undoes the fixture's setting before the window is built. The first two checks then catch the
    // toast in mid-animation, with no events processed since the error was shown.
    style.setReduceMotion(false);
    makeState(false);
    MainWindowView& w = makeWindow();
    w.show();
    state->editor().showError(QStringLiteral("Slow"));
    EXPECT_TRUE(w.toast()->isAnimating());
    EXPECT_LT(w.toast()->progress(), 1);
    // The wait runs the event loop, which the animation needs to advance; at the end the toast
    // must stand at offset 0.
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.toast()->progress() >= 1; }, 2000));
    EXPECT_EQ(w.toast()->offset(), 0);
    w.hide();
}

TEST_F(MainWindowTest, LinksSelectANoteListGoToTheOpenerOrTellWhyNot)
{
    const Vault vault = openVault();
    MainWindowView& w = makeWindow();
    settleWindow();

    // A note the sidebar lists.
    w.openLink(QUrl(WikiLinks::linkURLString(QStringLiteral("Plan"))));
    ASSERT_TRUE(state->listReader().currentList().has_value());
    EXPECT_EQ(state->listReader().currentList()->displayName(), QStringLiteral("Plan"));

    // A web address goes to the opener.
    w.openLink(QUrl(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(opener.opened(), (QList<QUrl> { QUrl(QStringLiteral("https://example.com/a")) }));

    // A program in the vault is refused, and the sentence says why.
    const QString script = writeNote(vault.path.toLocalFile(), QStringLiteral("run.sh"), QStringLiteral("#!/bin/sh\n"));
    // The owner's execute bit is added to the permissions the file already has, which makes the
    // script count as a program.
    QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
    w.openLink(QUrl::fromLocalFile(script));
    // Still 1, from the web address above: the refused script did not reach the opener.
    EXPECT_EQ(opener.opened().size(), 1);
    ASSERT_TRUE(state->editor().lastError().has_value());
    EXPECT_FALSE(state->editor().lastError()->isEmpty());
    EXPECT_EQ(w.toast()->message(), *state->editor().lastError());

    // A mail link with no mail application here: the sentence says so and nothing opens; with one, it opens.
    const QUrl mail(QStringLiteral("message:%3Cid@example.com%3E"));
    w.openLink(mail);
    EXPECT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(state->editor().lastError(), QStringLiteral("No application on this computer opens mail links."));
    // The same link is tried twice with only the handler changed, so the outcome depends on what
    // the opener reports for the scheme.
    opener.setSchemeHandler(QStringLiteral("message"));
    w.openLink(mail);
    EXPECT_EQ(opener.opened().last(), mail);
}

// The first-run flow (a stand-in widget here) covers the window until it finishes; the permission sheet waits for
// the first run, and dismissing it clears the app state's request.
TEST_F(MainWindowTest, TheFirstRunGateCoversTheWindowUntilFinishedThenTheSheetFollowsTheRequest)
{
    openVault();
    MainWindowView& w = makeWindow();
    std::function<void()> finish;
    int onboardingViews = 0;
    FirstRunGate::Views views;
    // Keeps the callback so the test can end the flow when it chooses, and counts the calls so
    // that a second run of the flow would show.
    views.onboarding = [&](std::function<void()> done) -> QWidget* {
        ++onboardingViews;
        finish = std::move(done);
        return new QLabel(QStringLiteral("Welcome"));
    };
    views.permissionRequest = [] { return new QLabel(QStringLiteral("Allow the folder")); };
    auto* gate = new FirstRunGate(w, *state, prefs, views);
    w.show();
    settleWindow();

    ASSERT_NE(gate->onboarding(), nullptr);
    EXPECT_TRUE(gate->onboarding()->isVisible());
    EXPECT_EQ(gate->onboarding()->geometry(), w.rect());
    // The window is dressed for the flow: its own title, a fixed 720 × 424.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Welcome to Zembra"));
    EXPECT_EQ(w.size(), FirstRunGate::kOnboardingSize);
    // Equal minimum and maximum sizes are what makes the window fixed. Qt bounds the resize below
    // by them, and the flow must go on covering the window exactly.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    w.resize(900, 600);
    EXPECT_EQ(gate->onboarding()->geometry(), w.rect());
    // Asked for during the first run: no sheet yet.
    state->setShowPermissionSheet(true);
    // The request is only held back, not dropped: the same flag brings the sheet up after
    // finish(), without being set again.
    EXPECT_EQ(gate->permissionSheet(), nullptr);

    finish();
    settleWindow();
    EXPECT_EQ(gate->onboarding(), nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zembra"));
    EXPECT_EQ(w.size(), FirstRunGate::kMainWindowSize);
    EXPECT_LT(w.minimumSize().width(), w.maximumSize().width()) << "resizable again";
    EXPECT_EQ(prefs.stored(FirstRunGate::kFirstRunComplete), true);
    EXPECT_EQ(onboardingViews, 1);
    ASSERT_NE(gate->permissionSheet(), nullptr);
    EXPECT_TRUE(gate->permissionSheet()->isVisible());

    // Escape dismisses the sheet and clears the request; a new request brings it back; clearing takes it away.
    QTest::keyClick(gate->permissionSheet(), Qt::Key_Escape);
    settleWindow();
    EXPECT_FALSE(state->showPermissionSheet());
    EXPECT_EQ(gate->permissionSheet(), nullptr);
    state->setShowPermissionSheet(true);
    ASSERT_NE(gate->permissionSheet(), nullptr);
    state->setShowPermissionSheet(false);
    EXPECT_EQ(gate->permissionSheet(), nullptr);

    // A later window on the same preferences skips the flow.
    FirstRunGate later(w, *state, prefs, views);
    EXPECT_EQ(later.onboarding(), nullptr);
    EXPECT_EQ(onboardingViews, 1);
}

TEST(FirstRunGateRules, TheFlowAndTheSheet)
{
    struct Row {
        bool complete, hasOnboarding, asked;
        bool showsOnboarding, presentsSheet;
    };
    // The columns are inputs, then results. Onboarding shows when the run is not complete and
    // there is a flow to show; the sheet comes when it is asked for and onboarding does not show.
    // For example, not complete, no flow and asked gives no onboarding but a sheet.
    const std::vector<Row> rows {
        { false, true, true, true, false },
        { false, true, false, true, false },
        { true, true, true, false, true },
        { true, true, false, false, false },
        // No first-run flow to show: the window shows its lists, and the sheet comes when asked.
        { false, false, true, false, true },
        { true, false, true, false, true },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FirstRunGate::showsOnboarding(row.complete, row.hasOnboarding), row.showsOnboarding);
        // The argument order differs from the row's: asked comes first here and last among the
        // row's inputs.
        EXPECT_EQ(FirstRunGate::presentsPermissionSheet(row.asked, row.complete, row.hasOnboarding), row.presentsSheet);
    }
}

TEST_F(MainWindowTest, TheSwitcherFollowsTheFlagBothWaysAndResetsOnEveryShow)
{
    openVault();
    MainWindowView& w = makeWindow();
    w.show();
    settleWindow();
    ListSwitcherOverlay* switcher = w.switcher();
    EXPECT_FALSE(switcher->isVisible());

    // The shortcut is sent to the window, and the state's flag must change with it, since the
    // overlay and the flag have to agree in both directions.
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(state->navigation().showListSwitcher());
    EXPECT_TRUE(switcher->isVisible());
    // Accepts no focus widget at all, because some platforms don't activate a test window; focus
    // on any other widget still fails.
    EXPECT_TRUE(switcher->field()->hasFocus() || QApplication::focusWidget() == nullptr);
    EXPECT_EQ(switcher->panelRect().width(), ListSwitcherOverlay::kPanelWidth);

    QTest::keyClicks(switcher->field(), QStringLiteral("pla"));
    EXPECT_EQ(switcher->model().shownCount(), 1);
    // Escape closes without choosing.
    const std::optional<QString> before = state->navigation().activeListId();
    QTest::keyClick(switcher->field(), Qt::Key_Escape);
    EXPECT_FALSE(state->navigation().showListSwitcher());
    EXPECT_FALSE(switcher->isVisible());
    EXPECT_EQ(state->navigation().activeListId(), before);

    // Shown again: empty query, first row highlighted.
    state->navigation().setShowListSwitcher(true);
    EXPECT_TRUE(switcher->isVisible());
    EXPECT_EQ(switcher->field()->text(), QString());
    EXPECT_EQ(switcher->model().highlightedIndex(), 0);
    EXPECT_EQ(switcher->model().shownCount(), state->listReader().lists().size());

    // Keys move the highlight; Return chooses it and closes.
    QTest::keyClick(switcher->field(), Qt::Key_Down);
    QTest::keyClick(switcher->field(), Qt::Key_Down);
    QTest::keyClick(switcher->field(), Qt::Key_Up);
    EXPECT_EQ(switcher->model().highlightedIndex(), 1);
    // With an empty query every list is shown, so the highlighted row 1 is expected to be the
    // second list in the reader's order.
    const QString second = state->listReader().lists().at(1).id();
    QTest::keyClick(switcher->field(), Qt::Key_Return);
    EXPECT_EQ(state->navigation().activeListId(), second);
    EXPECT_FALSE(state->navigation().showListSwitcher());

    // A click on a row chooses that row.
    state->navigation().setShowListSwitcher(true);
    QTest::keyClicks(switcher->field(), QStringLiteral("in"));
    QListView* rows = switcher->view();
    // Row 1 is taken on purpose: choosing the first row instead of the clicked one would give a
    // different list.
    const QModelIndex inbox = switcher->model().index(1);
    EXPECT_EQ(inbox.data().toString(), QStringLiteral("Inbox"));
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // view.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(inbox).center());
    EXPECT_EQ(state->navigation().activeListId(), QStringLiteral("smart.inbox"));
    EXPECT_FALSE(switcher->isVisible());

    // A click beside the palette closes it.
    state->navigation().setShowListSwitcher(true);
    // The point is 5 pixels in from the bottom left corner, outside the panel but still on the
    // overlay, which has to receive clicks there in order to close.
    QTest::mouseClick(switcher, Qt::LeftButton, {}, QPoint(5, w.height() - 5));
    EXPECT_FALSE(state->navigation().showListSwitcher());
    w.hide();
}

TEST_F(MainWindowTest, TheSwitcherSeesListsShrinkWhileOpen)
{
    const Vault vault = openVault();
    MainWindowView& w = makeWindow();
    w.show();
    settleWindow();
    state->navigation().setShowListSwitcher(true);
    ListSwitcherOverlay* switcher = w.switcher();
    QTest::keyClicks(switcher->field(), QStringLiteral("pla"));
    ASSERT_EQ(switcher->model().shownCount(), 1);

    // The note loses its tasks: its list goes, and Return does nothing.
    QFile::remove(vault.path.toLocalFile() + QStringLiteral("/Projects/Plan.md"));
    state->reparseFile(noteURL(vault, QStringLiteral("Projects/Plan.md")));
    settle();
    ASSERT_TRUE(QTest::qWaitFor([switcher] { return switcher->model().shownCount() == 0; }, 5000));
    const std::optional<QString> before = state->navigation().activeListId();
    // With no rows there is nothing to choose, so Return must leave both the active list and the
    // open switcher as they are.
    QTest::keyClick(switcher->field(), Qt::Key_Return);
    EXPECT_EQ(state->navigation().activeListId(), before);
    EXPECT_TRUE(state->navigation().showListSwitcher());
    w.hide();
}
