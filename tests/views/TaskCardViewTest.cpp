/*
 * Drives the card through the list pane that hosts it, with mouse and key events, and checks the
 * navigation state, the widgets and the note's text. Opening a task sets the open card in the
 * navigation, and the pane then places a TaskCardView on that row. Edits are queued: drain()
 * writes them and refresh() lets the list read them back, in that order. A card pointer holds only
 * while its card is open, so tests ask the pane again after opening another. The When popover is
 * also tried without a pane, with a callback that records its picks.
 */
#include "tests/state/EditFixture.h"

#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSounds.h"
#include "platform/fake/FakeUrlOpener.h"
#include "views/CardChips.h"
#include "views/TaskCardView.h"
#include "views/TaskListPane.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace zembra {
namespace {

// A test first creates its notes with open(), then calls show() to get a pane on one of them; the
// helpers below it all need that pane.
class TaskCardViewTest : public test::EditFixture {
protected:
    // The editor of notes is looked up once per process: every test of the binary names the same one.
    TaskCardViewTest() { opener.setApplication(QStringLiteral("md"), QStringLiteral("Text Editor")); }
    ~TaskCardViewTest() override
    {
        // The pane goes while the style, the opener, the sounds and the scheduler it was given
        // still exist. Widgets passed to deleteLater() wait for an event loop that no longer runs
        // here, so their deletion is delivered by hand before those members go.
        pane.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TaskListPane& show(const QString& file, int height = 600)
    {
        // The list is selected before the pane is built, so the pane comes up on this note's
        // tasks.
        state->navigation().selectList(TaskList::file(url(file), QFileInfo(file).completeBaseName()).id());
        pane = std::make_unique<TaskListPane>(*state, clock, prefs, opener, nullptr, &style, &sounds, &scheduler);
        pane->setDetailsOpener([this] { ++detailsOpened; });
        pane->resize(800, height);
        pane->show();
        // Key presses and focus belong to the active window, so the pane is made the active one
        // explicitly.
        QApplication::setActiveWindow(pane.get());
        // Delivers the pending show and resize events first, so that rows are laid out at the
        // final size when a test asks for their rectangles.
        QCoreApplication::processEvents();
        pane->refresh();
        return *pane;
    }
    // Gives the first task whose text starts with the title, or -1. Other kinds of rows are passed
    // over. With titles such as "task 1" and "task 10" the order of the rows decides which one is
    // found.
    int row(const QString& title) const
    {
        for (int r = 0; r < pane->model()->rowCount(); ++r) {
            if (pane->model()->row(r).isTask()
                && pane->model()->data(pane->model()->index(r), Qt::DisplayRole).toString().startsWith(title))
                return r;
        }
        return -1;
    }
    // In viewport coordinates, so the result is out of date once the list scrolls or a row above
    // changes its height.
    QRect rect(int r) const { return pane->view()->visualRect(pane->model()->index(r)); }
    QWidget* viewport() const { return pane->view()->viewport(); }
    void openByDoubleClick(const QString& title)
    {
        // A failed assertion leaves only this helper, not the test that called it. Callers
        // therefore check pane->card() themselves before using it.
        ASSERT_GE(row(title), 0) << title.toStdString();
        const QPoint at(rect(row(title)).left() + 60, rect(row(title)).center().y());
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
    }
    // Writes what is queued, lets the list read it back, and puts the card on its row again.
    void writeAndRefresh()
    {
        // The file has to be written before the refresh reads it, and the events come last so that
        // the card is laid out on its row when the test looks.
        drain();
        pane->refresh();
        QCoreApplication::processEvents();
    }

    StyleState style;
    FakeUrlOpener opener;
    FakeSounds sounds;
    FakeScheduler scheduler;
    int detailsOpened = 0;
    std::unique_ptr<TaskListPane> pane;
    const QString kNote = QStringLiteral("n.md");
};

QString manyTasks(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("- [ ] task %1\n").arg(i);
    return text;
}

TEST_F(TaskCardViewTest, OpensOnItsRowKeepsTheScrollAndClosesWithEscapeOrAnotherList)
{
    open({ { kNote, manyTasks(60) }, { QStringLiteral("other.md"), QStringLiteral("- [ ] elsewhere\n") } });
    show(kNote);
    QScrollBar* bar = pane->view()->verticalScrollBar();
    // In a list that fits its window the scroll position is always 0, and the checks that it stays
    // put would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    // A row in view, below the top.
    int target = -1;
    // Rows scrolled out above have a negative top, so the first task below 100 is in view with
    // space over it. A card opening there has no need to scroll the list.
    for (int r = 0; r < pane->model()->rowCount(); ++r) {
        if (pane->model()->row(r).isTask() && rect(r).top() > 100) {
            target = r;
            break;
        }
    }
    ASSERT_GE(target, 0);
    const QString title = pane->model()->data(pane->model()->index(target), Qt::DisplayRole).toString();
    const int rowHeight = rect(target).height();
    openByDoubleClick(title);
    TaskCardView* card = pane->card();
    ASSERT_NE(card, nullptr);
    // Opening makes the row taller but must leave the list where it was.
    EXPECT_EQ(bar->value(), scrolled);
    // The card is the row's widget, and the row is as tall as the card.
    EXPECT_EQ(pane->view()->indexWidget(pane->model()->index(target)), card->parentWidget());
    // The card's height depends on its width, so it is asked for the width of the viewport, which
    // is what the row gives it.
    EXPECT_EQ(rect(target).height(), card->heightForWidth(viewport()->width()));
    EXPECT_GT(rect(target).height(), rowHeight);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->titleEdit()->toPlainText(), title);

