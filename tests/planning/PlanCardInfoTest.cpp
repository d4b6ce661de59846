/*
 * Turns one-line Markdown tasks into the chips of a planning card and compares them, in order,
 * with expected rows, then checks the short texts around a planning review. The chip cases go
 * through the real TaskParser, so a change in parsing can fail them as well as a change in
 * wording. Today and the date formatter are passed in as arguments, which keeps the results
 * independent of the system clock and locale.
 */
#include "planning/PlanCardInfo.h"

#include "engine/TaskParser.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <ostream>

namespace zembra {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace that
// encloses PlanCardInfo. It shapes failure messages and has no effect on comparisons.
inline void PrintTo(const PlanCardInfo::Chip& chip, std::ostream* os)
{
    *os << chip.symbol.toStdString() << ":" << chip.text.toStdString() << (chip.isLate ? " (late)" : "");
}
} // namespace zembra

namespace zembra::test {
namespace {

const QDate kToday(2024, 5, 8);

// The angle brackets show which part of a text came from this callback: "Due <2024-06-01>" used
// it, "Due tomorrow" did not.
QString label(const QDate& day)
{
    return QStringLiteral("<") + day.toString(Qt::ISODate) + u'>';
}

// The name becomes the suffix of the generated test, so it must be unique in the suite and free of
// spaces and punctuation.
struct ChipCase {
    const char* name;
    QString line;
    QList<PlanCardInfo::Chip> expected;
};

class PlanCardChipsTest : public ::testing::TestWithParam<ChipCase> { };

TEST_P(PlanCardChipsTest, ChipsInOrder)
{
    const ChipCase& c = GetParam();
    const QList<TaskItem> tasks = TaskParser::parse(c.line, QUrl::fromLocalFile(QStringLiteral("/v/a.md")));
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(PlanCardInfo::chips(tasks[0], kToday, label), c.expected);
}

using Chip = PlanCardInfo::Chip;

// Chips have a fixed order that ignores the order in the line: the recurrence stands before the
// due date in the last case, yet its chip comes after the calendar. A start date gives no chip.
// Being late needs a day before today: 05-08 minus 05-05 gives "3 d late", while a date equal to
// today is not late.
INSTANTIATE_TEST_SUITE_P(Cards, PlanCardChipsTest,
    ::testing::Values(ChipCase { "Plain", "- [ ] nothing else #tag 🛫 2024-05-01", {} },
        ChipCase { "PlannedTodayDueThreeDaysAgo", "- [ ] a ⏳ 2024-05-08 📅 2024-05-05",
            { Chip { "hourglass", "Planned today", false },
                Chip { "calendar", "Due <2024-05-05> \u00B7 3 d late", true } } },
        ChipCase { "PlannedYesterday", "- [ ] a ⏳ 2024-05-07",
            { Chip { "hourglass", "Planned yesterday \u00B7 1 d ago", true } } },
        ChipCase { "PlannedTomorrow", "- [ ] a ⏳ 2024-05-09", { Chip { "hourglass", "tomorrow", false } } },
        ChipCase { "PlannedLater", "- [ ] a ⏳ 2024-05-20", { Chip { "hourglass", "<2024-05-20>", false } } },
        ChipCase { "DueToday", "- [ ] a 📅 2024-05-08", { Chip { "calendar", "Due today", false } } },
        ChipCase { "DueTomorrow", "- [ ] a 📅 2024-05-09", { Chip { "calendar", "Due tomorrow", false } } },
        ChipCase {
            "DueYesterday", "- [ ] a 📅 2024-05-07", { Chip { "calendar", "Due yesterday \u00B7 1 d late", true } } },
        ChipCase { "DueLater", "- [ ] a 📅 2024-06-01", { Chip { "calendar", "Due <2024-06-01>", false } } },
        ChipCase { "PriorityAndRecurrence", "- [ ] a 🔼 🔁 every week 📅 2024-05-09",
            { Chip { "flag", "Medium", false }, Chip { "calendar", "Due tomorrow", false },
                Chip { "repeat", "every week", false } } }),
    [](const auto& row) { return std::string(row.param.name); });

// Words cover one day to either side of today; at two days the text falls back to the callback.
TEST(PlanCardInfo, RelativeDayWords)
{
    EXPECT_EQ(PlanCardInfo::relativeDay(kToday, kToday, label), QStringLiteral("today"));
    EXPECT_EQ(PlanCardInfo::relativeDay(kToday.addDays(1), kToday, label), QStringLiteral("tomorrow"));
    EXPECT_EQ(PlanCardInfo::relativeDay(kToday.addDays(-1), kToday, label), QStringLiteral("yesterday"));
    EXPECT_EQ(PlanCardInfo::relativeDay(kToday.addDays(2), kToday, label), QStringLiteral("<2024-05-10>"));
    const QList<std::pair<Priority, QString>> names { { Priority::Lowest, "Lowest" }, { Priority::Low, "Low" },
        { Priority::Medium, "Medium" }, { Priority::High, "High" }, { Priority::Highest, "Highest" } };
    for (const auto& [priority, name] : names)
        EXPECT_EQ(PlanCardInfo::priorityName(priority), name);
}

// The verdict turns from doable to full between 6 and 7 tasks. Singular is used for exactly 1, so
// 0 takes the plural.
TEST(PlanTodayTexts, VerdictBannerAndButton)
{
    using namespace PlanTodayTexts;
    EXPECT_EQ(verdict(6, 3), QStringLiteral("Today: 6 tasks. That\u2019s a doable day.\nYou planned 3 overdue tasks."));
    EXPECT_EQ(verdict(7, 1),
        QStringLiteral("Today: 7 tasks. That\u2019s a full day. Push a couple more to tomorrow?\nYou planned 1 overdue "
                       "task."));
    EXPECT_EQ(verdict(1, 1), QStringLiteral("Today: 1 task. That\u2019s a doable day.\nYou planned 1 overdue task."));
    EXPECT_EQ(verdict(0, 0), QStringLiteral("Today: 0 tasks. That\u2019s a doable day.\nYou planned 0 overdue tasks."));
    EXPECT_EQ(bannerMessage(1), QStringLiteral("1 task slipped from earlier days. Take a minute to plan today?"));
    EXPECT_EQ(bannerMessage(0), QStringLiteral("0 tasks slipped from earlier days. Take a minute to plan today?"));
    EXPECT_EQ(bannerMessage(4), QStringLiteral("4 tasks slipped from earlier days. Take a minute to plan today?"));
    // The label is the title without its counter, cut at the middle dot.
    EXPECT_EQ(buttonLabel(QStringLiteral("Continue planning \u00B7 2 left")), QStringLiteral("Continue planning"));
    EXPECT_EQ(buttonLabel(QStringLiteral("Plan today \u00B7 5")), QStringLiteral("Plan today"));
    // The index is zero-based and the shown position one-based.
    EXPECT_EQ(cardCounter(0, 12), QStringLiteral("1 of 12"));
}

} // namespace
} // namespace zembra::test
