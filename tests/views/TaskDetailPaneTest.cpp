/*
 * Works the real task detail pane with key presses and mouse clicks and checks the note on disk,
 * the widgets and the error the editor reports. A case opens a note, builds the pane on one task
 * with show(), acts on its widgets and then calls drain() or writeAndShow(). The pane does not
 * fetch its task itself: the test plays the host, and after a write it has to hand over the task
 * as read back. Until then the pane still works from the old line, which several cases use on
 * purpose.
 */
#include "tests/state/EditFixture.h"

#include "platform/fake/FakeUrlOpener.h"
#include "views/TaskDetailPaneView.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zembra {
namespace {

using DateField = TaskDetailLogic::DateField;

class TaskDetailPaneTest : public test::EditFixture {
protected:
    // The application a note opens with is looked up once per process; every case knows the same one.
    TaskDetailPaneTest() { opener.setApplication(QStringLiteral("md"), QStringLiteral("Text Editor")); }
    // The pane was built on the state, clock, opener and style, so it goes before them.
    ~TaskDetailPaneTest() override { pane.reset(); }

    // Call it after open(), since it reads the task from the note. It replaces an earlier pane,
    // and the fixed size keeps the wrapping of the title comparable between cases.
    TaskDetailPaneView& show(int line)
    {
        pane = std::make_unique<TaskDetailPaneView>(*state, clock, &opener, nullptr, &style);
        pane->resize(340, 900);
        pane->setTask(task(kNote, line));
        pane->show();
        // A widget gets the keyboard focus only while its window is the active one. Without this,
        // focus() would wait in vain.
        QApplication::setActiveWindow(pane.get());
        QCoreApplication::processEvents();
        return *pane;
    }
    // Writes what is queued, then hands the pane the task on that line as read back, as its host does.
    void writeAndShow(std::optional<int> line)
    {
        drain();
        pane->setTask(line ? std::optional(task(kNote, *line)) : std::nullopt);
    }
    static void focus(QWidget* widget)
    {
        widget->setFocus(Qt::MouseFocusReason);
        // The focus may arrive through the event loop, so it is polled for. A failed ASSERT leaves
        // this helper but not the test that called it; the test runs on with the failure recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }));
    }
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
    PaneButton* statusButton(const QString& label) const
    {
        // Buttons are found by object name, "status" plus the label. The result is null if no
        // button has that name, so a caller checks it before clicking.
        return pane->findChild<PaneButton*>(QStringLiteral("status") + label);
    }
    PaneButton* priorityButton(const QString& name) const
    {
        // The name is the tooltip without its space: the chip "No priority" is found as
        // "Nopriority".
        return pane->findChild<PaneButton*>(QStringLiteral("priority") + name);
    }
    QList<QAction*> addDateActions() const
    {
        QList<QAction*> out;
        for (QAction* action : pane->addDateButton()->menu()->actions()) {
            // The divider is an action too. Leaving it out makes index 3 the scheduled entry, as
            // in the table the cases are written against.
            if (!action->isSeparator())
                out.append(action);
        }
        return out;
    }

    StyleState style;
    FakeUrlOpener opener;
    // Declared after the style and the opener, so it would also be destroyed before them by member
    // order.
    std::unique_ptr<TaskDetailPaneView> pane;
    const QString kNote = QStringLiteral("n.md");
};

TEST_F(TaskDetailPaneTest, ReturnWritesTheTrimmedTitleOnceAndEscapeAfterItWritesNothingMore)
{
    open({ { kNote, QStringLiteral("- [ ] alpha 🔼 📅 2024-05-09\n- [ ] beta\n") } });
    state->navigation().setSelection(TaskRef { url(kNote), 0 });
    show(0);
    EXPECT_EQ(pane->titleEdit()->text(), QStringLiteral("alpha"));
    focus(pane->titleEdit());
    // The typing replaces the selected text. Only the title is in the field, so the priority and
    // due date survive although everything was selected.
    pane->titleEdit()->selectAll();
    QTest::keyClicks(pane->titleEdit(), QStringLiteral("  new title  "));
    // Return sends the trimmed title, but the field keeps its outer spaces until the task is read
    // back.
    QTest::keyClick(pane->titleEdit(), Qt::Key_Return);
    EXPECT_EQ(pane->titleEdit()->text(), QStringLiteral("  new title  ")); // Return breaks no line
    // Escape before the line comes back: the title is not written a second time (that edit would find no line).
    QTest::keyClick(pane->titleEdit(), Qt::Key_Escape);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] new title 🔼 📅 2024-05-09\n- [ ] beta\n"));
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
    EXPECT_EQ(state->navigation().selection().ref(), std::nullopt);
}