    // Escape in the title closes it; the scroll stays, the row is a row again.
    card->titleEdit()->setFocus();
    QTest::keyClick(card->titleEdit(), Qt::Key_Escape);
    EXPECT_FALSE(state->navigation().openCard().ref());
    EXPECT_EQ(pane->card(), nullptr);
    EXPECT_EQ(bar->value(), scrolled);
    // The row has to fall back to its old height, otherwise a gap would stay where the card was.
    EXPECT_EQ(rect(target).height(), rowHeight);

    // Return on the selected row opens it again; another list closes it.
    pane->view()->setFocus();
    // Closing kept the selection, so Return has a row to open without another click.
    QTest::keyClick(pane->view(), Qt::Key_Return);
    ASSERT_NE(pane->card(), nullptr);
    state->navigation().selectList(TaskList::file(url(QStringLiteral("other.md")), QStringLiteral("other")).id());
    pane->refresh();
    EXPECT_FALSE(state->navigation().openCard().ref());
    EXPECT_EQ(pane->card(), nullptr);

    // In drawer mode opening selects only.
    prefs.set(QStringLiteral("zmb.detailMode"), QStringLiteral("drawer"));
    pane->refresh();
    openByDoubleClick(QStringLiteral("elsewhere"));
    // The double click still selects the task; only the card is left out.
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(QStringLiteral("other.md")), 0 }));
    EXPECT_EQ(pane->card(), nullptr);
}

