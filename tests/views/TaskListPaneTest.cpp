/*
 * Drives the list pane as a user does, with mouse, key and drag events sent to its widgets, then
 * checks the navigation state, the note's text and what the widgets show. show selects a list,
 * builds the pane on it and brings its rows up to date; row, checkbox, title and linkPoint turn a
 * task's title into a point to click. Ticks wait on the fake scheduler, so scheduler.advance comes
 * before drain where a test expects one in the note. What the pane shows is checked after a
 * refresh or a round of events where an edit has to reach its rows first.
 */
#include "tests/state/EditFixture.h"
#include "tests/state/FakeDropLoading.h"

#include "engine/WikiLinks.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSounds.h"
#include "platform/fake/FakeUrlOpener.h"
#include "views/ComposerViews.h"
#include "views/ListHeaderView.h"
#include "views/TaskListPane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>

namespace zembra {
namespace {

class TaskListPaneTest : public test::EditFixture {
protected:
    // The pane is built on the state from the base class and on the style, opener, sounds and
    // scheduler below, so it is destroyed here, before they are.
    ~TaskListPaneTest() override { pane.reset(); }

    // Builds a new pane on each call. The one from an earlier call is destroyed together with what
    // was set on it, which is why tests that call show twice set the drop loading again. The list
    // is selected first so that the pane starts on it, and events are handled before the refresh
    // so that the widgets are laid out when points are worked out.
    TaskListPane& show(const TaskList& list)
    {
        state->navigation().selectList(list.id());
        pane = std::make_unique<TaskListPane>(*state, clock, prefs, opener, nullptr, &style, &sounds, &scheduler);
        pane->resize(800, 700);
        pane->show();
        QCoreApplication::processEvents();
        pane->refresh();
        return *pane;
    }
    // The title is the file name without its last suffix: n.md gives n, which the header and the
    // composer's captions show.
    TaskList noteList(const QString& file) { return TaskList::file(url(file), QFileInfo(file).completeBaseName()); }

    // Finds a task by its shown text, not by its line in the note; headings are passed over and
    // the first match wins. Without a match the failure is recorded, but the test goes on with -1,
    // which gives an invalid index.
    int row(const QString& title) const
    {
        for (int r = 0; r < pane->model()->rowCount(); ++r) {
            if (pane->model()->row(r).isTask()
                && pane->model()->data(pane->model()->index(r), Qt::DisplayRole).toString() == title)
                return r;
        }
        ADD_FAILURE() << "no row " << title.toStdString();
        return -1;
    }
    QRect rect(int r) const { return pane->view()->visualRect(pane->model()->index(r)); }
    // A point 20 pixels into the row, moved 28 to the right for each level: 20 at depth 0 and 48
    // at depth 1. The numbers repeat the row view's layout, so they have to change along with it.
    QPoint checkbox(int r) const
    {
        return QPoint(rect(r).left() + 8 + 12 + pane->model()->row(r).depth * 28, rect(r).center().y());
    }
    // The title starts 40 pixels in, and 6 more put the point on its text: 46 at depth 0 and 74 at
    // depth 1.
    QPoint title(int r) const
    {
        return QPoint(rect(r).left() + 8 + 24 + 8 + 6 + pane->model()->row(r).depth * 28, rect(r).center().y());
    }
    QWidget* viewport() const { return pane->view()->viewport(); }
    // The first point of the row's title that lies on a link to `url`.
    std::optional<QPoint> linkPoint(int r, const QUrl& target) const
    {
        // Goes along the row pixel by pixel at half its height and asks the row view what lies
        // there, so tests need not know where a link is laid out. A link that does not cross that
        // middle line is not found, and the result is then empty.
        QStyleOptionViewItem option;
        option.rect = rect(r);
        option.direction = Qt::LeftToRight;
        for (int x = option.rect.left(); x < option.rect.right(); ++x) {
            const QPoint p(x, option.rect.center().y());
            const TaskRowView::Hit hit = pane->rowView()->hitTest(option, pane->model()->index(r), p);
            if (hit.kind == TaskRowView::Hit::Link && hit.url == target)
                return p;
        }
        return std::nullopt;
    }

    StyleState style;
    FakeUrlOpener opener;
    FakeSounds sounds;
    FakeScheduler scheduler;
    std::unique_ptr<TaskListPane> pane;
    const QString kNote = QStringLiteral("n.md");
};

TEST_F(TaskListPaneTest, ClickSelectsDoubleClickOpensCheckboxTicks)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\n- [ ] beta\n  - [ ] beta one\n") } });
    show(noteList(kNote));
    ASSERT_EQ(pane->model()->rowCount(), 4); // the heading spacer and three rows
    EXPECT_EQ(pane->model()->row(row(QStringLiteral("beta one"))).depth, 1);

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, title(row(QStringLiteral("beta"))));
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(kNote), 1 }));
    EXPECT_EQ(state->navigation().openCard().ref(), std::nullopt);

    // A double click: the press of its first click, then the double click.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, title(row(QStringLiteral("alpha"))));
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, title(row(QStringLiteral("alpha"))));
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(kNote), 0 }));
    EXPECT_EQ(state->navigation().openCard().ref(), (TaskRef { url(kNote), 0 })); // card mode by default

    // The card is closed again, so that an open card at the end could come from nothing but the
    // clicks on the checkbox.
    state->navigation().setOpenCard(std::nullopt);
    const std::optional<TaskRef> before = state->navigation().selection().ref();
    // A double click on the checkbox ticks once and neither selects nor opens.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, checkbox(row(QStringLiteral("beta one"))));
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, checkbox(row(QStringLiteral("beta one"))));
    EXPECT_EQ(sounds.plays.size(), 1); // the second click fell inside the first one's tick
    // The tick is still pending until the fake scheduler is advanced, which is why the two clicks
    // above fall into the same tick however slowly the test runs.
    scheduler.advance(std::chrono::milliseconds(600));
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n- [ ] beta\n  - [x] beta one ✅ 2024-05-03\n"));
    EXPECT_EQ(state->navigation().selection().ref(), before);
    EXPECT_EQ(state->navigation().openCard().ref(), std::nullopt);
}

