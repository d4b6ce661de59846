/*
 * Checks that date words behind a marker sign in task text become ISO dates, and that a task
 * without a date can be given a due date. Rows pair an input with the exact text wanted back; the
 * parameterised tests convert it to QString, call the engine and compare the result as
 * std::string. Each call is handed its reference day, so no result depends on the clock. A plain
 * test at the end asks for the date of a phrase alone, at month and year ends.
 */
#include "engine/DatePhrases.h"

#include <gtest/gtest.h>

#include <QString>

using namespace zembra;

namespace {

// Wednesday 1 May 2024.
const QDate reference(2024, 5, 1);
// These are plain char pointers, so they cannot be pasted together with neighbouring literals; the
// rows join them through s().
const char* const due = "\U0001F4C5";
const char* const scheduled = "\u23F3";
const char* const start = "\U0001F6EB";

struct PhraseRow {
    std::string text;
    std::string marker;
    std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const PhraseRow& row, std::ostream* os)
{
    *os << '"' << row.text << "\" after " << row.marker;
}

std::string s(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (std::string_view p : parts)
        out += p;
    return out;
}

class ExpandDatePhrasesTest : public ::testing::TestWithParam<PhraseRow> { };

TEST_P(ExpandDatePhrasesTest, ReplacesOnlyKnownPhrasesAfterTheMarker)
{
    const PhraseRow& row = GetParam();
    const QString out
        = expandDatePhrases(QString::fromStdString(row.text), QString::fromStdString(row.marker), reference);
    EXPECT_EQ(out.toStdString(), row.expected);
}

// The reference is a Wednesday, so "Fri" is two days on, 2024-05-03, while "tue" has just passed
// and is six days on, 2024-05-07. "next week" is exactly seven days on and matches with one plain
// space only: a tab or a double space leaves the text alone. Spaces between the marker and the
// phrase shrink to one, and a marker that occurs twice has both phrases replaced.
INSTANTIATE_TEST_SUITE_P(Phrases, ExpandDatePhrasesTest,
    ::testing::Values(PhraseRow { s({ "Call ", due, " tomorrow" }), due, s({ "Call ", due, " 2024-05-02" }) },
        PhraseRow { s({ "Call ", scheduled, " TMRW" }), scheduled, s({ "Call ", scheduled, " 2024-05-02" }) },
        PhraseRow { s({ due, " next week" }), due, s({ due, " 2024-05-08" }) },
        PhraseRow { s({ due, " Next Week" }), due, s({ due, " 2024-05-08" }) },
        PhraseRow { s({ due, " next\tweek" }), due, s({ due, " next\tweek" }) },
        PhraseRow { s({ due, " next  week" }), due, s({ due, " next  week" }) },
        // A weekday name is never the reference day itself.
        PhraseRow { s({ due, " wed" }), due, s({ due, " 2024-05-08" }) },
        PhraseRow { s({ start, " Fri" }), start, s({ start, " 2024-05-03" }) },
        PhraseRow { s({ due, " tue" }), due, s({ due, " 2024-05-07" }) },
        PhraseRow { s({ due, " thurs" }), due, s({ due, " 2024-05-02" }) },
        PhraseRow { s({ due, " sunday" }), due, s({ due, " 2024-05-05" }) },
        PhraseRow { s({ due, "  today" }), due, s({ due, " 2024-05-01" }) },
        PhraseRow { s({ due, " tomorrow morning" }), due, s({ due, " 2024-05-02 morning" }) },
        PhraseRow { s({ "a ", due, " today b ", due, " mon c" }), due,
            s({ "a ", due, " 2024-05-01 b ", due, " 2024-05-06 c" }) },
        PhraseRow { s({ "a ", due, " soon ", due, " fri" }), due, s({ "a ", due, " soon ", due, " 2024-05-03" }) }));

// A phrase has to be a whole word with a space before it, so "todayish" and a word glued to the
// sign stay. "friday week" means another day than "friday" and is kept whole. In "(a) ( tomorrow"
// the first bracket is followed by no phrase, so only the second one counts.
INSTANTIATE_TEST_SUITE_P(Untouched, ExpandDatePhrasesTest,
    ::testing::Values(PhraseRow { s({ due, " soon" }), due, s({ due, " soon" }) },
        PhraseRow { s({ due, " todayish" }), due, s({ due, " todayish" }) },
        PhraseRow { s({ due, " friday week" }), due, s({ due, " friday week" }) },
        PhraseRow { s({ due, " 2024-06-01" }), due, s({ due, " 2024-06-01" }) },
        PhraseRow { s({ due, "tomorrow" }), due, s({ due, "tomorrow" }) },
        // Another sign's phrase is left for that sign's own pass.
        PhraseRow { s({ scheduled, " tomorrow" }), due, s({ scheduled, " tomorrow" }) },
        PhraseRow { "no signs at all", due, "no signs at all" },
        // The marker is literal text, never pattern syntax.
        PhraseRow { "x tomorrow", ".", "x tomorrow" }, PhraseRow { "(a) ( tomorrow", "(", "(a) ( 2024-05-02" },
        PhraseRow { "* tomorrow", "*", "* 2024-05-02" }));

struct DefaultDueRow {
    std::string text;
    qint64 days;
    std::string expected;
};

void PrintTo(const DefaultDueRow& row, std::ostream* os)
{
    *os << '"' << row.text << "\" +" << row.days;
}

class AppendDefaultDueDateTest : public ::testing::TestWithParam<DefaultDueRow> { };

TEST_P(AppendDefaultDueDateTest, AddsADueDateOnlyWhenNoneIsThere)
{
    const DefaultDueRow& row = GetParam();
    EXPECT_EQ(appendDefaultDueDate(QString::fromStdString(row.text), row.days, reference).toStdString(), row.expected);
}

// A scheduled or a due date already in the text stops the addition, but a start date does not.
// Negative counts go back: -1 from 1 May gives 2024-04-30.
INSTANTIATE_TEST_SUITE_P(Rows, AppendDefaultDueDateTest,
    ::testing::Values(DefaultDueRow { "Water plants", 0, s({ "Water plants ", due, " 2024-05-01" }) },
        DefaultDueRow { "Water plants", 3, s({ "Water plants ", due, " 2024-05-04" }) },
        DefaultDueRow { "Water plants", -1, s({ "Water plants ", due, " 2024-04-30" }) },
        DefaultDueRow { s({ "Pay ", scheduled, " 2024-05-09" }), 0, s({ "Pay ", scheduled, " 2024-05-09" }) },
        DefaultDueRow { s({ "Pay ", due, " 2024-05-09" }), 0, s({ "Pay ", due, " 2024-05-09" }) },
        DefaultDueRow {
            s({ "Trip ", start, " 2024-05-09" }), 0, s({ "Trip ", start, " 2024-05-09 ", due, " 2024-05-01" }) },
        // A day count beyond the calendar leaves the text as it was.
        DefaultDueRow { "Far", std::numeric_limits<qint64>::max(), "Far" }));

TEST(DatePhraseDate, NamesDaysFromTheReferenceAcrossMonthAndYearEnds)
{
    // Blanks around the phrase, the tab included, are ignored.
    EXPECT_EQ(datePhraseDate(QStringLiteral(" Tomorrow\t"), QDate(2024, 12, 31)), QDate(2025, 1, 1));
    // 2024 is a leap year: 26 February plus seven days is 4 March, not 5 March.
    EXPECT_EQ(datePhraseDate(QStringLiteral("next week"), QDate(2024, 2, 26)), QDate(2024, 3, 4));
    // 30 December 2024 is itself a Monday, so the answer is a full week later.
    EXPECT_EQ(datePhraseDate(QStringLiteral("monday"), QDate(2024, 12, 30)), QDate(2025, 1, 6));
    EXPECT_EQ(datePhraseDate(QStringLiteral("yesterday"), reference), std::nullopt);
    // An invalid reference day gives no date even for a known phrase.
    EXPECT_EQ(datePhraseDate(QStringLiteral("today"), QDate()), std::nullopt);
}

} // namespace
