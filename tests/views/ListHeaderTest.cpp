/*
 * Pins down the text, icons, buttons and empty states that the ListHeader functions give for each
 * kind of task list. These functions take all they need as arguments, so the tests are mainly
 * tables of a list, its inputs and the expected result, walked by a loop. The day and the locales
 * are fixed, which keeps the expected strings independent of the machine. Note lists often get
 * checks of their own because their title and icon come from the note.
 */
#include "ViewsFixture.h"

#include "app/style/NotePalette.h"
#include "views/ListHeader.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

using namespace ListHeader;

// A Friday, which the expected date texts below rely on.
const QDate kToday(2024, 5, 3);

TaskList noteList()
{
    return TaskList::file(test::vaultNote(QStringLiteral("Projects/plan.md")), QStringLiteral("plan"));
}

// Only the name is set, since the title is the one thing these tests read from the definition.
SmartListDefinition smartList()
{
    SmartListDefinition d;
    d.name = QStringLiteral("Errands");
    return d;
}

TEST(ListHeader, TitlesAndIconsByKind)
{
    struct Case {
        TaskList list;
        QString title;
        QString symbol;
        DynamicColor color;
    };
    const QList<Case> cases {
        { TaskList::custom(smartList()), "Errands", "line.3.horizontal.decrease.circle.fill", SystemColor::teal() },
        { TaskList::today(), "Today", "star.fill", SystemColor::yellow() },
        { TaskList::upcoming(), "Upcoming", "calendar", SystemColor::red() },
        { TaskList::inbox(), "Inbox", "tray.fill", SystemColor::blue() },
        { TaskList::waiting(), "Waiting on others", "person.2.fill", SystemColor::purple() },
        { TaskList::completed(), "Completed", "checkmark.circle.fill", SystemColor::green() },
    };
    // The counts and path passed for the icon are empty here because these kinds have a fixed
    // symbol and colour.
    for (const Case& c : cases) {
        EXPECT_EQ(headerTitle(c.list), c.title);
        const HeaderIcon icon = headerIcon(c.list, 0, 0, {});
        EXPECT_EQ(icon.symbol, c.symbol) << c.title.toStdString();
        EXPECT_EQ(icon.color, c.color) << c.title.toStdString();
    }
    EXPECT_EQ(headerTitle(noteList()), QStringLiteral("plan"));
}

TEST(ListHeader, NoteIconIsAPieInTheNotesColour)
{
    // Two closed tasks of five fill 2 / 5 = 0.4 of the pie.
    const HeaderIcon icon = headerIcon(noteList(), 2, 5, QStringLiteral("Projects/plan.md"));
    EXPECT_TRUE(icon.isPie());
    EXPECT_DOUBLE_EQ(icon.pieFraction, 0.4);
    // The colour is derived from the note's path, so the same path gives the same colour.
    EXPECT_EQ(icon.color, notePaletteColor(paletteIndex(QStringLiteral("Projects/plan.md"))));
    EXPECT_DOUBLE_EQ(headerIcon(noteList(), 0, 0, QStringLiteral("x.md")).pieFraction, 0.0); // no division by 0
}