TEST_F(TaskListPaneTest, KeysMoveAndTickOnlyWhileTheListHasTheFocus)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\n- [ ] beta\n- [ ] gamma\n") } });
    show(noteList(kNote));
    // Keyboard focus needs an active window; without this call hasFocus would stay false and the
    // waits below would run out.
    QApplication::setActiveWindow(pane.get());
    pane->view()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->view()->hasFocus(); }));
    // With nothing selected, Down picks the first task: the heading spacer in row 0 is skipped.
    QTest::keyClick(pane->view(), Qt::Key_Down);
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(kNote), 0 }));
    // Space ticks alpha and moves the selection on to beta, so several tasks can be ticked one
    // after the other. The row stays marked as completing until the scheduler has moved on.
    QTest::keyClick(pane->view(), Qt::Key_Space);
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(kNote), 1 }));
    EXPECT_EQ(pane->rowView()->marks().completingIDs.size(), 1);

    // The search field takes the arrows for its text.
    state->navigation().focusRequests().requestSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->searchBar()->field()->hasFocus(); }));
    QTest::keyClick(pane->searchBar()->field(), Qt::Key_Down);
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(kNote), 1 }));
    // Closing the search gives the list its keys back.
    pane->logic().closeSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->view()->hasFocus(); }));
    QTest::keyClick(pane->view(), Qt::Key_Down);
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(kNote), 2 }));

    // Once the time has passed, alpha's line has its mark and date and its id has left
    // completingIDs. The other two lines stay open, so moving the selection ticks nothing.
    scheduler.advance(std::chrono::milliseconds(2100));
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [x] alpha ✅ 2024-05-03\n- [ ] beta\n- [ ] gamma\n"));
    EXPECT_TRUE(pane->rowView()->marks().completingIDs.isEmpty());
}

TEST_F(TaskListPaneTest, TheComposerAddsLinesAndShowsTheAddedTask)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\n") } });
    show(noteList(kNote));
    QApplication::setActiveWindow(pane.get());
    EXPECT_TRUE(pane->newTaskBar()->isVisible());
    EXPECT_FALSE(pane->topComposer()->isVisible());
    state->navigation().focusRequests().requestComposer(); // Ctrl+N: the card at the top
    ASSERT_TRUE(pane->topComposer()->isVisible());
    QLineEdit* field = pane->topComposer()->field();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    EXPECT_EQ(pane->topComposer()->caption()->text(),
        QStringLiteral(
            "Type !high, 📅 tomorrow or 📅 fri for priority and dates. Return saves to the end of \u201Cn\u201D. "
            "Esc closes."));

    QTest::keyClicks(field, QStringLiteral("Buy milk !high"));
    QTest::keyClick(field, Qt::Key_Return);
    // The field is emptied at once, before the pending write is drained, and is ready for the next
    // task.
    EXPECT_EQ(field->text(), QString());
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n- [ ] Buy milk ⏫\n"));
    // The caption confirms the task and the button leads to it once the pane has been refreshed
    // with the new line, hence the refresh before both checks.
    pane->refresh();
    EXPECT_EQ(pane->topComposer()->caption()->text(), QStringLiteral("Added to the end of \u201Cn\u201D."));
    ASSERT_TRUE(pane->topComposer()->showButton()->isVisible());
    QTest::mouseClick(pane->topComposer()->showButton(), Qt::LeftButton);
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(kNote), 1 }));

    // The bar opens the card at the foot instead; Escape closes it and the list has the keys again.
    QTest::mouseClick(pane->newTaskBar()->row(), Qt::LeftButton);
    EXPECT_FALSE(pane->topComposer()->isVisible());
    ASSERT_TRUE(pane->bottomComposer()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->bottomComposer()->field()->hasFocus(); }));
    QTest::keyClick(pane->bottomComposer()->field(), Qt::Key_Escape);
    EXPECT_FALSE(pane->bottomComposer()->isVisible());
    EXPECT_TRUE(pane->newTaskBar()->row()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->view()->hasFocus(); }));

    // Lists that take no tasks have no bar.
    state->navigation().selectList(TaskList::completed().id());
    pane->refresh();
    EXPECT_FALSE(pane->newTaskBar()->isVisible());
}

