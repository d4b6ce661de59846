/*
 * Checks the pure logic behind a task row: its due label, status glyph, title text and which rows
 * to redraw, without building a widget. Where a test needs a real task, it passes Markdown through
 * test::noteRows, which parses the text into TaskRows, and hands the resulting block and task to
 * the function under test. The due label and glyph checks are tables of inputs and expected
 * values, and print the failing input. The title tests share one process-wide cache, so its size
 * is compared with a starting count.
 */
#include "ViewsFixture.h"

#include "views/TaskRowLogic.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

// Every expected label below is relative to this day, so changing it breaks the words "Tomorrow",
// "Tuesday" and the late counts.
const QDate kToday(2024, 5, 3); // a Friday

// One Markdown task line, whether it is shown in Today's own list, and the label it should get;
// std::nullopt means no label at all.
struct DueCase {
    const char* line;
    bool todayList;
    std::optional<DueLabel> expected;
};

class RowDueLabelCases : public ::testing::TestWithParam<DueCase> { };

TEST_P(RowDueLabelCases, LabelAndTone)
{
    const DueCase& c = GetParam();
    // The assertion that follows stops the test before block(0) and task(0) are read if the line
    // did not parse to exactly one row.
    const TaskRows rows = test::noteRows(QString::fromUtf8(c.line));
    ASSERT_EQ(rows.size(), 1);
    // The locale is fixed to English so that weekday and month names do not depend on the machine.
    EXPECT_EQ(rowDueLabel(rows.block(0), rows.task(0), c.todayList, kToday, QLocale(QLocale::English)), c.expected)
        << c.line;
}

DueLabel label(const char* text, DueTone tone)
{
    return { QString::fromUtf8(text), tone };
}

// Counting from Friday 3 May, 28 April is 5 days late, 7 May is 4 days ahead and gets its weekday,
// and 20 May is 17 days ahead and gets month and day. Today's list drops only the label for today
// itself; a late task keeps its label there.
INSTANTIATE_TEST_SUITE_P(Rows, RowDueLabelCases,
    ::testing::Values(DueCase { "- [ ] a 📅 2024-05-02", false, label("1 day late", DueTone::Late) },
        DueCase { "- [ ] a 📅 2024-04-28", false, label("5 days late", DueTone::Late) },
        DueCase { "- [ ] a 📅 2024-04-28", true, label("5 days late", DueTone::Late) },
        DueCase { "- [ ] a 📅 2024-05-03", false, label("Today", DueTone::Today) },
        DueCase { "- [ ] a 📅 2024-05-03", true, std::nullopt }, // Today's own list shows no label for today
        DueCase { "- [ ] a 📅 2024-05-04", false, label("Tomorrow", DueTone::Plain) },
        DueCase { "- [ ] a 📅 2024-05-07", false, label("Tuesday", DueTone::Plain) },
        DueCase { "- [ ] a ⏳ 2024-05-20", false, label("May 20", DueTone::Plain) }, // scheduled when no due
        DueCase { "- [ ] a ⏳ 2024-05-20 📅 2024-05-04", false, label("Tomorrow", DueTone::Plain) }, // due wins
        DueCase { "- [ ] a 🛫 2024-05-03", false, label("Starts Today", DueTone::Today) },
        DueCase { "- [ ] a 🛫 2024-05-04", false, label("Starts Tomorrow", DueTone::Plain) },
        DueCase { "- [ ] a 🛫 2024-05-02", false, std::nullopt }, // a past start: no label
        DueCase { "- [ ] a 🛫 2024-05-04 📅 2024-05-06", false, label("Monday", DueTone::Plain) }, // no prefix
        DueCase { "- [x] a 📅 2024-04-01", false, std::nullopt }, // closed: none, however late
        DueCase { "- [-] a 📅 2024-04-01", false, std::nullopt },
        DueCase { "- [>] a 📅 2024-04-01", false, std::nullopt },
        DueCase { "- [/] a 📅 2024-05-02", false, label("1 day late", DueTone::Late) }, // in progress is not closed
        DueCase { "- [ ] a", false, std::nullopt }));

