/*
 * Builds the main window, quick-add forms and task detail window over a real app state, one scene
 * per state name. WindowScene points the app's files at a temporary folder, selects a vault and
 * waits for its scan; renderWindowScene() then creates the widget and puts it into the wanted
 * condition. The small forms are finished before they are returned, while the main window leaves
 * its last steps to a prepare callback that runs once it is shown. The file root is shared by the
 * whole process, so two of these scenes must not be alive at once.
 */
#include "RenderWindow.h"

#include "RenderAppState.h"
#include "app/ErrorToast.h"
#include "app/ListSwitcherOverlay.h"
#include "app/MainWindowRules.h"
#include "app/MainWindowView.h"
#include "app/MenuBarPopover.h"
#include "app/QuickAddWindow.h"
#include "app/SidebarBinding.h"
#include "app/SidebarController.h"
#include "app/SidebarView.h"
#include "app/TaskDetailWindowView.h"
#include "app/TaskListArea.h"
#include "app/style/StyleState.h"
#include "engine/CaptureText.h"
#include "identity/TaskIdentityStore.h"
#include "platform/AppPaths.h"
#include "platform/CloudStorage.h"
#include "platform/Dialogs.h"
#include "platform/DockBadge.h"
#include "platform/FolderGrants.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/SystemHooks.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"
#include "views/TaskListPane.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

namespace zembra {

namespace {

// Time stands still at nine in the morning, local time, on the given day, so what the widgets
// derive from the clock does not change between runs. It is stored as UTC: in a zone two hours
// ahead, now() returns 07:00 UTC.
class MorningClock final : public Clock {
public:
    explicit MorningClock(const QDate& day)
        : m_now(QDateTime(day, QTime(9, 0)).toUTC())
    {
    }
    QDateTime now() const override { return m_now; }

private:
    QDateTime m_now;
};

// The app state on the demo vault (or on no vault), with headless services and the app's files in a temporary
// folder, and one of the window's widgets over it.
class WindowScene : public RenderScene {
public:
    enum class Folder { None, Demo, Empty };
    // Members are initialised in the order they are declared, not as listed here. m_rootSet is a
    // comma expression used for its side effect: it redirects AppPaths after m_data has created
    // the folder and before m_preferences and the services after it are built. Moving m_rootSet
    // below them would let them start with the previous root.
    WindowScene(const QDate& today, Folder folder)
        : RenderScene(nullptr)
        , m_clock(today)
        , m_rootSet((AppPaths::setRootForTesting(m_data.path()), true))
        , m_identity(m_clock, QStringLiteral("RENDER"), identityOptions(m_data.filePath(QStringLiteral("Identity"))))
    {
        AppState::Options options;
        options.bootstrap = false;
        options.indexer.watch = false;
        // The state receives the services held as members of this scene, which is why it is
        // created in the body, once they have been constructed.
        m_state = std::make_unique<AppState>(AppState::Dependencies { m_preferences, m_clock, m_manager, m_sandbox,
                                                 m_demo, m_identity, m_badge, m_hooks },
            options);
        // Folder::None matches neither branch, so no vault is selected. Selecting does not wait
        // for the scan; waitForScan() does that.
        if (folder == Folder::Demo)
            m_state->selectVault(m_demo.demoVault());
        else if (folder == Folder::Empty)
            m_state->selectVault(emptyVault());
    }
    ~WindowScene() override
    {
        // The widget uses the state and the state uses the services, so they go in that order. The
        // process-wide root is released after both, so that neither is torn down with its paths
        // already switched.
        m_widget.reset();
        m_state.reset();
        AppPaths::setRootForTesting(QString());
    }
    AppState& state() { return *m_state; }
    Preferences& preferences() { return m_preferences; }
    const Clock& clock() const { return m_clock; }
    void setWidget(QWidget* widget) { m_widget.reset(widget); }
    void setPrepare(std::function<void()> prepare) { m_prepare = std::move(prepare); }