// The card at the foot of a long list: the row it covers scrolls up into view, the card casts its shadow over the
// list, and the hint starts where the field's text does.
TEST_F(TaskListPaneTest, TheComposerAtTheFootKeepsTheLastRowInViewAndCastsItsShadow)
{
    QString text;
    for (int n = 0; n < 40; ++n)
        text += QStringLiteral("- [ ] task %1\n").arg(n);
    open({ { kNote, text } });
    show(noteList(kNote));
    QApplication::setActiveWindow(pane.get());
    QWidget* port = viewport();
    // The row at the lowest pixel of the viewport, which the card is going to cover. Over empty
    // space indexAt gives an invalid index with row -1, so the assertion also makes sure that the
    // rows fill the view.
    const int lastShown = pane->view()->indexAt(QPoint(1, port->height() - 1)).row();
    ASSERT_GE(lastShown, 0);

    QTest::mouseClick(pane->newTaskBar()->row(), Qt::LeftButton);
    ComposerCard* card = pane->bottomComposer();
    ASSERT_TRUE(card->isVisible());
    // The rectangle and the viewport's height are read anew on each call, because they can change
    // while the list scrolls and the card takes its room.
    const auto rowInView = [&] {
        const QRect row = rect(lastShown);
        return row.top() >= 0 && row.bottom() <= port->height() - 1;
    };
    EXPECT_TRUE(QTest::qWaitFor(rowInView)) << "the row under the card is cut";

    // The shadow has to lie directly on the pane to reach over the list, since Qt clips a child at
    // its parent's edge. The search through the whole tree then counts the visible ones, so a
    // hidden shadow does not pass for the one wanted.
    auto* shadow = pane->findChild<QWidget*>(QStringLiteral("composerShadow"), Qt::FindDirectChildrenOnly);
    QList<QWidget*> shown;
    for (QWidget* w : pane->findChildren<QWidget*>(QStringLiteral("composerShadow")))
        if (w->isVisible())
            shown << w;
    ASSERT_NE(shadow, nullptr);
    ASSERT_EQ(shown.size(), 1);
    // The card's place is turned into the pane's coordinates, which are also those of a direct
    // child's geometry. The shadow must reach at least 20 pixels past each side, 10 above and 30
    // below.
    const QRect cardInPane(card->mapTo(pane.get(), QPoint(0, 0)), card->size());
    EXPECT_TRUE(shown.first()->geometry().contains(cardInPane.adjusted(-20, -10, 20, 30)));

    const int fieldText = card->field()->mapTo(card, QPoint(0, 0)).x() + 2;
    EXPECT_EQ(card->caption()->mapTo(card, QPoint(0, 0)).x(), fieldText);

    QTest::keyClick(card->field(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(shown.first()->isVisible());
}

// The New Task row's key hint shows only where it fits beside the label.
TEST_F(TaskListPaneTest, TheNewTaskKeyHintHidesWhenItDoesNotFit)
{
    // The row is not shown, and Qt holds resize events back from hidden widgets, so the answer has
    // to follow from the current width. The change lies somewhere between 130 and 200 pixels.
    NewTaskRow row(nullptr, &style);
    for (const auto& [width, shows] :
        { std::pair { 320, true }, std::pair { 200, true }, std::pair { 130, false }, std::pair { 60, false } }) {
        row.resize(width, 26);
        EXPECT_EQ(row.showsKeyHint(), shows) << width;
    }
}

// With a filter tag set, the composer's line carries the tag: the new task shows in the list it was added to, and
// the composer finds it to offer "Show".
TEST_F(TaskListPaneTest, WithAFilterTagTheComposersTaskCarriesItAndShows)
{
    open({ { kNote, QStringLiteral("- [ ] alpha #work\n") } });
    ParserSettings parser;
    parser.globalFilterTag = QStringLiteral("work");
    state->setParserSettings(parser);
    state->selectVault(vault); // read again with the filter, as the settings do
    ASSERT_TRUE(waitForScan());
    settle();
    // The pane is built once the new scan is done, so its first rows are already those under the
    // filter.
    show(noteList(kNote));
    QApplication::setActiveWindow(pane.get());
    state->navigation().focusRequests().requestComposer();
    QLineEdit* field = pane->topComposer()->field();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("Buy milk !high"));
    QTest::keyClick(field, Qt::Key_Return);
    drain();
    // The tag goes between the title and the priority mark, with the # sign that the setting
    // leaves out.
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha #work\n- [ ] Buy milk #work ⏫\n"));
    pane->refresh();
    int tasks = 0;
    for (int r = 0; r < pane->model()->rowCount(); ++r)
        tasks += pane->model()->row(r).isTask();
    EXPECT_EQ(tasks, 2);
    EXPECT_EQ(pane->topComposer()->caption()->text(), QStringLiteral("Added to the end of \u201Cn\u201D."));
    EXPECT_TRUE(pane->topComposer()->showButton()->isVisible());
}

TEST_F(TaskListPaneTest, TheContextMenuActsOnTheRowUnderThePointer)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\n- [ ] beta\n") } });
    // The opener has to know an application for the md suffix; its name appears in the menu's last
    // entry.
    opener.setApplication(QStringLiteral("md"), QStringLiteral("Text Editor"));
    show(noteList(kNote));
    const QPoint at = title(row(QStringLiteral("beta")));
    // Sent straight to the viewport, with the same point in the viewport's own coordinates and in
    // those of the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport(), &event);
    QMenu* menu = pane->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    EXPECT_EQ(texts, (QStringList { "Open", "--", "Status", "Priority", "Cycle status", "--", "Open in Text Editor" }));
    // Nothing was selected before, so the step from open to in progress on beta shows that the
    // menu took its task from the point and not from the selection.
    for (QAction* action : menu->actions()) {
        if (action->text() == QLatin1String("Cycle status"))
            action->trigger();
    }
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n- [/] beta\n"));
    menu->close();
}

