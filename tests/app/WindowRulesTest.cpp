/*
 * Checks the decisions behind the main window, quick add and the list switcher without opening a
 * window. Most of them are tables: a row holds the inputs and the expected answer, and the test
 * body makes one or two calls. The switcher highlight is driven through a sequence of calls on one
 * model instead, because its value depends on what was set and moved before. Dates, locales and
 * widths are passed in as arguments, so the results do not depend on the clock or the settings of
 * the machine.
 */
#include "app/ListSwitcherModel.h"
#include "app/MainWindowRules.h"
#include "app/QuickAddRules.h"
#include "platform/Preferences.h"
#include "state/ListTitles.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace zembra;

// ---- Detail mode

struct StoredModeRow {
    // nullopt means that nothing was ever stored, which is not the same input as a stored empty
    // text; both end as Card.
    std::optional<QString> stored;
    DetailMode expected;
};

class StoredDetailMode : public ::testing::TestWithParam<StoredModeRow> { };

TEST_P(StoredDetailMode, OnlyTheExactWordsChooseDrawerOrWindow)
{
    Preferences prefs;
    // With nullopt the key stays unset, so storedDetailMode meets a missing value. The plain
    // function and the one that reads the store must then agree.
    if (GetParam().stored)
        prefs.set(kDetailMode.name(), *GetParam().stored);
    EXPECT_EQ(effectiveDetailMode(GetParam().stored), GetParam().expected);
    EXPECT_EQ(storedDetailMode(prefs), GetParam().expected);
}

// The match neither folds case nor trims: "Drawer" and " drawer" fall back to Card just as the
// unknown "sheet" does.
INSTANTIATE_TEST_SUITE_P(Values, StoredDetailMode,
    ::testing::Values(StoredModeRow { std::nullopt, DetailMode::Card }, StoredModeRow { "card", DetailMode::Card },
        StoredModeRow { "drawer", DetailMode::Drawer }, StoredModeRow { "window", DetailMode::Window },
        StoredModeRow { "Drawer", DetailMode::Card }, StoredModeRow { "WINDOW", DetailMode::Card },
        StoredModeRow { " drawer", DetailMode::Card }, StoredModeRow { "sheet", DetailMode::Card },
        StoredModeRow { "", DetailMode::Card }));

TEST(DetailModeRules, RawValuesRoundTripAndOtherTypesReadAsCard)
{
    // Guards against changing a stored word on one side only. Here an unknown word is reported as
    // nullopt; the fallback to Card is made by effectiveDetailMode.
    for (DetailMode mode : { DetailMode::Card, DetailMode::Drawer, DetailMode::Window })
        EXPECT_EQ(detailModeFromRawValue(rawValue(mode)), mode);
    EXPECT_EQ(detailModeFromRawValue(QStringLiteral("Card")), std::nullopt);
    Preferences prefs;
    // A bool under the key is not turned into a word; it counts as no valid choice.
    prefs.set(kDetailMode.name(), true);
    EXPECT_EQ(storedDetailMode(prefs), DetailMode::Card);

    const TaskRef ref { QUrl(QStringLiteral("file:///v/a.md")), 3 };
    EXPECT_TRUE(isDrawerOpen(DetailMode::Drawer, true));
    EXPECT_FALSE(isDrawerOpen(DetailMode::Drawer, false));
    EXPECT_FALSE(isDrawerOpen(DetailMode::Card, true));
    EXPECT_FALSE(isDrawerOpen(DetailMode::Window, true));
    // Needs both the window mode and a task: without a task there is nothing to open the window
    // for.
    EXPECT_TRUE(opensDetailWindow(DetailMode::Window, ref));
    EXPECT_FALSE(opensDetailWindow(DetailMode::Window, std::nullopt));
    EXPECT_FALSE(opensDetailWindow(DetailMode::Drawer, ref));
}

// The stored mode is the choice that was made, the expected one is what is used at this width.
// They differ only for a drawer without enough room.
struct WidthRow {
    DetailMode stored;
    int windowWidth;
    DetailMode expected;
};

