/*
 * Checks how finished-task figures become the sentences, stats, chart labels and detail rows that
 * a reader sees. Most tests build a Moments::Week with figures() and pass it on with stub labels
 * from texts(), so an expected string shows which label callback ran and for which date. The later
 * tests use the real dayTexts() instead, to pin down its wording for each span and locale.
 * Expected strings are compared whole, so a change of punctuation, plural or special space in the
 * wording has to be made here too.
 */
#include "planning/InsightTexts.h"

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

using namespace InsightTexts;
using Moments::Span;

// The total is summed from the buckets, so a test cannot state one that contradicts them.
// `elapsed` counts the buckets up to and including today: days for a week or month, months for a
// year. The best bucket, longest wait and top note stay unset, and tests that need them fill them
// in afterwards.
Moments::Week figures(QDate start, QList<int> days, int elapsed, int previous = 0)
{
    Moments::Week week;
    week.start = start;
    week.days = days;
    week.elapsed = elapsed;
    for (int n : days)
        week.total += n;
    week.previous = previous;
    return week;
}

// Stub labels that don't depend on a locale. The prefix names the callback: "s6" is the short
// label of a 6th, "M5" the month name of May, and "L2024-05-07" a long label with its full date.
DayTexts texts()
{
    DayTexts t;
    t.shortLabel = [](const QDate& d) { return QStringLiteral("s") + QString::number(d.day()); };
    t.longLabel = [](const QDate& d) { return QStringLiteral("L") + d.toString(Qt::ISODate); };
    t.monthName = [](const QDate& d) { return QStringLiteral("M") + QString::number(d.month()); };
    t.year = [](const QDate& d) { return QString::number(d.year()); };
    t.interval
        = [](const QDate& a, const QDate& b) { return a.toString(Qt::ISODate) + u'/' + b.toString(Qt::ISODate); };
    return t;
}

TEST(InsightTexts, CardChoiceSummaryAndStats)
{
    // The fields are tasks done, notes touched, the longest wait and the streak in days.
    const Moments::Day one { 1, 1, std::nullopt, 1 };
    // This row holds, and each row below changes one argument of it, so every condition is seen to
    // block the card by itself.
    EXPECT_TRUE(showsAllCaughtUp(QStringLiteral("smart.today"), QString(), std::nullopt, one));
    EXPECT_FALSE(showsAllCaughtUp(QStringLiteral("smart.today"), QStringLiteral("x"), std::nullopt, one));
    EXPECT_FALSE(showsAllCaughtUp(QStringLiteral("smart.today"), QString(), QStringLiteral("work"), one));
    EXPECT_FALSE(showsAllCaughtUp(QStringLiteral("smart.today"), QString(), std::nullopt, Moments::Day {}));
    EXPECT_FALSE(showsAllCaughtUp(QStringLiteral("smart.inbox"), QString(), std::nullopt, one));
    EXPECT_FALSE(showsAllCaughtUp(QStringLiteral("smart.upcoming"), QString(), std::nullopt, one));

    EXPECT_EQ(summarySentence(one), QStringLiteral("1 task done today, ticked off in its note. See you tomorrow."));
    EXPECT_EQ(
        dayStats(one), (QList<Stat> { { 1, "done today" }, { 1, "note touched" }, { 1, "day with tasks done" } }));

    // The streak stat changes its wording with the number: 1 gives "day with tasks done", 5 gives
    // "days in a row".
    const Moments::Day two { 2, 2, std::nullopt, 5 };
    EXPECT_EQ(summarySentence(two),
        QStringLiteral("2 tasks done today, each one ticked off in its own note. See you tomorrow."));
    EXPECT_EQ(dayStats(two), (QList<Stat> { { 2, "done today" }, { 2, "notes touched" }, { 5, "days in a row" } }));

    // A wait replaces the "ticked off" clause of the sentence, and its days take the first place
    // in the stats.
    const Moments::Day late { 1, 1, Moments::Wait { "Call the bank", 3 }, 1 };
    EXPECT_EQ(summarySentence(late),
        QStringLiteral("1 task done today, including \u201CCall the bank\u201D, 3 days late. See you tomorrow."));
    EXPECT_EQ(dayStats(late)[0], (Stat { 3, "days late" }));
    // Four tasks but one day: "day late" must take its singular from the wait, not from the number
    // of tasks done.
    const Moments::Day lateOne { 4, 1, Moments::Wait { "x", 1 }, 1 };
    EXPECT_EQ(summarySentence(lateOne),
        QStringLiteral("4 tasks done today, including \u201Cx\u201D, 1 day late. See you tomorrow."));
    EXPECT_EQ(dayStats(lateOne)[0], (Stat { 1, "day late" }));
}

