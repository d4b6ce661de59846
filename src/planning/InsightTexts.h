#pragma once

#include "planning/Moments.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace zembra {

// What the insight card and the recap show, worked out from the figures so the views only draw. Locale texts
// (day and month names, the week's interval) come from the formatter the views pass in.
namespace InsightTexts {

// The empty Today list shows the card instead of its empty state: no search, no tag filter, something done today.
bool showsAllCaughtUp(const QString& listId, const QString& searchQuery, const std::optional<QString>& tagFilter,
    const Moments::Day& day);

struct Stat {
    int value = 0;
    QString label;
    friend bool operator==(const Stat&, const Stat&) = default;
};

// "2 tasks done today, each one ticked off in its own note. See you tomorrow."
QString summarySentence(const Moments::Day& day);
// The sentence as a label shows it: inside a quoted title (“…”) a line breaks only at a space, never after a
// "/" or a dash within a word, so "<b>card</b>" is not cut as "<b>card</" and "b>".
QString withWholeWordsInQuotes(const QString& sentence);
// The card's three figures: the longest wait (else the count), the notes touched, the streak.
QList<Stat> dayStats(const Moments::Day& day);
// The recap's three figures: done, notes, and today's streak.
QList<Stat> recapStats(const Moments::Week& figures, int streak);

// "Your week", "Your month", "Your year".
QString recapTitle(Moments::Span span);
inline const QString privacyNote = QStringLiteral(
    "Only you see this. It\u2019s worked out on this computer from your files, and nothing is uploaded.");

struct Comparison {
    QString text; // "▲ 3 more than this time last week"
    bool isMore = false; // drawn in the success colour
    friend bool operator==(const Comparison&, const Comparison&) = default;
};
// None when the span's total equals the previous stretch's.
std::optional<Comparison> comparison(const Moments::Week& figures, Moments::Span span);
// The details card of a span with nothing done.
QString emptySpanText(Moments::Span span);

// The locale texts of the recap, from the app's date formatter.
struct DayTexts {
    std::function<QString(const QDate&)> shortLabel; // a bucket: weekday, day of month or narrow month name
    std::function<QString(const QDate&)> longLabel; // a bucket: wide weekday, day and wide month, or wide month
    std::function<QString(const QDate&)> monthName; // wide month name
    std::function<QString(const QDate&)> year;
    std::function<QString(const QDate&, const QDate&)> interval; // "March 2 – 8"
};

// The locale texts of a span, through the app's date formatter: short labels are the abbreviated weekday, the day
// of the month or the narrow month name; long labels the wide weekday, the day with the wide month name, or the
// wide month name.
DayTexts dayTexts(Moments::Span span, const QLocale& locale = QLocale());

QString subtitle(const Moments::Week& figures, Moments::Span span, const DayTexts& texts);

// The bar chart: more than 12 buckets (a month) is dense.
bool isDense(const Moments::Week& figures);
// The value a full bar stands for: the largest bucket, or 1 when that is below 2.
int chartScale(const Moments::Week& figures);
// The bar's height in points for a chart 96 points tall; a bar with a value is at least 4 points.
double barHeight(int value, int scale);
// The day of bucket i: start plus i months for a year, plus i days otherwise.
QDate bucketDate(const Moments::Week& figures, Moments::Span span, int bucket);
// The value over bucket i: its count up to today, a blank after.
QString valueLabel(const Moments::Week& figures, int bucket);
// Whether bucket i shows its label: every bucket, or in a dense chart every seventh (days 1, 8, 15 ...).
bool showsBucketLabel(const Moments::Week& figures, int bucket);
// The chart as one sentence for accessibility: "Mon 2, Tue 0, ..." over the buckets reached so far.
QString accessibleLabel(const Moments::Week& figures, Moments::Span span, const DayTexts& texts);

struct DetailRow {
    QString symbol;
    QString bold;
    QString rest;
    friend bool operator==(const DetailRow&, const DetailRow&) = default;
};
// The best bucket, the longest wait and the busiest note, each when there is one. `noteTitle` names a note as the
// lists do (a daily note by its day).
QList<DetailRow> detailRows(const Moments::Week& figures, Moments::Span span, const DayTexts& texts,
    const std::function<QString(const QUrl&)>& noteTitle);

} // namespace InsightTexts

} // namespace zembra
