/*
 * Pins the exact text DateFormat produces for single days, spans of two days and clock times in a
 * few locales. Day and interval cases are table rows fed to one parameterized test each, while the
 * pattern and short time tests also look at the format string behind the text. A skeleton names
 * the fields wanted; their order and punctuation come from the locale.
 */
#include "platform/DateFormat.h"

#include <gtest/gtest.h>

using namespace zembra;

namespace {

struct DateFormatCase {
    QDate day;
    const char* skeleton;
    const char* locale;
    // Decoded as UTF-8, so a row may hold accents and special dashes; the skeleton and locale are
    // plain ASCII.
    const char* expected;
};

class DateFormatTest : public ::testing::TestWithParam<DateFormatCase> { };

} // namespace

TEST_P(DateFormatTest, WritesTheSkeletonsFieldsInTheLocalesOrder)
{
    const DateFormatCase& c = GetParam();
    EXPECT_EQ(DateFormat::format(c.day, QString::fromLatin1(c.skeleton), QLocale(QString::fromLatin1(c.locale))),
        QString::fromUtf8(c.expected));
}

// The order of a skeleton's letters does not count: EEEdMMM puts the day before the month, yet
// en_US gives "Fri, May 10" and de_DE "Fr., 10. Mai". A default-built QDate is invalid, so the
// last row covers a missing day.
INSTANTIATE_TEST_SUITE_P(Days, DateFormatTest,
    ::testing::Values(DateFormatCase { QDate(2024, 5, 10), "MMMd", "en_US", "May 10" },
        DateFormatCase { QDate(2024, 5, 10), "MMMd", "de_DE", "10. Mai" },
        DateFormatCase { QDate(2024, 5, 10), "MMMd", "fr_FR", "10 mai" },
        // Days next to a daylight-saving change and at the year's ends stay on their own day.
        DateFormatCase { QDate(2024, 3, 31), "MMMd", "en_US", "Mar 31" },
        DateFormatCase { QDate(2024, 10, 27), "MMMd", "en_US", "Oct 27" },
        DateFormatCase { QDate(2024, 12, 31), "MMMd", "en_US", "Dec 31" },
        DateFormatCase { QDate(2025, 1, 1), "MMMd", "en_US", "Jan 1" },
        DateFormatCase { QDate(2024, 5, 10), "EEEdMMM", "en_US", "Fri, May 10" },
        DateFormatCase { QDate(2024, 5, 10), "EEEdMMM", "de_DE", "Fr., 10. Mai" },
        DateFormatCase { QDate(), "MMMd", "en_US", "" }));

TEST(DateFormatCacheTest, KeepsOnePatternPerSkeletonAndLocale)
{
    // Both calls share a skeleton, so a pattern remembered by skeleton alone would hand German the
    // English "MMM d".
    EXPECT_EQ(DateFormat::pattern(QStringLiteral("MMMd"), QLocale(QStringLiteral("en_US"))), QStringLiteral("MMM d"));
    EXPECT_EQ(DateFormat::pattern(QStringLiteral("MMMd"), QLocale(QStringLiteral("de_DE"))), QStringLiteral("d. MMM"));
    // The C locale formats as the POSIX English locale.
    EXPECT_EQ(DateFormat::monthDay(QDate(2024, 5, 10), QLocale::c()), QStringLiteral("May 10"));
}

namespace {

struct IntervalCase {
    QDate from;
    QDate to;
    const char* locale;
    const char* expected;
};

class DateIntervalTest : public ::testing::TestWithParam<IntervalCase> { };

} // namespace

// Fields both days share are written once; days across a month or a year end keep both months.
TEST_P(DateIntervalTest, JoinsTwoDaysAsTheLocaleDoes)
{
    const IntervalCase& c = GetParam();
    EXPECT_EQ(DateFormat::interval(c.from, c.to, QStringLiteral("MMMMd"), QLocale(QString::fromLatin1(c.locale))),
        QString::fromUtf8(c.expected));
}

// MMMMd asks for no year, yet the span from 2025 into 2026 writes both years, as the days alone
// would not tell them apart. A shared month stands before the days in en_US and after them in
// de_DE. The en dash sits between thin spaces in English and bare in German, so an ordinary hyphen
// or space fails the row.
INSTANTIATE_TEST_SUITE_P(Spans, DateIntervalTest,
    ::testing::Values(IntervalCase { QDate(2026, 3, 2), QDate(2026, 3, 8), "en_US", "March 2\u2009\u2013\u20098" },
        IntervalCase { QDate(2026, 3, 30), QDate(2026, 4, 5), "en_US", "March 30\u2009\u2013\u2009April 5" },
        IntervalCase { QDate(2026, 3, 2), QDate(2026, 3, 8), "de_DE", "2.\u20138. M\u00e4rz" },
        IntervalCase {
            QDate(2025, 12, 29), QDate(2026, 1, 4), "en_US", "December 29, 2025\u2009\u2013\u2009January 4, 2026" },
        IntervalCase { QDate(2026, 3, 2), QDate(), "en_US", "" }));

// Hours and minutes only, whatever the locale's short form holds; a locale without seconds keeps its form.
TEST(DateFormatShortTime, HasNoSeconds)
{
    // The times carry seconds other than zero, so a seconds field left in the pattern would show
    // up in the text too.
    const struct {
        QLocale locale;
        QTime time;
        const char* shown;
    } rows[] = {
        { QLocale::c(), QTime(9, 0, 30), "09:00" },
        { QLocale(QStringLiteral("de_DE")), QTime(9, 5, 30), "09:05" },
        { QLocale(QStringLiteral("en_GB")), QTime(17, 45, 1), "17:45" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        const QString pattern = DateFormat::shortTimePattern(row.locale);
        EXPECT_FALSE(pattern.contains(u's')) << pattern.toStdString();
        EXPECT_EQ(row.locale.toString(row.time, pattern), QString::fromUtf8(row.shown));
    }
    // Compared with Qt's own short form instead of a written-out text, because the kind of space
    // before AM or PM varies with the locale data.
    const QString us = DateFormat::shortTimePattern(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(us, QLocale(QStringLiteral("en_US")).timeFormat(QLocale::ShortFormat));
}