struct CloseCase {
    const char* name;
    bool escape; // else the close button
};

class CloseWays : public TaskDetailPaneTest, public testing::WithParamInterface<CloseCase> { };

// Close writes the title, then the notes whose editor still has the focus, then clears the selection.
TEST_P(CloseWays, WriteTheTitleThenTheNotes)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\n- [ ] beta\n") } });
    state->navigation().setSelection(TaskRef { url(kNote), 0 });
    show(0);
    focus(pane->titleEdit());
    QTest::keyClicks(pane->titleEdit(), QStringLiteral(" two"));
    focus(pane->notesEdit()); // the title's draft is written as the focus leaves it
    // Brings the written title back to the pane before the notes are typed, so that the notes edit
    // is made against the line "alpha two".
    writeAndShow(0);
    QTest::keyClicks(pane->notesEdit(), QStringLiteral("first"));
    // In the notes editor Return does break the line, unlike in the title, so two note lines are
    // expected.
    QTest::keyClick(pane->notesEdit(), Qt::Key_Return);
    QTest::keyClicks(pane->notesEdit(), QStringLiteral("second"));
    if (GetParam().escape)
        QTest::keyClick(pane->notesEdit(), Qt::Key_Escape);
    else
        click(pane->closeButton());
    // Checked before drain(): the selection goes at once and does not wait for the write.
    EXPECT_EQ(state->navigation().selection().ref(), std::nullopt);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha two\n\tfirst\n\tsecond\n- [ ] beta\n"));
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Pane, CloseWays,
    testing::Values(CloseCase { "Escape", true }, CloseCase { "CloseButton", false }),
    [](const testing::TestParamInfo<CloseCase>& param) { return std::string(param.param.name); });

TEST_F(TaskDetailPaneTest, DraftsAreWrittenToTheTaskTheyWereTypedForAndNeverToAnother)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\n- [ ] beta\n") } });
    show(0);
    // Another task selected while typing: alpha gets its title first, then the pane shows beta.
    focus(pane->titleEdit());
    QTest::keyClicks(pane->titleEdit(), QStringLiteral(" typed"));
    // No drain before the switch, so alpha's title is still only a draft when the pane is given
    // beta.
    pane->setTask(task(kNote, 1));
    EXPECT_EQ(pane->titleEdit()->text(), QStringLiteral("beta"));
    // The edit reaches the note while the pane already shows beta. It was bound to alpha when it
    // was queued and must not follow the pane.
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha typed\n- [ ] beta\n"));

    // The selection cleared elsewhere: what was typed for beta is written.
    pane->setTask(task(kNote, 1));
    focus(pane->notesEdit());
    QTest::keyClicks(pane->notesEdit(), QStringLiteral("for beta"));
    pane->setTask(std::nullopt);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha typed\n- [ ] beta\n\tfor beta\n"));

    // Beta removed by another program while its title is being typed: the line now holds gamma, which the host
    // hands over. Beta's draft goes to beta, which is gone; gamma is left alone and the banner says why.
    pane->setTask(task(kNote, 1));
    focus(pane->titleEdit());
    QTest::keyClicks(pane->titleEdit(), QStringLiteral(" lost"));
    saveFromElsewhere(path(kNote), QStringLiteral("- [ ] alpha typed\n- [ ] gamma\n"));
    // The outside save has to be read before the next line asks for the task, or task() would
    // still return beta.
    state->reparseFile(url(kNote));
    settle();
    pane->setTask(task(kNote, 1));
    EXPECT_EQ(pane->titleEdit()->text(), QStringLiteral("gamma"));
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha typed\n- [ ] gamma\n"));
    ASSERT_TRUE(state->editor().lastError().has_value());
    EXPECT_EQ(*state->editor().lastError(), QStringLiteral("Couldn't find that task in n.md anymore."));
}

