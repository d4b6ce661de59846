/*
 * Checks the counting behind the daily and longer recaps: which finished tasks count, in which
 * bucket, for how long a streak, and against which earlier stretch. Cases are written as short
 * Done rows, which items() turns into tasks, and most are judged as of one fixed Wednesday so that
 * results don't depend on the real date. Some rows also go through a TaskIndex, because its
 * completed rows must yield the same figures as a plain task list. The last test runs the app
 * state with a movable clock, to see that remembered figures follow the day.
 */
#include "planning/Moments.h"

#include "tests/state/StateFixture.h"

#include "index/TaskIndex.h"
#include "index/TasksByFile.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace zembra::Moments {
// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of Wait.
// With it, a failed comparison shows the title and days in readable form.
inline void PrintTo(const Wait& wait, std::ostream* os)
{
    *os << wait.title.toStdString() << " (" << wait.days << " d)";
}
} // namespace zembra::Moments

namespace zembra::test {
namespace {

using namespace Moments;

// Weekday cases build on this date: its Monday week starts on 6 May and its Sunday week on 5 May.
const QDate kWednesday(2024, 5, 8);

// A task done on `done` (none: no ✅ day) in `note`.
struct Done {
    // Rows are filled by position, as in Done { day, "a.md", "c", {}, {}, status }, so reordering
    // these fields changes the meaning of the cases below.
    std::optional<QDate> done;
    QString note = QStringLiteral("a.md");
    QString text = QStringLiteral("t");
    // The day a wait is counted from. `scheduled` serves when this is unset.
    std::optional<QDate> due = std::nullopt;
    std::optional<QDate> scheduled = std::nullopt;
    TaskStatus status = TaskStatus::done();
};

// Keeps the order of the rows, which matters where equal waits are settled by list position.
QList<TaskItem> items(const QList<Done>& rows)
{
    QList<TaskItem> list;
    int line = 0;
    for (const Done& row : rows) {
        TaskItem task;
        task.sourceFile = QUrl::fromLocalFile(QStringLiteral("/vault/") + row.note);
        // Counts on across all notes, so no two tasks of one list share a line, even identical
        // copies from times().
        task.lineIndex = line++;
        task.text = row.text;
        task.rawText = row.text;
        task.status = row.status;
        task.done = row.done;
        task.due = row.due;
        task.scheduled = row.scheduled;
        list.append(task);
    }
    return list;
}

QList<Done> times(int count, const Done& row)
{
    return QList<Done>(count, row);
}

// ---- Today

struct DayCase {
    // Also becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    QList<Done> completed;
    Day expected;
};

class MomentsDayTest : public ::testing::TestWithParam<DayCase> { };

TEST_P(MomentsDayTest, TodaysFigures)
{
    EXPECT_EQ(day(items(GetParam().completed), kWednesday), GetParam().expected);
}

// Initialised from kWednesday at start-up, so it must stay below it in this file.
const QDate kYesterday = kWednesday.addDays(-1);

// A streak runs back from today: done on 8, 7 and 5 May gives 2, as the 6th is empty, and ten
// tasks yesterday give 0 when today has none. "a.md" and "./a.md" count as one note. A due date 2
// days back beats a scheduled one 10 days back, so that wait is 2. Of two equal waits of 4 days
// the first in the list is kept, and yesterday's wait of 9 days stays out of today's figures.
INSTANTIATE_TEST_SUITE_P(Moments, MomentsDayTest,
    ::testing::Values(DayCase { "Empty", {}, Day { 0, 0, std::nullopt, 0 } },
        DayCase { "OnlyYesterdayGivesNoStreak", times(10, Done { kYesterday }), Day { 0, 0, std::nullopt, 0 } },
        DayCase { "StreakEndsAtAnEmptyDay",
            { Done { kWednesday }, Done { kYesterday }, Done { kWednesday.addDays(-3) } },
            Day { 1, 1, std::nullopt, 2 } },
        DayCase { "StreakOverAMonthEnd",
            { Done { QDate(2024, 5, 1) }, Done { QDate(2024, 4, 30) }, Done { QDate(2024, 4, 29) },
                Done { QDate(2024, 5, 2) }, Done { QDate(2024, 5, 3) }, Done { QDate(2024, 5, 4) },
                Done { QDate(2024, 5, 5) }, Done { QDate(2024, 5, 6) }, Done { QDate(2024, 5, 7) },
                Done { kWednesday } },
            Day { 1, 1, std::nullopt, 10 } },
        DayCase { "CancelledOrUndatedNeverCount",
            { Done { kWednesday, "a.md", "c", {}, {}, TaskStatus::cancelled() },
                Done { kWednesday, "a.md", "f", {}, {}, TaskStatus::forwarded() }, Done { std::nullopt } },
            Day { 0, 0, std::nullopt, 0 } },
        DayCase { "DistinctNotes",
            { Done { kWednesday, "a.md" }, Done { kWednesday, "./a.md" }, Done { kWednesday, "b/c.md" },
                Done { kYesterday, "d.md" } },
            Day { 3, 2, std::nullopt, 2 } },
        DayCase { "WaitFromDueWinsOverScheduled",
            { Done { kWednesday, "a.md", "short", kWednesday.addDays(-2), kWednesday.addDays(-10) },
                Done { kWednesday, "a.md", "on time", kWednesday },
                Done { kWednesday, "a.md", "early", kWednesday.addDays(3) } },
            Day { 3, 1, Wait { "short", 2 }, 1 } },
        DayCase { "LongerWaitWinsAndTheFirstOfEqualOnes",
            { Done { kWednesday, "a.md", "first four", kWednesday.addDays(-4) },
                Done { kWednesday, "a.md", "second four", {}, kWednesday.addDays(-4) },
                Done { kWednesday, "a.md", "three", kWednesday.addDays(-3) },
                Done { kYesterday, "a.md", "yesterday's nine", kWednesday.addDays(-10) } },
            Day { 3, 1, Wait { "first four", 4 }, 2 } }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Moments, DaysWaitingCountsWholeDaysFromTheReferenceDay)
{
    TaskItem task;
    task.text = QStringLiteral("x");
    task.due = QDate(2024, 3, 29);
    // The count goes by calendar days. Where clocks go forward on 31 March 2024 these three days
    // last 71 hours, which whole 24-hour periods would turn into 2.
    EXPECT_EQ(daysWaiting(task, QDate(2024, 4, 1)), (Wait { "x", 3 })); // across a clock change
    // Done on the due day itself is no wait, rather than a wait of 0 days. A task with neither
    // date gives the same result below.
    EXPECT_EQ(daysWaiting(task, QDate(2024, 3, 29)), std::nullopt);
    task.due.reset();
    EXPECT_EQ(daysWaiting(task, QDate(2024, 4, 1)), std::nullopt);
}

// ---- The week window

TEST(Moments, WeekWindowFollowsTheFirstWeekday)
{
    struct Row {
        QDate today;
        Qt::DayOfWeek first;
        QDate start;
        int elapsed;
    };
    // `elapsed` includes today, so Wednesday of a Monday week gives 3. On the first weekday the
    // window moves back a full week and gives 7 instead of 1, so the recap does not start out
    // nearly empty. The last row shows a week that begins in the old year.
    const QList<Row> rows {
        { QDate(2024, 5, 8), Qt::Monday, QDate(2024, 5, 6), 3 }, // Wednesday
        { QDate(2024, 5, 6), Qt::Monday, QDate(2024, 4, 29), 7 }, // first day: the week before
        { QDate(2024, 5, 12), Qt::Monday, QDate(2024, 5, 6), 7 }, // Sunday ends a Monday week
        { QDate(2024, 5, 5), Qt::Sunday, QDate(2024, 4, 28), 7 },
        { QDate(2024, 5, 8), Qt::Sunday, QDate(2024, 5, 5), 4 },
        { QDate(2024, 5, 11), Qt::Sunday, QDate(2024, 5, 5), 7 },
        { QDate(2025, 1, 1), Qt::Monday, QDate(2024, 12, 30), 3 },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(weekStart(row.today, row.first), std::pair(row.start, row.elapsed))
            << row.today.toString(Qt::ISODate).toStdString() << " first " << int(row.first);
    }
}

// ---- Spans

struct SpanCase {
    const char* name;
    Span span;
    QDate today;
    Qt::DayOfWeek first;
    QList<Done> completed;
    QDate start;
    // Its length is checked too: 7 for a week, the days of the month for a month, 12 for a year.
    QList<int> days;
    int elapsed;
    // Tasks done in the matching stretch of the span before, not in the whole of it, unless the
    // current stretch is as long.
    int previous;
    // Index into `days`, not a date or a count; unset when all buckets are empty.
    std::optional<int> best;
};

class MomentsSpanTest : public ::testing::TestWithParam<SpanCase> { };

TEST_P(MomentsSpanTest, BucketsAndThePreviousStretch)
{
    const SpanCase& c = GetParam();
    const Week figures = longSpan(items(c.completed), c.span, c.today, c.first);
    EXPECT_EQ(figures.start, c.start);
    EXPECT_EQ(figures.days, c.days);
    EXPECT_EQ(figures.elapsed, c.elapsed);
    EXPECT_EQ(figures.previous, c.previous);
    EXPECT_EQ(figures.best, c.best);
    // The expected total comes from the expected buckets, so a task dated after today must be
    // missing from both.
    int total = 0;
    for (int n : c.days)
        total += n;
    EXPECT_EQ(figures.total, total);
    // week() is a second way to the same figures, and the two must not drift apart.
    if (c.span == Span::Week) {
        EXPECT_EQ(figures, week(items(c.completed), c.today, c.first));
    }
}

// Takes pairs of zero-based index and count: buckets(31, { { 9, 2 } }) is a month with two tasks
// on the 10th.
QList<int> buckets(int size, const QList<std::pair<int, int>>& filled)
{
    QList<int> days(size, 0);
    for (const auto& [index, count] : filled)
        days[index] = count;
    return days;
}

// The earlier stretch ends at the matching day. For 10 March, 10 February counts and the 11th does
// not. 31 March takes in all 29 days of February. For 15 March 2024, 15 March 2023 is the last day
// counted. 29 February has no match in 2023, so that stretch ends on the 28th and leaves out 1
// March. On Monday 6 May the recap shows 29 April to 5 May, compared with 22 to 28 April. Among
// equal buckets the earliest is best.
INSTANTIATE_TEST_SUITE_P(Moments, MomentsSpanTest,
    ::testing::Values(SpanCase { "EmptyWeek", Span::Week, kWednesday, Qt::Monday, {}, QDate(2024, 5, 6), buckets(7, {}),
                          3, 0, std::nullopt },
        SpanCase { "EmptyMonth", Span::Month, kWednesday, Qt::Monday, {}, QDate(2024, 5, 1), buckets(31, {}), 8, 0,
            std::nullopt },
        SpanCase { "EmptyYear", Span::Year, kWednesday, Qt::Monday, {}, QDate(2024, 1, 1), buckets(12, {}), 5, 0,
            std::nullopt },
        SpanCase { "WednesdayOfAMondayWeek", Span::Week, kWednesday, Qt::Monday,
            { Done { QDate(2024, 5, 6) }, Done { QDate(2024, 5, 6) }, Done { kWednesday },
                Done { QDate(2024, 5, 9) }, // the future
                Done { QDate(2024, 4, 29) }, Done { QDate(2024, 5, 1) }, // last Monday to last Wednesday
                Done { QDate(2024, 5, 2) }, Done { QDate(2024, 4, 28) } },
            QDate(2024, 5, 6), buckets(7, { { 0, 2 }, { 2, 1 } }), 3, 2, 0 },
        SpanCase { "FirstDayOfTheWeekShowsTheWeekBefore", Span::Week, QDate(2024, 5, 6), Qt::Monday,
            { Done { QDate(2024, 5, 6) }, Done { QDate(2024, 5, 5) }, Done { QDate(2024, 4, 29) },
                Done { QDate(2024, 4, 28) }, Done { QDate(2024, 4, 22) }, Done { QDate(2024, 4, 21) } },
            QDate(2024, 4, 29), buckets(7, { { 0, 1 }, { 6, 1 } }), 7, 2, 0 },
        SpanCase { "SundayFirstWeek", Span::Week, kWednesday, Qt::Sunday,
            { Done { QDate(2024, 5, 5) }, Done { QDate(2024, 5, 7) }, Done { QDate(2024, 5, 7) },
                Done { QDate(2024, 5, 1) }, Done { QDate(2024, 5, 2) } },
            QDate(2024, 5, 5), buckets(7, { { 0, 1 }, { 2, 2 } }), 4, 1, 2 },
        SpanCase { "LastDayOfMarchComparesAllOfFebruary", Span::Month, QDate(2024, 3, 31), Qt::Monday,
            { Done { QDate(2024, 3, 1) }, Done { QDate(2024, 3, 31) }, Done { QDate(2024, 2, 1) },
                Done { QDate(2024, 2, 29) }, Done { QDate(2024, 1, 31) } },
            QDate(2024, 3, 1), buckets(31, { { 0, 1 }, { 30, 1 } }), 31, 2, 0 },
        SpanCase { "TenthComparesTheFirstTenDays", Span::Month, QDate(2024, 3, 10), Qt::Monday,
            { Done { QDate(2024, 3, 10) }, Done { QDate(2024, 3, 10) }, Done { QDate(2024, 3, 11) },
                Done { QDate(2024, 2, 10) }, Done { QDate(2024, 2, 11) } },
            QDate(2024, 3, 1), buckets(31, { { 9, 2 } }), 10, 1, 9 },
        SpanCase { "LeapDayMonth", Span::Month, QDate(2024, 2, 29), Qt::Monday,
            { Done { QDate(2024, 2, 29) }, Done { QDate(2024, 1, 29) }, Done { QDate(2024, 1, 30) } },
            QDate(2024, 2, 1), buckets(29, { { 28, 1 } }), 29, 1, 28 },
        SpanCase { "YearUpToTodayLastYear", Span::Year, QDate(2024, 3, 15), Qt::Monday,
            { Done { QDate(2024, 2, 2) }, Done { QDate(2024, 3, 15) }, Done { QDate(2024, 3, 16) },
                Done { QDate(2023, 1, 1) }, Done { QDate(2023, 3, 15) }, Done { QDate(2023, 3, 16) },
                Done { QDate(2022, 12, 31) } },
            QDate(2024, 1, 1), buckets(12, { { 1, 1 }, { 2, 1 } }), 3, 2, 1 },
        SpanCase { "YearOnALeapDay", Span::Year, QDate(2024, 2, 29), Qt::Monday,
            { Done { QDate(2023, 2, 28) }, Done { QDate(2023, 3, 1) } }, QDate(2024, 1, 1), buckets(12, {}), 2, 1,
            std::nullopt }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Moments, TopNoteAndBestBucketTieRules)
{
    QList<Done> rows;
    // Both notes reach five tasks, and b.md comes first in the list on purpose: a.md is still
    // expected, so list order does not settle a tie for top note.
    rows += times(5, Done { QDate(2024, 5, 7), "b.md" });
    rows += times(5, Done { QDate(2024, 5, 6), "a.md" });
    // The sole row with a due date, so the longest wait can come from nowhere else: 1 to 8 May is
    // 7 days.
    rows += Done { QDate(2024, 5, 8), "c.md", "waited", QDate(2024, 5, 1) };
    const Week figures = week(items(rows), kWednesday, Qt::Monday);
    EXPECT_EQ(figures.topNote, QUrl::fromLocalFile(QStringLiteral("/vault/a.md")));
    EXPECT_EQ(figures.topNoteCount, 5);
    EXPECT_EQ(figures.notes, 3);
    // Monday and Tuesday both hold five tasks; the earlier bucket wins.
    EXPECT_EQ(figures.best, 0);
    EXPECT_EQ(figures.longestWait, (Wait { "waited", 7 }));

    // With no tasks the optional figures are unset and the counts are 0.
    const Week empty = week(QList<TaskItem> {}, kWednesday, Qt::Monday);
    EXPECT_EQ(empty.topNote, std::nullopt);
    EXPECT_EQ(empty.topNoteCount, 0);
    EXPECT_EQ(empty.notes, 0);
    EXPECT_EQ(empty.longestWait, std::nullopt);
}

// An index of a vault holding `rows`, on Wednesday.
std::unique_ptr<TaskIndex> indexOnWednesday(const QList<Done>& rows)
{
    // The index takes its tasks grouped by note. A QHash has no fixed order, so the rows' order
    // across notes is not handed on, and tests must read the order of the completed list from the
    // index.
    QHash<QUrl, QList<TaskItem>> table;
    for (const TaskItem& task : items(rows))
        table[task.sourceFile].append(task);
    TaskIndex::Inputs inputs;
    Vault vault;
    vault.id = QStringLiteral("v");
    vault.path = QUrl::fromLocalFile(QStringLiteral("/vault"));
    inputs.vault = vault;
    // Fixes the index's day, so that it does not depend on when the test runs.
    inputs.day = kWednesday;
    return std::make_unique<TaskIndex>(tasksByFileFromItems(table), inputs);
}

TEST(Moments, RowsOfTheCompletedListGiveTheSameFigures)
{
    // The cancelled task in c.md must add neither a task nor a note: the day below has 1 of each.
    // Yesterday's task in b.md makes the streak 2.
    const auto index = indexOnWednesday({ Done { kWednesday, "a.md", "x", kWednesday.addDays(-2) },
        Done { kYesterday, "b.md" }, Done { QDate(2024, 5, 2), "b.md" },
        Done { kWednesday, "c.md", "c", {}, {}, TaskStatus::cancelled() } });
    const TaskRows completed = index->completedTasks();
    const QList<TaskItem> completedItems = completed.items();
    EXPECT_EQ(day(completed, kWednesday), day(completedItems, kWednesday));
    EXPECT_EQ(day(completed, kWednesday), (Day { 1, 1, Wait { "x", 2 }, 2 }));
    // figures() gathers the day and all spans in one result. Each part is compared with its own
    // separate call, which has to use the same first weekday, Sunday.
    const Figures together = figures(completed, kWednesday, Qt::Sunday);
    EXPECT_EQ(together.day, day(completed, kWednesday));
    EXPECT_EQ(together, figures(completedItems, kWednesday, Qt::Sunday));
    for (Span span : allSpans) {
        EXPECT_EQ(
            longSpan(completed, span, kWednesday, Qt::Monday), longSpan(completedItems, span, kWednesday, Qt::Monday));
        EXPECT_EQ(together.span(span), longSpan(completed, span, kWednesday, Qt::Sunday));
    }
}

// Equal waits: the task earlier in the Completed list (done later) is the longest wait, whichever note holds it.
TEST(Moments, EqualWaitsKeepTheFirstInTheListAcrossNotes)
{
    // Runs with the note names both ways round, so an answer that follows the order of the notes
    // fails in one of the two passes.
    for (const auto& [firstNote, secondNote] : { std::pair { "a.md", "z.md" }, std::pair { "z.md", "a.md" } }) {
        SCOPED_TRACE(firstNote);
        // All three waits are 3 days. The third was done yesterday, so it competes in the week but
        // not in the day.
        const QList<Done> rows { Done { kWednesday, firstNote, "first", kWednesday.addDays(-3) },
            Done { kWednesday, secondNote, "second", kWednesday.addDays(-3) },
            Done { kYesterday, secondNote, "third", kYesterday.addDays(-3) } };
        const auto index = indexOnWednesday(rows);
        const TaskRows completed = index->completedTasks();
        const QList<TaskItem> completedItems = completed.items();
        // Stops here if a row is missing, since front() on an empty list is undefined.
        ASSERT_EQ(completedItems.size(), 3);
        // Taken from the list itself, because the index decides which of the two tasks done today
        // comes first. The test asks that the figures agree with that choice.
        const QString expected = completedItems.front().text;
        const Figures fromRows = figures(completed, kWednesday, Qt::Monday);
        EXPECT_EQ(fromRows, figures(completedItems, kWednesday, Qt::Monday));
        EXPECT_EQ(fromRows.day.longestWait, (Wait { expected, 3 }));
        EXPECT_EQ(fromRows.week.longestWait, (Wait { expected, 3 }));
    }
}

TEST(Moments, SpanRawValues)
{
    for (Span span : allSpans)
        EXPECT_EQ(spanFromRawValue(rawValue(span)), span);
    // The round trip above would pass with any distinct strings, so one literal is pinned as well.
    // An unknown value gives no span instead of a default.
    EXPECT_EQ(rawValue(Span::Month), QStringLiteral("month"));
    EXPECT_EQ(spanFromRawValue(QStringLiteral("day")), std::nullopt);
}

// ---- Memos of the app state

TEST_F(StateFixture, MomentsFollowTheDayWithoutATaskChange)
{
    // The clock reads 2024-05-03 (a Friday).
    addVault(QStringLiteral("v"),
        { { QStringLiteral("a.md"), QStringLiteral("- [x] a ✅ 2024-05-03\n- [x] b ✅ 2024-05-02\n") } });
    AppState& s = makeState();
    // Runs the event loop until the notes have been scanned, for up to 10 seconds. The figures
    // below need the tasks of a.md to be loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.scannedNoteCount().has_value(); }, 10000));
    EXPECT_EQ(memoDay(s, Qt::Monday), (Day { 1, 1, std::nullopt, 2 }));
    EXPECT_EQ(recap(s, Span::Week, Qt::Monday).total, 2);
    // Noted after both figures have been worked out once, so that asking for the day again must
    // leave the number of memos unchanged.
    const qsizetype memos = s.listReader().memoSize();
    EXPECT_EQ(memoDay(s, Qt::Monday).done, 1); // from the memo
    EXPECT_EQ(s.listReader().memoSize(), memos);

    // The clock moves to Saturday while the note stays as it is. A memo kept without regard to the
    // day would still report 1 task and a streak of 2.
    clock.advance(24 * 3600);
    s.checkDay();
    EXPECT_EQ(memoDay(s, Qt::Monday), (Day { 0, 0, std::nullopt, 0 }));
    // Saturday is in the same Monday week as both tasks, so the recap keeps its total.
    EXPECT_EQ(recap(s, Span::Week, Qt::Monday).total, 2);
    clock.advance(2 * 24 * 3600); // Monday: the recap shows the week before
    s.checkDay();
    const Week monday = recap(s, Span::Week, Qt::Monday);
    EXPECT_EQ(monday.start, QDate(2024, 4, 29));
    // Counted from Monday 29 April, index 3 is Thursday 2 May and index 4 is Friday 3 May.
    EXPECT_EQ(monday.days, (QList<int> { 0, 0, 0, 1, 1, 0, 0 }));
}

} // namespace
} // namespace zembra::test
