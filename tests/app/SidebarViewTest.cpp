/*
 * Drives a shown sidebar panel with synthetic mouse, key, drag and context-menu events, then
 * checks both what the view shows and which requests the controller emits. Test data flows one
 * way: a helper builds the inputs, the fixture hands them to the controller, and the panel is
 * built on that controller. Events go to the view or its viewport, and the outcome is read from
 * controller signals, controller state or view geometry. Several requests are delivered through
 * the event loop, so the points where a test calls processEvents are part of what it checks.
 */
#include "app/SidebarView.h"
#include "app/SidebarController.h"
#include "app/style/StyleState.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeOneShotTimer.h"
#include "state/FolderTree.h"

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

const QString root = QStringLiteral("/vaults/view");

// Takes the title from the last path component, up to its first dot: "Folder/Inside.md" gives
// "Inside". The id of the returned list is how tests address a note's row, so the relative path
// must match one used in the inputs.
TaskList note(const QString& relative)
{
    return TaskList::file(QUrl::fromLocalFile(root + '/' + relative), relative.section('/', -1).section('.', 0, 0));
}

// Builds notes numbered from zero plus one note inside a folder, so inputsWithNotes(3) holds Note
// 000 to Note 002 and Folder/Inside, four in all. Inbox starts out active.
SidebarInputs inputsWithNotes(int notes, int vaults = 1)
{
    SidebarInputs inputs;
    inputs.builtInLists
        = { TaskList::today(), TaskList::upcoming(), TaskList::inbox(), TaskList::waiting(), TaskList::completed() };
    SmartListDefinition work;
    work.name = QStringLiteral("Work");
    inputs.customLists = { TaskList::custom(work) };
    Vault vault { QStringLiteral("v"), QStringLiteral("Notes"), QUrl::fromLocalFile(root) };
    vault.isObsidian = true;
    // Has to be set before the tree is built below, which takes the selected vault as an argument.
    inputs.selectedVault = vault;
    inputs.vaults = { vault };
    // Starts at 1 because the selected vault already fills the first place: with vaults = 2 only
    // "Other 1" is added, and with 1 the loop does nothing.
    for (int i = 1; i < vaults; ++i)
        inputs.vaults.append(Vault { QStringLiteral("v%1").arg(i), QStringLiteral("Other %1").arg(i),
            QUrl::fromLocalFile(QStringLiteral("/other%1").arg(i)) });
    QList<TaskList> lists;
    for (int i = 0; i < notes; ++i)
        lists.append(note(QStringLiteral("Note %1.md").arg(i, 3, 10, QLatin1Char('0'))));
    lists.append(note(QStringLiteral("Folder/Inside.md")));
    inputs.tree = buildFolderTree(lists, inputs.selectedVault);
    inputs.activeListId = TaskList::inbox().id();
    inputs.counts.inbox = 3;
    return inputs;
}

// Owns everything one panel needs. Member order matters: the controller is constructed from the
// preferences and the timer factory, so both precede it, and the panel comes last so that it is
// destroyed before the controller and style it was given.
struct ViewFixture {
    FakeTimerClock timers;
    Preferences preferences;
    StyleState style;
    SidebarController controller { preferences, timers.factory() };
    std::unique_ptr<SidebarPanel> panel;

    explicit ViewFixture(SidebarInputs inputs)
    {
        // Comes before the panel is built and shown; the footer test reads opacities straight
        // after a change and expects exactly 0 or 1.
        style.setReduceMotion(true);
        controller.setInputs(std::move(inputs));
        panel = std::make_unique<SidebarPanel>(controller, nullptr, &style);
        // The height decides which rows fit: the footer test counts on 2 notes fitting and 40
        // overflowing.
        panel->resize(240, 600);
        panel->show();
        // Lets the pending show, layout and paint events run, so that row rectangles and paint
        // counts are meaningful before a test reads them.
        QApplication::processEvents();
    }
    SidebarView& view() { return *panel->view(); }
    // Gives a point in viewport coordinates for the current layout and scroll position. Ask again
    // after either changes, and only for an id that has a row.
    QPoint centreOf(const QString& id) { return view().lineRect(controller.lineOf(id)).center().toPoint(); }
};

} // namespace