TEST(InsightTexts, TitleComparisonAndEmptyText)
{
    EXPECT_EQ(recapTitle(Span::Month), QStringLiteral("Your month"));
    const QDate monday(2024, 4, 29);
    // Equal figures give no comparison: 1 + 2 = 3 against 3 here, and 0 against 0 in the next
    // check.
    EXPECT_EQ(comparison(figures(monday, { 1, 2, 0, 0, 0, 0, 0 }, 3, 3), Span::Week), std::nullopt);
    EXPECT_EQ(comparison(figures(monday, QList<int>(7, 0), 3, 0), Span::Week), std::nullopt);
    // 6 against 3 gives "3 more". With 3 of 7 days elapsed the text says "this time last week";
    // once all 7 have passed, as in the next check, it says "last week".
    EXPECT_EQ(comparison(figures(monday, { 4, 2, 0, 0, 0, 0, 0 }, 3, 3), Span::Week),
        (Comparison { "\u25B2 3 more than this time last week", true }));
    EXPECT_EQ(comparison(figures(monday, { 1, 0, 0, 0, 0, 0, 0 }, 7, 3), Span::Week),
        (Comparison { "\u25BC 2 fewer than last week", false }));
    EXPECT_EQ(comparison(figures(QDate(2024, 1, 1), QList<int>(12, 0), 3, 1), Span::Year),
        (Comparison { "\u25BC 1 fewer than this time last year", false }));
    EXPECT_EQ(emptySpanText(Span::Month),
        QStringLiteral("Nothing ticked off yet this month. Tasks you finish show up here, by the \u2705 date in their "
                       "note."));
    // The second argument is the streak, which a Week does not carry. The notes figure is 0
    // because figures() never sets it.
    EXPECT_EQ(recapStats(figures(monday, { 1, 0, 0, 0, 0, 0, 0 }, 3), 4),
        (QList<Stat> { { 1, "done" }, { 0, "notes" }, { 4, "days in a row" } }));
}

TEST(InsightTexts, SubtitlePerSpan)
{
    const DayTexts t = texts();
    EXPECT_EQ(subtitle(figures(QDate(2024, 5, 6), QList<int>(7, 0), 3), Span::Week, t),
        QStringLiteral("This week so far \u00B7 from \u2705 dates in your notes"));
    // All 7 days have elapsed, so the interval replaces "so far". Its end is the last bucket, 29
    // April + 6 days = 5 May.
    EXPECT_EQ(subtitle(figures(QDate(2024, 4, 29), QList<int>(7, 0), 7), Span::Week, t),
        QStringLiteral("2024-04-29/2024-05-05 \u00B7 from \u2705 dates in your notes"));
    EXPECT_EQ(subtitle(figures(QDate(2024, 5, 1), QList<int>(31, 0), 8), Span::Month, t),
        QStringLiteral("M5 so far \u00B7 from \u2705 dates in your notes"));
    EXPECT_EQ(subtitle(figures(QDate(2024, 1, 1), QList<int>(12, 0), 5), Span::Year, t),
        QStringLiteral("2024 so far \u00B7 from \u2705 dates in your notes"));
}

