/*
 * Pins how tasks are ordered and dated: path comparison, the Today and Done sort orders, a task's
 * earliest date and the due-today test. The tables hold input and expected result side by side,
 * and their non-fatal checks let the remaining rows run after one fails. Apart from the short-day
 * case, dates are offsets from one fixed clock, so results do not depend on the day of the run.
 */
#include "index/ListRules.h"

#include "TaskBuilder.h"
#include "platform/fake/FakeClock.h"

#include <gtest/gtest.h>

using namespace zembra;
using zembra::test::noteUrl;
using zembra::test::Task;

namespace {

const FakeClock clock(QDateTime(QDate(2024, 5, 15), QTime(7, 0), Qt::UTC));

TEST(ListRules, pathsCompareByCodePointAfterNormalisation)
{
    struct Row {
        QString a;
        QString b;
        int expected;
    };
    // The last two rows catch a plain UTF-16 comparison: U+1F4C5 starts with the surrogate 0xD83D,
    // which is below 0xFF21, so comparing code units would reverse the order.
    const std::vector<Row> rows {
        { "/v/B.md", "/v/a.md", -1 }, // upper case first
        { "/v/a.md", "/v/a.md", 0 },
        { "/v/a", "/v/a/b", -1 },
        { QString::fromUtf8("/v/e\xCC\x81.md"), QString::fromUtf8("/v/\xC3\xA9.md"), 0 }, // decomposed = precomposed
        { QString::fromUtf8("/v/\xF0\x9F\x93\x85"), QString::fromUtf8("/v/\xEF\xBC\xA1"), 1 }, // U+1F4C5 > U+FF21
        { QString::fromUtf8("/v/\xEF\xBC\xA1"), QString::fromUtf8("/v/\xF0\x9F\x93\x85"), -1 },
    };
    // The result must be exactly -1, 0 or 1; another negative or positive number would fail here.
    for (const Row& row : rows)
        EXPECT_EQ(ListRules::comparePaths(row.a, row.b), row.expected)
            << row.a.toStdString() << " " << row.b.toStdString();
}

TEST(ListRules, noneSortsAsTheDistantFutureOrPast)
{
    const QDate d = clock.today();
    QList<TaskItem> tasks { Task("a.md", 0), Task("a.md", 1).due(d.addDays(3)), Task("a.md", 2).scheduled(d),
        Task("a.md", 3), Task("a.md", 4).scheduled(d.addDays(-1)).due(d.addDays(5)) };
    ListRules::sortByTodayOrder(tasks);
    QList<int> lines;
    for (const TaskItem& t : tasks)
        lines.append(t.lineIndex);
    // Due wins over scheduled; undated last, stable.
    EXPECT_EQ(lines, (QList<int> { 2, 1, 4, 0, 3 }));

    QList<TaskItem> done { Task("b.md", 0).done(), Task("a.md", 1).done(d.addDays(-2)), Task("a.md", 2).done(d),
        Task("a.md", 3).done() };
    ListRules::sortByDoneDescending(done);
    lines.clear();
    for (const TaskItem& t : done)
        lines.append(t.lineIndex);
    EXPECT_EQ(lines, (QList<int> { 2, 1, 0, 3 }));
    // Unlike the Today order, this takes the smaller of scheduled and due, here d-1 rather than
    // d+5.
    EXPECT_EQ(ListRules::earliestDate(Task("a.md", 0).scheduled(d.addDays(-1)).due(d.addDays(5))), d.addDays(-1));
    // A start date alone does not count as a date.
    EXPECT_EQ(ListRules::earliestDate(Task("a.md", 0).start(d)), std::nullopt);
}

TEST(ListRules, isDueTodayTakesCalendarDays)
{
    const QDate today = clock.today();
    const QUrl daily = noteUrl("Daily/today.md");
    struct Row {
        const char* name;
        TaskItem task;
        bool expected;
    };
    const std::vector<Row> rows {
        { "due today", Task("a.md", 0).due(today), true },
        { "scheduled today, due later", Task("a.md", 0).scheduled(today).due(today.addDays(2)), true },
        { "overdue is not due today", Task("a.md", 0).due(today.addDays(-1)), false },
        { "due tomorrow", Task("a.md", 0).due(today.addDays(1)), false },
        { "undated elsewhere", Task("a.md", 0), false },
        { "undated in the daily note", Task("Daily/today.md", 0), true },
        { "dated other day in the daily note", Task("Daily/today.md", 0).due(today.addDays(1)), false },
    };
    for (const Row& row : rows)
        EXPECT_EQ(ListRules::isDueToday(row.task, daily, today), row.expected) << row.name;
    // Without a daily note, an undated task has nothing that ties it to today.
    EXPECT_FALSE(ListRules::isDueToday(Task("Daily/today.md", 0), std::nullopt, today));

    // 23-hour day: tomorrow is still not today.
    const QDate shortDay(2024, 3, 31);
    EXPECT_FALSE(ListRules::isDueToday(Task("a.md", 0).due(shortDay.addDays(1)), std::nullopt, shortDay));
}

} // namespace