TEST(SidebarView, PaintsThePressedRowActiveBeforeSelecting)
{
    ViewFixture f(inputsWithNotes(3));
    bool activeWhenSelected = false;
    // Stays at -1 until the signal handler runs, which tells "not selected yet" apart from a real
    // paint count.
    int paintsWhenSelected = -1;
    QObject::connect(&f.controller, &SidebarController::selectListRequested, [&](const QString& id) {
        activeWhenSelected = f.view().lastPaintedActive(id);
        paintsWhenSelected = f.view().paintCount(id);
    });
    // Sampled before the press, so the later comparison proves that the press itself led to a
    // repaint rather than counting the fixture's first paint.
    const int paintsBefore = f.view().paintCount(QStringLiteral("smart.today"));
    QTest::mousePress(f.view().viewport(), Qt::LeftButton, {}, f.centreOf(QStringLiteral("smart.today")));
    // The selection waits for the event loop; the row was already drawn active.
    EXPECT_EQ(paintsWhenSelected, -1);
    EXPECT_TRUE(f.view().lastPaintedActive(QStringLiteral("smart.today")));
    EXPECT_FALSE(f.view().lastPaintedActive(QStringLiteral("smart.inbox")));
    QApplication::processEvents();
    EXPECT_TRUE(activeWhenSelected);
    EXPECT_GT(paintsWhenSelected, paintsBefore);
    QTest::mouseRelease(f.view().viewport(), Qt::LeftButton, {}, f.centreOf(QStringLiteral("smart.today")));
}

TEST(SidebarView, MenusOpenOnRightClickAndControlClickWithoutSelecting)
{
    ViewFixture f(inputsWithNotes(3));
    // Collects selection requests only to show at the end that neither way of opening the menu
    // caused one.
    QStringList selected;
    QObject::connect(
        &f.controller, &SidebarController::selectListRequested, [&](const QString& id) { selected << id; });
    QStringList opened;
    QObject::connect(&f.view(), &SidebarView::contextMenuOpened, [&](const QString& id) { opened << id; });
    const QString work = f.controller.inputs().customLists[0].id();
    // Control-click.
    QTest::mousePress(f.view().viewport(), Qt::LeftButton, Qt::ControlModifier, f.centreOf(work));
    QTest::mouseRelease(f.view().viewport(), Qt::LeftButton, Qt::ControlModifier, f.centreOf(work));
    // Right-click, through the context-menu event.
    QContextMenuEvent event(
        QContextMenuEvent::Mouse, f.centreOf(work), f.view().viewport()->mapToGlobal(f.centreOf(work)));
    QApplication::sendEvent(f.view().viewport(), &event);
    QApplication::processEvents();
    // One entry for each gesture, both naming the same row.
    EXPECT_EQ(opened, (QStringList { work, work }));
    const auto menus = f.view().findChildren<QMenu*>(QStringLiteral("sidebarRowMenu"));
    ASSERT_FALSE(menus.isEmpty());
    EXPECT_EQ(menus[0]->actions().size(), 2);
    EXPECT_EQ(menus[0]->actions()[0]->text(), QStringLiteral("Edit Smart List…"));
    EXPECT_FALSE(menus[0]->actions()[0]->isEnabled());
    for (QMenu* menu : menus)
        menu->close();
    EXPECT_TRUE(selected.isEmpty());
    // A control-press must not leave the row in its pressed state once the menu has opened.
    EXPECT_EQ(f.controller.presentation().pressedListId, std::nullopt);
    // Rows without a menu open none.
    QTest::mousePress(
        f.view().viewport(), Qt::LeftButton, Qt::ControlModifier, f.centreOf(QStringLiteral("smart.inbox")));
    EXPECT_EQ(opened.size(), 2);
}