TEST(InsightTexts, BarChart)
{
    // Buckets count from zero, so index 0 is 1 May and index 7 is 8 May, the last elapsed day.
    QList<int> month(31, 0);
    month[0] = 6;
    month[7] = 3;
    const Moments::Week may = figures(QDate(2024, 5, 1), month, 8);
    EXPECT_TRUE(isDense(may));
    EXPECT_FALSE(isDense(figures(QDate(2024, 1, 1), QList<int>(12, 0), 5)));
    EXPECT_EQ(chartScale(may), 6);
    // The scale is the largest bucket but at least 1, so an empty chart still has a usable
    // divisor.
    EXPECT_EQ(chartScale(figures(QDate(2024, 5, 6), { 1, 0, 0, 0, 0, 0, 0 }, 3)), 1);
    EXPECT_EQ(chartScale(Moments::Week {}), 1);
    EXPECT_EQ(barHeight(6, 6), 96);
    // A bar is its share of 96: 3 of 6 gives 48. A count of 1 in 100 would come to less than 1, so
    // it is raised to 4 to stay visible, while 0 keeps no bar at all.
    EXPECT_EQ(barHeight(3, 6), 48);
    EXPECT_EQ(barHeight(1, 100), 4);
    EXPECT_EQ(barHeight(0, 6), 0);

    QList<int> labelled;
    for (int i = 0; i < 31; ++i) {
        if (showsBucketLabel(may, i))
            labelled.append(i + 1);
    }
    EXPECT_EQ(labelled, (QList<int> { 1, 8, 15, 22, 29 }));
    EXPECT_EQ(valueLabel(may, 7), QStringLiteral("3"));
    EXPECT_EQ(valueLabel(may, 8), QStringLiteral(" ")); // after today

    EXPECT_EQ(bucketDate(may, Span::Month, 30), QDate(2024, 5, 31));
    EXPECT_EQ(bucketDate(figures(QDate(2024, 1, 1), QList<int>(12, 0), 5), Span::Year, 11), QDate(2024, 12, 1));
    // Three days have elapsed, so the label stops at the 8th. The empty 7th is still read out, as
    // "s7 0".
    const Moments::Week week = figures(QDate(2024, 5, 6), { 2, 0, 1, 0, 0, 0, 0 }, 3);
    EXPECT_EQ(accessibleLabel(week, Span::Week, texts()), QStringLiteral("s6 2, s7 0, s8 1"));
}

TEST(InsightTexts, DetailRowsEachWhenItsFigureExists)
{
    // Drops the three characters of ".md", so "Work.md" becomes "Work".
    const auto title = [](const QUrl& url) { return url.fileName().chopped(3); };
    // The buckets hold counts, yet no row appears: detailRows() relies on `best` being set and
    // does not search for the best day itself.
    Moments::Week week = figures(QDate(2024, 5, 6), { 2, 6, 1, 0, 0, 0, 0 }, 3);
    EXPECT_TRUE(detailRows(week, Span::Week, texts(), title).isEmpty());
    // An index into the buckets: 6 May + 1 day = 7 May, with its count of 6 in the row.
    week.best = 1;
    week.longestWait = Moments::Wait { "Call", 1 };
    week.topNote = QUrl::fromLocalFile(QStringLiteral("/v/Work.md"));
    week.topNoteCount = 5;
    EXPECT_EQ(detailRows(week, Span::Week, texts(), title),
        (QList<DetailRow> { { "trophy", "L2024-05-07", "was your best day (6)" },
            { "tortoise", "\u201CCall\u201D", "waited the longest: 1 day" },
            { "doc.text", "Work", "got the most done (5)" } }));
    // For a year, index 1 stands for February and the label gets its first day. No top note is
    // set, so two rows remain.
    Moments::Week year = figures(QDate(2024, 1, 1), { 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 3);
    year.best = 1;
    year.longestWait = Moments::Wait { "Old", 12 };
    const QList<DetailRow> rows = detailRows(year, Span::Year, texts(), title);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (DetailRow { "trophy", "L2024-02-01", "was your best month (4)" }));
    EXPECT_EQ(rows[1].rest, QStringLiteral("waited the longest: 12 days"));
}

} // namespace
} // namespace zembra::test