// The Status and Priority submenus mark the task's own status and priority, and only those.
TEST_F(TaskListPaneTest, TheContextMenuChecksTheTasksStatusAndPriority)
{
    open({ { kNote, QStringLiteral("- [ ] plain\n- [/] started 🔼\n- [?] asked ⏬\n- [!] flagged 🔺\n") } });
    show(noteList(kNote));
    struct Row {
        QString title;
        QString status;
        QString priority;
    };
    const std::vector<Row> rows {
        { "plain", "Open", "None" },
        { "started", "In Progress", "Medium" },
        { "asked", "Question", "Lowest" },
        { "flagged", "Important", "Highest" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title.toStdString());
        // Without a parent the menu belongs to the caller, so the unique_ptr deletes it before the
        // next row is tried.
        std::unique_ptr<QMenu> menu(pane->buildContextMenu(row(r.title), nullptr));
        ASSERT_NE(menu, nullptr);
        QMap<QString, QStringList> checked;
        for (QAction* entry : menu->actions()) {
            // An entry with a submenu is a group whose items carry the checks; entries without one
            // act at once and may not be checkable.
            if (!entry->menu()) {
                EXPECT_FALSE(entry->isCheckable()) << entry->text().toStdString();
                continue;
            }
            for (QAction* action : entry->menu()->actions()) {
                if (action->isSeparator())
                    continue;
                EXPECT_TRUE(action->isCheckable()) << action->text().toStdString();
                if (action->isChecked())
                    checked[entry->text()].append(action->text());
            }
        }
        // The whole list of checked items is compared, so a second check beside the right one
        // fails as well. So does a group with none, for which value gives an empty list.
        EXPECT_EQ(checked.value(QStringLiteral("Status")), QStringList { r.status });
        EXPECT_EQ(checked.value(QStringLiteral("Priority")), QStringList { r.priority });
    }
}

TEST_F(TaskListPaneTest, LinksInTitlesSelectTheNoteOrReachTheOpener)
{
    open({ { kNote, QStringLiteral("- [ ] see [[other]] or [the site](https://example.org/x)\n") },
        { QStringLiteral("other.md"), QStringLiteral("- [ ] o\n") } });
    show(noteList(kNote));
    // The row shows the words of the links without their brackets or target: other for the wiki
    // link and the site for the web link.
    const int r = row(QStringLiteral("see other or the site"));
    const std::optional<QPoint> web = linkPoint(r, QUrl(QStringLiteral("https://example.org/x")));
    ASSERT_TRUE(web);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, *web);
    EXPECT_EQ(opener.opened(), (QList<QUrl> { QUrl(QStringLiteral("https://example.org/x")) }));
    EXPECT_EQ(state->navigation().selection().ref(), std::nullopt); // a link click does not select

    // A wiki link is reported as a URL too, made here with the engine's own helper so that the
    // test does not spell its form out. A click on it changes the shown list to that of the note.
    const std::optional<QPoint> wiki = linkPoint(r, QUrl(WikiLinks::linkURLString(QStringLiteral("other"))));
    ASSERT_TRUE(wiki);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, *wiki);
    EXPECT_EQ(state->navigation().activeListId(), noteList(QStringLiteral("other.md")).id());
}