TEST_F(TaskCardViewTest, TypingTheTitleWritesOnReturnAndTheCardStaysOnItsRow)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\n  a note\n- [ ] beta\n") } });
    show(kNote);
    openByDoubleClick(QStringLiteral("alpha"));
    // A QPointer becomes null when its widget is destroyed. Comparing it with pane->card() after a
    // refresh thus shows that the very same card survived, not a new one in its place.
    QPointer<TaskCardView> card = pane->card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->notesEdit()->toPlainText(), QStringLiteral("a note"));
    QPlainTextEdit* field = card->titleEdit();
    field->setFocus();
    // Focus may come with a later event, so the test waits for it before typing. The rest depends
    // on the title being a field in use.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    field->moveCursor(QTextCursor::End);
    // A break pasted into the title shows as a space.
    field->insertPlainText(QStringLiteral(" one\ntwo"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("alpha one two"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("alpha one two")); // Return adds no line
    writeAndRefresh();
    // The note below the task keeps its two spaces: committing the title leaves the notes alone,
    // whereas a commit of notes would write them with a tab.
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha one two\n  a note\n- [ ] beta\n"));
    // The rewritten line kept its row: the same card, reading the new task.
    EXPECT_EQ(pane->card(), card.data());
    EXPECT_EQ(card->task().text, QStringLiteral("alpha one two"));

    // A priority picked from the chip's menu, while the title still has the focus.
    EXPECT_EQ(card->priorityChip()->popupMode(), QToolButton::InstantPopup);
    QAction* high = nullptr;
    // The action is looked up by its text and triggered directly. Opening the menu with a click
    // would start the menu's own event loop and hold up the test.
    for (QAction* action : card->priorityMenu()->actions()) {
        if (action->text() == QLatin1String("High"))
            high = action;
    }
    ASSERT_NE(high, nullptr);
    high->trigger();
    writeAndRefresh();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha one two ⏫\n  a note\n- [ ] beta\n"));
    EXPECT_EQ(pane->card(), card.data());
    EXPECT_EQ(card->priorityChip()->look().text, QStringLiteral("High"));
    // High has the late tint in the chip tables, and the view draws that tint in the urgent
    // colour.
    EXPECT_EQ(card->priorityChip()->iconColor(), style.color(ColorToken::urgent()));
    EXPECT_FALSE(state->editor().lastError());
}

TEST_F(TaskCardViewTest, TheCheckboxTicksWithSoundAndClosesTheCard)
{
    open({ { kNote, QStringLiteral("- [ ] alpha\n- [ ] beta\n") } });
    show(kNote);
    openByDoubleClick(QStringLiteral("alpha"));
    TaskCardView* card = pane->card();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->checkbox()->accessibleName(), QStringLiteral("Mark as done"));
    QTest::mouseClick(card->checkbox(), Qt::LeftButton);
    // The pane has let go of the card during the click, so `card` must not be used from here on.
    EXPECT_EQ(pane->card(), nullptr);
    EXPECT_FALSE(state->navigation().openCard().ref());
    // The sound belongs to the click: it has played before the queued write is carried out.
    EXPECT_EQ(sounds.plays.size(), 1);
    writeAndRefresh();
    EXPECT_EQ(note(kNote), QStringLiteral("- [x] alpha ✅ 2024-05-03\n- [ ] beta\n"));
}

// One row of the popover table. `now` decides which day the three day buttons mean, while a day
// picked in the calendar is written as it is. The lines come without their final break, which the
// test adds.
struct PickCase {
    const char* name;
    QDateTime now; // in Berlin
    QString line;
    QString button; // "Today", "Tomorrow", "Next week", "Clear", or "day:yyyy-MM-dd" picked in the calendar
    QString written;
};

class WhenPopoverPicks : public TaskCardViewTest, public testing::WithParamInterface<PickCase> { };

// The When chip's popover: every pick writes a calendar day (also on the nights of a clock change) and closes.
TEST_P(WhenPopoverPicks, WriteTheDayAndClose)
{
    const PickCase& c = GetParam();
    // The zone decides which day it is. 2024-10-27 00:10 in Berlin is still 26 October in UTC, so
    // with the wrong zone "Tomorrow" would write the 27th instead of the 28th. Both are set before
    // the pane is built.
    clock.setTimeZone(QTimeZone("Europe/Berlin"));
    clock.set(c.now);
    open({ { kNote, c.line + u'\n' } });
    show(kNote);
    openByDoubleClick(QStringLiteral("alpha"));
    TaskCardView* card = pane->card();
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->whenChip(), Qt::LeftButton);
    // The popover may be destroyed when it closes, so it is held by a QPointer, and the check
    // after the pick accepts a hidden popover as well as one that is gone.
    QPointer<WhenPopover> popover = card->whenPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    // Clear is created only for a task that has a due day to take away.
    EXPECT_EQ(popover->clearButton() != nullptr, c.line.contains(QStringLiteral("📅")));
    if (c.button.startsWith(QLatin1String("day:"))) {
        // Changing the selected date makes the calendar report a selection as a click on a day
        // does. The day must differ from the one already selected, or nothing is picked.
        popover->calendar()->setSelectedDate(QDate::fromString(c.button.mid(4), Qt::ISODate));
    } else {
        // Text other than the three day names falls through to Clear, which is null for a task
        // without a due day; the assertion below stops the test then.
        QPushButton* button = c.button == QLatin1String("Today") ? popover->todayButton()
            : c.button == QLatin1String("Tomorrow")              ? popover->tomorrowButton()
            : c.button == QLatin1String("Next week")             ? popover->nextWeekButton()
                                                                 : popover->clearButton();
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_TRUE(!popover || !popover->isVisible());
    drain();
    EXPECT_EQ(note(kNote), c.written + u'\n');
}