TEST_F(TaskDetailPaneTest, TheSameTaskReadAgainKeepsTheDraftBeingTyped)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\n  note\n") } });
    show(0);
    focus(pane->titleEdit());
    QTest::keyClicks(pane->titleEdit(), QStringLiteral(" being typ"));
    // If the click took the focus, the title would be written here and there would be no draft
    // left to keep.
    click(priorityButton(QStringLiteral("High"))); // the chip leaves the focus in the title
    EXPECT_TRUE(pane->titleEdit()->hasFocus());
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha ⏫\n  note\n"));
    EXPECT_EQ(pane->titleEdit()->text(), QStringLiteral("alpha being typ"));
    EXPECT_EQ(pane->notesEdit()->text(), QStringLiteral("note"));
    // Moving to the notes takes the focus from the title, which writes its draft; the priority set
    // in between stays on the line.
    focus(pane->notesEdit());
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha being typ ⏫\n  note\n"));
    EXPECT_EQ(pane->titleEdit()->text(), QStringLiteral("alpha being typ"));
}

TEST_F(TaskDetailPaneTest, StarStatusAndPriorityClicksChangeTheLine)
{
    open({ { kNote, QStringLiteral("- [ ] alpha 🔼\n") } });
    show(0);
    struct Step {
        // A function, not a pointer: the button is looked up when its step runs, after the pane
        // has been given the task from the step before.
        std::function<QWidget*()> control;
        QString line;
    };
    // The steps build on each other. The star takes Medium or Lowest to Highest, and Highest to no
    // priority. Clicking Lowest twice leaves it set, so a chip is not a toggle. Done, Cancelled
    // and Forwarded carry the completion date, and moving on to Scheduled removes it.
    const std::vector<Step> steps = {
        { [&] { return pane->starButton(); }, QStringLiteral("- [ ] alpha 🔺") },
        { [&] { return pane->starButton(); }, QStringLiteral("- [ ] alpha") },
        { [&] { return priorityButton(QStringLiteral("Lowest")); }, QStringLiteral("- [ ] alpha ⏬") },
        { [&] { return priorityButton(QStringLiteral("Lowest")); }, QStringLiteral("- [ ] alpha ⏬") },
        { [&] { return pane->starButton(); }, QStringLiteral("- [ ] alpha 🔺") },
        { [&] { return priorityButton(QStringLiteral("Nopriority")); }, QStringLiteral("- [ ] alpha") },
        { [&] { return statusButton(QStringLiteral("Done")); }, QStringLiteral("- [x] alpha ✅ 2024-05-03") },
        { [&] { return statusButton(QStringLiteral("Open")); }, QStringLiteral("- [ ] alpha") },
        { [&] { return statusButton(QStringLiteral("Doing")); }, QStringLiteral("- [/] alpha") },
        { [&] { return statusButton(QStringLiteral("Cancelled")); }, QStringLiteral("- [-] alpha ✅ 2024-05-03") },
        { [&] { return statusButton(QStringLiteral("Forwarded")); }, QStringLiteral("- [>] alpha ✅ 2024-05-03") },
        { [&] { return statusButton(QStringLiteral("Scheduled")); }, QStringLiteral("- [<] alpha") },
        { [&] { return statusButton(QStringLiteral("Question")); }, QStringLiteral("- [?] alpha") },
        { [&] { return statusButton(QStringLiteral("Important")); }, QStringLiteral("- [!] alpha") },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        QWidget* control = steps[i].control();
        // Stops the test on a misspelt button name instead of clicking on null.
        ASSERT_NE(control, nullptr);
        click(control);
        writeAndShow(0);
        EXPECT_EQ(note(kNote), steps[i].line + u'\n');
    }
    EXPECT_EQ(pane->statusButtons().size(), 8);
    EXPECT_EQ(pane->priorityButtons().size(), 6);
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
}