class DetailModeWidth : public ::testing::TestWithParam<WidthRow> { };

// With a 240 sidebar and a 340 drawer the drawer needs a window of at least 940.
TEST_P(DetailModeWidth, ANarrowWindowMovesOnlyTheDrawerToTheDetailsWindow)
{
    // At 940 the list keeps 940 - 240 - 340 = 360 and the drawer stays; at 939 only 359 would be
    // left, so the details move to their window.
    EXPECT_EQ(detailModeForWidth(GetParam().stored, GetParam().windowWidth, 240, 340), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, DetailModeWidth,
    ::testing::Values(WidthRow { DetailMode::Drawer, 1100, DetailMode::Drawer },
        WidthRow { DetailMode::Drawer, 940, DetailMode::Drawer },
        WidthRow { DetailMode::Drawer, 939, DetailMode::Window },
        WidthRow { DetailMode::Drawer, 820, DetailMode::Window },
        WidthRow { DetailMode::Drawer, 640, DetailMode::Window },
        WidthRow { DetailMode::Drawer, 0, DetailMode::Window }, WidthRow { DetailMode::Card, 640, DetailMode::Card },
        WidthRow { DetailMode::Card, 1100, DetailMode::Card }, WidthRow { DetailMode::Window, 640, DetailMode::Window },
        WidthRow { DetailMode::Window, 1100, DetailMode::Window }));

// ---- List content

struct ContentRow {
    // The rows fill the four flags by position. As the results show, a false first flag gives
    // NoVault, then a true third gives Loading, a false second gives NoTasks and a false fourth
    // gives PickList. Reordering the members of the struct would still compile but change what the
    // rows mean.
    ListContentInputs inputs;
    ListContent expected;
};

class ListContentTable : public ::testing::TestWithParam<ContentRow> { };

TEST_P(ListContentTable, DecidesInOrder)
{
    EXPECT_EQ(chooseListContent(GetParam().inputs), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ListContentTable,
    ::testing::Values(
        // No vault wins over everything, loading included.
        ContentRow { { false, false, true, false }, ListContent::NoVault },
        ContentRow { { false, true, false, true }, ListContent::NoVault },
        // Loading shows as loading, also over the built-in lists that stand before the first table.
        ContentRow { { true, false, true, false }, ListContent::Loading },
        ContentRow { { true, true, true, false }, ListContent::Loading },
        ContentRow { { true, true, true, true }, ListContent::Loading },
        // Loaded: no lists, a list that is gone, or the list.
        ContentRow { { true, false, false, false }, ListContent::NoTasks },
        ContentRow { { true, false, false, true }, ListContent::NoTasks },
        ContentRow { { true, true, false, false }, ListContent::PickList },
        ContentRow { { true, true, false, true }, ListContent::List }));

TEST(ListContentTexts, EachEmptyStateHasItsWords)
{
    EXPECT_EQ(listContentEmptyState(ListContent::NoVault),
        (EmptyStateText { "No folder selected",
            "Choose an Obsidian vault or a folder of Markdown files to see your tasks.", QStringLiteral("folder") }));
    EXPECT_EQ(listContentEmptyState(ListContent::NoTasks),
        (EmptyStateText {
            "No tasks yet", "Add a `- [ ]` to a note in this vault and it shows up here.", QStringLiteral("notes") }));
    EXPECT_EQ(listContentEmptyState(ListContent::PickList),
        (EmptyStateText { "Pick a list", "Choose a list from the sidebar.", std::nullopt }));
    // No text here means that the area shows something other than an empty state, so a caller has
    // to handle nullopt.
    EXPECT_EQ(listContentEmptyState(ListContent::Loading), std::nullopt);
    EXPECT_EQ(listContentEmptyState(ListContent::List), std::nullopt);
    EXPECT_EQ(noTaskSelectedText(DetailHost::Drawer).message, QStringLiteral("Click a task to see its details."));
    EXPECT_EQ(noTaskSelectedText(DetailHost::Window).message,
        QStringLiteral("Click any task in the main window to see it here."));
}

// A review is kept only while the first number is below the second: 2 of 5 is kept, 5 of 5 and 6
// of 5 are not. 0 of 0 has nothing left to do and is discarded too.
TEST(PlanSheetRule, KeepsAnUnfinishedReviewAndDiscardsAFinishedOne)
{
    EXPECT_TRUE(keepsPlanReviewOnDismiss(2, 5));
    EXPECT_TRUE(keepsPlanReviewOnDismiss(0, 1));
    EXPECT_FALSE(keepsPlanReviewOnDismiss(5, 5));
    EXPECT_FALSE(keepsPlanReviewOnDismiss(6, 5));
    EXPECT_FALSE(keepsPlanReviewOnDismiss(0, 0));
}

// ---- List switcher

namespace {

QList<TaskList> switcherLists()
{
    SmartListDefinition work;
    // A fixed id makes the custom list the same in each call of this function.
    work.id = QUuid(QStringLiteral("{6f1c8a52-0d3e-4c61-9a57-2b8e4f0c1d11}"));
    work.name = QStringLiteral("Work");
    return { TaskList::today(), TaskList::upcoming(), TaskList::inbox(), TaskList::waiting(), TaskList::completed(),
        TaskList::custom(work),
        TaskList::file(QUrl::fromLocalFile(QStringLiteral("/v/Inspiration.md")), QStringLiteral("Inspiration")),
        TaskList::file(QUrl::fromLocalFile(QStringLiteral("/v/Ünterwegs.md")), QStringLiteral("Ünterwegs")) };
}

QStringList titles(const QList<TaskList>& lists)
{
    QStringList out;
    for (const TaskList& list : lists)
        out << listTitle(list);
    return out;
}

} // namespace

struct SwitcherQueryRow {
    const char* query;
    QStringList expected; // titles
};

class SwitcherFilter : public ::testing::TestWithParam<SwitcherQueryRow> { };

TEST_P(SwitcherFilter, KeepsListsWhoseTitleHoldsTheTrimmedLowercasedQueryInOrder)
{
    ListSwitcherModel model;
    // Attached before the first change, so that it follows the signals of setLists and setQuery as
    // well. In Warning mode a broken model rule is logged and does not fail the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setLists(switcherLists());
    // Moved away from the first row on purpose: only then does the 0 below prove that setting a
    // query resets the highlight. The row with the empty query expects the reset too.
    model.setHighlightedIndex(3);
    model.setQuery(QString::fromUtf8(GetParam().query));
    EXPECT_EQ(titles(model.shownLists()), GetParam().expected);
    EXPECT_EQ(model.highlightedIndex(), 0);
}

// A match may sit inside a word: "in" finds Upcoming and Waiting on others as well as Inbox. The
// results keep the order of switcherLists(); a better match does not move up.
INSTANTIATE_TEST_SUITE_P(Queries, SwitcherFilter,
    ::testing::Values(
        SwitcherQueryRow { "",
            { "Today", "Upcoming", "Inbox", "Waiting on others", "Completed", "Work", "Inspiration", "Ünterwegs" } },
        SwitcherQueryRow { " \t ",
            { "Today", "Upcoming", "Inbox", "Waiting on others", "Completed", "Work", "Inspiration", "Ünterwegs" } },
        SwitcherQueryRow { "in", { "Upcoming", "Inbox", "Waiting on others", "Inspiration" } },
        SwitcherQueryRow { "  IN ", { "Upcoming", "Inbox", "Waiting on others", "Inspiration" } },
        // Inner spaces are part of the query.
        SwitcherQueryRow { "on o", { "Waiting on others" } }, SwitcherQueryRow { "ono", {} },
        SwitcherQueryRow { "ÜNTER", { "Ünterwegs" } }, SwitcherQueryRow { "wor", { "Work" } }));

TEST(SwitcherHighlight, MovesWithinTheShownRowsAndChoosesOnlyAShownRow)
{
    ListSwitcherModel model;
    model.setLists(switcherLists());
    model.setQuery(QStringLiteral("in"));
    // The query leaves four rows, 0 to 3. Up stays at 0 and six times Down stops at 3, so the
    // highlight does not wrap round.
    model.moveUp();
    EXPECT_EQ(model.highlightedIndex(), 0);
    for (int i = 0; i < 6; ++i)
        model.moveDown();
    EXPECT_EQ(model.highlightedIndex(), 3);
    EXPECT_EQ(model.highlightedList()->displayName(), QStringLiteral("Inspiration"));

    // The lists shrink under the highlight: nothing is chosen until the query changes.
    model.setLists({ TaskList::today(), TaskList::inbox() });
    // The query is still "in", so of the two new lists only Inbox is shown, as row 0. The index
    // stays at 3, past the end, and highlightedList gives nothing instead of another row that was
    // not picked.
    EXPECT_EQ(model.highlightedIndex(), 3);
    EXPECT_EQ(model.highlightedList(), std::nullopt);
    // One step up from 3 does not get back to row 0, so there is still nothing to choose.
    model.moveUp();
    EXPECT_EQ(model.highlightedList(), std::nullopt);
    // A new query puts the highlight back on row 0. "i" is in Inbox but not in Today, so Inbox is
    // that row.
    model.setQuery(QStringLiteral("i"));
    EXPECT_EQ(model.highlightedList(), TaskList::inbox());

    // No shown list: Down leaves no row highlighted.
    model.setQuery(QStringLiteral("zzz"));
    // Down stops at the last row, which is 0 - 1 = -1 when no list is shown. The next query starts
    // at row 0 again, so the -1 does not stay.
    model.moveDown();
    EXPECT_EQ(model.highlightedIndex(), -1);
    EXPECT_EQ(model.highlightedList(), std::nullopt);
    model.setQuery(QStringLiteral("to"));
    EXPECT_EQ(model.highlightedList(), TaskList::today());
}

// ---- Quick add

struct DueRow {
    DueChoice choice;
    QDate today;
    QDate expected;
};

class QuickAddDue : public ::testing::TestWithParam<DueRow> { };

TEST_P(QuickAddDue, CountsCalendarDays)
{
    EXPECT_EQ(dueDay(GetParam().choice, GetParam().today), GetParam().expected);
}

// Days are added to the date, not hours to a time: 24 hours after midnight on the 25-hour day
// would still be 27 October. The last row crosses a leap day: 26 February 2024 plus 7 days is 4
// March.
INSTANTIATE_TEST_SUITE_P(Days, QuickAddDue,
    ::testing::Values(DueRow { DueChoice::Today, QDate(2024, 10, 27), QDate(2024, 10, 27) },
        // The 25-hour day when Europe turns its clocks back, and the 23-hour day in spring.
        DueRow { DueChoice::Tomorrow, QDate(2024, 10, 27), QDate(2024, 10, 28) },
        DueRow { DueChoice::NextWeek, QDate(2024, 10, 27), QDate(2024, 11, 3) },
        DueRow { DueChoice::Tomorrow, QDate(2024, 3, 30), QDate(2024, 3, 31) },
        DueRow { DueChoice::Tomorrow, QDate(2024, 12, 31), QDate(2025, 1, 1) },
        DueRow { DueChoice::NextWeek, QDate(2024, 2, 26), QDate(2024, 3, 4) }));

TEST(QuickAddTexts, ChipsSubtitleAndEnabling)
{
    // Fixed locales keep the machine's own settings out of the expected texts. Only the date
    // follows the locale; the word before it stays the same.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(dueChipTitle(std::nullopt, us), QStringLiteral("Due date"));
    EXPECT_EQ(dueChipTitle(QDate(2024, 5, 10), us), QStringLiteral("Due May 10"));
    EXPECT_EQ(
        dueChipTitle(QDate(2024, 5, 10), QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("Due 10. Mai"));
    EXPECT_EQ(priorityChipTitle(std::nullopt), QStringLiteral("Priority"));
    EXPECT_EQ(priorityChipTitle(Priority::Lowest), QStringLiteral("Lowest"));
    // The vault's name comes through unchanged, markup included, so the view that shows the
    // subtitle has to treat it as plain text.
    EXPECT_EQ(quickAddSubtitle(Vault { QStringLiteral("v"), QStringLiteral("<i>Notes</i>"), {} }),
        QStringLiteral("<i>Notes</i> · today"));
    EXPECT_EQ(quickAddSubtitle(std::nullopt), QString());

    // Adding needs text that is not blank and a true second argument; either one missing is enough
    // to refuse.
    EXPECT_TRUE(quickAddCanAdd(QStringLiteral(" x "), true));
    EXPECT_FALSE(quickAddCanAdd(QStringLiteral(" \t "), true));
    EXPECT_FALSE(quickAddCanAdd(QString(), true));
    EXPECT_FALSE(quickAddCanAdd(QStringLiteral("x"), false));
}

struct SubmitRow {
    const char* name;
    QuickAddDraft draft;
    bool hasVault;
    // What the callback answers: whether the text reached a note.
    bool handOverAccepts;
    QuickAddOutcome outcome;
    // nullopt means that the callback was not called at all, as opposed to being called and
    // refusing.
    std::optional<QString> handed;
};

class QuickAddSubmit : public ::testing::TestWithParam<SubmitRow> { };

TEST_P(QuickAddSubmit, HandsTheComposedTextOverAndResetsOnlyAfterItReachedANote)
{
    const SubmitRow& row = GetParam();
    // A copy, because submitQuickAdd changes the draft in place and the row's own draft is still
    // needed for the comparison at the end.
    QuickAddDraft draft = row.draft;
    std::optional<QString> handed;
    const QuickAddOutcome outcome = submitQuickAdd(draft, row.hasVault, QDate(2024, 5, 3), [&](const QString& text) {
        // Recorded before answering, so that a refused hand-over still shows which text was
        // offered.
        handed = text;
        return row.handOverAccepts;
    });
    EXPECT_EQ(outcome, row.outcome);
    EXPECT_EQ(handed, row.handed);
    // Only Added empties the draft. After the other outcomes it must be exactly as before, spaces
    // and chips included, so that the user can try again.
    EXPECT_EQ(draft, outcome == QuickAddOutcome::Added ? QuickAddDraft {} : row.draft);
}

// The Blank and NoVault rows accept the hand-over, so only the tested condition can stop them. In
// ShortcutAndChip the typed !hh becomes its own emoji and the chip's follows it. In TypedDue the
// word today resolves to the 3 May passed in by the test, and the chip's 4 May is not added.
INSTANTIATE_TEST_SUITE_P(Drafts, QuickAddSubmit,
    ::testing::Values(SubmitRow { "Blank", { " \t ", QDate(2024, 5, 4), Priority::Low }, true, true,
                          QuickAddOutcome::Blank, std::nullopt },
        SubmitRow { "NoVault", { "Ship", QDate(2024, 5, 4), std::nullopt }, false, true, QuickAddOutcome::NoVault,
            std::nullopt },
        SubmitRow { "NoNote", { "Ship", std::nullopt, std::nullopt }, true, false, QuickAddOutcome::NotHandedOver,
            QStringLiteral("Ship") },
        // Priority before due; a picked priority is appended even next to another priority's emoji.
        SubmitRow { "BothChips", { " Ship ", QDate(2024, 5, 4), Priority::Low }, true, true, QuickAddOutcome::Added,
            QStringLiteral("Ship 🔽 📅 2024-05-04") },
        SubmitRow { "ShortcutAndChip", { "Plan !hh", std::nullopt, Priority::High }, true, true, QuickAddOutcome::Added,
            QStringLiteral("Plan 🔺 ⏫") },
        // A typed due date wins over the chip's.
        SubmitRow { "TypedDue", { "Ship 📅 today", QDate(2024, 5, 4), std::nullopt }, true, true, QuickAddOutcome::Added,
            QStringLiteral("Ship 📅 2024-05-03") }),
    [](const auto& testCase) { return std::string(testCase.param.name); });
