#include "ViewsFixture.h"

#include "support/Scopes.h"
#include "views/PresentationHelpers.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

struct DayLabelCase {
    const char* locale;
    QDate day;
    const char* expected;
};

// Today is Friday 3 May 2024 in every case.
class RelativeDayLabelCases : public ::testing::TestWithParam<DayLabelCase> { };

TEST_P(RelativeDayLabelCases, NamesTheDayRelativeToToday)
{
    const DayLabelCase& c = GetParam();
    EXPECT_EQ(relativeDayLabel(c.day, QDate(2024, 5, 3), QLocale(QString::fromLatin1(c.locale))),
        QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Days, RelativeDayLabelCases,
    ::testing::Values(DayLabelCase { "en_US", QDate(2024, 5, 3), "Today" },
        DayLabelCase { "en_US", QDate(2024, 5, 4), "Tomorrow" },
        DayLabelCase { "en_US", QDate(2024, 5, 2), "Yesterday" },
        DayLabelCase { "en_US", QDate(2024, 5, 5), "Sunday" }, // two days ahead
        DayLabelCase { "en_US", QDate(2024, 5, 8), "Wednesday" }, // five days ahead
        DayLabelCase { "en_US", QDate(2024, 5, 9), "Thursday" }, // six days ahead
        DayLabelCase { "en_US", QDate(2024, 5, 10), "May 10" }, // a week ahead
        DayLabelCase { "en_US", QDate(2024, 4, 30), "Apr 30" }, // three days ago: a date, never a weekday
        DayLabelCase { "en_US", QDate(2025, 1, 2), "Jan 2, 2025" }, // another year
        DayLabelCase { "de_DE", QDate(2024, 5, 8), "Mittwoch" },
        DayLabelCase { "de_DE", QDate(2024, 4, 30), "30. Apr." },
        DayLabelCase { "de_DE", QDate(2023, 12, 24), "24. Dez. 2023" }));

TEST(RelativeDayLabel, CountsCalendarDaysAcrossADaylightSavingChange)
{
    // Berlin springs forward on 31 March 2024: that day has 23 hours. The count stays in whole days.
    test::ZoneSwitch zone("Europe/Berlin");
    EXPECT_EQ(relativeDayLabel(QDate(2024, 4, 1), QDate(2024, 3, 30)), QStringLiteral("Monday"));
    EXPECT_EQ(relativeDayLabel(QDate(2024, 3, 31), QDate(2024, 3, 30)), QStringLiteral("Tomorrow"));
    zone.set("America/New_York");
    EXPECT_EQ(relativeDayLabel(QDate(2024, 3, 11), QDate(2024, 3, 10)), QStringLiteral("Tomorrow"));
}

TEST(GroupTasksByNote, GroupsInFirstAppearanceOrder)
{
    // Today's list sorts by due day across notes: A (1 May), B (2 May), A (3 May).
    const test::NotesIndex notes(
        { { QStringLiteral("A.md"), QStringLiteral("- [ ] a1 📅 2024-05-01\n- [ ] a2 📅 2024-05-03\n") },
            { QStringLiteral("B.md"), QStringLiteral("- [ ] b1 📅 2024-05-02\n") } },
        QDate(2024, 5, 3));
    const TaskRows today = notes.index->todayTasks();
    ASSERT_EQ(test::texts(today), (QStringList { "a1", "b1", "a2" }));
    const auto groups = groupTasksByNote(today);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].first, test::vaultNote(QStringLiteral("A.md")));
    EXPECT_EQ(test::texts(groups[0].second), (QStringList { "a1", "a2" }));
    EXPECT_EQ(groups[1].first, test::vaultNote(QStringLiteral("B.md")));
    EXPECT_EQ(test::texts(groups[1].second), (QStringList { "b1" }));
    EXPECT_TRUE(groupTasksByNote(TaskRows()).isEmpty());
}

TEST(WikiLinkDisplayText, ShowsEachLinksAliasOrLastPathPart)
{
    const QList<std::pair<QString, QString>> cases {
        { "See [[Projects/Plan|the plan]] and [[Notes/Inbox]]", "See the plan and Inbox" },
        { "[[a/b/c]]", "c" },
        { "[[Note#Part]]", "Note#Part" },
        { "![[Plan]]", "!Plan" },
        { "[[x|]]", "[[x|]]" },
        { "[[]]", "[[]]" },
        { "[[///]]", "///" },
        { "no links here", "no links here" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(wikiLinkDisplayText(input), expected) << input.toStdString();
}

TEST(DatePopoverDays, TomorrowAndNextMondayAreCalendarDays)
{
    const DayCalendar berlin(QTimeZone("Europe/Berlin"), Qt::Monday);
    // 00:30 local on the day clocks go back (27 October 2024, 25 hours long): tomorrow is still the 28th.
    const QDateTime longDay(QDate(2024, 10, 27), QTime(0, 30), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(startOfTomorrow(berlin, longDay), QDate(2024, 10, 28));
    EXPECT_EQ(nextMonday(berlin, longDay), QDate(2024, 10, 28)); // a Sunday: the next day
    const QDateTime monday(QDate(2024, 10, 28), QTime(23, 0), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(nextMonday(berlin, monday), QDate(2024, 11, 4)); // a Monday: a week later
    // The same instant is still Monday evening in New York.
    const DayCalendar newYork(QTimeZone("America/New_York"), Qt::Sunday);
    EXPECT_EQ(startOfTomorrow(newYork, QDateTime(QDate(2024, 10, 28), QTime(3, 0), Qt::UTC)), QDate(2024, 10, 28));
}

} // namespace
} // namespace zembra