struct AddDateCase {
    const char* name;
    const char* zone;
    // Built without a zone. The test takes just its date and time and joins them to the zone named
    // above.
    QDateTime now; // in that zone
    int item; // index among the menu's items
    QString written;
};

class AddDateMenu : public TaskDetailPaneTest, public testing::WithParamInterface<AddDateCase> { };

// The menu writes calendar days after today, also on the nights the clocks change (86,400 seconds after a late
// hour of the spring night fall two days on; after an early hour of the autumn night, on the same day).
TEST_P(AddDateMenu, WritesCalendarDays)
{
    const AddDateCase& c = GetParam();
    const QTimeZone zone(c.zone);
    clock.setTimeZone(zone);
    // Rebuilds the time in the case's zone, so 23:30 means 23:30 there and not on the machine
    // running the test.
    clock.set(QDateTime(c.now.date(), c.now.time(), zone));
    open({ { kNote, QStringLiteral("- [ ] alpha\n") } });
    show(0);
    // isHidden() tells whether the widget itself was hidden, independent of whether its parents
    // are on screen.
    EXPECT_FALSE(pane->addDateButton()->isHidden());
    EXPECT_TRUE(pane->dateRowsBox()->isHidden());
    const QList<QAction*> actions = addDateActions();
    // Has to hold before the index below is used.
    ASSERT_EQ(actions.size(), 5);
    // Triggers the action directly, so the popup menu does not have to open.
    actions[c.item]->trigger();
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha ") + c.written + u'\n');
    // With a date the rows stand in place of the menu.
    EXPECT_TRUE(pane->addDateButton()->isHidden());
    EXPECT_FALSE(pane->dateRowsBox()->isHidden());
}

// The week entries catch seconds used in place of days over a longer span. From 23:30 on March 30
// in Berlin, seven times 86,400 seconds end at 00:30 on April 7, one day late; from 00:30 on
// November 3 in New York they end at 23:30 on November 9, one day early.
INSTANTIATE_TEST_SUITE_P(Dst, AddDateMenu,
    testing::Values(AddDateCase { "TodayLateOnTheSpringNight", "Europe/Berlin",
                        QDateTime(QDate(2024, 3, 30), QTime(23, 30)), 0, QStringLiteral("📅 2024-03-30") },
        AddDateCase { "TomorrowOverTheSpringNight", "Europe/Berlin", QDateTime(QDate(2024, 3, 30), QTime(23, 30)), 1,
            QStringLiteral("📅 2024-03-31") },
        AddDateCase { "NextWeekOverTheSpringNight", "Europe/Berlin", QDateTime(QDate(2024, 3, 30), QTime(23, 30)), 2,
            QStringLiteral("📅 2024-04-06") },
        AddDateCase { "TomorrowEarlyOnTheAutumnNight", "Europe/Berlin", QDateTime(QDate(2024, 10, 27), QTime(0, 10)), 1,
            QStringLiteral("📅 2024-10-28") },
        AddDateCase { "NextWeekEarlyOnTheAutumnNight", "America/New_York", QDateTime(QDate(2024, 11, 3), QTime(0, 30)),
            2, QStringLiteral("📅 2024-11-10") },
        AddDateCase { "ScheduledToday", "America/New_York", QDateTime(QDate(2024, 3, 10), QTime(23, 50)), 3,
            QStringLiteral("⏳ 2024-03-10") },
        AddDateCase { "StartToday", "Europe/Berlin", QDateTime(QDate(2024, 10, 27), QTime(23, 50)), 4,
            QStringLiteral("🛫 2024-10-27") }),
    [](const testing::TestParamInfo<AddDateCase>& param) { return std::string(param.param.name); });