// Stands above the suite that uses it, because globals of one file are built in the order they are
// defined.
const QTimeZone kBerlin("Europe/Berlin");

// The times are chosen so that adding 24 hours goes wrong. From 2024-03-30 23:30 it lands at 00:30
// on 1 April and skips the 31st; from 2024-10-27 00:10 it lands at 23:10 on the same day. The last
// row also shows that clearing the day leaves the priority in place.
INSTANTIATE_TEST_SUITE_P(Dst, WhenPopoverPicks,
    testing::Values(PickCase { "TomorrowOnTheNightBeforeSpring", QDateTime(QDate(2024, 3, 30), QTime(23, 30), kBerlin),
                        "- [ ] alpha", "Tomorrow", "- [ ] alpha 📅 2024-03-31" },
        PickCase { "TodayLateOnTheShortDay", QDateTime(QDate(2024, 3, 31), QTime(23, 50), kBerlin), "- [ ] alpha",
            "Today", "- [ ] alpha 📅 2024-03-31" },
        PickCase { "NextWeekFromSaturdayOverTheChange", QDateTime(QDate(2024, 3, 30), QTime(23, 30), kBerlin),
            "- [ ] alpha", "Next week", "- [ ] alpha 📅 2024-04-01" },
        PickCase { "NextWeekOnAMondayOfTheLongDay", QDateTime(QDate(2024, 10, 28), QTime(0, 10), kBerlin),
            "- [ ] alpha 📅 2024-10-20", "Next week", "- [ ] alpha 📅 2024-11-04" },
        PickCase { "TomorrowJustAfterMidnightOfTheLongDay", QDateTime(QDate(2024, 10, 27), QTime(0, 10), kBerlin),
            "- [ ] alpha", "Tomorrow", "- [ ] alpha 📅 2024-10-28" },
        PickCase { "ACalendarDay", QDateTime(QDate(2024, 10, 27), QTime(12, 0), kBerlin), "- [ ] alpha 📅 2024-10-20",
            "day:2024-11-15", "- [ ] alpha 📅 2024-11-15" },
        PickCase { "Clear", QDateTime(QDate(2024, 10, 27), QTime(12, 0), kBerlin), "- [ ] alpha ⏫ 📅 2024-10-20",
            "Clear", "- [ ] alpha ⏫" }),
    [](const testing::TestParamInfo<PickCase>& param) { return std::string(param.param.name); });

