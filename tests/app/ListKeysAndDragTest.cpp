/*
 * Runs the real main window over a vault of two notes, sends it keys, clicks and drags, and checks
 * the text that ends up in the files. An input goes through the focused view to the state's
 * editor, which writes the note. Each test calls launch() first, and finish() has to run before a
 * note is read, because ticks wait on a fake scheduler and writes end later. The two parameterised
 * tests take their inputs and expected texts from tables, and a last test checks where the error
 * toast stands.
 */
#include "tests/state/StateFixture.h"

#include "app/AppMenus.h"
#include "app/ErrorToast.h"
#include "app/MainWindowView.h"
#include "app/SidebarView.h"
#include "app/TaskListArea.h"
#include "app/style/StyleState.h"
#include "engine/TaskDragPayload.h"
#include "platform/fake/FakeOneShotTimer.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeUrlOpener.h"
#include "views/ComposerViews.h"
#include "views/TaskListPane.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

using namespace zembra;
using namespace zembra::test;

namespace {

// The main window with its task rows and menus, over a vault whose tasks are all due today (none slipped), with
// the user's keys and clicks going where the focus is.
class ListWindowFixture : public StateFixture {
protected:
    ListWindowFixture() { style.setReduceMotion(true); }
    ~ListWindowFixture() override
    {
        // The window refers to the state, so it goes first; then the state's remaining work is
        // waited out while the vault and the fakes still exist. The state is null if launch() was
        // never reached.
        window.reset();
        if (state)
            state->waitUntilIdle();
    }