TEST_F(TaskDetailPaneTest, DateRowsSetPickAndClearUntilTheMenuComesBack)
{
    // A start date alone brings up the three rows. A row without a date offers its set button, a
    // row with one shows the chip in its place.
    open({ { kNote, QStringLiteral("- [ ] alpha 🛫 2024-05-01\n") } });
    show(0);
    EXPECT_TRUE(pane->addDateButton()->isHidden());
    DateRow* due = pane->dateRow(DateField::Due);
    DateRow* scheduled = pane->dateRow(DateField::Scheduled);
    DateRow* start = pane->dateRow(DateField::Start);
    EXPECT_FALSE(due->setButton()->isHidden());
    EXPECT_TRUE(due->dateChip()->isHidden());
    EXPECT_TRUE(start->setButton()->isHidden());
    EXPECT_EQ(start->dateChip()->accessibleName(), QStringLiteral("Start: May 1, 2024"));

    click(scheduled->setButton()); // today
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha 🛫 2024-05-01 ⏳ 2024-05-03\n"));
    EXPECT_EQ(scheduled->dateChip()->accessibleName(), QStringLiteral("Scheduled: May 3, 2024"));

    // Days picked one after another in the open calendar are written in order; the calendar stays open.
    click(start->dateChip());
    // The picker is asked for after the click on the chip and checked before it is used.
    ASSERT_NE(start->picker(), nullptr);
    ASSERT_TRUE(start->picker()->isVisible());
    EXPECT_EQ(start->picker()->calendar()->selectedDate(), QDate(2024, 5, 1));
    for (const QDate& day : { QDate(2024, 5, 6), QDate(2024, 5, 7), QDate(2024, 4, 30) }) {
        // Emits the calendar's own signal, so the test does not depend on where a day is drawn in
        // the grid.
        Q_EMIT start->picker()->calendar()->clicked(day);
        // The pane gets a new task after each pick. The open picker has to survive that, and the
        // next pick has to be made against the line just written: May 6, then May 7, then back to
        // April 30.
        writeAndShow(0);
        EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha 🛫 %1 ⏳ 2024-05-03\n").arg(taskDateText(day)));
        EXPECT_TRUE(start->picker()->isVisible());
    }
    start->picker()->hide();

    // Scheduled still has its date after this, so the rows stay; the menu comes back once the last
    // date is cleared as well.
    click(start->clearButton());
    writeAndShow(0);
    click(scheduled->clearButton());
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n"));
    EXPECT_FALSE(pane->addDateButton()->isHidden());
    EXPECT_TRUE(pane->dateRowsBox()->isHidden());
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
}

TEST_F(TaskDetailPaneTest, TagsAndSubtasksShowOnlyWhenTheTaskHasThem)
{
    open({ { kNote,
        QStringLiteral(
            "- [ ] parent #work #home\n  - [ ] child one\n  - [x] child two ✅ 2024-05-01\n- [ ] plain\n") } });
    show(0);
    EXPECT_FALSE(pane->tagsSection()->isHidden());
    QStringList chips;
    for (QWidget* chip : pane->tagsSection()->findChildren<QWidget*>(QStringLiteral("tagChip")))
        chips.append(chip->accessibleName());
    EXPECT_EQ(chips, (QStringList { "#work", "#home" }));
    EXPECT_FALSE(pane->subtasksSection()->isHidden());
    const QList<PaneButton*> boxes = pane->subtaskButtons();
    ASSERT_EQ(boxes.size(), 2);
    // The name says what a click will do, so the open child offers "Complete" and the ticked one
    // "Reopen".
    EXPECT_EQ(boxes[0]->accessibleName(), QStringLiteral("Complete"));
    EXPECT_EQ(boxes[1]->accessibleName(), QStringLiteral("Reopen"));
    click(boxes[0]);
    writeAndShow(0);
    // The buttons are fetched again because the pane has been given the task anew since the first
    // click; pointers from the old list are not relied on. Reopening also takes child two's
    // completion date off.
    click(pane->subtaskButtons()[1]);
    writeAndShow(0);
    EXPECT_EQ(note(kNote),
        QStringLiteral("- [ ] parent #work #home\n  - [x] child one ✅ 2024-05-03\n  - [ ] child two\n"
                       "- [ ] plain\n"));

    pane->setTask(task(kNote, 3));
    EXPECT_TRUE(pane->tagsSection()->isHidden());
    EXPECT_TRUE(pane->subtasksSection()->isHidden());
}