namespace zembra::test {
namespace {

// One expected pair of labels for a span and locale. The labels are read as UTF-8, which "März"
// needs.
struct LocaleTextCase {
    Span span;
    const char* locale;
    const char* shortLabel;
    const char* longLabel;
};

class InsightLocaleTexts : public ::testing::TestWithParam<LocaleTextCase> { };

// Bucket labels of each span in the user's locale, for Monday 2 March 2026.
TEST_P(InsightLocaleTexts, LabelsBucketsInTheLocale)
{
    const LocaleTextCase& c = GetParam();
    const QLocale locale(QString::fromLatin1(c.locale));
    // The date is the same in all cases, so differences come from span and locale alone: a week
    // names weekdays, a month numbers its days, and a year uses month names with a one-letter
    // short form.
    const DayTexts texts = InsightTexts::dayTexts(c.span, locale);
    const QDate monday(2026, 3, 2);
    EXPECT_EQ(texts.shortLabel(monday), QString::fromUtf8(c.shortLabel));
    EXPECT_EQ(texts.longLabel(monday), QString::fromUtf8(c.longLabel));
    EXPECT_EQ(texts.year(monday), QStringLiteral("2026"));
}

INSTANTIATE_TEST_SUITE_P(Spans, InsightLocaleTexts,
    ::testing::Values(LocaleTextCase { Span::Week, "en_US", "Mon", "Monday" },
        LocaleTextCase { Span::Month, "en_US", "2", "March 2" }, LocaleTextCase { Span::Year, "en_US", "M", "March" },
        LocaleTextCase { Span::Week, "de_DE", "Mo", "Montag" },
        LocaleTextCase { Span::Month, "de_DE", "2", "2. M\u00e4rz" },
        LocaleTextCase { Span::Year, "de_DE", "M", "M\u00e4rz" }));

// Inside a quoted title a word joiner follows every "/" or dash that a word goes on after; outside the quotes,
// and before a space, the text is left as it is.
TEST(InsightTextsLabel, QuotedTitlesBreakOnlyAtSpaces)
{
    // U+2060 is invisible and forbids a line break where it stands.
    const QString wj(QChar(0x2060));
    // In the second row "re-read" and "a/b" gain a joiner, the dash before " c" does not, and
    // "x/y" lies outside the quotes. In the last row nothing follows the slash, so nothing is
    // added.
    const std::pair<QString, QString> rows[] = {
        { QStringLiteral("including \u201CCall the <b>card</b>\u201D, late"),
            QStringLiteral("including \u201CCall the <b>card<") + u'/' + wj + QStringLiteral("b>\u201D, late") },
        { QStringLiteral("\u201Cre-read a/b - c\u201D and x/y"),
            QStringLiteral("\u201Cre-") + wj + QStringLiteral("read a/") + wj + QStringLiteral("b - c\u201D and x/y") },
        { QStringLiteral("no quote/here"), QStringLiteral("no quote/here") },
        { QStringLiteral("\u201Copen/"), QStringLiteral("\u201Copen/") },
    };
    for (const auto& [sentence, shown] : rows)
        EXPECT_EQ(withWholeWordsInQuotes(sentence), shown) << sentence.toStdString();
}

TEST(InsightLocaleTexts, SubtitleOfAWholeWeekIsItsInterval)
{
    Moments::Week week;
    week.start = QDate(2026, 3, 2);
    week.days = QList<int>(7, 0);
    week.elapsed = 7;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Both ends lie in March, so the month is named once. Thin spaces surround the dash.
    EXPECT_EQ(subtitle(week, Span::Week, InsightTexts::dayTexts(Span::Week, english)),
        QStringLiteral("March 2\u2009\u2013\u20098 \u00B7 from \u2705 dates in your notes"));
    // The same fully elapsed figures read as a month still say "so far", so the span matters here
    // as well as `elapsed`.
    EXPECT_EQ(subtitle(week, Span::Month, InsightTexts::dayTexts(Span::Month, english)),
        QStringLiteral("March so far \u00B7 from \u2705 dates in your notes"));
}

} // namespace
} // namespace zembra::test