    MainWindowView& launch()
    {
        // The notes are written before the state is made, so that its scan finds them.
        vault = addVault(QStringLiteral("Notes"),
            { { QStringLiteral("Plan.md"), kPlan },
                { QStringLiteral("Other.md"), QStringLiteral("- [ ] elsewhere\n") } });
        makeState();
        // A function that returns a value can't use the ASSERT macros, so a failure here is
        // recorded and the launch goes on.
        EXPECT_TRUE(waitForScan());
        settle();
        MainWindowView::Options o;
        o.timers = timers.factory();
        o.urlOpener = &opener;
        o.clock = &clock;
        // The list gets the fake scheduler that finish() moves on, so no test has to sit out a
        // tick's delay.
        o.listArea = taskListAreaFactory(clock, prefs, opener, nullptr, {}, nullptr, &scheduler);
        window = std::make_unique<MainWindowView>(*state, prefs, std::move(o), nullptr, &style);
        new AppMenus(*state, window.get(), {});
        window->resize(1100, 720);
        window->show();
        // Qt reports a focus widget only while one of the app's windows is active, and keyTarget()
        // and the focus checks depend on it.
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
        QApplication::processEvents();
        return *window;
    }
    TaskListPane* pane() const { return window->listArea()->findChild<TaskListPane*>(); }
    SidebarView* sidebar() const { return window->sidebar()->view(); }
    QPoint sidebarRow(const QString& id) const
    {
        // An unknown id gives a negative line; the failure is recorded and the null point
        // returned, so lineRect is not asked for a line that isn't there.
        const int line = window->sidebarController().lineOf(id);
        EXPECT_GE(line, 0) << "no sidebar row " << id.toStdString();
        return line < 0 ? QPoint() : sidebar()->lineRect(line).center().toPoint();
    }
    int row(const QString& title) const
    {
        TaskListModel* model = pane()->model();
        // Rows that aren't tasks are skipped, and the first task with exactly this title is taken.
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->row(r).isTask() && model->data(model->index(r), Qt::DisplayRole).toString() == title)
                return r;
        }
        ADD_FAILURE() << "no row " << title.toStdString();
        return -1;
    }
    QPoint rowPoint(const QString& title) const
    {
        // The rectangle is in the viewport's coordinates, so presses and drops at this point must
        // be sent to the viewport and not to the view.
        const QRect rect = pane()->view()->visualRect(pane()->model()->index(row(title)));
        return QPoint(rect.left() + 80, rect.center().y()); // on the title, clear of the checkbox
    }
    // Where the typed keys go: the focused widget, else the window.
    QWidget* keyTarget() const
    {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus : window.get();
    }
    // Lets the ticks' delay pass and every write finish.
    void finish()
    {
        scheduler.advance(std::chrono::milliseconds(1000));
        // Waiting for writes and running events take turns, so a write that an event starts in one
        // round is waited for in the next.
        for (int i = 0; i < 8; ++i) {
            state->editor().waitForFileWrites();
            QApplication::processEvents();
        }
        settle();
    }
    QString note(const QString& file) const
    {
        QFile f(vault.path.toLocalFile() + u'/' + file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    QUrl url(const QString& file) const { return noteURL(vault, file); }

    const QString kPlan = QStringLiteral("- [ ] first 📅 2024-05-03\n- [ ] second 📅 2024-05-03\n");
    StyleState style;
    FakeTimerClock timers;
    FakeScheduler scheduler;
    FakeUrlOpener opener;
    Vault vault;
    // Declared last because it uses the style, timers, scheduler and opener above, and members are
    // destroyed in reverse order.
    std::unique_ptr<MainWindowView> window;
};

// One thing the user does: a key (with modifiers), a run of typed text, or a click on a sidebar row.
struct Input {
    enum Kind { Key, Text, SidebarClick };
    Kind kind = Key;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text; // typed text, or the sidebar row's id
};
Input key(int k, Qt::KeyboardModifiers modifiers = {})
{
    return { Input::Key, k, modifiers, {} };
}
Input typed(const char* text)
{
    return { Input::Text, 0, {}, QString::fromUtf8(text) };
}
Input sidebarClick(const char* id)
{
    return { Input::SidebarClick, 0, {}, QString::fromUtf8(id) };
}

// An empty plan stands for an unchanged Plan.md, and a null focused leaves the focus unchecked.
struct KeysCase {
    const char* name;
    QList<Input> inputs;
    QString plan; // Plan.md afterwards
    const char* focused; // objectName of the widget with the focus afterwards
};

// googletest finds this overload by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const KeysCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListKeysTest : public ListWindowFixture, public ::testing::WithParamInterface<KeysCase> { };

// Stands before the table that copies it, since objects in one source file are built from top to
// bottom. The tick adds the day it was done, here the same as the due date.
const QString kTicked = QStringLiteral("- [x] first 📅 2024-05-03 ✅ 2024-05-03\n- [ ] second 📅 2024-05-03\n");

// Five of the seven cases end with Space: the tick in the file then proves that the keys reached
// the first task's row. With the focus elsewhere Plan.md would stay as it was.
const KeysCase kKeysCases[] = {
    { "launch, Down, Space ticks the first task", { key(Qt::Key_Down), key(Qt::Key_Space) }, kTicked, "taskRows" },
    { "Return opens the card in its title: a new title is written and nothing ticked",
        { key(Qt::Key_Down), key(Qt::Key_Return), typed("New title"), key(Qt::Key_Return) },
        QStringLiteral("- [ ] New title 📅 2024-05-03\n- [ ] second 📅 2024-05-03\n"), nullptr },
    { "Escape closes the card and gives the row its keys back",
        { key(Qt::Key_Down), key(Qt::Key_Return), key(Qt::Key_Escape), key(Qt::Key_Space) }, kTicked, "taskRows" },
    { "Ctrl+1 then Ctrl+2 then Down moves in the list",
        { key(Qt::Key_1, Qt::ControlModifier), key(Qt::Key_2, Qt::ControlModifier), key(Qt::Key_Down),
            key(Qt::Key_Space) },
        kTicked, "taskRows" },
    { "a sidebar click keeps the keys in the sidebar", { sidebarClick("smart.today") }, QString(), "sidebarRows" },
    { "Return in the sidebar hands the keys to the list",
        { sidebarClick("smart.today"), key(Qt::Key_Return), key(Qt::Key_Down), key(Qt::Key_Space) }, kTicked,
        "taskRows" },
    { "Tab in the sidebar hands the keys to the list",
        { sidebarClick("smart.today"), key(Qt::Key_Tab), key(Qt::Key_Down), key(Qt::Key_Space) }, kTicked, "taskRows" },
};

} // namespace