TEST_F(TaskCardViewTest, ThePopoverStartsOnTheDueDayAndPicksOnlyAChange)
{
    std::vector<std::optional<QDate>> picks;
    // Records each call in order, an empty optional standing for a cleared day, so the test sees
    // how often the popover reported as well as what.
    const auto pick = [&](std::optional<QDate> day) { picks.push_back(day); };
    WhenPopover undated(std::nullopt, QDate(2024, 5, 3), pick, nullptr, &style);
    // Without a due day the calendar starts on the day passed as today.
    EXPECT_EQ(undated.calendar()->selectedDate(), QDate(2024, 5, 3));
    EXPECT_EQ(undated.clearButton(), nullptr);
    WhenPopover dated(QDate(2024, 5, 9), QDate(2024, 5, 3), pick, nullptr, &style);
    EXPECT_EQ(dated.calendar()->selectedDate(), QDate(2024, 5, 9));
    ASSERT_NE(dated.clearButton(), nullptr);
    EXPECT_TRUE(picks.empty()); // showing picks nothing
    // Selecting the day that is already selected is no change, so the task is not written again
    // with the same value.
    dated.calendar()->setSelectedDate(QDate(2024, 5, 9)); // the selected day again
    EXPECT_TRUE(picks.empty());
    dated.calendar()->setSelectedDate(QDate(2024, 5, 12));
    // Exactly one entry: a single change must not be reported twice.
    EXPECT_EQ(picks, (std::vector<std::optional<QDate>> { QDate(2024, 5, 12) }));

    // Placed under the chip, or above it at the foot of the screen, and kept on the screen.
    const QRect screen(0, 0, 1000, 800);
    // There is room below, so the popover goes 4 under the chip: 100 + 22 + 4 = 126, with the left
    // edges in line.
    EXPECT_EQ(WhenPopover::placement(QRect(100, 100, 80, 22), QSize(300, 320), screen), QPoint(100, 126));
    // Below it would reach 726 + 320 = 1046, past the screen's 800. Above the chip it starts at
    // 700 - 4 - 320 = 376.
    EXPECT_EQ(WhenPopover::placement(QRect(100, 700, 80, 22), QSize(300, 320), screen), QPoint(100, 376));
    // From 900 a width of 300 would end at 1200, so it is moved left to 1000 - 300 = 700; the
    // height is the usual one.
    EXPECT_EQ(WhenPopover::placement(QRect(900, 100, 80, 22), QSize(300, 320), screen), QPoint(700, 126));
}

// The popover's buttons from left to right: the three days, then, after the gap, Clear for a dated task; all of
// them chip height.
TEST_F(TaskCardViewTest, ThePopoverButtonsKeepTheirSetAndOrder)
{
    struct Case {
        std::optional<QDate> due;
        QStringList texts;
    };
    const QStringList days { QStringLiteral("Today"), QStringLiteral("Tomorrow"), QStringLiteral("Next week") };
    // A due day in the past, even in the year before, gets Clear just like one to come.
    for (const Case& c :
        { Case { std::nullopt, days }, Case { QDate(2024, 5, 9), days + QStringList { QStringLiteral("Clear") } },
            Case { QDate(2023, 12, 31), days + QStringList { QStringLiteral("Clear") } } }) {
        WhenPopover popover(
            c.due, QDate(2024, 5, 3), [](std::optional<QDate>) {}, nullptr, &style);
        // The popup is laid out and counts as visible without a window appearing, so positions and
        // isVisible() can still be relied on.
        popover.setAttribute(Qt::WA_DontShowOnScreen);
        popover.show();
        QApplication::processEvents();
        QList<QPushButton*> buttons = popover.findChildren<QPushButton*>();
        // findChildren() also returns hidden buttons and follows the object tree, not the screen.
        // The hidden ones are dropped and the rest sorted by x() before the texts are compared.
        // x() is relative to the parent, so this needs all buttons to share one.
        buttons.removeIf([](QPushButton* b) { return !b->isVisible(); });
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        QStringList texts;
        for (QPushButton* button : buttons) {
            texts << button->text();
            EXPECT_EQ(button->height(), 22) << button->text().toStdString();
        }
        EXPECT_EQ(texts, c.texts);
        if (c.due) {
            // The days start at the card's leading padding and Clear ends at its trailing one.
            EXPECT_LE(buttons.first()->x() - popover.cardRect().left(), 14);
            EXPECT_LE(popover.cardRect().right() - buttons.last()->geometry().right(), 14);
        }
    }
}