    // Runs the event loop until a scan has been counted, then lets the state go idle and delivers
    // what that posted. Call it with a vault selected: without one there is no scan to count, and
    // the loop would spin until it gives up after 60 seconds.
    bool waitForScan()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_state->scannedNoteCount()) {
            // The 50 ms limit returns control often enough for the elapsed time to be checked even
            // when events keep arriving.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (timer.elapsed() > 60000)
                return false;
        }
        m_state->waitUntilIdle();
        QCoreApplication::processEvents();
        return true;
    }
    // The one task of the vault with this status whose text contains `text`; none when no task or more than
    // one matches, so a scene never depends on the order the notes were read in.
    std::optional<TaskRef> taskWithText(const QString& text, TaskStatus status)
    {
        // A task is identified by its note's key in the table and its line in that note. The
        // status is compared first, so a finished task with the same words does not make an open
        // one ambiguous.
        std::optional<TaskRef> found;
        const TasksByFile& table = m_state->tasksByFile();
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            const TaskBlockPtr& block = it.value();
            // A file can have a null block; the loop condition skips it.
            for (int task = 0; block && task < block->size(); ++task) {
                if (block->status(task) != status || !block->text(task).toString().contains(text))
                    continue;
                // A second match ends the search, whether it is in the same note or another one.
                if (found)
                    return std::nullopt;
                found = TaskRef { it.key(), block->line(task) };
            }
        }
        return found;
    }

private:
    // A folder with one note and no task in it: the sidebar counts of a vault with nothing to do.
    Vault emptyVault()
    {
        const QString folder = m_data.filePath(QStringLiteral("Notes"));
        QDir().mkpath(folder);
        QFile note(folder + QStringLiteral("/Ideas.md"));
        if (note.open(QIODevice::WriteOnly))
            note.write("# Ideas\n\nNothing to do here yet.\n");
        return Vault { QStringLiteral("empty-vault"), QStringLiteral("Notes"), QUrl::fromLocalFile(folder), false, true,
            false };
    }

    // Static because it is called from the constructor's initialiser list, before the object is
    // complete.
    static TaskIdentityStore::Options identityOptions(const QString& dir)
    {
        TaskIdentityStore::Options o;
        o.identityDir = dir;
        return o;
    }

    // The order of these members is a dependency order: the folder and clock come first, then the
    // root switch, the preferences, the services that take references to them, and the state last.
    // Destruction runs the other way, so the temporary folder outlives everything that keeps files
    // in it.
    QTemporaryDir m_data;
    MorningClock m_clock;
    bool m_rootSet;
    Preferences m_preferences;
    LocalFolderGrants m_grants;
    HeadlessDialogs m_dialogs;
    LocalCloudStorage m_cloud;
    SandboxAccessManager m_sandbox { m_preferences, m_grants, m_dialogs };
    VaultManager m_manager { m_preferences, m_sandbox, m_cloud, m_clock };
    DemoModeManager m_demo { m_preferences, m_clock };
    TaskIdentityStore m_identity;
    NoDockBadge m_badge;
    SystemHooks m_hooks;
    std::unique_ptr<AppState> m_state;
};

// Creates the window at its default size and hands it to the scene; the returned pointer is for
// further setup and must not be deleted. An empty `inputs` leaves the window without replacement
// content inputs. The opener is static because the window keeps its address for longer than this
// call.
MainWindowView* makeWindow(WindowScene& scene, StyleState& style, std::function<ListContentInputs()> inputs = {})
{
    static NoOpener opener;
    MainWindowView::Options options;
    options.contentInputs = std::move(inputs);
    options.listArea = taskListAreaFactory(scene.clock(), scene.preferences(), opener);
    options.urlOpener = &opener;
    options.clock = &scene.clock();
    auto* window = new MainWindowView(scene.state(), scene.preferences(), std::move(options), nullptr, &style);
    window->resize(1100, 720);
    scene.setWidget(window);
    return window;
}

// After the window is shown: the sidebar and the content read the state, the skeletons stand still.
void settleWindow(MainWindowView* window)
{
    // Pending events go first so the rebuild and refresh work on current state, and the second
    // round delivers what those two posted.
    QCoreApplication::processEvents();
    window->sidebarBinding().rebuildNow();
    window->refreshContent();
    QCoreApplication::processEvents();
}

} // namespace

const QStringList& windowStates()
{
    static const QStringList states { QStringLiteral("window"), QStringLiteral("window-novault"),
        QStringLiteral("window-loading"), QStringLiteral("window-notasks"), QStringLiteral("window-picklist"),
        QStringLiteral("window-drawer"), QStringLiteral("window-drawer-640"), QStringLiteral("window-drawer-820"),
        QStringLiteral("window-drop"), QStringLiteral("window-toast"), QStringLiteral("window-toast-settings"),
        QStringLiteral("switcher"), QStringLiteral("quickadd"), QStringLiteral("quickadd-filled"),
        QStringLiteral("quickadd-disabled"), QStringLiteral("taskdetail"), QStringLiteral("taskdetail-task"),
        QStringLiteral("traypopup"), QStringLiteral("panel-addtext"), QStringLiteral("panel-error") };
    return states;
}