TEST(SidebarView, TaskDropsOnNoteRowsAndSpringOpen)
{
    ViewFixture f(inputsWithNotes(2));
    QSignalSpy moves(&f.controller, &SidebarController::moveDroppedTaskRequested);
    QMimeData mime;
    // The source file differs from the target note, so the drop is a real move between files.
    TaskDragPayload { QUrl::fromLocalFile(root + "/elsewhere.md").toString(), 4 }.writeTo(mime);
    const QString target = note(QStringLiteral("Note 001.md")).id();
    const QPoint at = f.centreOf(target);
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(f.view().viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(f.view().viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(f.controller.dropTargetRowId(), target);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(f.view().viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The payload arrives once the drop event is over.
    EXPECT_EQ(moves.count(), 0);
    QApplication::processEvents();
    ASSERT_EQ(moves.count(), 1);
    // The second signal argument is the destination: the file of the note under the pointer, not
    // the payload's source.
    EXPECT_EQ(moves[0][1].toUrl(), QUrl::fromLocalFile(root + "/Note 001.md"));

    // A new drag over a collapsed folder: targeted, refused, and open after half a second.
    const QPoint folder = f.centreOf(QStringLiteral("folder:Folder"));
    QDragEnterEvent again(folder, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(f.view().viewport(), &again);
    QDragMoveEvent overFolder(folder, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(f.view().viewport(), &overFolder);
    EXPECT_FALSE(overFolder.isAccepted());
    EXPECT_EQ(f.controller.dropTargetRowId(), QStringLiteral("folder:Folder"));
    // Moves the fake clock, so the half second passes without any real waiting.
    f.timers.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(f.controller.presentation().expanded.contains(QStringLiteral("Folder")));
    // The note inside the folder now has a line of its own, so the layout was rebuilt as well as
    // the expanded set.
    EXPECT_GE(f.controller.lineOf(note(QStringLiteral("Folder/Inside.md")).id()), 0);
}

// A message dragged from a mail client: Inbox takes it, as a copy, and adds its task once the message is read;
// Completed refuses it while the drag hovers and on the drop.
TEST(SidebarView, MailDropsOnListRows)
{
    ViewFixture f(inputsWithNotes(2));
    QList<std::pair<QStringList, QString>> adds; // texts, list id
    QObject::connect(
        &f.controller, &SidebarController::quickAddRequested, [&adds](const QStringList& texts, const TaskList& list) {
            adds.append({ texts, list.id() });
        });
    QMimeData mime;
    mime.setData(QStringLiteral("message/rfc822"), "Subject: Invoice (May)\r\nMessage-ID: <inv@x>\r\n\r\nBody");
    // Sends enter, move and drop in the order of a real drag, and sends the drop even when the
    // move was refused, so both refusals are checked separately. Returns whether the move and the
    // drop were accepted.
    const auto dropOn = [&](const QString& id) {
        const QPoint at = f.centreOf(id);
        // Offers both actions, so an accepted drop has to choose copy itself; a move could tell
        // the source to give up its message.
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(f.view().viewport(), &enter);
        QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(f.view().viewport(), &move);
        QDropEvent drop(QPointF(at), actions, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(f.view().viewport(), &drop);
        if (drop.isAccepted()) {
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        }
        return std::pair { move.isAccepted(), drop.isAccepted() };
    };
    EXPECT_EQ(dropOn(QStringLiteral("smart.completed")), std::pair(false, false));
    EXPECT_EQ(dropOn(f.controller.inputs().customLists[0].id()), std::pair(false, false));
    EXPECT_EQ(dropOn(QStringLiteral("smart.inbox")), std::pair(true, true));
    // Runs the event loop until the task arrives, for at most 10 seconds, since the message is
    // read after the drop returns. Asserting here keeps adds[0] from being read on an empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return adds.count() > 0; }, 10000));
    // The subject becomes the link's lead-in text with its parentheses intact, while the angle
    // brackets of the message id are percent-encoded: <inv@x> turns into %3Cinv@x%3E.
    EXPECT_EQ(adds[0].first, QStringList { QStringLiteral(u"Invoice (May) [\u2709\uFE0E](message://%3Cinv@x%3E)") });
    EXPECT_EQ(adds[0].second, QStringLiteral("smart.inbox"));
    QApplication::processEvents();
    // A further pass of the event loop must bring no second add, which also shows that the two
    // refused drops added nothing.
    EXPECT_EQ(adds.count(), 1);
}

TEST(SidebarView, FooterHairlineShowsWhileRowsContinueBelow)
{
    ViewFixture few(inputsWithNotes(2));
    EXPECT_FALSE(few.view().rowsBelowBottom());
    EXPECT_DOUBLE_EQ(few.panel->footer()->hairlineOpacity(), 0);
    ViewFixture many(inputsWithNotes(40));
    EXPECT_TRUE(many.view().rowsBelowBottom());
    EXPECT_DOUBLE_EQ(many.panel->footer()->hairlineOpacity(), 1);
    // Scrolled to the end, nothing is below.
    many.view().verticalScrollBar()->setValue(many.view().verticalScrollBar()->maximum());
    EXPECT_FALSE(many.view().rowsBelowBottom());
    EXPECT_DOUBLE_EQ(many.panel->footer()->hairlineOpacity(), 0);
    // The skeleton hides it too.
    many.view().verticalScrollBar()->setValue(0);
    // Works on a changed copy of the current inputs. The view was scrolled back to the top first,
    // so rows continue below and only the skeleton can account for the hidden hairline.
    SidebarInputs loading = many.controller.inputs();
    loading.showsSkeleton = true;
    many.controller.setInputs(loading);
    EXPECT_DOUBLE_EQ(many.panel->footer()->hairlineOpacity(), 0);
    EXPECT_TRUE(many.panel->skeleton()->isVisible());
}

TEST(SidebarView, KeysMoveTheCursorAndScrollItIntoView)
{
    ViewFixture f(inputsWithNotes(40));
    QStringList selected;
    QObject::connect(
        &f.controller, &SidebarController::selectListRequested, [&](const QString& id) { selected << id; });
    f.view().setFocus();
    QTest::keyClick(&f.view(), Qt::Key_Up); // from Inbox: stays at the first entry
    EXPECT_EQ(selected, QStringList { "smart.inbox" });
    // Up from nowhere would be the last; walk to the last note by selecting it through the state.
    SidebarInputs inputs = f.controller.inputs();
    // With 40 notes the numbers end at 039, so one press of Down from 038 lands on the last note,
    // far below the first screenful.
    inputs.activeListId = note(QStringLiteral("Note 038.md")).id();
    f.controller.setInputs(inputs);
    QTest::keyClick(&f.view(), Qt::Key_Down);
    EXPECT_EQ(selected.last(), note(QStringLiteral("Note 039.md")).id());
    const QRectF rect = f.view().lineRect(f.controller.lineOf(selected.last()));
    // Together these two checks require the whole row to lie inside the viewport, not just part of
    // it.
    EXPECT_GE(rect.top(), 0);
    EXPECT_LE(rect.bottom(), f.view().viewport()->height());
}

TEST(SidebarView, VaultHeaderIsAMenuOnlyWithSeveralVaults)
{
    ViewFixture one(inputsWithNotes(1, 1));
    ViewFixture two(inputsWithNotes(1, 2));
    // The explicit return type keeps this a reference into the controller's layout, usable only
    // while that layout stands; the static line gives the no-header case something to refer to.
    auto header = [](ViewFixture& f) -> const SidebarLine& {
        for (const SidebarLine& line : f.controller.layout().lines)
            if (line.isVaultHeader)
                return line;
        static SidebarLine none;
        return none;
    };
    EXPECT_FALSE(header(one).switcher);
    EXPECT_EQ(header(one).trailing, QStringLiteral("vault"));
    EXPECT_TRUE(header(two).switcher);
    QSignalSpy chosen(&two.controller, &SidebarController::selectVaultRequested);
    int line = -1;
    for (int i = 0; i < two.controller.layout().lines.size(); ++i)
        if (two.controller.layout().lines[i].isVaultHeader)
            line = i;
    QTest::mousePress(two.view().viewport(), Qt::LeftButton, {}, two.view().lineRect(line).center().toPoint());
    const auto menus = two.view().findChildren<QMenu*>(QStringLiteral("sidebarVaultMenu"));
    ASSERT_EQ(menus.size(), 1);
    ASSERT_EQ(menus[0]->actions().size(), 2);
    // The icon serves as the check mark, so only the first entry, the selected vault, may have
    // one.
    EXPECT_FALSE(menus[0]->actions()[0]->icon().isNull()); // the selected vault is checked
    EXPECT_TRUE(menus[0]->actions()[1]->icon().isNull());
    menus[0]->actions()[0]->trigger(); // the selected vault can be chosen again
    ASSERT_EQ(chosen.count(), 1);
    menus[0]->close();
    // Reuses the index found in the two-vault layout, which relies on the header having the same
    // position in both, as their inputs differ only in the vault list.
    QTest::mousePress(one.view().viewport(), Qt::LeftButton, {}, one.view().lineRect(line).center().toPoint());
    EXPECT_TRUE(one.view().findChildren<QMenu*>(QStringLiteral("sidebarVaultMenu")).isEmpty());
}
