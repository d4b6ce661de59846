/*
 * Checks how a recurrence rule written in words moves a date on to its next occurrence. Each row
 * gives a rule, a base day and the day expected, or no day when the text is no rule or the result
 * leaves the calendar. One parameterised test runs all the tables, which are grouped by the kind
 * of rule: plain units, weekdays, days of the month, texts that are not rules, and huge counts. A
 * last test compares the month and year additions with those of QDate.
 */
#include "engine/RecurrenceRule.h"

#include <gtest/gtest.h>

#include <QString>
#include <limits>
#include <optional>

using namespace zembra;

namespace {

struct RecurrenceRow {
    const char* rule;
    QDate base;
    // Empty when the rule must give no date at all.
    std::optional<QDate> expected;
};

void PrintTo(const RecurrenceRow& row, std::ostream* os)
{
    *os << '"' << row.rule << "\" from " << row.base.toString(Qt::ISODate).toStdString();
}

class NextOccurrenceTest : public ::testing::TestWithParam<RecurrenceRow> { };

TEST_P(NextOccurrenceTest, GivesTheExpectedDay)
{
    const RecurrenceRow& row = GetParam();
    const std::optional<QDate> next = nextOccurrence(RecurrenceRule { QString::fromUtf8(row.rule) }, row.base);
    // Presence is compared before the value. The assertion ends the test on a mismatch, so the
    // dereference below is reached only when both sides hold a date; when both are empty the row
    // passes.
    ASSERT_EQ(next.has_value(), row.expected.has_value())
        << (next ? next->toString(Qt::ISODate).toStdString() : std::string("none"));
    if (next) {
        EXPECT_EQ(*next, *row.expected) << next->toString(Qt::ISODate).toStdString();
    }
}

// 2024-05-03 is a Friday.
const QDate friday(2024, 5, 3);
// Together with the Friday these are consecutive days, 2 to 6 May 2024, so the tables can step
// over a weekend by name.
const QDate thursday(2024, 5, 2);
const QDate saturday(2024, 5, 4);
const QDate sunday(2024, 5, 5);
const QDate monday(2024, 5, 6);

// The last day QDate can hold, found by bisection on the Julian day.
QDate lastRepresentableDay()
{
    qint64 low = QDate(2024, 1, 1).toJulianDay();
    // The search keeps low on a valid day and high on an invalid one. The largest 64-bit number
    // lies far beyond what QDate accepts, so it is a sound upper end.
    qint64 high = std::numeric_limits<qint64>::max();
    // Ends when the two are neighbours, and low is then the last valid day.
    while (high - low > 1) {
        // Halving the distance avoids the sum of low and high, which would overflow 64 bits.
        const qint64 mid = low + (high - low) / 2;
        (QDate::fromJulianDay(mid).isValid() ? low : high) = mid;
    }
    return QDate::fromJulianDay(low);
}
// One day more no longer fits in a QDate, so "every day" from here must give no date instead of an
// invalid one.
const QDate lastDay = lastRepresentableDay();

// Months and years are cut to the length of the target month: 31 January gives 29 February, and 29
// February 2024 gives 28 February 2025. The count may be 0, which returns the base day itself, and
// "3day" works without space or plural. An "on" part has no effect on days and years, so "every
// day on monday" from Friday is simply Saturday.
INSTANTIATE_TEST_SUITE_P(PlainUnits, NextOccurrenceTest,
    ::testing::Values(RecurrenceRow { "every day", friday, QDate(2024, 5, 4) },
        RecurrenceRow { "every week", friday, QDate(2024, 5, 10) },
        RecurrenceRow { "Every Week", friday, QDate(2024, 5, 10) },
        RecurrenceRow { "EVERY WEEK", friday, QDate(2024, 5, 10) },
        RecurrenceRow { " \tevery week\t ", friday, QDate(2024, 5, 10) },
        RecurrenceRow { "every week when done", friday, QDate(2024, 5, 10) },
        RecurrenceRow { "every 3 days", friday, QDate(2024, 5, 6) },
        RecurrenceRow { "every 3day", friday, QDate(2024, 5, 6) }, RecurrenceRow { "every 0 days", friday, friday },
        RecurrenceRow { "every 2 weeks", friday, QDate(2024, 5, 17) },
        RecurrenceRow { "every month", QDate(2024, 1, 31), QDate(2024, 2, 29) },
        RecurrenceRow { "every 2 months", QDate(2024, 12, 15), QDate(2025, 2, 15) },
        RecurrenceRow { "every year", QDate(2024, 2, 29), QDate(2025, 2, 28) },
        RecurrenceRow { "every 4 years", QDate(2024, 2, 29), QDate(2028, 2, 29) },
        RecurrenceRow { "every day on monday", friday, QDate(2024, 5, 4) },
        RecurrenceRow { "every year on the 3rd", friday, QDate(2025, 5, 3) },
        // ICU's "$" matches before a final line terminator.
        RecurrenceRow { "every week\r", friday, QDate(2024, 5, 10) }));

// A named weekday is first looked up strictly after the base day, then the count less one is added
// in weeks. "every 2 weeks on friday" from Thursday 2 May finds 3 May and adds one week: 10 May.
// From Friday 3 May it finds 10 May and gives 17 May. A count of 0 goes a week back, from 3 May to
// 26 April. A list such as "monday, thursday" is not read as a weekday, so plain weeks are added.
INSTANTIATE_TEST_SUITE_P(Weekdays, NextOccurrenceTest,
    ::testing::Values(RecurrenceRow { "every weekday", friday, monday },
        RecurrenceRow { "every weekday", saturday, monday }, RecurrenceRow { "every weekday", sunday, monday },
        RecurrenceRow { "every weekday", monday, QDate(2024, 5, 7) },
        RecurrenceRow { "every weekday when done", thursday, friday },
        RecurrenceRow { "every week on monday", sunday, monday }, RecurrenceRow { "every week on mon", friday, monday },
        RecurrenceRow { "every week on friday", friday, QDate(2024, 5, 10) },
        RecurrenceRow { "every week on Sunday", saturday, sunday },
        RecurrenceRow { "every week on thurs", friday, QDate(2024, 5, 9) },
        RecurrenceRow { "every 2 weeks on friday", friday, QDate(2024, 5, 17) },
        RecurrenceRow { "every 2 weeks on friday", thursday, QDate(2024, 5, 10) },
        RecurrenceRow { "every 0 weeks on friday", thursday, QDate(2024, 4, 26) },
        RecurrenceRow { "every week on monday, thursday", friday, QDate(2024, 5, 10) }));

// The month always moves by the count first, and the day is then set in the new month: "on the
// 20th" from 5 January gives 20 February, not the 20 January still ahead. Days past the end are
// cut to the last one. Day 0 is the day before the first, so from 10 May the target is June and
// the result 31 May; -1 from 10 February lands two days before 1 March, on 28 February. Words
// without a number, such as "first", fall back to plain month addition.
INSTANTIATE_TEST_SUITE_P(MonthDays, NextOccurrenceTest,
    ::testing::Values(RecurrenceRow { "every month on the 31st", QDate(2024, 1, 15), QDate(2024, 2, 29) },
        RecurrenceRow { "every month on the 31st", QDate(2023, 1, 15), QDate(2023, 2, 28) },
        RecurrenceRow { "every month on the 20th", QDate(2024, 1, 5), QDate(2024, 2, 20) },
        RecurrenceRow { "every month on the 3rd", QDate(2024, 5, 10), QDate(2024, 6, 3) },
        RecurrenceRow { "every month on 3", QDate(2024, 5, 10), QDate(2024, 6, 3) },
        RecurrenceRow { "every month on the 1st", QDate(2024, 12, 31), QDate(2025, 1, 1) },
        RecurrenceRow { "every 3 months on the 15th", QDate(2024, 11, 30), QDate(2025, 2, 15) },
        RecurrenceRow { "every month on the last day", QDate(2024, 1, 31), QDate(2024, 2, 29) },
        RecurrenceRow { "every month on the first", QDate(2024, 1, 31), QDate(2024, 2, 29) },
        // Days of 0 or below count back from the first of the month.
        RecurrenceRow { "every month on 0", QDate(2024, 5, 10), QDate(2024, 5, 31) },
        RecurrenceRow { "every month on -1", QDate(2024, 2, 10), QDate(2024, 2, 28) },
        RecurrenceRow { "every month on +2nd", QDate(2024, 2, 10), QDate(2024, 3, 2) }));

// The whole text has to match, so an extra letter as in "weekdays", a missing space as in "every3"
// or a line break inside the "on" part rejects it. The last row is a valid rule with an invalid
// base day, which gives no date either.
INSTANTIATE_TEST_SUITE_P(NotRules, NextOccurrenceTest,
    ::testing::Values(RecurrenceRow { "every weekdays", friday, std::nullopt },
        RecurrenceRow { "every monday", friday, std::nullopt }, RecurrenceRow { "daily", friday, std::nullopt },
        RecurrenceRow { "every other week", friday, std::nullopt }, RecurrenceRow { "weekly", friday, std::nullopt },
        RecurrenceRow { "every3 days", friday, std::nullopt }, RecurrenceRow { "", friday, std::nullopt },
        RecurrenceRow { "every week on mon\nday", friday, std::nullopt },
        RecurrenceRow { "every day", QDate(), std::nullopt }));

// Counts that leave the calendar give no date and never wrap around.
INSTANTIATE_TEST_SUITE_P(Overflow, NextOccurrenceTest,
    ::testing::Values(RecurrenceRow { "every 9223372036854775807 days", friday, std::nullopt },
        RecurrenceRow { "every 9223372036854775807 weeks", friday, std::nullopt },
        RecurrenceRow { "every 9223372036854775807 weeks on monday", friday, std::nullopt },
        RecurrenceRow { "every 1317624576693539401 weeks on monday", friday, std::nullopt },
        RecurrenceRow { "every 9223372036854775807 months", friday, std::nullopt },
        RecurrenceRow { "every 9223372036854775807 months on the 3rd", friday, std::nullopt },
        RecurrenceRow { "every 9223372036854775807 years", friday, std::nullopt },
        RecurrenceRow { "every 3000000000 years", friday, std::nullopt },
        RecurrenceRow { "every 30000000000 months", friday, std::nullopt },
        RecurrenceRow { "every 2147483647 months", friday, QDate(178958994, 12, 3) },
        RecurrenceRow { "every month on the -9223372036854775808", friday, std::nullopt },
        RecurrenceRow { "every month on the 99999999999999999999", friday, QDate(2024, 6, 3) },
        RecurrenceRow { "every day", lastDay, std::nullopt }, RecurrenceRow { "every weekday", lastDay, std::nullopt },
        // A count that does not fit in 64 bits is read as 1.
        RecurrenceRow { "every 9223372036854775808 days", friday, QDate(2024, 5, 4) },
        RecurrenceRow { "every 999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
                        "999999999999999 weeks",
            friday, QDate(2024, 5, 10) }));

// The overflow-safe month addition agrees with QDate's own wherever QDate's is defined, across year 0 too.
TEST(RecurrenceAdditions, MonthsMatchQDateAroundYearZeroAndMonthEnds)
{
    // QDate has no year 0: 31 December of year -1 is followed by 1 January of year 1. Arithmetic
    // that counts months straight through would be a year off there.
    for (const QDate base : { QDate(-1, 12, 31), QDate(1, 1, 31), QDate(-5, 3, 15), QDate(2024, 1, 31),
             QDate(2023, 8, 31), QDate(1900, 2, 28) }) {
        // Thirty months either way cross several year ends and reach each month length from both
        // sides.
        for (int months = -30; months <= 30; ++months) {
            const std::optional<QDate> ours = recurrence::addMonths(base, months);
            // Stops the test before an empty result could be dereferenced.
            ASSERT_TRUE(ours.has_value());
            EXPECT_EQ(*ours, base.addMonths(months))
                << base.toString(Qt::ISODate).toStdString() << " + " << months << " months";
        }
        // Three years either way from year -1 or year 1 also have to step over the missing year 0:
        // one year after -1 is 1.
        for (int years = -3; years <= 3; ++years) {
            const std::optional<QDate> ours = recurrence::addYears(base, years);
            ASSERT_TRUE(ours.has_value());
            EXPECT_EQ(*ours, base.addYears(years))
                << base.toString(Qt::ISODate).toStdString() << " + " << years << " years";
        }
    }
}

} // namespace