// The selected day is marked by a round accent disc: the corners of the marker's box are not accent. (The task
// is due today, so the accent number of today is the white one on the disc.)
TEST_F(TaskCardViewTest, ThePopoverMarksTheSelectedDayWithARoundDisc)
{
    WhenPopover popover(
        QDate(2024, 5, 3), QDate(2024, 5, 3), [](std::optional<QDate>) {}, nullptr, &style);
    popover.setAttribute(Qt::WA_DontShowOnScreen);
    popover.show();
    QApplication::processEvents();
    const QImage image = popover.calendar()->grab().toImage();
    const QColor accent = style.accent();
    // Adds up the differences of the three channels and allows less than 24. A pixel off by 5, 5
    // and 10 gives 20 and still counts as accent, which makes room for slight blending.
    const auto isAccent = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green())
            + std::abs(c.blue() - accent.blue())
            < 24;
    };
    // Starts as a null rectangle, and uniting that with a pixel gives the pixel. After the loops
    // it is the smallest box around all accent pixels, and still null if there were none.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isAccent(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(box.isEmpty());
    // Accent colour anywhere else in the calendar would stretch the box. The limit on its width
    // and the nearly equal sides therefore also show that the disc is the only such mark.
    EXPECT_LT(box.width(), 40);
    EXPECT_LE(std::abs(box.width() - box.height()), 2);
    for (const QPoint corner : { box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight() })
        EXPECT_FALSE(isAccent(corner.x(), corner.y())) << corner.x() << "," << corner.y();
}

TEST_F(TaskCardViewTest, ChipsShowTheTaskAndGhostsAreOutlinedOnly)
{
    open({ { kNote, QStringLiteral("- [ ] alpha #a #b #c #d #e 🔼 🔁 every week 📅 2024-05-02\n- [ ] bare\n") } });
    show(kNote);
    openByDoubleClick(QStringLiteral("alpha"));
    TaskCardView* card = pane->card();
    ASSERT_NE(card, nullptr);
    // The task is due on 2024-05-02 and the fixture's day is 2024-05-03, so the chip counts as
    // late and its text takes the urgent colour.
    EXPECT_EQ(card->whenChip()->look().text, QStringLiteral("Yesterday"));
    EXPECT_EQ(card->whenChip()->textColor(), style.color(ColorToken::urgent()));
    EXPECT_EQ(card->tagsChip()->look().text, QStringLiteral("#a #b #c +2"));
    EXPECT_EQ(card->tagsChip()->toolTip(), QStringLiteral("#a #b #c #d #e"));
    // The medium priority has the tint also used for today, which the view draws in the attention
    // colour.
    EXPECT_EQ(card->priorityChip()->iconColor(), style.color(ColorToken::attention()));
    EXPECT_EQ(card->repeatChip()->look().text, QStringLiteral("every week"));
    EXPECT_EQ(card->whenChip()->fillColor(), style.color(ColorToken::hoverFill()));
    EXPECT_EQ(card->moreButton()->toolTip(), TaskCardLogic::kMoreToolTip);
    // A chip never grows taller than 22 points, however long its text.
    EXPECT_EQ(card->repeatChip()->sizeHint().height(), 22);

    // Setting the open card in the navigation moves the card to the second task at once, without a
    // refresh. The pointer to the first card must not be used any more.
    state->navigation().setOpenCard(TaskRef { url(kNote), 1 });
    card = pane->card();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->task().text, QStringLiteral("bare"));
    // The second task has nothing but a title, so all four chips are ghosts: a fully transparent
    // fill and secondary ink, whatever tint a set value would bring.
    for (CardChip* chip : { card->whenChip(), card->tagsChip(), card->priorityChip(), card->repeatChip() }) {
        EXPECT_TRUE(chip->look().ghost);
        EXPECT_EQ(chip->fillColor().alpha(), 0);
        EXPECT_EQ(chip->textColor(), style.color(ColorToken::inkSecondary()));
    }
    EXPECT_EQ(card->tagsChip()->look().iconName, QStringLiteral("#"));
    EXPECT_EQ(card->tagsChip()->toolTip(), QStringLiteral("Add tags in the note"));

    // The footer: the note's place and the open button; More… opens the details and keeps the card.
    EXPECT_EQ(card->notePlace()->shownText(), QStringLiteral("n.md"));
    ASSERT_FALSE(card->openButton()->isHidden());
    QTest::mouseClick(card->openButton(), Qt::LeftButton);
    EXPECT_EQ(opener.opened(), (QList<QUrl> { url(kNote) }));
    QTest::mouseClick(card->moreButton(), Qt::LeftButton);
    EXPECT_EQ(detailsOpened, 1);
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(kNote), 1 }));
    // The details open beside the card, so the pane must still hold the same one.
    EXPECT_EQ(pane->card(), card);

    // A narrow card drops the place before it drops the buttons.
    card->notePlace()->setTexts({ QStringLiteral("Very/Long/Path/To/The/Note.md"), QStringLiteral("Note.md") });
    // Ten wide is too narrow even for the short name, and the label then shows nothing instead of
    // a cut text. At 200 the full path is back, so the texts are kept while hidden.
    card->notePlace()->resize(10, 14);
    EXPECT_EQ(card->notePlace()->shownText(), QString());
    card->notePlace()->resize(200, 14);
    EXPECT_EQ(card->notePlace()->shownText(), QStringLiteral("Very/Long/Path/To/The/Note.md"));
}

