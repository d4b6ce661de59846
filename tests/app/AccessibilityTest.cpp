/*
 * Reads and drives the main window only through Qt's accessible objects: task rows and their
 * actions, the overdue heading, the sidebar with its footer, and the names of buttons. The fixture
 * scans a note from a vault on disk, builds the window over that state, and a test then picks a
 * list with show() and finds objects by name. Actions go in through the accessible action
 * interface; results are read from a new lookup, from the state or from the note. launch() has to
 * come first, since the helpers use the vault, state and window it sets up. Timers and the
 * scheduler are fakes, so a delayed tick needs finish() before its effect can be checked.
 */
#include "tests/state/StateFixture.h"

#include "app/MainWindowView.h"
#include "app/SidebarController.h"
#include "app/SidebarView.h"
#include "app/TaskListArea.h"
#include "app/style/StyleState.h"
#include "app/style/Tokens.h"
#include "planning/PlanReviewController.h"
#include "platform/fake/FakeOneShotTimer.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeUrlOpener.h"
#include "views/TaskListPane.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QTest>

// Names in failure messages read as text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace zembra;
using namespace zembra::test;

namespace {

// The main window over a vault with slipped tasks (today is 2024-05-03), read the way a screen reader reads it:
// through the accessible objects of its widgets.
class AccessibilityFixture : public StateFixture {
protected:
    // Set before launch() builds the window, so motion is already reduced when its widgets are
    // made; the tests only process events after an action and wait for no animation.
    AccessibilityFixture() { style.setReduceMotion(true); }
    ~AccessibilityFixture() override
    {
        // The window goes first because it was handed the plan by raw pointer and the state by
        // reference; the plan, built on the state, follows.
        window.reset();
        plan.reset();
        // Null if a test ended before launch() made the state. Otherwise work still in flight ends
        // here, before the base fixture is taken down.
        if (state)
            state->waitUntilIdle();
    }

    MainWindowView& launch()
    {
        // The vault exists before the state is made, and the scan is awaited before the window is
        // built, so the window opens on tasks that are already known.
        vault = addVault(QStringLiteral("Notes"), { { QStringLiteral("Plan.md"), kPlan } });
        makeState();
        EXPECT_TRUE(waitForScan());
        settle();
        plan = std::make_unique<PlanReviewController>(PlanReviewController::Dependencies { *state, prefs, clock });
        MainWindowView::Options o;
        o.timers = timers.factory();
        o.urlOpener = &opener;
        o.clock = &clock;
        // The window and its list area share this one controller by raw pointer; the fixture keeps
        // ownership, which is why the destructor resets the window before the plan.
        o.plan = plan.get();
        o.listArea = taskListAreaFactory(clock, prefs, opener, nullptr, {}, plan.get(), &scheduler);
        window = std::make_unique<MainWindowView>(*state, prefs, std::move(o), nullptr, &style);
        window->resize(1100, 720);
        window->show();
        // Activated by hand and then awaited, because a window that is merely shown need not
        // become the active one on every platform.
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
        processEvents();
        return *window;
    }
    // Goes through the navigation state and not through a sidebar click, so a test reaches its
    // list without depending on the sidebar. The events processed afterwards let the pane follow.
    void show(const TaskList& list)
    {
        state->navigation().selectList(list.id());
        processEvents();
    }
    // Several rounds, because handling one batch of events can post further ones, and the
    // accessible tree should have caught up with the state before it is read.
    void processEvents()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    // Lets the ticks' delay pass and every write finish.
    void finish()
    {
        // One second of fake time, with no real wait. It comes first because a delayed tick has to
        // fire before there is a write to wait for.
        scheduler.advance(std::chrono::milliseconds(1000));
        // Waiting and event handling alternate: a finished write may report back through the event
        // loop, and what runs there may start another write.
        for (int i = 0; i < 8; ++i) {
            state->editor().waitForFileWrites();
            QApplication::processEvents();
        }
        settle();
        processEvents();
    }
    // Reads the file anew on each call and returns its first line beginning with `start`. The two
    // marker texts hold none of the strings the cases look for, so a missing file or line fails
    // the check and shows up in its message.
    QString noteLine(const QString& start) const
    {
        QFile f(vault.path.toLocalFile() + QStringLiteral("/Plan.md"));
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
            if (line.startsWith(start))
                return line;
        }
        return QStringLiteral("<no line>");
    }
    // Looked up on each call and never cached, so a pane that was replaced is not used by mistake.
    // It is null when the list area holds no such pane, and rows() relies on there being one.
    TaskListPane* pane() const { return window->listArea()->findChild<TaskListPane*>(); }
    QAccessibleInterface* rows() const { return QAccessible::queryAccessibleInterface(pane()->view()); }
    // The child of `parent` with this name, or none.
    static QAccessibleInterface* named(QAccessibleInterface* parent, const QString& name)
    {
        // Only direct children are searched and the first match wins. A null parent gives null, so
        // a failed lookup can be passed straight in and is caught by the caller's check.
        for (int i = 0; parent && i < parent->childCount(); ++i) {
            QAccessibleInterface* child = parent->child(i);
            if (child && child->text(QAccessible::Name) == name)
                return child;
        }
        return nullptr;
    }
    // A null object or one without an action interface gives an empty list, so a check that looks
    // for an action fails with a message and does not crash.
    static QStringList actions(QAccessibleInterface* part)
    {
        QAccessibleActionInterface* act = part ? part->actionInterface() : nullptr;
        return act ? act->actionNames() : QStringList();
    }
    // Runs an action the part offers.
    static void act(QAccessibleInterface* part, const QString& action)
    {
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // goes on with its next line.
        ASSERT_TRUE(part && part->actionInterface());
        ASSERT_TRUE(actions(part).contains(action)) << action.toStdString();
        part->actionInterface()->doAction(action);
    }
    // Every object under `root`, depth first, with its path of names.
    static void walk(QAccessibleInterface* root, const QString& path,
        const std::function<void(QAccessibleInterface*, const QString&)>& visit, int depth = 0)
    {
        // The depth limit ends a branch that leads back to itself. The root counts as depth 0, so
        // objects down to depth 60 are still visited.
        if (!root || depth > 60)
            return;
        // A parent is visited before its children, and children in index order; the banner test
        // compares its names in exactly this order.
        visit(root, path);
        for (int i = 0; i < root->childCount(); ++i) {
            QAccessibleInterface* child = root->child(i);
            if (child)
                walk(child, path + u'/' + child->text(QAccessible::Name), visit, depth + 1);
        }
    }