// Names are matched by equality or prefix and not checked against windowStates(). One that matches
// nothing, like "window" itself, gives the plain main window on the demo vault.
std::unique_ptr<RenderScene> renderWindowScene(
    const QString& state, StyleState& style, const QDate& today, QString& problem)
{
    // "window-loading" counts as having a vault and waits for the full scan like the others. Its
    // loading look is put on afterwards through the content inputs and the sidebar skeleton.
    const bool withVault = state != QLatin1String("window-novault") && state != QLatin1String("quickadd-disabled");
    const auto folder = !withVault                 ? WindowScene::Folder::None
        : state == QLatin1String("window-notasks") ? WindowScene::Folder::Empty
                                                   : WindowScene::Folder::Demo;
    auto scene = std::make_unique<WindowScene>(today, folder);
    if (withVault && !scene->waitForScan()) {
        problem = QStringLiteral("the demo vault's scan did not finish");
        return nullptr;
    }
    AppState& app = scene->state();
    if (withVault)
        app.navigation().selectList(TaskList::today().id());

    if (state.startsWith(QLatin1String("quickadd"))) {
        auto* form = new MenuBarPopover(app, scene->clock(), nullptr, &style);
        form->resize(400, 220);
        scene->setWidget(form);
        if (state == QLatin1String("quickadd-filled")) {
            // The angle brackets and ampersand are sample text that shows how the field draws
            // markup characters. The cursor goes back to the start because a line edit scrolls to
            // its cursor, which would otherwise hide the first words.
            form->field()->setText(QStringLiteral("Call the bank about the <b>card</b> & fees !h"));
            form->pickDue(DueChoice::Tomorrow);
            form->pickPriority(Priority::High);
            form->field()->setCursorPosition(0);
        } else if (state == QLatin1String("quickadd-disabled")) {
            form->field()->setText(QStringLiteral("Water the plants"));
        }
        // The first height was provisional. The final one is taken from the size hint after the
        // text and choices are in.
        form->resize(400, form->sizeHint().height());
        return scene;
    }
    if (state == QLatin1String("traypopup") || state.startsWith(QLatin1String("panel-"))) {
        const bool tray = state == QLatin1String("traypopup");
        auto* window = new QuickAddWindow(
            app, scene->clock(), tray ? QuickAddWindow::Role::TrayPopup : QuickAddWindow::Role::Panel, &style);
        scene->setWidget(window);
        if (state == QLatin1String("panel-addtext")) {
            // What `zembra --add-text` hands over: a copied list line, cleaned into one title.
            app.setPendingQuickAddText(taskTitleFromServiceText(
                QStringLiteral("  - [ ] Reply to Dana about the <b>offsite</b>\n      agenda & budget  ")));
        } else if (state == QLatin1String("panel-error")) {
            // A real failed add: the note quick add writes to is read-only, so the write fails, the typed text
            // stays and the form shows the app's own sentence.
            const std::optional<QUrl> target = app.selectedVault() && app.selectedVault()->isObsidian
                ? app.editor().quickAddDailyNoteURL()
                : app.editor().inboxNoteURL();
            // Setting permissions also fails when the note does not exist, so this doubles as a
            // check for it. If the write gets through in spite of the read-only mode, the check
            // after add() catches it.
            if (!target || !QFile::setPermissions(target->toLocalFile(), QFileDevice::ReadOwner)) {
                problem = QStringLiteral("could not make the quick-add note read-only");
                return nullptr;
            }
            window->form()->field()->setText(QStringLiteral("Book the dentist !h"));
            window->form()->add();
            // The write must have finished and its result been delivered before the form can be
            // inspected.
            app.editor().waitForFileWrites();
            QCoreApplication::processEvents();
            // Both signs of a failed add are required: the text is kept and the error label shows.
            // isVisibleTo() is used because the window has not been shown yet, so isVisible()
            // would be false even for a label that will appear.
            if (window->form()->field()->text().isEmpty() || !window->form()->errorLabel()->isVisibleTo(window)) {
                problem = QStringLiteral("the add to a read-only note did not fail as it should");
                return nullptr;
            }
        }
        // Moves the text left by "panel-addtext" into the form. It has to come before
        // adjustSize(), so the window is measured with its final content.
        window->form()->takePendingText();
        window->form()->field()->setCursorPosition(0);
        window->adjustSize();
        return scene;
    }
    if (state.startsWith(QLatin1String("taskdetail"))) {
        static NoOpener opener;
        auto* window = new TaskDetailWindowView(app, scene->clock(), &opener, nullptr, &style);
        window->resize(420, 600);
        scene->setWidget(window);
        if (state == QLatin1String("taskdetail-task")) {
            const auto ref = scene->taskWithText(QStringLiteral("Plan tomorrow"), TaskStatus::open());
            if (!ref) {
                problem = QStringLiteral("the demo vault has no single open task \u201cPlan tomorrow\u201d");
                return nullptr;
            }
            // "taskdetail" skips this and shows the window with nothing selected by this function.
            app.navigation().setSelection(*ref);
        }
        return scene;
    }

    std::function<ListContentInputs()> inputs;
    if (state == QLatin1String("window-loading")) {
        // The vault's lists as they stand before its first table, with Today shown and the scan still running.
        inputs = [&app] {
            // Evaluated whenever the window asks, so the list values are read from the state at
            // that moment. The reference to `app` holds because the scene destroys the window
            // before the state.
            return ListContentInputs { true, !app.listReader().lists().isEmpty(), true,
                app.listReader().currentList().has_value() };
        };
    } else if (state == QLatin1String("window-notasks"))
        inputs = [] { return ListContentInputs { true, false, false, false }; };
    MainWindowView* window = makeWindow(*scene, style, inputs);
    if (state == QLatin1String("window-drawer-640"))
        window->resize(640, 720);
    else if (state == QLatin1String("window-drawer-820"))
        window->resize(820, 720);

    // Replaces the Today list that was selected above.
    if (state == QLatin1String("window-picklist"))
        app.navigation().setActiveListId(QStringLiteral("smart.none"));
    if (state.startsWith(QLatin1String("window-drawer"))) {
        scene->preferences().set(kDetailMode, rawValue(DetailMode::Drawer));
        // With no active task the drawer mode is still set, but nothing is selected. Otherwise the
        // first row is chosen: its block gives the note's URL, and its task index within that
        // block gives the line.
        if (!app.listReader().activeTasks().isEmpty()) {
            const TaskRows rows = app.listReader().activeTasks();
            app.navigation().setSelection(TaskRef { rows.block(0).url(), rows.block(0).line(rows.task(0)) });
        }
    }
    if (state == QLatin1String("window-toast"))
        app.editor().showError(QStringLiteral("Couldn’t save “Groceries.md”: the note changed on disk. Try again."));
    // The sentence a launch shows after the settings file was found damaged and kept aside.
    if (state == QLatin1String("window-toast-settings"))
        app.editor().showError(Preferences::unusableFileSentence(QStringLiteral("preferences.json.unusable")));
    // `state` is captured by value because the parameter is a reference that may be gone when this
    // runs. The window pointer and `app` belong to the same scene as the callback. settleWindow()
    // comes first since it rebuilds the sidebar from the real state, which would undo the changes
    // made below it.
    scene->setPrepare([window, state, &app] {
        settleWindow(window);
        if (state == QLatin1String("window-loading")) {
            // The first scan runs: the sidebar shows its skeleton as well.
            SidebarInputs sidebar = window->sidebarController().inputs();
            sidebar.showsSkeleton = true;
            window->sidebarController().setInputs(sidebar);
            window->sidebar()->sync();
        }
        // Done after the sidebar sync so that skeletons it brings in are frozen too. A fixed phase
        // keeps the picture independent of when it is taken.
        for (SkeletonView* skeleton : window->findChildren<SkeletonView*>())
            skeleton->freeze(0.6);
        if (state == QLatin1String("window-drop")) {
            // Mail hovering the list, off its rows: the accent border over the whole list.
            if (auto* pane = window->listArea()->findChild<TaskListPane*>())
                pane->dropArea()->setTargeted(true);
        }
        if (state == QLatin1String("switcher")) {
            app.navigation().setShowListSwitcher(true);
            // The filter text is entered before the step down, so the highlight moves within the
            // list as filtered by "in".
            window->switcher()->field()->setText(QStringLiteral("in"));
            window->switcher()->model().moveDown();
        }
        QCoreApplication::processEvents();
    });
    return scene;
}

} // namespace zembra