TEST_P(ListKeysTest, KeysReachTheTasksOfTheShownList)
{
    const KeysCase& c = GetParam();
    MainWindowView& w = launch();
    ASSERT_EQ(w.listContent(), ListContent::List);
    ASSERT_EQ(state->navigation().activeListId(), TaskList::today().id());
    ASSERT_NE(pane(), nullptr);
    EXPECT_TRUE(pane()->view()->hasFocus()) << "the list has the keys at launch";

    for (const Input& input : c.inputs) {
        switch (input.kind) {
        case Input::Key:
            // The target is looked up anew for each input, because an input can move the focus:
            // after Return opens the card, the typed text must go to its title.
            QTest::keyClick(keyTarget(), Qt::Key(input.key), input.modifiers);
            break;
        case Input::Text:
            QTest::keyClicks(keyTarget(), input.text);
            break;
        case Input::SidebarClick:
            QTest::mouseClick(sidebar()->viewport(), Qt::LeftButton, {}, sidebarRow(input.text));
            break;
        }
        QApplication::processEvents(); // the queued steps of a selection and a list change
        if (input.kind == Input::Text) {
            auto* title = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
            ASSERT_NE(title, nullptr) << "the card's title has the keys";
            // This holds only if the old title was selected when typing began; otherwise the field
            // would hold a mix such as "firstNew title".
            EXPECT_EQ(title->toPlainText(), input.text) << "the typed text replaced the title";
        }
    }
    finish();
    EXPECT_EQ(note(QStringLiteral("Plan.md")), c.plan.isEmpty() ? kPlan : c.plan);
    // Whatever the keys did in between, each case ends on the Today list it started from.
    EXPECT_EQ(state->navigation().activeListId(), TaskList::today().id());
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
    if (c.focused) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(c.focused));
    }
}

// Each row of the table becomes a test of its own, with a fresh vault and window.
INSTANTIATE_TEST_SUITE_P(Sequences, ListKeysTest, ::testing::ValuesIn(kKeysCases));

namespace {

// The dragged task is "second" of Plan.md in both cases; plan and other are the full texts of the
// two notes afterwards.
struct DragCase {
    const char* name;
    bool onSidebar; // dropped on the sidebar's row of Other.md, else on the row "first"
    QString plan;
    QString other;
};

void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << c.name;
}

class RowDragTest : public ListWindowFixture, public ::testing::WithParamInterface<DragCase> { };

const DragCase kDragCases[] = {
    { "on another row: above it", false, QStringLiteral("- [ ] second 📅 2024-05-03\n- [ ] first 📅 2024-05-03\n"),
        QStringLiteral("- [ ] elsewhere\n") },
    { "on a note in the sidebar: to its end", true, QStringLiteral("- [ ] first 📅 2024-05-03\n"),
        QStringLiteral("- [ ] elsewhere\n- [ ] second 📅 2024-05-03\n") },
};

} // namespace