TEST_F(TaskListPaneTest, ATaskDroppedOnARowMovesAboveIt)
{
    open({ { kNote, QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n") } });
    show(noteList(kNote));
    const int target = row(QStringLiteral("a"));
    // The drag data comes from the model itself, so it has the format the drop side looks for.
    // mimeData hands over ownership, hence the delete after the drop.
    QMimeData* dragged = pane->model()->mimeData({ pane->model()->index(row(QStringLiteral("c"))) });
    ASSERT_NE(dragged, nullptr);
    const QPoint at = title(target);
    // Enter, move and drop are sent by hand in the order of a real drag. Acceptance is checked at
    // each step, because Qt delivers no drop to a widget that has refused the drag.
    QDragEnterEvent enter(at, Qt::MoveAction, dragged, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::MoveAction, dragged, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, dragged, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] c\n- [ ] a\n- [ ] b\n"));
    delete dragged;

    // Anything else is not taken.
    QMimeData text;
    // The text reads like a task line but lacks the format that the model gives its own drags, so
    // it is refused on entry.
    text.setText(QStringLiteral("- [ ] typed"));
    QDragEnterEvent other(at, Qt::CopyAction, &text, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport(), &other);
    EXPECT_FALSE(other.isAccepted());
}

// Mail dragged onto a row becomes new tasks of the shown list where that list takes new tasks; lists that take
// none refuse it at once, and a message without an identifier says why.
TEST_F(TaskListPaneTest, MailDroppedOnARowAddsTasksWhereTheListTakesThem)
{
    open({ { kNote, QStringLiteral("- [ ] a\n- [x] done \u2705 2024-05-02\n") } });
    auto loading = std::make_shared<test::FakeDropLoading>();
    // A null id leaves the Message-ID line out. The empty line at the end closes the headers, as
    // the mail format asks.
    const auto mail = [](const char* subject, const char* id) {
        QMimeData* data = new QMimeData;
        data->setData(QStringLiteral("message/rfc822"),
            QByteArray("Subject: ") + subject + (id ? QByteArray("\nMessage-ID: ") + id : QByteArray()) + "\n\n");
        return std::unique_ptr<QMimeData>(data);
    };
    // Gives back whether the entry and whether the drop was accepted, in that order. The drop is
    // sent even after a refused entry, so a refusal is checked at both steps.
    const auto dropAt = [this](QMimeData* data, int r) {
        const QPoint at = title(r);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport(), &drop);
        return std::pair { enter.isAccepted(), drop.isAccepted() };
    };

    // The note's own list takes it: the task goes into the note once the message is loaded.
    show(noteList(kNote));
    pane->setDropLoading(loading);
    auto message = mail("Call back", "<42@example.com>");
    EXPECT_EQ(dropAt(message.get(), row(QStringLiteral("a"))), std::pair(true, true));
    // The drop is accepted before the message has been loaded, so the note is still as it was. The
    // task arrives after finishAll, runPosts and drain, called in this order.
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] a\n- [x] done \u2705 2024-05-02\n"));
    loading->finishAll();
    loading->runPosts();
    drain();
    EXPECT_TRUE(note(kNote).contains(QStringLiteral("- [ ] Call back [")));
    // The angle brackets around the identifier are written as %3C and %3E, since they may not
    // stand in a URL as they are.
    EXPECT_TRUE(note(kNote).contains(QStringLiteral("(message://%3C42@example.com%3E)")));

    // A message without an identifier gives no task: the drop is taken, then one sentence says why.
    const QString before = note(kNote);
    auto anonymous = mail("No id", nullptr);
    EXPECT_EQ(dropAt(anonymous.get(), row(QStringLiteral("a"))), std::pair(true, true));
    loading->finishAll();
    loading->runPosts();
    drain();
    EXPECT_EQ(note(kNote), before);
    EXPECT_EQ(state->editor().lastError(), noMailTaskSentence());

    // Completed takes no new tasks: mail is refused as the drag enters and on the drop.
    show(TaskList::completed());
    pane->setDropLoading(loading);
    ASSERT_GT(pane->model()->rowCount(), 0);
    int doneRow = -1;
    // A heading may come first, so the first task row is looked for. The loop ends as soon as one
    // is found, and -1 means that there is none.
    for (int r = 0; r < pane->model()->rowCount() && doneRow < 0; ++r)
        doneRow = pane->model()->row(r).isTask() ? r : -1;
    ASSERT_GE(doneRow, 0);
    // The number of loads before the drop: if it is the same afterwards, the refused mail did not
    // even start to load.
    const qsizetype loads = loading->loads.size();
    EXPECT_EQ(dropAt(message.get(), doneRow), std::pair(false, false));
    EXPECT_EQ(loading->loads.size(), loads);
    EXPECT_EQ(note(kNote), before);
}

// Mail over the list itself, off the rows (the header, the space below the last row), is the list's: the accent
// border shows while it hovers, and the drop goes through the same handler as a drop on a row. Tasks are not taken
// there, and a list that takes no new tasks refuses the mail as a whole.
TEST_F(TaskListPaneTest, MailDroppedOnTheListAreaAddsTasksWithTheBorderWhileItHovers)
{
    open({ { kNote, QStringLiteral("- [ ] a\n- [x] done \u2705 2024-05-02\n") } });
    auto loading = std::make_shared<test::FakeDropLoading>();
    QMimeData message;
    message.setData(
        QStringLiteral("message/rfc822"), QByteArray("Subject: Call back\nMessage-ID: <7@example.com>\n\n"));
    // What Qt does with a drag at a point of the pane: the widget there, or the first parent that takes drops.
    const auto targetAt = [this](const QPoint& inPane) {
        // childAt gives the innermost widget at the point, or null where the pane lies bare. The
        // climb ends at the first widget that takes drops and at the pane at the latest, so the
        // result is never null.
        QWidget* w = pane->childAt(inPane);
        while (w && w != pane.get() && !w->acceptDrops())
            w = w->parentWidget();
        return w ? w : pane.get();
    };
    struct Answer {
        bool moved = false;
        bool hovered = false; // the border while over it
        bool dropped = false;
    };
    const auto dragAndDrop = [&](QMimeData* data, const QPoint& inPane) {
        QWidget* target = targetAt(inPane);
        const QPoint at = target->mapFrom(pane.get(), inPane);
        Answer answer;
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &move);
        answer.moved = move.isAccepted();
        // Read between the move and the drop, because the drop takes the border away again.
        answer.hovered = pane->dropArea()->border()->isVisible();
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &drop);
        answer.dropped = drop.isAccepted();
        EXPECT_FALSE(pane->dropArea()->border()->isVisible()) << "gone after the drop";
        return answer;
    };

    show(noteList(kNote));
    pane->setDropLoading(loading);
    // The header leaves drops to its parents; if it took them itself, the first point would test
    // the header and not the list area.
    ASSERT_FALSE(pane->header()->acceptDrops());
    const QPoint onHeader = pane->header()->mapTo(pane.get(), pane->header()->rect().center());
    // The foot of the rows' area, below the last row (also once the dropped tasks are rows).
    const QPoint belowRows = viewport()->mapTo(pane.get(), QPoint(viewport()->width() / 2, viewport()->height() - 8));
    // Here the viewport itself gets the drag, the same widget as for a drop on a row, so it has to
    // tell the empty space from the rows.
    ASSERT_EQ(targetAt(belowRows), viewport());
    // The two drops add a row each, and the same point is used again for the task drag. With 60
    // pixels allowed per row, it has to lie more than 120 below the last row now, or it could end
    // up on one.
    ASSERT_GT(viewport()->height() - 8, rect(pane->model()->rowCount() - 1).bottom() + 2 * 60);

    for (const QPoint& at : { onHeader, belowRows }) {
        const Answer answer = dragAndDrop(&message, at);
        EXPECT_TRUE(answer.moved);
        EXPECT_TRUE(answer.hovered);
        EXPECT_TRUE(answer.dropped);
        EXPECT_EQ(pane->dropArea()->border()->geometry(), pane->rect());
    }
    loading->finishAll();
    loading->runPosts();
    drain();
    EXPECT_EQ(note(kNote).count(QStringLiteral("- [ ] Call back [")), 2) << note(kNote).toStdString();

    // Leaving the list takes the border away.
    QDragEnterEvent enter(onHeader, Qt::CopyAction, &message, Qt::LeftButton, {});
    QCoreApplication::sendEvent(pane.get(), &enter);
    EXPECT_TRUE(pane->dropArea()->border()->isVisible());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(pane.get(), &leave);
    EXPECT_FALSE(pane->dropArea()->border()->isVisible());

    // A task is a row's business: the list area refuses it.
    std::unique_ptr<QMimeData> task(pane->model()->mimeData({ pane->model()->index(row(QStringLiteral("a"))) }));
    ASSERT_NE(task, nullptr);
    const QString before = note(kNote);
    // The first point reaches a parent of the header and the second the viewport, so the task has
    // to be refused by two widgets.
    for (const QPoint& at : { onHeader, belowRows }) {
        SCOPED_TRACE(at == onHeader ? "header" : "below the rows");
        const Answer answer = dragAndDrop(task.get(), at);
        EXPECT_FALSE(answer.moved);
        EXPECT_FALSE(answer.hovered);
        EXPECT_FALSE(answer.dropped);
    }

    // Completed takes no new tasks, so no mail either.
    show(TaskList::completed());
    pane->setDropLoading(loading);
    const qsizetype loads = loading->loads.size();
    // The point is worked out again because the header now belongs to a new pane.
    const Answer refused = dragAndDrop(&message, pane->header()->mapTo(pane.get(), pane->header()->rect().center()));
    EXPECT_FALSE(refused.moved);
    EXPECT_FALSE(refused.hovered);
    EXPECT_FALSE(refused.dropped);
    EXPECT_EQ(loading->loads.size(), loads);
    drain();
    EXPECT_EQ(note(kNote), before);
}

