/*
 * Drives the "all caught up" card and the recap dialog as real widgets over a small vault whose
 * today is Friday 3 May 2024. A test opens the notes, sets filters or style, shows a widget
 * through one of the fixture's helpers and then reads its labels, chart and visibility. The
 * helpers handle pending events before they return, because layout and animation starts depend on
 * them. The expected figures all come from the ticked dates in doneNotes, so a change to those
 * notes moves numbers in several tests.
 */
#include "tests/state/EditFixture.h"

#include "planning/InsightTexts.h"
#include "planning/ui/AllCaughtUpView.h"
#include "planning/ui/RecapChart.h"
#include "planning/ui/RecapView.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace zembra {
namespace {

// Friday 3 May 2024 is the fixture's today; weeks start on Monday.
QList<std::pair<QString, QString>> doneNotes(bool doneToday)
{
    // With true, three tasks are done on 3 May and one on 2 May, so the week holds four and the
    // year five, counting 10 April. With false, the same four fall on 2 May and none on today. arg
    // replaces both %1 marks in Work.md at once.
    const QString day = doneToday ? QStringLiteral("2024-05-03") : QStringLiteral("2024-05-02");
    return {
        { QStringLiteral("Work.md"),
            QStringLiteral("- [x] Call the <b>bank</b> & co \U0001F4C5 2024-04-30 \u2705 %1\n"
                           "- [x] Send the invoice \u2705 %1\n"
                           "- [x] Plan the week \u2705 2024-05-02\n"
                           "- [x] Old one \u2705 2024-04-10\n")
                .arg(day) },
        { QStringLiteral("Home.md"), QStringLiteral("- [x] Water the plants \u2705 %1\n- [ ] Still open\n").arg(day) },
    };
}

class InsightViews : public test::EditFixture {
protected:
    // Takes down the widgets while the style and the fixture's state, which both were built on,
    // still exist.
    ~InsightViews() override
    {
        recap.reset();
        host.reset();
    }

    // Replaces the host of an earlier call, so references and cards taken from that one are no
    // longer valid.
    AllCaughtUpOr& showHost(const TaskList& list)
    {
        auto* empty = new QLabel(QStringLiteral("Nothing here"));
        host = std::make_unique<AllCaughtUpOr>(*state, list, empty, Qt::Monday, nullptr, &style);
        host->resize(800, 700);
        host->show();
        QCoreApplication::processEvents();
        return *host;
    }
    // Builds a new dialog on each call and destroys the one before, so a reference from an earlier
    // call must not be used again.
    RecapView& showRecap()
    {
        recap = std::make_unique<RecapView>(*state, Qt::Monday, nullptr, &style);
        recap->show();
        QCoreApplication::processEvents();
        return *recap;
    }

