/*
 * Builds the window app on an empty home and checks what the main window shows in each starting
 * state, and how dialogs and sheets open over it. The order of construction matters: the home
 * first, then seeded preferences where a test needs them, then the process services, and the app
 * last. Activation, scanning and deletion happen in the event loop, so the tests wait for them
 * with a time limit. Each test ends by closing the window and waiting for the state to be idle,
 * before its objects are destroyed in reverse order.
 */
#include "app/WindowApp.h"
#include "app/MainWindowView.h"
#include "app/PlainListArea.h"
#include "app/SidebarBinding.h"
#include "app/SidebarController.h"
#include "app/WindowRegistry.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/gui/QtDialogs.h"
#include "setup/OnboardingView.h"
#include "setup/PermissionRequestView.h"
#include "setup/SmartListEditor.h"
#include "state/ListTitles.h"
#include "support/Scopes.h"
#include "telemetry/VotTelemetry.h"
#include "views/TaskListPane.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace zembra;
using zembra::test::EmptyHome;

namespace {
// What main() makes before the window app: the process's preferences store and telemetry (never started here).
struct ProcessServices {
    // The path is asked for when the struct is built, so a test must create its EmptyHome before
    // this.
    Preferences preferences { AppPaths::preferencesFile() };
    VotTelemetry telemetry;
};

// Keeps the desktop's settings and file watching out of the tests, so that a result depends on the
// test's own home and calls.
WindowApp::Options quietOptions()
{
    WindowApp::Options options;
    options.followDesktop = false;
    options.state.indexer.watch = false;
    return options;
}
} // namespace

// A first launch: the first-run flow covers the main window, which is dressed for it, and no vault is selected
// until the flow picks one.
TEST(WindowAppTest, OnAnEmptyHomeTheFirstRunFlowCoversTheMainWindow)
{
    // Declared first and so destroyed last: the app and the services are gone before the home is.
    EmptyHome home;
    ProcessServices process;
    WindowApp app(process.preferences, process.telemetry, quietOptions());
    EXPECT_FALSE(app.state().selectedVault());

    MainWindowView* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* flow = window->findChild<OnboardingView*>();
    ASSERT_NE(flow, nullptr);
    EXPECT_TRUE(flow->isVisible());
    // A child's geometry is relative to its parent, so being equal to the window's rect means that
    // the flow covers it completely.
    EXPECT_EQ(flow->geometry(), window->rect());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Welcome to Zembra"));
    EXPECT_EQ(window->size(), QSize(720, 424));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable during the flow";
    EXPECT_EQ(window->findChild<QDialog*>(QStringLiteral("permissionSheet")), nullptr)
        << "the folder-access window waits for the first run";
    // Lets work queued during startup run first; otherwise a vault selected a moment later would
    // go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.state().selectedVault());

    // Finishing (here without a vault) gives the window back.
    flow->flow().finish();
    // The test runs no exec() loop that would carry out deleteLater(), so the deferred deletes are
    // sent by hand before looking for the flow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<OnboardingView*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zembra"));
    EXPECT_EQ(window->size(), QSize(1100, 720));
    EXPECT_NE(window->minimumSize(), window->maximumSize());
    // The same flag that the later tests seed to start past the flow.
    EXPECT_EQ(app.preferences().boolValue(QStringLiteral("zmb.firstRunComplete")), true);
    window->close();
    // Work still running in the background has to end before the app and its home are destroyed.
    app.state().waitUntilIdle();
}

// Past the first run, with nothing to show: the main window at once, and the folder-access window asks for a
// folder. No demo vault stands in.
TEST(WindowAppTest, AfterTheFirstRunAnEmptyHomeAsksForAFolder)
{
    EmptyHome home;
    {
        // The block ends this store's life before ProcessServices opens the same file and reads
        // the flag from it.
        Preferences seeded(AppPaths::preferencesFile());
        seeded.set(QStringLiteral("zmb.firstRunComplete"), true);
    }
    ProcessServices process;
    WindowApp app(process.preferences, process.telemetry, quietOptions());
    EXPECT_FALSE(app.state().selectedVault());
    MainWindowView* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->findChild<OnboardingView*>(), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zembra"));
    EXPECT_EQ(window->size(), QSize(1100, 720));
    // The folder-access window opens over the shown main window, in front of it, and is the active window.
    QDialog* sheet = nullptr;
    // The sheet opens after the constructor has returned, so it is looked up anew on each poll.
    // The assertion also guarantees that the pointer is not null below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sheet = window->findChild<QDialog*>(QStringLiteral("permissionSheet"));
            return sheet && QApplication::activeWindow() == sheet;
        },
        5000));
    EXPECT_NE(sheet->findChild<PermissionRequestView*>(), nullptr);
    // The transient relation is kept between the native window handles, not the widgets, and a
    // widget has a handle only once its native window exists.
    ASSERT_NE(sheet->windowHandle(), nullptr);
    EXPECT_EQ(sheet->windowHandle()->transientParent(), window->windowHandle());
    window->close();
    app.state().waitUntilIdle();
}