TEST_F(TaskListPaneTest, ANoteHeadingOpensItsListAndNamesItInPlainText)
{
    // The name is full of markup signs, and the slash in it also parts folders, so the note lies
    // in a folder inside Projects.
    open({ { QStringLiteral("Projects/<b>&x</b>.md"), QStringLiteral("- [ ] undated\n") } });
    show(TaskList::inbox());
    ASSERT_EQ(pane->model()->rowCount(), 2);
    const QPoint heading = rect(0).center();
    QHelpEvent help(QEvent::ToolTip, heading, viewport()->mapToGlobal(heading));
    QCoreApplication::sendEvent(viewport(), &help);
    // Shown as written: the escaped text inside a paragraph, so no part of the name is taken for markup.
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Open \u201CProjects/&lt;b&gt;&amp;x&lt;/b&gt;.md\u201D")))
        << QToolTip::text().toStdString();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, heading);
    EXPECT_EQ(state->navigation().activeListId(), noteList(QStringLiteral("Projects/<b>&x</b>.md")).id());
}

TEST_F(TaskListPaneTest, HeaderSearchChipsAndEmptyStates)
{
    open({ { kNote, QStringLiteral("- [ ] a #home\n- [x] b #home ✅ 2024-05-01\n- [ ] c #work\n") } });
    show(noteList(kNote));
    EXPECT_EQ(pane->header()->titleLabel()->text(), QStringLiteral("n"));
    EXPECT_EQ(pane->header()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(pane->header()->countsLabel()->text(), QStringLiteral("1 of 3 done"));
    // isVisibleTo asks whether a widget would be seen if the pane were shown, so the answer does
    // not depend on the window itself.
    EXPECT_FALSE(pane->searchBar()->isVisibleTo(pane.get()));
    ASSERT_TRUE(pane->header()->searchButton()->isVisibleTo(pane.get()));

    QTest::mouseClick(pane->header()->searchButton(), Qt::LeftButton);
    EXPECT_TRUE(pane->searchBar()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->header()->searchButton()->isVisibleTo(pane.get()));
    ASSERT_EQ(pane->searchBar()->chips().size(), 2);
    EXPECT_EQ(pane->searchBar()->chips()[0]->tag(), QStringLiteral("home"));

    QTest::mouseClick(pane->searchBar()->chips()[0], Qt::LeftButton);
    EXPECT_EQ(state->listReader().tagFilter(), QStringLiteral("home"));
    // The click sets the filter in the reader at once, while the widgets follow with the refresh.
    // The chip is then fetched from the bar again rather than kept across the refresh.
    pane->refresh();
    EXPECT_TRUE(pane->searchBar()->clearButton()->isVisibleTo(pane.get()));
    QTest::mouseClick(pane->searchBar()->chips()[0], Qt::LeftButton); // the active chip clears the filter
    EXPECT_EQ(state->listReader().tagFilter(), std::nullopt);

    // No title holds zzz, so the list runs empty. The query reaches the reader while it is typed;
    // the empty state is checked after the refresh.
    QTest::keyClicks(pane->searchBar()->field(), QStringLiteral("zzz"));
    EXPECT_EQ(state->listReader().searchQuery(), QStringLiteral("zzz"));
    pane->refresh();
    ASSERT_NE(pane->emptyState(), nullptr);
    EXPECT_TRUE(pane->emptyState()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->emptyState()->titleLabel()->text(), QStringLiteral("No matches"));

    // Escape undoes the search in one step: the query is emptied, the bar closes and the list is
    // back in view, without a further refresh.
    QTest::keyClick(pane->searchBar()->field(), Qt::Key_Escape);
    EXPECT_EQ(state->listReader().searchQuery(), QString());
    EXPECT_FALSE(pane->isSearching());
    EXPECT_FALSE(pane->searchBar()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->view()->isVisibleTo(pane.get()));
}

TEST_F(TaskListPaneTest, ThePressOnTheOverdueHeadingTogglesTheGroup)
{
    open({ { kNote, QStringLiteral("- [ ] late 📅 2024-05-01\n- [ ] now 📅 2024-05-03\n") } });
    show(TaskList::today());
    ASSERT_GE(pane->model()->rowCount(), 1);
    // The heading stands there while its task does not: it speaks of 1 overdue task, yet the
    // section has none until it is opened.
    EXPECT_EQ(pane->model()->section(0).heading.kind, ListSection::Heading::Kind::Overdue);
    EXPECT_EQ(pane->model()->section(0).tasks.size(), 0); // collapsed
    EXPECT_EQ(pane->model()->data(pane->model()->index(0), Qt::AccessibleTextRole).toString(),
        QStringLiteral("Show 1 overdue tasks"));
    // The press stores the choice in the preferences, and the refresh builds the sections from it.
    // Then late stands in row 1 and the heading offers to hide the group.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, rect(0).center());
    pane->refresh();
    EXPECT_EQ(prefs.boolValue(QStringLiteral("zmb.today.overdueExpanded")), true);
    EXPECT_EQ(pane->model()->section(0).tasks.size(), 1);
    EXPECT_EQ(pane->model()->data(pane->model()->index(1), Qt::DisplayRole).toString(), QStringLiteral("late"));
    EXPECT_EQ(pane->model()->data(pane->model()->index(0), Qt::AccessibleTextRole).toString(),
        QStringLiteral("Hide 1 overdue tasks"));
}

TEST_F(TaskListPaneTest, RowsAreFixedHeightAndSayWhatTheyShow)
{
    open({ { kNote, QStringLiteral("- [ ] <b>&x</b> #tag 🔁 every day 📅 2024-05-04\n  notes\n") } });
    show(noteList(kNote));
    const int r = row(QStringLiteral("<b>&x</b>"));
    EXPECT_EQ(rect(r).height(), pane->rowView()->taskRowHeight());
    // After the title come the tag, the repeat mark, the notes mark and the date. The clock stands
    // at 2024-05-03, so 2024-05-04 is read out as Tomorrow.
    EXPECT_EQ(pane->model()->data(pane->model()->index(r), Qt::AccessibleTextRole).toString(),
        QStringLiteral("<b>&x</b>, #tag, Repeats, Has notes, Tomorrow"));
}

// In a narrow row the tags give way to the title: no badge reaches left of where the title starts, while the
// trailing badges stay.
TEST_F(TaskListPaneTest, ANarrowRowDropsLeadingBadgesRatherThanCoverTheCheckbox)
{
    open({ { kNote, QStringLiteral("- [ ] x #tag #work 🔁 every day 📅 2024-05-04\n  notes\n") } });
    show(noteList(kNote));
    const int r = row(QStringLiteral("x"));
    struct Case {
        int width;
        bool notesShown;
        bool repeatShown;
    };
    // At 120 only the date fits; at 200 the notes mark joins it; at 320 everything does.
    for (const Case& c : { Case { 120, false, false }, Case { 200, true, false }, Case { 320, true, true } }) {
        // The hit test gets a rectangle of the wanted width instead of the view's own, so three
        // widths are tried without resizing the pane.
        QStyleOptionViewItem option;
        option.rect = QRect(rect(r).left(), rect(r).top(), c.width, rect(r).height());
        option.direction = Qt::LeftToRight;
        // The title starts 40 pixels in, behind the checkbox. A badge reaching left of this line
        // would take clicks meant for the checkbox.
        const int titleLeft = option.rect.left() + 8 + 24 + 8;
        bool notes = false;
        bool repeat = false;
        for (int x = option.rect.left(); x < option.rect.right(); ++x) {
            const TaskRowView::Hit::Kind kind
                = pane->rowView()->hitTest(option, pane->model()->index(r), QPointF(x, option.rect.center().y())).kind;
            if (x < titleLeft) {
                EXPECT_TRUE(kind == TaskRowView::Hit::None || kind == TaskRowView::Hit::Checkbox)
                    << "width " << c.width << ", x " << x - option.rect.left() << ": kind " << kind;
            }
            notes = notes || kind == TaskRowView::Hit::Notes;
            repeat = repeat || kind == TaskRowView::Hit::Recurrence;
        }
        EXPECT_EQ(notes, c.notesShown) << "width " << c.width;
        if (c.repeatShown) {
            EXPECT_TRUE(repeat) << "width " << c.width;
        }
    }
}

// An edit that keeps a task in the shown list replaces its note's block but leaves the list's handles as they
// were: the row must still be read from the new block, and a tick on it must find the task's new line.
TEST_F(TaskListPaneTest, RowsFollowEditsThatKeepTheTaskInItsList)
{
    struct Case {
        const char* name;
        std::function<void(const TaskItem&)> edit;
        QString title; // the row's title afterwards
        QString ticked; // the note after a tick on the row
    };
    // The pieces are joined in the order the note has them: title, priority, due date, done date.
    // The first case thus ends as - [x] alpha ⏫ 📅 2024-05-03 ✅ 2024-05-03, with beta's line after
    // it.
    const QString due = QStringLiteral(" 📅 2024-05-03");
    const QString done = QStringLiteral(" ✅ 2024-05-03");
    const QString beta = QStringLiteral("\n- [ ] beta") + due + u'\n';
    const QList<Case> cases {
        { "priority", [this](const TaskItem& task) { state->editor().setPriority(task, Priority::High); },
            QStringLiteral("alpha"), QStringLiteral("- [x] alpha ⏫") + due + done + beta },
        { "title", [this](const TaskItem& task) { state->editor().setText(task, QStringLiteral("omega")); },
            QStringLiteral("omega"), QStringLiteral("- [x] omega") + due + done + beta },
        { "notes",
            [this](const TaskItem& task) {
                state->editor().setNotes(task, { QStringLiteral("first"), QStringLiteral("second") });
            },
            QStringLiteral("alpha"),
            QStringLiteral("- [x] alpha") + due + done + QStringLiteral("\n\tfirst\n\tsecond") + beta },
        { "status that keeps it open",
            [this](const TaskItem& task) { state->editor().setStatus(task, TaskStatus::inProgress()); },
            QStringLiteral("alpha"), QStringLiteral("- [x] alpha") + due + done + beta },
        { "rename in another editor",
            [this, due, beta](const TaskItem&) {
                saveFromElsewhere(path(kNote), QStringLiteral("- [ ] alpha renamed") + due + beta);
                state->indexer()->reparse({ url(kNote) });
            },
            QStringLiteral("alpha renamed"), QStringLiteral("- [x] alpha renamed") + due + done + beta },
    };
    const QString start = QStringLiteral("- [ ] alpha") + due + beta;
    open({ { kNote, start } });
    // Shown once, before the loop: the same pane has to follow the edits, and a new pane per case
    // would hide a row that was left behind.
    show(TaskList::today());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveFromElsewhere(path(kNote), start);
        state->indexer()->reparse({ url(kNote) });
        drain();
        QCoreApplication::processEvents();
        ASSERT_EQ(pane->model()->rowCount(), 3); // the note's heading and two rows

        c.edit(pane->model()->item(row(QStringLiteral("alpha"))));
        // The edit has to be carried out before the pane can show it, so drain comes first and
        // then the events that bring the pane's refresh. In the other order the row could still
        // hold the old block.
        drain();
        QCoreApplication::processEvents(); // the pane's refresh after the change
        const int r = row(c.title);
        ASSERT_GE(r, 0);
        EXPECT_EQ(pane->model()->item(r), task(kNote, 0)) << "the row reads the note as it is now";

        // The tick has to land on the edited line: the expected text has both the edit and the
        // done mark, with beta as it was.
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, checkbox(r));
        scheduler.advance(std::chrono::milliseconds(600));
        drain();
        EXPECT_EQ(state->editor().lastError(), std::nullopt);
        EXPECT_EQ(note(kNote).toStdString(), c.ticked.toStdString());
    }
}