// Completing makes an open task look the same as a done one. Priority changes the ring of an open
// task, while an in-progress task keeps its accent symbol even at high priority.
TEST(StatusGlyph, ByStatusPriorityAndCompletion)
{
    using K = StatusGlyph::Kind;
    using T = StatusGlyph::Tint;
    struct Case {
        TaskStatus::Kind status;
        std::optional<Priority> priority;
        bool completing;
        // In the table the symbol name is empty for rings, and the last number is nonzero only for
        // them.
        StatusGlyph expected;
    };
    const QList<Case> cases {
        { TaskStatus::Done, std::nullopt, false, { K::Check, "checkmark", T::Accent, 0 } },
        { TaskStatus::Open, std::nullopt, true, { K::Check, "checkmark", T::Accent, 0 } }, // completing
        { TaskStatus::Open, Priority::Highest, false, { K::Ring, {}, T::Late, 1.5 } },
        { TaskStatus::Open, Priority::High, false, { K::Ring, {}, T::Late, 1.5 } },
        { TaskStatus::Open, Priority::Medium, false, { K::Ring, {}, T::Today, 1.5 } },
        { TaskStatus::Open, Priority::Low, false, { K::Ring, {}, T::Ring, 1.25 } },
        { TaskStatus::Open, Priority::Lowest, false, { K::Ring, {}, T::Ring, 1.25 } },
        { TaskStatus::Open, std::nullopt, false, { K::Ring, {}, T::Ring, 1.25 } },
        { TaskStatus::InProgress, Priority::High, false, { K::Symbol, "circle.lefthalf.filled", T::Accent, 0 } },
        { TaskStatus::Cancelled, std::nullopt, false, { K::Symbol, "minus.circle.fill", T::Red70, 0 } },
        { TaskStatus::Forwarded, std::nullopt, false, { K::Symbol, "arrow.right.circle.fill", T::Blue, 0 } },
        { TaskStatus::Scheduled, std::nullopt, false, { K::Symbol, "clock.fill", T::Orange, 0 } },
        { TaskStatus::Question, std::nullopt, false, { K::Symbol, "questionmark.circle.fill", T::Purple, 0 } },
        { TaskStatus::Important, std::nullopt, false, { K::Symbol, "exclamationmark.circle.fill", T::Red, 0 } },
        { TaskStatus::Custom, std::nullopt, false, { K::Symbol, "circle.dashed", T::Secondary, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusGlyph(c.status, c.priority, c.completing), c.expected) << int(c.status);
}

TEST(TitleText, ChipTagsLeaveTheTitle)
{
    struct Case {
        const char* text;
        // Tag names without the leading #, as chipTags returns them.
        QStringList chips;
        const char* title;
    };
    // Removing a tag also takes one neighbouring space, so "milk #shop now" becomes "milk now"
    // with a single space. If nothing but tags would go, the title is left whole rather than
    // blank.
    const QList<Case> cases {
        { "Buy milk #shop now", { "shop" }, "Buy milk now" },
        { "#a #b", { "a", "b" }, "#a #b" }, // only tags: the title keeps them
        { "x #a #b #c", { "a", "b" }, "x #c" }, // the third tag stays in the title
        { "x #shopping #shop", { "shop" }, "x #shopping" }, // a longer tag that begins with it stays
        { "mail#shop #shop", { "shop" }, "mail#shop" }, // a # inside a word stays
        { "x #c++ y", { "c++" }, "x y" }, // the tag is matched literally
        { "#shop first", { "shop" }, "first" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(titleText(QString::fromUtf8(c.text), c.chips).text, QString::fromUtf8(c.title)) << c.text;
    // An empty title comes back as a single space, not as an empty string.
    EXPECT_EQ(titleText(u"", {}).text, QStringLiteral(" "));

    // The chips are the first two tags the line carries.
    const TaskRows rows = test::noteRows(QStringLiteral("- [ ] x #a #b #c"));
    EXPECT_EQ(chipTags(rows.block(0), rows.task(0)), (QStringList { "a", "b" }));
}

TEST(TitleText, InlineMarkdownLinksAndPlainHtml)
{
    // The alias after the bar is what the reader sees, and link positions count in that displayed
    // text, not in the Markdown: "the plan" starts at 4 and is 8 long, so position 5 hits the link
    // and position 1 misses it.
    const TitleText wiki = attributedText(QStringLiteral("See [[Projects/Plan|the plan]] today"));
    EXPECT_EQ(wiki.text, QStringLiteral("See the plan today"));
    ASSERT_EQ(wiki.links.size(), 1);
    EXPECT_EQ(wiki.links[0].start, 4);
    EXPECT_EQ(wiki.links[0].length, 8);
    EXPECT_EQ(wiki.links[0].url.scheme(), QStringLiteral("x-zmb-wikilink"));
    EXPECT_EQ(wiki.linkAt(5), wiki.links[0].url);
    EXPECT_EQ(wiki.linkAt(1), std::nullopt);

    const TitleText web = attributedText(QStringLiteral("read [docs](https://example.org/a) *now*"));
    EXPECT_EQ(web.text, QStringLiteral("read docs now"));
    ASSERT_EQ(web.links.size(), 1);
    EXPECT_EQ(web.links[0].url, QUrl(QStringLiteral("https://example.org/a")));
    // In "read docs now" the word "now" starts at 10. The search accepts other format ranges
    // beside the italic one.
    EXPECT_TRUE(std::any_of(web.formats.begin(), web.formats.end(),
        [](const QTextLayout::FormatRange& r) { return r.start == 10 && r.format.fontItalic(); }));

    // Markup and block syntax stay as typed.
    for (const char* text : { "<b>&x</b>", "# not a heading", "1. first", "- item", "> quote", "---" })
        EXPECT_EQ(attributedText(QString::fromUtf8(text)).text, QString::fromUtf8(text)) << text;
}

TEST(TitleText, CacheKeepsOneEntryPerTextAndChipsAndIsCapped)
{
    // Earlier tests in the same process may have filled the cache already, so only the growth is
    // checked.
    const qsizetype before = titleCacheSize();
    titleText(u"cache probe", {});
    titleText(u"cache probe", {});
    titleText(u"cache probe", { QStringLiteral("x") });
    // Three calls add two entries: the repeated call reuses the first, while the same text with a
    // different chip list gets its own.
    EXPECT_EQ(titleCacheSize(), before + 2);
    // The counter makes each text a new key, so the cache grows by one per call until it holds
    // 20001 entries.
    for (int i = 0; titleCacheSize() <= 20000; ++i)
        titleText(QStringLiteral("filler %1").arg(i), {});
    EXPECT_EQ(titleCacheSize(), 20001);
    // The cap is applied on the next insertion: a cache already above 20000 is emptied first,
    // which leaves just this new entry.
    titleText(u"one more", {});
    EXPECT_EQ(titleCacheSize(), 1);
}

TEST(RowMarks, OnlyRowsWhoseMarkChangedAreRedrawn)
{
    const TaskRows rows = test::noteRows(QStringLiteral("- [ ] a\n  - [ ] a1\n- [ ] b\n"));
    const TaskItem a = rows.item(0);
    QSet<QString> ids;
    collectTaskIDs(a, ids);
    // The ids of nested subtasks are collected along with the task's own.
    EXPECT_EQ(ids, (QSet<QString> { a.id(), a.subtasks[0].id() }));

    // The position in this list is the row number that rowsToRedraw returns: a is 1, a1 is 2 and b
    // is 3. The heading has an empty id and is never reported here.
    const QStringList rowIds { QString(), a.id(), a.subtasks[0].id(), rows.item(1).id() }; // a heading, then rows
    RowMarks none;
    RowMarks completingA { { a.id() } };
    RowMarks completingB { { rows.item(1).id() } };
    EXPECT_EQ(rowsToRedraw(none, completingA, rowIds), (QList<int> { 1 }));
    // Moving the mark from a to b redraws both, the row that lost it and the row that gained it;
    // a1 stays untouched.
    EXPECT_EQ(rowsToRedraw(completingA, completingB, rowIds), (QList<int> { 1, 3 }));
    EXPECT_TRUE(rowsToRedraw(completingA, completingA, rowIds).isEmpty());
    // A mark for a task not shown redraws nothing.
    EXPECT_TRUE(rowsToRedraw(none, RowMarks { { QStringLiteral("elsewhere") } }, rowIds).isEmpty());
}

} // namespace
} // namespace zembra