TEST(ListHeader, CountsLines)
{
    // A named locale fixes the date wording and the digit grouping, as in 1,234.
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    struct Case {
        TaskList list;
        Counts counts;
        QString expected;
    };
    // Counts are closed first, then open. With { 2, 3 } the total is 5, giving "2 of 5 done"; with
    // nothing closed only the number of tasks is shown. Completed shows a plain number even though
    // its tasks are closed, and Today puts the date in front.
    const QList<Case> cases {
        { TaskList::inbox(), { 0, 0 }, "0 tasks" },
        { TaskList::inbox(), { 0, 1 }, "1 task" },
        { noteList(), { 2, 3 }, "2 of 5 done" },
        { noteList(), { 3, 0 }, "3 of 3 done" },
        { TaskList::completed(), { 3, 0 }, "3 tasks" },
        { TaskList::completed(), { 1, 0 }, "1 task" },
        { TaskList::inbox(), { 0, 1234 }, "1,234 tasks" },
        { TaskList::today(), { 0, 1 }, "Friday, May 3 \u00B7 1 task" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(countsLine(c.list, c.counts, kToday, en), c.expected);
    // The locale changes the date and the number format only; the words around them stay English.
    // The total is 1 + 1233 = 1234, grouped the German way.
    EXPECT_EQ(countsLine(TaskList::today(), { 1, 1233 }, kToday, QLocale(QLocale::German, QLocale::Germany)),
        QStringLiteral("Freitag, 3. Mai \u00B7 1 of 1.234 done"));
    // Counting rows: closed means done, cancelled or forwarded.
    const Counts counted = counts(test::noteRows(QStringLiteral("- [x] a\n- [-] b\n- [>] c\n- [/] d\n- [ ] e\n")));
    // The marks x, - and > make three closed rows; / and the blank one stay open.
    EXPECT_EQ(counted.closed, 3);
    EXPECT_EQ(counted.open, 2);
}

TEST(ListHeader, ToolbarButtonsAndSearchBar)
{
    WaitingSettings noTag;
    noTag.tagEnabled = false;
    WaitingSettings tag;
    tag.tagEnabled = true;
    // One idle state and three ways for a search to be active: the bar was opened, a text was
    // typed, or a tag was picked.
    const SearchState closed;
    const SearchState open { {}, std::nullopt, true };
    const SearchState query { QStringLiteral("milk"), std::nullopt, false };
    const SearchState chip { {}, QStringLiteral("home"), false };
    struct Case {
        TaskList list;
        bool hasTasks;
        SearchState search;
        WaitingSettings waiting;
        ToolbarButtons buttons;
        bool bar;
    };
    // The last two columns are the expected buttons and whether the bar shows. The first button
    // flag is off for smart lists and Completed whatever the settings, and for Waiting it follows
    // tagEnabled. The second, the search button, is on only when there are tasks and no active
    // search.
    const QList<Case> cases {
        { TaskList::inbox(), false, closed, noTag, { true, false }, false }, // nothing to search
        { TaskList::inbox(), true, closed, noTag, { true, true }, false },
        { TaskList::inbox(), true, open, noTag, { true, false }, true },
        { TaskList::inbox(), false, query, noTag, { true, false }, true }, // a query keeps the bar
        { TaskList::inbox(), false, chip, noTag, { true, false }, true },
        { noteList(), true, closed, noTag, { true, true }, false },
        { TaskList::today(), true, closed, noTag, { true, true }, false },
        { TaskList::upcoming(), true, closed, noTag, { true, true }, false },
        { TaskList::waiting(), true, closed, noTag, { false, true }, false },
        { TaskList::waiting(), true, closed, tag, { true, true }, false },
        { TaskList::custom(smartList()), true, closed, tag, { false, true }, false },
        { TaskList::completed(), true, closed, tag, { false, true }, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolbarButtons(c.list, c.hasTasks, c.search, c.waiting), c.buttons) << c.list.id().toStdString();
        EXPECT_EQ(showsSearchBar(c.hasTasks, c.search), c.bar) << c.list.id().toStdString();
        // Whenever there is something to search, exactly one of the button and the bar shows.
        if (c.hasTasks || c.search.isActive()) {
            // The two flags must differ: a search button beside an open bar would be redundant,
            // and neither of them would leave the search out of reach.
            EXPECT_NE(c.buttons.search, c.bar);
        }
    }
}

TEST(ListHeader, TagChipsToggleTheFilter)
{
    // Only one tag can be active: picking a tag sets it, picking it again clears it, and picking
    // another replaces it.
    EXPECT_EQ(toggledTagFilter(std::nullopt, QStringLiteral("home")), QStringLiteral("home"));
    EXPECT_EQ(toggledTagFilter(QStringLiteral("home"), QStringLiteral("home")), std::nullopt);
    EXPECT_EQ(toggledTagFilter(QStringLiteral("home"), QStringLiteral("work")), QStringLiteral("work"));
    EXPECT_EQ(toggledTagFilter(QStringLiteral("Home"), QStringLiteral("home")), QStringLiteral("home")); // exact
}

TEST(ListHeader, EmptyStatesAndTheSearchVariant)
{
    struct Case {
        TaskList list;
        QString title;
        std::optional<EmptyArt> art;
    };
    // An empty art value is a real expectation here: smart lists, Waiting and Completed show text
    // alone.
    const QList<Case> cases {
        { TaskList::custom(smartList()), "No matching tasks", std::nullopt },
        { noteList(), "No tasks here yet", EmptyArt::Notes },
        { TaskList::today(), "Nothing for today", EmptyArt::CaughtUp },
        { TaskList::upcoming(), "Nothing coming up", EmptyArt::Upcoming },
        { TaskList::inbox(), "Inbox is empty", EmptyArt::Inbox },
        { TaskList::waiting(), "Not waiting on anyone", std::nullopt },
        { TaskList::completed(), "No completed tasks yet", std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emptyTitle(c.list, false), c.title);
        EXPECT_EQ(emptyArt(c.list, false), c.art) << c.title.toStdString();
        // For each kind the message only has to exist; the exact wording is checked for the Inbox
        // alone, after the loop.
        EXPECT_FALSE(emptyMessage(c.list, false).isEmpty());
        // While searching, title and message are the same for each kind and the art is dropped.
        EXPECT_EQ(emptyTitle(c.list, true), QStringLiteral("No matches"));
        EXPECT_EQ(emptyMessage(c.list, true), QStringLiteral("Try a different search, or clear the tag filter."));
        EXPECT_EQ(emptyArt(c.list, true), std::nullopt);
    }
    EXPECT_EQ(emptyMessage(TaskList::inbox(), false),
        QStringLiteral("Tasks without a 📅 due, ⏳ scheduled, or 🛫 start date land here."));
}

} // namespace
} // namespace zembra