TEST_P(RowDragTest, ARowDraggedWithTheMouseMovesItsTask)
{
    const DragCase& c = GetParam();
    launch();
    // The note's own list is shown here in place of Today, so the rows belong to Plan.md alone.
    state->navigation().selectList(TaskList::file(url(QStringLiteral("Plan.md")), QStringLiteral("Plan")).id());
    QApplication::processEvents();
    TaskRowList* rows = pane()->view();
    // There are three rows for two tasks, so a row number shouldn't be taken for a line number;
    // row() looks up the title.
    ASSERT_EQ(pane()->model()->rowCount(), 3);

    // The drag as it would start: its payload and picture.
    std::unique_ptr<QMimeData> payload;
    QPixmap picture;
    int drags = 0;
    // Takes the place of the real drag loop, which would wait for the system's mouse. The payload
    // is copied format by format, because the drag's own data need not outlive this call.
    // IgnoreAction tells the source that nothing was dropped; the drop is delivered by hand
    // further down.
    rows->setDragRunner([&](QDrag& drag) {
        ++drags;
        payload = std::make_unique<QMimeData>();
        for (const QString& format : drag.mimeData()->formats())
            payload->setData(format, drag.mimeData()->data(format));
        picture = drag.pixmap();
        return Qt::IgnoreAction;
    });
    const QPoint from = rowPoint(QStringLiteral("second"));
    // With Qt's usual distance of 10 the two moves end 5 and 12 pixels from the press, one short
    // of the limit and one past it.
    const int distance = QApplication::startDragDistance();
    QTest::mousePress(rows->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(rows->viewport(), from + QPoint(distance / 2, 0));
    EXPECT_EQ(drags, 0) << "not yet past the drag distance";
    QTest::mouseMove(rows->viewport(), from + QPoint(distance + 2, 0));
    ASSERT_EQ(drags, 1);
    QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, from + QPoint(distance + 2, 0));
    const std::optional<TaskDragPayload> dragged = TaskDragPayload::readFrom(*payload);
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->fileURL(), url(QStringLiteral("Plan.md")));
    EXPECT_EQ(dragged->lineIndex, 1);
    EXPECT_TRUE(payload->hasFormat(QStringLiteral("application/x-zembra-task")));
    EXPECT_FALSE(picture.isNull());
    // A pixmap's size is in device pixels and the row's is not: at a ratio of 2, a 600 by 80
    // picture matches a row of 300 by 40.
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(),
        rows->visualRect(pane()->model()->index(row(QStringLiteral("second")))).size());

    // The drop, where the user lets go.
    QWidget* target = c.onSidebar ? sidebar()->viewport() : rows->viewport();
    const QPoint at = c.onSidebar
        ? sidebarRow(TaskList::file(url(QStringLiteral("Other.md")), QStringLiteral("Other")).id())
        : rowPoint(QStringLiteral("first"));
    // Enter, move and drop follow the order Qt uses in a real drag, where a refused enter would
    // mean no drop. They are sent straight to the widget, so the system's drag handling plays no
    // part.
    QDragEnterEvent enter(at, Qt::MoveAction, payload.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::MoveAction, payload.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, payload.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // A move between notes runs off the main thread.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // finish() runs at every check, so work that comes back from the other thread between
            // two checks is carried through before the note is read again.
            finish();
            return note(QStringLiteral("Plan.md")) == c.plan;
        },
        10000));
    // Compared once more so that a failure prints both texts, which the wait above can't do.
    EXPECT_EQ(note(QStringLiteral("Plan.md")), c.plan);
    EXPECT_EQ(note(QStringLiteral("Other.md")), c.other);
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Targets, RowDragTest, ::testing::ValuesIn(kDragCases));

namespace {
class ListWindowToastTest : public ListWindowFixture { };
} // namespace

// An error shows above the list's New Task bar, never over it, also after the window is made lower.
TEST_F(ListWindowToastTest, TheToastStandsAboveTheNewTaskBar)
{
    MainWindowView& w = launch();
    ASSERT_EQ(w.listContent(), ListContent::List);
    state->editor().showError(QStringLiteral("Couldn’t save “Plan.md”."));
    QApplication::processEvents();
    QWidget* bar = pane()->newTaskBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_TRUE(w.toast()->isVisible());
    // 720 is the height from launch(), and 500 makes the window lower while the toast is showing.
    for (const int height : { 720, 500 }) {
        w.resize(1100, height);
        QApplication::processEvents();
        // The toast's rectangle includes a margin for its shadow, so the visible card ends higher:
        // a bottom of 600 with a margin of 20 would give 580. Only the card has to clear the bar,
        // whose top is mapped into the window's coordinates for this.
        const int cardBottom = w.toast()->geometry().bottom() - ErrorToast::kShadowMargin;
        EXPECT_LT(cardBottom, bar->mapTo(&w, QPoint(0, 0)).y()) << height;
    }
}