    // Two slipped tasks, two due today, one done today.
    const QString kPlan = QStringLiteral("- [ ] late one 📅 2024-05-01\n- [ ] late two 📅 2024-04-30\n"
                                         "- [ ] first #work 🔁 every day 📅 2024-05-03\n"
                                         "- [ ] second 📅 2024-05-03\n- [x] closed 📅 2024-05-03 ✅ 2024-05-03\n");
    // Members are destroyed from the last to the first, so the style, the fakes and the vault
    // declared above the plan and the window outlive both.
    StyleState style;
    FakeTimerClock timers;
    FakeScheduler scheduler;
    FakeUrlOpener opener;
    Vault vault;
    std::unique_ptr<PlanReviewController> plan;
    std::unique_ptr<MainWindowView> window;
};

// A row action, and what the row and its line in the note read afterwards.
struct RowActionCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and use
    // only letters, digits and underscores.
    const char* name;
    const char* title;
    const char* action;
    bool checkedBefore;
    bool checkedAfter;
    const char* lineAfter; // the start of the task's line in the note
    const char* lineHolds; // and text it holds
};

// WithParamInterface adds the parameter alone. The fixture is already a gtest Test, and
// TestWithParam would bring in a second Test base.
class RowActions : public AccessibilityFixture, public ::testing::WithParamInterface<RowActionCase> { };

// In the TickOpen case the row "second" starts unchecked and offers "Mark as done" first. After
// the action the note has a line starting "- [x] second" that holds "✅ 2024-05-03", and the row,
// found again, is checked and offers "Mark as not done" first.
TEST_P(RowActions, ARowReadsAsACheckableItemAndItsActionsChangeTheNote)
{
    const RowActionCase& c = GetParam();
    launch();
    show(TaskList::file(noteURL(vault, QStringLiteral("Plan.md")), QStringLiteral("Plan")));
    QAccessibleInterface* row = named(rows(), QString::fromUtf8(c.title));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_TRUE(row->state().checkable);
    // The state flags are one-bit fields of an integer type; the cast makes both sides bool, for
    // the comparison and for the failure message.
    EXPECT_EQ(bool(row->state().checked), c.checkedBefore);
    // The press action is named as the checkbox is; the menu's actions follow.
    ASSERT_FALSE(actions(row).isEmpty());
    EXPECT_EQ(actions(row).first(), c.checkedBefore ? "Mark as not done" : "Mark as done");
    EXPECT_TRUE(actions(row).contains(QStringLiteral("Status: Cancelled")));
    EXPECT_TRUE(actions(row).contains(QStringLiteral("Priority: None")));

    // The standard press action is taken too, though only the checkbox's label is offered for it.
    const QString action = QString::fromUtf8(c.action);
    // Comparing two booleans covers both directions: "Press" must not be listed, while the action
    // of each other case must be.
    EXPECT_EQ(actions(row).contains(action), action != QAccessibleActionInterface::pressAction());
    // Called directly because act() insists that the action is listed, which "Press" is not.
    row->actionInterface()->doAction(action);
    finish();

    EXPECT_TRUE(noteLine(QString::fromUtf8(c.lineAfter)).contains(QString::fromUtf8(c.lineHolds)))
        << noteLine(QString::fromUtf8(c.lineAfter)).toStdString();
    // Looked up again by title, as the edit may have given the row a new accessible object; the
    // pointer from before the action is not used any more.
    QAccessibleInterface* after = named(rows(), QString::fromUtf8(c.title));
    ASSERT_TRUE(after);
    EXPECT_EQ(bool(after->state().checked), c.checkedAfter);
    EXPECT_EQ(actions(after).first(), c.checkedAfter ? "Mark as not done" : "Mark as done");
}