// A dialog the first-run flow opens without a parent (the new-folder panel) opens in front of the main window,
// transient for it, and has the focus while it runs.
TEST(WindowAppTest, ADialogWithoutAParentOpensInFrontOfTheWindowAndTakesTheFocus)
{
    EmptyHome home;
    ProcessServices process;
    WindowApp app(process.preferences, process.telemetry, quietOptions());
    MainWindowView* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // What the running dialog looked like; it is gone once chooseNewFolder returns.
    QString shownName;
    QWindow* transientParent = nullptr;
    bool active = false;
    // chooseNewFolder blocks until the dialog closes. The observer is therefore queued beforehand
    // and runs inside the dialog's own event loop; the locals it captures by reference outlive
    // that call.
    QTimer::singleShot(0, [&] {
        // Turns null if the dialog is destroyed during a wait, so the checks below do not touch a
        // deleted widget.
        QPointer<QWidget> shown;
        (void)QTest::qWaitFor([&] { return (shown = QApplication::activeModalWidget()) != nullptr; }, 5000);
        active = QTest::qWaitFor([&] { return shown && QApplication::activeWindow() == shown; }, 5000);
        if (!shown)
            return;
        shownName = shown->objectName();
        if (shown->windowHandle())
            transientParent = shown->windowHandle()->transientParent();
        // Rejecting ends the dialog's loop and lets chooseNewFolder return; a cancelled panel
        // gives nullopt.
        if (auto* dialog = qobject_cast<QDialog*>(shown.data()))
            dialog->reject();
    });
    QtDialogs dialogs;
    NewFolderPanel panel;
    panel.title = QStringLiteral("New Folder");
    panel.prompt = QStringLiteral("Create");
    panel.startFolder = QDir::homePath();
    EXPECT_EQ(dialogs.chooseNewFolder(panel), std::nullopt);
    EXPECT_EQ(shownName, QStringLiteral("newFolderDialog"));
    EXPECT_TRUE(active) << "the dialog became the active window";
    EXPECT_EQ(transientParent, window->windowHandle());
    window->close();
    app.state().waitUntilIdle();
}

// With demo mode on and the first run done, the main window lists the demo vault.
TEST(WindowAppTest, InDemoModeTheMainWindowListsTheDemoVault)
{
    EmptyHome home;
    {
        Preferences seeded(AppPaths::preferencesFile());
        seeded.set(QStringLiteral("zmb.firstRunComplete"), true);
        seeded.set(QStringLiteral("demoModeEnabled"), true);
    }
    ProcessServices process;
    WindowApp app(process.preferences, process.telemetry, quietOptions());
    ASSERT_TRUE(app.state().selectedVault().has_value());
    EXPECT_EQ(app.state().selectedVault()->name, QStringLiteral("Demo Vault"));
    EXPECT_TRUE(app.state().selectedVault()->path.toLocalFile().startsWith(home.path()));

    MainWindowView* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zembra"));
    EXPECT_EQ(window->size(), QSize(1100, 720));
    EXPECT_EQ(app.windows().window(QStringLiteral("main")), window);

    // Two steps are waited for in order: the scan has counted the notes, then the window has
    // changed to the list. The scan gets the longer limit because it reads files.
    ASSERT_TRUE(QTest::qWaitFor([&app] { return app.state().scannedNoteCount().has_value(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->listContent() == ListContent::List; }, 5000));
    // The demo notes are listed, and Today is shown.
    QStringList notes;
    // Built-in lists would be there without notes, so only lists made from a file prove that the
    // vault was read.
    for (const TaskList& list : app.state().listReader().lists()) {
        if (list.kind() == TaskList::File)
            notes << listTitle(list);
    }
    EXPECT_GE(notes.size(), 5) << notes.join(", ").toStdString();
    auto* pane = window->listArea()->findChild<TaskListPane*>();
    ASSERT_NE(pane, nullptr) << "the list area shows task rows";
    EXPECT_EQ(app.state().navigation().activeListId(), TaskList::today().id());
    EXPECT_TRUE(QTest::qWaitFor([pane] { return pane->model()->rowCount() > 0; }, 5000));
    window->close();
    app.state().waitUntilIdle();
}

TEST(WindowAppTest, TheSidebarOpensTheSmartListEditorAsASheetForANewAndAnEditedList)
{
    EmptyHome home;
    WindowApp::Options options;
    options.followDesktop = false;
    options.state.indexer.watch = false;
    ProcessServices process;
    WindowApp app(process.preferences, process.telemetry, options);
    MainWindowView* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    SidebarController& sidebar = window->sidebarController();
    // No vault has been chosen on this empty home, and a new smart list must be possible all the
    // same.
    ASSERT_TRUE(sidebar.footerEnabled(SidebarController::Footer::NewSmartList));

    sidebar.triggerFooter(SidebarController::Footer::NewSmartList);
    // A guarded pointer, because the wait below recognises the deletion by its turning null.
    QPointer<SmartListEditor> editor = window->findChild<SmartListEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("New Smart List"));
    editor->reject();
    EXPECT_TRUE(QTest::qWaitFor([&editor] { return editor.isNull(); }, 2000)) << "deleted once closed";

    SmartListDefinition work;
    work.name = QStringLiteral("Work");
    app.state().listReader().saveSmartList(work);
    // Rebuilds the rows at once, so the saved list has its row before the menu is asked for.
    window->sidebarBinding().rebuildNow();
    const QString row = TaskList::custom(work).id();
    // value(0) gives an empty text when the row has no menu, which fails the check instead of
    // reading out of range.
    ASSERT_EQ(sidebar.menuFor(row).value(0), QStringLiteral("Edit Smart List…"));
    sidebar.triggerMenu(row, 0);
    // Finds the right editor only because the deletion of the first one was waited for above.
    editor = window->findChild<SmartListEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit Smart List"));
    // Editing starts from the stored definition, not from a blank one as for a new list.
    EXPECT_EQ(editor->model().draft(), work);
    editor->reject();
    window->close();
    app.state().waitUntilIdle();
}