// While a card or the composer is open, keys typed with the focus on the rows tick nothing; a press below the rows
// closes the card and gives the rows the keys.
TEST_F(TaskListPaneTest, TypingWhileEditingNeverTicksAndThePlaceBelowTheRowsClosesTheCard)
{
    const QString text = QStringLiteral("- [ ] alpha\n- [ ] beta\n");
    open({ { kNote, text } });
    show(noteList(kNote));
    QApplication::setActiveWindow(pane.get());
    const TaskRef alpha { url(kNote), 0 };
    // Both ways of editing are held as std::function so that the pairs in the loop have one type;
    // two lambdas would have two. The card needs its task selected first.
    const std::function<void()> openCard = [&] {
        state->navigation().setSelection(alpha);
        state->navigation().setOpenCard(alpha);
    };
    const std::function<void()> openComposer = [&] { state->navigation().focusRequests().requestComposer(); };
    for (const auto& [name, open] : { std::pair { "card", openCard }, std::pair { "composer", openComposer } }) {
        SCOPED_TRACE(name);
        state->navigation().setSelection(alpha);
        open();
        // Opening the card or the composer can take the focus, so it is put back on the rows,
        // where Space would tick alpha in an idle list. The text typed next holds a space as well.
        pane->view()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->view()->hasFocus(); }));
        QTest::keyClick(pane->view(), Qt::Key_Space);
        QTest::keyClicks(pane->view(), QStringLiteral("x y"));
        QTest::keyClick(pane->view(), Qt::Key_K, Qt::ControlModifier);
        scheduler.advance(std::chrono::milliseconds(2000));
        drain();
        EXPECT_TRUE(pane->rowView()->marks().completingIDs.isEmpty());
        EXPECT_EQ(note(kNote), text);
        // Both are closed, whichever the round opened, so the next one starts from an idle list.
        pane->logic().closeComposer();
        state->navigation().setOpenCard(std::nullopt);
    }

    openCard();
    ASSERT_NE(pane->card(), nullptr);
    const int last = pane->model()->rowCount() - 1;
    const QPoint below(rect(last).center().x(), rect(last).bottom() + 40);
    ASSERT_FALSE(pane->view()->indexAt(below).isValid());
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(state->navigation().openCard().ref(), std::nullopt);
    // The click closes the card but keeps alpha selected, so the keys go on from the same row.
    EXPECT_EQ(state->navigation().selection().ref(), alpha);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->view()->hasFocus(); }));
}

} // namespace
} // namespace zembra
