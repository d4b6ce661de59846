/*
 * Turns the computed figures of a day, week, month or year into the wording and chart measures of
 * the insight views. The functions keep no state: figures go in, and strings, rows or numbers come
 * out. Locale matters only for dates: dayTexts builds a set of formatting functions for one span,
 * and subtitle, accessibleLabel and detailRows take that set, so it must be made for the same span
 * as the figures. The rest of the wording is fixed English. A chart bucket is an index into
 * figures.days, standing for a month in a year and for a day otherwise.
 */
#include "planning/InsightTexts.h"

#include "platform/DateFormat.h"

#include <algorithm>
#include <cstdlib>

namespace zembra::InsightTexts {

namespace {

const QString kFromNotes = QStringLiteral("from \u2705 dates in your notes");

// Returns the word alone, without the number. Zero takes the plural.
QString counted(int count, const QString& one, const QString& many)
{
    return count == 1 ? one : many;
}

} // namespace

// Needs at least one task done today, so a day on which nothing was finished does not qualify. A
// search or tag filter rules it out too, as the list then shows only a part.
bool showsAllCaughtUp(
    const QString& listId, const QString& searchQuery, const std::optional<QString>& tagFilter, const Moments::Day& day)
{
    return listId == QStringLiteral("smart.today") && searchQuery.isEmpty() && !tagFilter && day.done > 0;
}

// With 3 done and a longest wait of 2 days on "Call", this reads: 3 tasks done today, including
// “Call”, 2 days late. See you tomorrow. Without a longest wait, the middle part says where the
// tasks were ticked off.
QString summarySentence(const Moments::Day& day)
{
    QString sentence = day.done == 1 ? QStringLiteral("1 task done today")
                                     : QString::number(day.done) + QStringLiteral(" tasks done today");
    if (day.longestWait) {
        const int days = day.longestWait->days;
        sentence += QStringLiteral(", including \u201C") + day.longestWait->title + QStringLiteral("\u201D, ")
            + (days == 1 ? QStringLiteral("1 day late") : QString::number(days) + QStringLiteral(" days late"))
            + QStringLiteral(". See you tomorrow.");
        return sentence;
    }
    return sentence
        + (day.done == 1 ? QStringLiteral(", ticked off in its note.")
                         : QStringLiteral(", each one ticked off in its own note."))
        + QStringLiteral(" See you tomorrow.");
}

QList<Stat> dayStats(const Moments::Day& day)
{
    QList<Stat> stats;
    // The list has three entries either way: the longest wait takes the place of the done count,
    // it is not added to it.
    if (day.longestWait)
        stats.append({ day.longestWait->days,
            counted(day.longestWait->days, QStringLiteral("day late"), QStringLiteral("days late")) });
    else
        stats.append({ day.done, QStringLiteral("done today") });
    stats.append({ day.notes, counted(day.notes, QStringLiteral("note touched"), QStringLiteral("notes touched")) });
    // A streak of 1 gets its own wording, since one day is not yet a row.
    stats.append(
        { day.streak, counted(day.streak, QStringLiteral("day with tasks done"), QStringLiteral("days in a row")) });
    return stats;
}

QList<Stat> recapStats(const Moments::Week& figures, int streak)
{
    return { { figures.total, QStringLiteral("done") },
        { figures.notes, counted(figures.notes, QStringLiteral("note"), QStringLiteral("notes")) },
        { streak, QStringLiteral("days in a row") } };
}

QString recapTitle(Moments::Span span)
{
    return QStringLiteral("Your ") + Moments::rawValue(span);
}

// A total of 12 against 9 gives "▲ 3 more than" the reference, flagged true; 9 against 12 gives "▼
// 3 fewer than", flagged false. Equal totals give no comparison.
std::optional<Comparison> comparison(const Moments::Week& figures, Moments::Span span)
{
    const int diff = figures.total - figures.previous;
    if (diff == 0)
        return std::nullopt;
    // Only a week with all seven days elapsed is set against "last week". A running week, and any
    // month or year, is worded as compared with the same point of the previous span.
    const QString reference = span == Moments::Span::Week && figures.elapsed == 7
        ? QStringLiteral("last week")
        : QStringLiteral("this time last ") + Moments::rawValue(span);
    if (diff > 0)
        return Comparison { QStringLiteral("\u25B2 %1 more than %2").arg(diff).arg(reference), true };
    return Comparison { QStringLiteral("\u25BC %1 fewer than %2").arg(std::abs(diff)).arg(reference), false };
}

QString emptySpanText(Moments::Span span)
{
    return QStringLiteral("Nothing ticked off yet this ") + Moments::rawValue(span)
        + QStringLiteral(". Tasks you finish show up here, by the \u2705 date in their note.");
}

DayTexts dayTexts(Moments::Span span, const QLocale& locale)
{
    // Locale and fields are captured by value, because the returned functions outlive both this
    // call and the reference passed in.
    const auto skeleton = [locale](const QString& fields) {
        return [locale, fields](const QDate& day) { return DateFormat::format(day, fields, locale); };
    };
    DayTexts texts;
    switch (span) {
    case Moments::Span::Week:
        texts.shortLabel = skeleton(QStringLiteral("EEE"));
        texts.longLabel = skeleton(QStringLiteral("EEEE"));
        break;
    case Moments::Span::Month:
        texts.shortLabel = skeleton(QStringLiteral("d"));
        texts.longLabel = skeleton(QStringLiteral("MMMMd"));
        break;
    case Moments::Span::Year:
        // Buckets of a year are months, so both labels use month fields here and leave the day
        // out.
        texts.shortLabel = skeleton(QStringLiteral("MMMMM"));
        texts.longLabel = skeleton(QStringLiteral("MMMM"));
        break;
    }
    texts.monthName = skeleton(QStringLiteral("MMMM"));
    texts.year = skeleton(QStringLiteral("y"));
    texts.interval = [locale](const QDate& from, const QDate& to) {
        return DateFormat::interval(from, to, QStringLiteral("MMMMd"), locale);
    };
    return texts;
}

QString subtitle(const Moments::Week& figures, Moments::Span span, const DayTexts& texts)
{
    switch (span) {
    case Moments::Span::Week:
        if (figures.elapsed < 7)
            return QStringLiteral("This week so far \u00B7 ") + kFromNotes;
        // The end date is inclusive: start plus 6 days covers the seven days of the week.
        return texts.interval(figures.start, figures.start.addDays(6)) + QStringLiteral(" \u00B7 ") + kFromNotes;
    case Moments::Span::Month:
        return texts.monthName(figures.start) + QStringLiteral(" so far \u00B7 ") + kFromNotes;
    case Moments::Span::Year:
        return texts.year(figures.start) + QStringLiteral(" so far \u00B7 ") + kFromNotes;
    }
    return {};
}

bool isDense(const Moments::Week& figures)
{
    // Twelve buckets, enough for a year by month, still count as sparse; a month of 28 or more
    // days is dense.
    return figures.days.size() > 12;
}

int chartScale(const Moments::Week& figures)
{
    // max_element returns the end iterator for an empty list, which must not be dereferenced. The
    // result is at least 1, so a chart without any finished task still has a usable divisor.
    const int most = figures.days.isEmpty() ? 0 : *std::max_element(figures.days.cbegin(), figures.days.cend());
    return most < 2 ? 1 : most;
}

// Heights run up to 96 as long as `scale` is no smaller than `value`, which chartScale ensures for
// values from the same figures. With scale 12, a value of 3 gives 24. With scale 40, a value of 1
// would give 2.4 and is raised to 4, so a small count stays visible next to a large one.
double barHeight(int value, int scale)
{
    if (value <= 0)
        return 0;
    return std::max(4.0, double(value) / double(std::max(scale, 1)) * 96.0);
}

QDate bucketDate(const Moments::Week& figures, Moments::Span span, int bucket)
{
    // For a year starting on 1 January, bucket 2 is 1 March; for a week or month it is the third
    // day.
    const QDate date = span == Moments::Span::Year ? figures.start.addMonths(bucket) : figures.start.addDays(bucket);
    return date.isValid() ? date : figures.start;
}

QString valueLabel(const Moments::Week& figures, int bucket)
{
    // An elapsed bucket shows its count even when that is 0, while one still to come gets a single
    // space. With 3 elapsed, bucket 2 has a number and bucket 3 does not.
    if (bucket < figures.elapsed && bucket >= 0 && bucket < figures.days.size())
        return QString::number(figures.days[bucket]);
    return QStringLiteral(" ");
}

bool showsBucketLabel(const Moments::Week& figures, int bucket)
{
    // A dense chart labels buckets 0, 7, 14, 21 and 28, which in a month are the days 1, 8, 15, 22
    // and 29.
    return !isDense(figures) || bucket % 7 == 0;
}

QString accessibleLabel(const Moments::Week& figures, Moments::Span span, const DayTexts& texts)
{
    QStringList parts;
    // Stops at the elapsed buckets, so days still to come are not read out as zeros. An English
    // week might read "Mon 2, Tue 0, Wed 5".
    for (int i = 0; i < std::min(figures.elapsed, int(figures.days.size())); ++i)
        parts.append(texts.shortLabel(bucketDate(figures, span, i)) + u' ' + QString::number(figures.days[i]));
    return parts.join(QStringLiteral(", "));
}

// Up to three rows in a fixed order, each present only if its figure is; the list can be empty.
// `noteTitle` is called only when there is a top note, and must then hold a function.
QList<DetailRow> detailRows(const Moments::Week& figures, Moments::Span span, const DayTexts& texts,
    const std::function<QString(const QUrl&)>& noteTitle)
{
    QList<DetailRow> rows;
    // `best` is an index into days, so it is checked against the list before it is used to read a
    // count.
    if (figures.best && *figures.best >= 0 && *figures.best < figures.days.size()) {
        const int best = *figures.best;
        rows.append({ QStringLiteral("trophy"), texts.longLabel(bucketDate(figures, span, best)),
            QStringLiteral("was your best ")
                + (span == Moments::Span::Year ? QStringLiteral("month") : QStringLiteral("day"))
                + QStringLiteral(" (%1)").arg(figures.days[best]) });
    }
    if (figures.longestWait) {
        const int days = figures.longestWait->days;
        rows.append({ QStringLiteral("tortoise"),
            QStringLiteral("\u201C") + figures.longestWait->title + QStringLiteral("\u201D"),
            QStringLiteral("waited the longest: %1 ").arg(days)
                + counted(days, QStringLiteral("day"), QStringLiteral("days")) });
    }
    if (figures.topNote) {
        rows.append({ QStringLiteral("doc.text"), noteTitle(*figures.topNote),
            QStringLiteral("got the most done (%1)").arg(figures.topNoteCount) });
    }
    return rows;
}

// Puts a word joiner, an invisible character that forbids a line break, after slashes, hyphens,
// bars and dashes inside curly quotes, so that a title like “and/or” is not split there. The
// result is longer than the input and no longer equal to it, so it suits display rather than
// comparison.
QString withWholeWordsInQuotes(const QString& sentence)
{
    constexpr QChar kWordJoiner(0x2060);
    const auto breaksAfter = [](QChar c) {
        return c == u'/' || c == u'-' || c == u'|' || (c.unicode() >= 0x2010 && c.unicode() <= 0x2014);
    };
    QString out;
    out.reserve(sentence.size() + 8);
    bool quoted = false;
    for (qsizetype i = 0; i < sentence.size(); ++i) {
        const QChar c = sentence[i];
        out.append(c);
        if (c == u'\u201C')
            quoted = true;
        else if (c == u'\u201D')
            quoted = false;
        else if (quoted && breaksAfter(c) && i + 1 < sentence.size() && !sentence[i + 1].isSpace())
            out.append(kWordJoiner);
    }
    return out;
}

} // namespace zembra::InsightTexts