    // Declared before the widgets that get its address: members are destroyed in reverse order, so
    // it outlives them.
    StyleState style;
    std::unique_ptr<AllCaughtUpOr> host;
    std::unique_ptr<RecapView> recap;
};

struct ChoiceCase {
    const char* name;
    TaskList::Kind list;
    const char* search;
    std::optional<QString> tag;
    bool doneToday;
    bool card;
};

// Adds the parameter through WithParamInterface because InsightViews already is a GoogleTest
// fixture; TestWithParam would bring in a second Test base.
class AllCaughtUpChoice : public InsightViews, public ::testing::WithParamInterface<ChoiceCase> { };

TEST_P(AllCaughtUpChoice, ShowsTheCardOnlyOnAnUnfilteredTodayWithSomethingDone)
{
    const ChoiceCase& c = GetParam();
    open(doneNotes(c.doneToday));
    // Both filters are set before the host is built, so its very first choice already has to
    // respect them.
    state->listReader().setSearchQuery(QString::fromUtf8(c.search));
    state->listReader().setTagFilter(c.tag);
    const TaskList list = c.list == TaskList::Today ? TaskList::today()
        : c.list == TaskList::Inbox                 ? TaskList::inbox()
        : c.list == TaskList::Upcoming              ? TaskList::upcoming()
                                                    : TaskList::completed();
    AllCaughtUpOr& shown = showHost(list);
    EXPECT_EQ(shown.showsCard(), c.card);
    // Exactly one of the two is on screen, and card() is null whenever the card is not chosen.
    EXPECT_EQ(shown.empty()->isVisible(), !c.card);
    EXPECT_EQ(shown.card() != nullptr, c.card);
}

// The first row meets all conditions and each later one breaks a single condition. The search row
// looks for "bank", which a task done today contains, and still gets no card: having a filter is
// what counts, not its result.
INSTANTIATE_TEST_SUITE_P(Lists, AllCaughtUpChoice,
    ::testing::Values(ChoiceCase { "today", TaskList::Today, "", std::nullopt, true, true },
        ChoiceCase { "search", TaskList::Today, "bank", std::nullopt, true, false },
        ChoiceCase { "tag", TaskList::Today, "", QStringLiteral("home"), true, false },
        ChoiceCase { "nothingToday", TaskList::Today, "", std::nullopt, false, false },
        ChoiceCase { "inbox", TaskList::Inbox, "", std::nullopt, true, false },
        ChoiceCase { "upcoming", TaskList::Upcoming, "", std::nullopt, true, false },
        ChoiceCase { "completed", TaskList::Completed, "", std::nullopt, true, false }),
    [](const ::testing::TestParamInfo<ChoiceCase>& row) { return std::string(row.param.name); });

TEST_F(InsightViews, TypingASearchSwapsTheCardAndANewCardAppearsAgain)
{
    open(doneNotes(true));
    AllCaughtUpOr& shown = showHost(TaskList::today());
    ASSERT_TRUE(shown.showsCard());
    // A QPointer turns null when its object is deleted, which lets the end of the test tell a new
    // card from the old one shown again.
    QPointer<AllCaughtUpView> first = shown.card();

    state->listReader().setSearchQuery(QStringLiteral("x"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown.showsCard());
    EXPECT_TRUE(shown.empty()->isVisible());

    state->listReader().setSearchQuery(QString());
    QCoreApplication::processEvents();
    // Objects released with deleteLater are not deleted by processEvents here, so the pending
    // deletions are sent by hand before the old card is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(shown.showsCard());
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(shown.card()->isShown());
}

TEST_F(InsightViews, TheEmptyContentHookGivesTheSameCardWhileItIsChosen)
{
    open(doneNotes(true));
    // The returned function remembers its card between calls: it hands out the same widget while
    // that lives and is chosen, and null for another list or a filtered one.
    auto content = allCaughtUpContent(*state, Qt::Monday, &style);
    // The caller owns the card, so the test has to delete it.
    std::unique_ptr<QWidget> card(content(TaskList::today()));
    ASSERT_NE(qobject_cast<AllCaughtUpView*>(card.get()), nullptr);
    EXPECT_EQ(content(TaskList::today()), card.get());
    EXPECT_EQ(content(TaskList::inbox()), nullptr);
    state->listReader().setTagFilter(QStringLiteral("home"));
    EXPECT_EQ(content(TaskList::today()), nullptr);
    state->listReader().setTagFilter(std::nullopt);
    card.reset(); // the host dropped it: the next choice builds a new card
    QWidget* again = content(TaskList::today());
    // Only checked for null: the new card may get the address of the deleted one, so comparing the
    // two pointers would prove nothing.
    EXPECT_NE(again, nullptr);
    delete again;
}

TEST_F(InsightViews, CardShowsTodaysFiguresAsPlainText)
{
    open(doneNotes(true));
    style.setReduceMotion(true);
    AllCaughtUpView* card = showHost(TaskList::today()).card();
    ASSERT_NE(card, nullptr);
    // The title holds markup characters, which have to appear as typed and not turn into bold
    // text.
    EXPECT_EQ(card->summaryLabel()->textFormat(), Qt::PlainText);
    // Three tasks carry 3 May; "Plan the week", from the day before, is not counted. The call was
    // due on 30 April, which makes it 3 days late.
    const QString sentence = QStringLiteral(
        "3 tasks done today, including \u201CCall the <b>bank</b> & co\u201D, 3 days late. See you tomorrow.");
    // Shown with a word joiner after the "/" of the title, read out as the sentence itself.
    EXPECT_EQ(card->summaryLabel()->text(), InsightTexts::withWholeWordsInQuotes(sentence));
    EXPECT_NE(card->summaryLabel()->text(), sentence);
    EXPECT_EQ(card->summaryLabel()->accessibleName(), sentence);
    ASSERT_EQ(card->stats().size(), 3);
    EXPECT_EQ(card->artView()->imageName(), QStringLiteral("MomentAllCaughtUp"));
    // No events are handled between this and the next check, so the picture has to follow the
    // theme directly.
    style.setTheme(AppTheme::Coral);
    EXPECT_EQ(card->artView()->imageName(), QStringLiteral("MomentAllCaughtUpCoral"));
}

TEST_F(InsightViews, CardAppearsAtOnceOnlyUnderReduceMotion)
{
    open(doneNotes(true));
    for (const bool reduce : { true, false }) {
        SCOPED_TRACE(reduce);
        style.setReduceMotion(reduce);
        // Destroys the old card first, so that the next one is built under the new motion setting.
        host.reset();
        AllCaughtUpView* card = showHost(TaskList::today()).card();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->isShown());
        // The card counts as shown in both passes; only the progress tells whether it is still
        // fading in.
        if (reduce)
            EXPECT_EQ(card->appearProgress(), 1);
        else
            EXPECT_LT(card->appearProgress(), 1);
    }
}

TEST_F(InsightViews, SeeYourWeekOpensTheRecapOnTheWeek)
{
    open(doneNotes(true));
    AllCaughtUpView* card = showHost(TaskList::today()).card();
    ASSERT_NE(card, nullptr);
    // The click returns with the dialog open, so the button must not wait in a modal loop; that
    // would block the test.
    QTest::mouseClick(card->recapButton(), Qt::LeftButton);
    ASSERT_NE(card->recap(), nullptr);
    EXPECT_TRUE(card->recap()->isVisible());
    EXPECT_EQ(card->recap()->span(), Moments::Span::Week);
    EXPECT_EQ(card->recap()->width(), 560);
    card->recap()->close();
}

TEST_F(InsightViews, MonthAndYearChangeTheSubtitleAndTheBars)
{
    open(doneNotes(true));
    RecapView& view = showRecap();
    const QString fromNotes = QStringLiteral(" \u00B7 from \u2705 dates in your notes");
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Your week"));
    EXPECT_EQ(view.subtitleLabel()->text(), QStringLiteral("This week so far") + fromNotes);
    EXPECT_EQ(view.chart()->barCount(), 7);
    // Names the days up to today only, although the chart has seven bars. The week began on Monday
    // 29 April; Thursday has one task and Friday three.
    EXPECT_EQ(view.chart()->accessibleName(), QStringLiteral("Mon 0, Tue 0, Wed 0, Thu 1, Fri 3"));

    QTest::mouseClick(view.spanPicker()->segment(1), Qt::LeftButton);
    EXPECT_EQ(view.span(), Moments::Span::Month);
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Your month"));
    EXPECT_EQ(view.subtitleLabel()->text(), QStringLiteral("May so far") + fromNotes);
    EXPECT_EQ(view.chart()->barCount(), 31);
    // A month labels days 1, 8, 15, 22 and 29 only.
    QStringList labels;
    for (int i = 0; i < 31; ++i)
        labels.append(view.chart()->bucketLabel(i));
    // The other days have empty labels, which leave empty parts after joining; skipping those
    // leaves the five visible ones.
    EXPECT_EQ(labels.join(u'|').split(u'|', Qt::SkipEmptyParts),
        (QStringList { QStringLiteral("1"), QStringLiteral("8"), QStringLiteral("15"), QStringLiteral("22"),
            QStringLiteral("29") }));

    QTest::mouseClick(view.spanPicker()->segment(2), Qt::LeftButton);
    EXPECT_EQ(view.subtitleLabel()->text(), QStringLiteral("2024 so far") + fromNotes);
    EXPECT_EQ(view.chart()->barCount(), 12);
    EXPECT_EQ(view.stats().size(), 3);
    // Four tasks in May and one on 10 April make five, against none the year before.
    EXPECT_EQ(view.comparisonLabel()->text(), QStringLiteral("\u25B2 5 more than this time last year"));
    // The chart of another span stands grown: the bars rose once, when the recap came on screen.
    EXPECT_TRUE(view.chart()->isGrown());
}

TEST_F(InsightViews, ReturnClosesTheRecapWhereverTheFocusIs)
{
    open(doneNotes(true));
    for (const bool onSegment : { false, true }) {
        SCOPED_TRACE(onSegment);
        RecapView& view = showRecap();
        QWidget* target = &view;
        if (onSegment) {
            // A focused segment receives the key itself, and Return still has to close the dialog
            // as accepted instead of staying with the picker.
            view.spanPicker()->segment(1)->setFocus();
            target = view.spanPicker()->segment(1);
        }
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_FALSE(view.isVisible());
        EXPECT_EQ(view.result(), QDialog::Accepted);
    }
}

TEST_F(InsightViews, BarsStandAtFullHeightAtOnceOnlyUnderReduceMotion)
{
    open(doneNotes(true));
    for (const bool reduce : { true, false }) {
        SCOPED_TRACE(reduce);
        style.setReduceMotion(reduce);
        RecapChart* chart = showRecap().chart();
        // True in both passes, even while the bars still stand at zero, so it does not tell that
        // the growing has ended; isGrowing does.
        EXPECT_TRUE(chart->isGrown());
        EXPECT_EQ(chart->isGrowing(), !reduce);
        // Friday holds 3 tasks, the most, so its bar is the full 96 points.
        if (reduce) {
            EXPECT_EQ(chart->barGrow(4), 1);
            EXPECT_NEAR(chart->barRect(4).height(), 96, 0.01);
            // Thursday has one task against Friday's three, so its bar is a third of 96, which is
            // 32.
            EXPECT_NEAR(chart->barRect(3).height(), 32, 0.01);
        } else {
            // Growth has been started but has not yet advanced, so the bar has no height.
            EXPECT_EQ(chart->barGrow(4), 0);
            EXPECT_EQ(chart->barRect(4).height(), 0);
        }
        EXPECT_EQ(chart->barRect(5).height(), 0); // Saturday has not come yet
    }
}

TEST_F(InsightViews, DetailRowsNameTheBestDayTheLongestWaitAndTheBusiestNote)
{
    open(doneNotes(true));
    RecapView& view = showRecap();
    QList<InsightTexts::DetailRow> rows;
    for (DetailRowView* row : view.detailRows())
        rows.append(row->row());
    // Friday has 3 of the week's 4 tasks. The call waited from its due day, 30 April, until 3 May.
    // Work counts 3 because its task of 10 April lies outside the week, and Home has 1.
    EXPECT_EQ(rows,
        (QList<InsightTexts::DetailRow> { { "trophy", "Friday", "was your best day (3)" },
            { "tortoise", "\u201CCall the <b>bank</b> & co\u201D", "waited the longest: 3 days" },
            { "doc.text", "Work", "got the most done (3)" } }));
    EXPECT_FALSE(view.emptyLabel()->isVisible());
    EXPECT_TRUE(view.comparisonLabel()->isVisible());
    // Four tasks this week against none in the week before; 10 April is too early for that one.
    EXPECT_EQ(view.comparisonLabel()->text(), QStringLiteral("\u25B2 4 more than this time last week"));

    // A long title is cut on its second line.
    const DetailRowView longRow(
        { QStringLiteral("tortoise"),
            QStringLiteral("\u201C") + QStringLiteral("word ").repeated(60) + QStringLiteral("\u201D"),
            QStringLiteral("waited the longest: 9 days") },
        nullptr, &style);
    EXPECT_EQ(longRow.lineCount(300), 2);
    EXPECT_TRUE(longRow.shownText(300).endsWith(QChar(0x2026)));
    // Even a very wide row needs its second line for this title, so the limit of two holds at both
    // widths.
    EXPECT_EQ(longRow.lineCount(2000), 2);
    const DetailRowView shortRow(
        { QStringLiteral("trophy"), QStringLiteral("Friday"), QStringLiteral("was your best day (3)") }, nullptr,
        &style);
    EXPECT_EQ(shortRow.lineCount(300), 1);
    EXPECT_EQ(shortRow.shownText(300), QStringLiteral("Friday was your best day (3)"));
}

TEST_F(InsightViews, ARecapWithNothingDoneSaysSoAndKeepsItsEmptyBuckets)
{
    // The dropped task has a date of today with the done mark, yet its status keeps it out of the
    // count.
    open({ { QStringLiteral("Work.md"), QStringLiteral("- [ ] Open\n- [-] Dropped \u2705 2024-05-03\n") } });
    RecapView& view = showRecap();
    QTest::mouseClick(view.spanPicker()->segment(1), Qt::LeftButton);
    EXPECT_TRUE(view.emptyLabel()->isVisible());
    EXPECT_EQ(view.emptyLabel()->text(),
        QStringLiteral("Nothing ticked off yet this month. Tasks you finish show up here, by the \u2705 date in their "
                       "note."));
    EXPECT_TRUE(view.detailRows().isEmpty());
    EXPECT_FALSE(view.comparisonLabel()->isVisible());
    // The month keeps its 31 buckets with nothing in them, and with no highest count to scale by
    // their heights have to come out as zero.
    EXPECT_EQ(view.chart()->barCount(), 31);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(view.chart()->barRect(i).height(), 0) << i;
}

} // namespace
} // namespace zembra