// The start of the line carries the status mark. "Status: In Progress" writes [/], which still
// counts as unchecked, while "Priority: High" keeps [ ] and only adds its sign. ReopenClosed looks
// for the due date, which has to survive the reopening.
INSTANTIATE_TEST_SUITE_P(Rows, RowActions,
    ::testing::Values(
        RowActionCase { "TickOpen", "second", "Mark as done", false, true, "- [x] second", "✅ 2024-05-03" },
        RowActionCase { "ReopenClosed", "closed", "Mark as not done", true, false, "- [ ] closed", "📅 2024-05-03" },
        RowActionCase { "PressIsTheTick", "second", "Press", false, true, "- [x] second", "✅" },
        RowActionCase { "MenuPriority", "second", "Priority: High", false, false, "- [ ] second", "⏫" },
        RowActionCase { "MenuStatus", "second", "Status: In Progress", false, false, "- [/] second", "second" }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AccessibilityFixture, ARowIsNamedByItsTitleAndDescribedByItsBadges)
{
    launch();
    show(TaskList::file(noteURL(vault, QStringLiteral("Plan.md")), QStringLiteral("Plan")));
    QAccessibleInterface* row = named(rows(), QStringLiteral("first"));
    ASSERT_TRUE(row);
    // The three parts come from the line's tag, its repeat rule and its due date, which is the
    // fixture's today.
    EXPECT_EQ(row->text(QAccessible::Description), QStringLiteral("#work, Repeats, Today"));
    EXPECT_FALSE(row->rect().isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(pane()->view())->indexOfChild(row), rows()->indexOfChild(row));
    // child() and indexOfChild() must be inverses down to the pointer: asking again for the same
    // index has to give the same object, not an equal one.
    EXPECT_EQ(rows()->child(rows()->indexOfChild(row)), row);
    // Selecting it through its focus action marks it selected, as a click does.
    act(row, QAccessibleActionInterface::setFocusAction());
    processEvents();
    EXPECT_TRUE(named(rows(), QStringLiteral("first"))->state().selected);
    EXPECT_FALSE(named(rows(), QStringLiteral("second"))->state().selected);
}

// The notes' dates 2024-05-01 and 2024-04-30 lie before today, 2024-05-03, which makes the two
// overdue tasks. While the heading is collapsed their rows are absent from the tree. The heading's
// name changes from "Show" to "Hide" with its state, so each step looks it up under the name it
// should have by then.
TEST_F(AccessibilityFixture, TheOverdueHeadingIsAButtonThatExpandsAndCollapses)
{
    launch();
    show(TaskList::today());
    QAccessibleInterface* heading = named(rows(), QStringLiteral("Show 2 overdue tasks"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->role(), QAccessible::Button);
    EXPECT_TRUE(heading->state().focusable);
    EXPECT_TRUE(heading->state().collapsed);
    EXPECT_FALSE(named(rows(), QStringLiteral("late one")));

    act(heading, QAccessibleActionInterface::pressAction());
    processEvents();
    QAccessibleInterface* open = named(rows(), QStringLiteral("Hide 2 overdue tasks"));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->state().expanded);
    EXPECT_EQ(open->text(QAccessible::Value), QStringLiteral("Expanded"));
    EXPECT_TRUE(named(rows(), QStringLiteral("late one")));
    // The expansion is stored in the preferences and not only held by the view.
    EXPECT_TRUE(prefs.get(kOverdueExpanded));

    act(open, QAccessibleActionInterface::pressAction());
    processEvents();
    EXPECT_TRUE(named(rows(), QStringLiteral("Show 2 overdue tasks")));
    EXPECT_FALSE(named(rows(), QStringLiteral("late one")));
}

TEST_F(AccessibilityFixture, TheSidebarShowsItsRowsWithTheActiveOneSelectedAndItsFooterButtons)
{
    launch();
    show(TaskList::today());
    QAccessibleInterface* sidebar = QAccessible::queryAccessibleInterface(window->sidebar()->view());
    QAccessibleInterface* today = named(sidebar, QStringLiteral("Today"));
    QAccessibleInterface* inbox = named(sidebar, QStringLiteral("Inbox"));
    ASSERT_TRUE(today && inbox);
    EXPECT_TRUE(today->state().selected);
    EXPECT_FALSE(inbox->state().selected);
    act(inbox, QAccessibleActionInterface::pressAction());
    processEvents();
    // The press is checked in the navigation state first and then in the tree, so a row that only
    // looks selected would not pass.
    EXPECT_EQ(state->navigation().activeListId(), TaskList::inbox().id());
    EXPECT_TRUE(named(sidebar, QStringLiteral("Inbox"))->state().selected);
    EXPECT_FALSE(named(sidebar, QStringLiteral("Today"))->state().selected);

    int settingsOpened = 0;
    // Set only now, after the window was built, so the footer is refreshed before its Settings
    // button is looked up and expected to be enabled.
    window->sidebarController().setSettingsOpener([&] { ++settingsOpened; });
    window->sidebar()->footer()->refresh();
    QAccessibleInterface* footer = QAccessible::queryAccessibleInterface(window->sidebar()->footer());
    QAccessibleInterface* settings = named(footer, QStringLiteral("Settings"));
    QAccessibleInterface* smartList = named(footer, QStringLiteral("New Smart List"));
    ASSERT_TRUE(settings && smartList);
    EXPECT_EQ(settings->role(), QAccessible::Button);
    EXPECT_EQ(smartList->role(), QAccessible::Button);
    EXPECT_FALSE(settings->state().disabled);
    act(settings, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(AccessibilityFixture, EveryButtonInTheWindowHasANameAndTheArtIsNotRead)
{
    // Has to be set before launch(), so that the window is built with the drawer as its detail
    // mode.
    prefs.set(kDetailMode.name(), QStringLiteral("drawer"));
    launch();
    show(TaskList::today());
    // The banner has to be up during the walk, because its two buttons are among the names
    // expected below.
    ASSERT_TRUE(plan->showPlanBanner());
    // The drawer open on a task without dates: its date rows offer their buttons.
    named(rows(), QStringLiteral("Show 2 overdue tasks"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    processEvents();
    act(named(rows(), QStringLiteral("second")), QAccessibleActionInterface::setFocusAction());
    processEvents();
    ASSERT_TRUE(window->isDrawerOpen());

    QStringList unnamed;
    QStringList buttons;
    QStringList pictures;
    walk(QAccessible::queryAccessibleInterface(window.get()), QStringLiteral("window"),
        [&](QAccessibleInterface* object, const QString& path) {
            if (object->role() == QAccessible::Graphic)
                pictures.append(path);
            if (object->role() != QAccessible::Button)
                return;
            const QString name = object->text(QAccessible::Name);
            buttons.append(name);
            // The entry keeps the path and the description, so a failure says where the nameless
            // button sits.
            if (name.trimmed().isEmpty())
                unnamed.append(path + QStringLiteral(" (") + object->text(QAccessible::Description) + u')');
        });
    EXPECT_EQ(unnamed, QStringList());
    EXPECT_EQ(pictures, QStringList()); // art is drawn, never read
    // These names must be present, but others may be too. "Due: May 3, 2024" and "Clear Due" come
    // from the date of "second", and "Set Start" from its having no start date.
    for (const char* name : { "New Smart List", "Settings", "Not now", "Plan today", "Hide 2 overdue tasks", "New Task",
             "Dismiss", "Close details", "Due: May 3, 2024", "Clear Due", "Set Start", "Start", "Open File" })
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(name))) << name << " in " << buttons.join(u'|').toStdString();

    // The banner is read as its sentence and its two buttons; its sun is drawn, not read.
    QStringList banner;
    walk(QAccessible::queryAccessibleInterface(window->findChild<QWidget*>(QStringLiteral("planTodayBanner"))),
        QString(),
        [&](QAccessibleInterface* object, const QString&) { banner.append(object->text(QAccessible::Name)); });
    // The first, empty entry is the banner widget itself, where the walk starts. A sun that was
    // exposed would add one more entry and fail the comparison.
    EXPECT_EQ(banner,
        QStringList({ QString(),
            QStringLiteral("Good morning. 2 tasks slipped from earlier days. Take a minute to plan today?"),
            QStringLiteral("Not now"), QStringLiteral("Plan today") }));
}

} // namespace