TEST_F(TaskDetailPaneTest, TheTitleFieldHoldsOneLineGrowsToFourAndKeepsNoBreakSpaces)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\u00A0beta\n") } });
    show(0);
    EXPECT_EQ(pane->titleEdit()->visibleLines(), 1);
    // Visiting the field changes nothing: the no-break space is not turned into a plain one.
    focus(pane->titleEdit());
    // Leaving the title is the moment a changed draft is written. QTextDocument::toPlainText()
    // turns U+00A0 into a plain space, so a title read that way would look changed without any
    // typing.
    focus(pane->notesEdit());
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\u00A0beta\n"));

    // A pasted break shows as a space.
    focus(pane->titleEdit());
    pane->titleEdit()->moveCursor(QTextCursor::End);
    // The two breaks in a row become one space, so " x", break, break, "y" reads " x y".
    pane->titleEdit()->insertPlainText(QStringLiteral(" x\n\ny"));
    EXPECT_EQ(pane->titleEdit()->text(), QStringLiteral("alpha\u00A0beta x y"));
    QTest::keyClick(pane->titleEdit(), Qt::Key_Return);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\u00A0beta x y\n"));

    // Measured while the title fits on one line, as the unit for the heights below.
    const int oneLine = pane->titleEdit()->height();
    // Adds 384 characters to a pane 340 pixels wide, far more than four lines hold, so the limit
    // is what is tested.
    pane->titleEdit()->insertPlainText(QStringLiteral(" and a title that goes on and on").repeated(12));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->titleEdit()->visibleLines(), 4);
    // A range instead of an exact multiple, so the result does not hang on the font's line spacing
    // or the field's margins.
    EXPECT_GT(pane->titleEdit()->height(), 3 * oneLine);
    EXPECT_LT(pane->titleEdit()->height(), 5 * oneLine);
}

struct OpenCase {
    const char* name;
    bool obsidian;
    QString label;
    // Empty where the note's own file is expected, because its path is known only when the test
    // runs.
    QString opened;
};

class OpenInNote : public TaskDetailPaneTest, public testing::WithParamInterface<OpenCase> { };

TEST_P(OpenInNote, OpensTheLinkOrTheNote)
{
    const OpenCase& c = GetParam();
    open({ { kNote, QStringLiteral("- [ ] alpha\n") } }, c.obsidian);
    show(0);
    ASSERT_FALSE(pane->openButton()->isHidden());
    EXPECT_EQ(pane->openButton()->accessibleName(), c.label);
    // Registered for the Obsidian case alone; the plain one relies on the application that the
    // fixture sets for "md".
    if (c.obsidian)
        opener.setSchemeHandler(QStringLiteral("obsidian")); // the editor is installed
    click(pane->openButton());
    const QUrl expected
        = c.opened.isEmpty() ? QUrl::fromLocalFile(QFileInfo(path(kNote)).canonicalFilePath()) : QUrl(c.opened);
    EXPECT_EQ(opener.opened(), (QList<QUrl> { expected }));
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Pane, OpenInNote,
    testing::Values(OpenCase { "PlainFolder", false, QStringLiteral("Open in Text Editor"), QString() },
        OpenCase { "Obsidian", true, QStringLiteral("Open in Obsidian"),
            QStringLiteral("obsidian://open?vault=v&file=n.md") }),
    [](const testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.name); });

TEST_F(TaskDetailPaneTest, ARefusedNoteIsNotOpenedAndTheBannerSaysWhy)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\n") } });
    ::chmod(QFile::encodeName(path(kNote)).constData(), 0755);
    // The note was made executable before the pane is built, and that is what gets it refused.
    show(0);
    click(pane->openButton());
    // The refusal comes before the opener is asked to open anything.
    EXPECT_TRUE(opener.opened().isEmpty());
    EXPECT_EQ(state->editor().lastError(), UrlOpener::refusalForFile(QFileInfo(path(kNote)).canonicalFilePath()));
    // Makes sure that there is a message at all, besides its matching the one UrlOpener gives.
    EXPECT_TRUE(state->editor().lastError().has_value());
}

} // namespace
} // namespace zembra