TEST_F(TaskCardViewTest, TheOpeningEffectIsDroppedUnderReduceMotion)
{
    // Progress runs from 0 to 1: the card starts at 0.4 opacity, 3 above its place, and ends
    // opaque and in position.
    EXPECT_DOUBLE_EQ(CardOpenEffect::opacityAt(0), 0.4);
    EXPECT_DOUBLE_EQ(CardOpenEffect::offsetAt(0), -3);
    EXPECT_DOUBLE_EQ(CardOpenEffect::opacityAt(1), 1);
    EXPECT_DOUBLE_EQ(CardOpenEffect::offsetAt(1), 0);

    open({ { kNote, QStringLiteral("- [ ] alpha\n- [ ] beta\n") } });
    show(kNote);
    openByDoubleClick(QStringLiteral("alpha"));
    TaskCardView* card = pane->card();
    ASSERT_NE(card, nullptr);
    // Moving: it starts faded and above its place.
    EXPECT_LT(card->openEffect().progress(), 1);
    EXPECT_NE(card->graphicsEffect(), nullptr);
    // The position is relative to the card's parent, which is the widget placed on the row, so 0
    // means in place wherever the row is.
    EXPECT_LT(card->y(), 0);
    // Ends the movement by hand instead of waiting for it. At 1 the opacity effect is taken off
    // the card altogether, not left on at full opacity.
    card->openEffect().setProgress(1);
    EXPECT_EQ(card->graphicsEffect(), nullptr);
    EXPECT_EQ(card->y(), 0);

    state->navigation().setOpenCard(std::nullopt);
    // Set before the next card opens, since an opening card starts its movement at once.
    style.setReduceMotion(true);
    openByDoubleClick(QStringLiteral("beta"));
    card = pane->card();
    ASSERT_NE(card, nullptr);
    // The new card is in its final state from the start, with no effect to remove later.
    EXPECT_EQ(card->openEffect().progress(), 1);
    EXPECT_EQ(card->graphicsEffect(), nullptr);
    EXPECT_EQ(card->y(), 0);
}

TEST_F(TaskCardViewTest, TheScrollBarFollowsTheDarkAppearance)
{
    open({ { kNote, manyTasks(80) } });
    // The appearance is dark before the pane is built, so the scroll bar is drawn dark from its
    // first paint.
    style.setAppearance(Appearance::Dark);
    show(kNote, 300);
    QScrollBar* bar = pane->view()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // With the list at its top the handle is at the upper end of the bar. The pixel 4 above the
    // bottom then belongs to the track and the one at 10 to the handle.
    bar->setValue(0);
    QImage image = bar->grab().toImage();
    // The track under the handle's end is not drawn light.
    const QColor track = image.pixelColor(image.width() / 2, image.height() - 4);
    // A nearly transparent track passes as well, since the dark list shows through it. Only a
    // track that is both solid and light fails.
    EXPECT_TRUE(track.alpha() < 60 || track.lightness() < 90) << track.name(QColor::HexArgb).toStdString();
    // The handle is drawn, in a light ink over dark.
    const QColor handle = image.pixelColor(image.width() / 2, 10);
    EXPECT_GT(handle.alpha(), 0);
}

} // namespace
} // namespace zembra
