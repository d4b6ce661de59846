/*
 * Reads a repeat rule's text and computes the next date from a base date. The text is lower-cased
 * and trimmed, "every weekday" is handled by walking days, and the rest goes through one
 * expression that yields a count, a unit and an optional "on" text. Those select one of the
 * calendar additions, which work on Julian days or on a running month index. Arithmetic on counts
 * is overflow-checked, so an extreme rule ends in no date instead of a wrapped one.
 */
#include "engine/RecurrenceRule.h"

#include "platform/Text.h"

#include <QRegularExpression>
#include <QStringView>
#include <algorithm>
#include <limits>

namespace zembra {

namespace {

// An optional sign followed by ASCII digits only, fitting in 64 bits.
std::optional<qint64> parseInt64(QStringView s, bool allowSign)
{
    if (s.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (allowSign && (s[0] == u'+' || s[0] == u'-')) {
        negative = s[0] == u'-';
        i = 1;
    }
    if (i == s.size())
        return std::nullopt;
    // Accumulate as a negative number so that INT64_MIN fits.
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // "12" runs 0, -1, -12, and the sign is turned at the end.
        if (__builtin_mul_overflow(value, qint64(10), &value)
            || __builtin_sub_overflow(value, qint64(c - u'0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // The digits of 2^63 fit only with a minus sign; negating this value would overflow.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

// Weekday names of the "on" text, Sunday = 1.
std::optional<int> weekdayFromName(QStringView name)
{
    struct Entry {
        const char16_t* name;
        int weekday;
    };
    static constexpr Entry table[] = {
        { u"sunday", 1 },
        { u"sun", 1 },
        { u"monday", 2 },
        { u"mon", 2 },
        { u"tuesday", 3 },
        { u"tues", 3 },
        { u"tue", 3 },
        { u"wednesday", 4 },
        { u"wed", 4 },
        { u"thursday", 5 },
        { u"thurs", 5 },
        { u"thur", 5 },
        { u"thu", 5 },
        { u"friday", 6 },
        { u"fri", 6 },
        { u"saturday", 7 },
        { u"sat", 7 },
    };
    // Names must match whole and in lower case, so "monday and friday" finds nothing.
    for (const Entry& e : table) {
        if (name == QStringView(e.name))
            return e.weekday;
    }
    return std::nullopt;
}

// "the 3rd", "3", "+3", "-1st" -> the day number; anything else gives nothing.
std::optional<qint64> ordinalDay(const QString& onText)
{
    QString s = onText.toLower();
    // The pieces are removed wherever they occur: "the 3rd" becomes "3rd", then "3". Leftover
    // words, as in "1st monday", make the parse fail.
    for (const char* piece : { "the ", "st", "nd", "rd", "th" })
        s.remove(QLatin1String(piece));
    return parseInt64(text::trimmedSpacesAndTabs(s), true);
}

bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The rule grammar. "." stops at line terminators and "$" also matches before one final terminator, as
// in ICU; the caller removes that final terminator before matching.
const QRegularExpression& ruleExpression()
{
    // Group 1 is the count, 2 the unit and 4 the text after "on". With Unicode properties on, \d
    // also accepts digits that parseInt64 refuses.
    static const QRegularExpression re(
        QStringLiteral("^every\\s+(\\d+)?\\s*(day|week|month|year)s?(\\s+on\\s+([^\\n\\r\\x{0B}\\x{0C}"
                       "\\x{85}\\x{2028}\\x{2029}]+))?$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Astronomical year (…, -1, 0, 1, …) from Qt's proleptic Gregorian year, which has no year 0.
qint64 toAstronomical(int year)
{
    // Qt's year -1 becomes 0, so month arithmetic runs across the era change without a gap.
    return year < 0 ? qint64(year) + 1 : qint64(year);
}
std::optional<int> fromAstronomical(qint64 year)
{
    const qint64 qtYear = year <= 0 ? year - 1 : year;
    if (qtYear < std::numeric_limits<int>::min() || qtYear > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(qtYear);
}

// Gives the first day of the month that lies `months` away from the base's month, and its length,
// so that callers can place or clamp a day themselves. January 2024 plus 14 is index 24288 + 14 =
// 24302, which is year 2025, remainder 2: March 2025.
std::optional<QDate> monthStartPlus(const QDate& base, qint64 months, int* daysInMonth)
{
    if (!base.isValid())
        return std::nullopt;
    // Month index counted from year 0, month 1 (astronomical years).
    qint64 index = 0;
    if (__builtin_mul_overflow(toAstronomical(base.year()), qint64(12), &index)
        || __builtin_add_overflow(index, qint64(base.month() - 1), &index)
        || __builtin_add_overflow(index, months, &index))
        return std::nullopt;
    qint64 year = index / 12;
    qint64 month0 = index % 12;
    // Division truncates toward zero, so index -1 gives year 0 and month -1; this turns it into
    // December of year -1.
    if (month0 < 0) {
        month0 += 12;
        year -= 1;
    }
    const std::optional<int> qtYear = fromAstronomical(year);
    if (!qtYear)
        return std::nullopt;
    const QDate first(*qtYear, int(month0) + 1, 1);
    if (!first.isValid())
        return std::nullopt;
    if (daysInMonth)
        *daysInMonth = first.daysInMonth();
    return first;
}

} // namespace

namespace recurrence {

int sundayFirstWeekday(const QDate& date)
{
    // Qt's Sunday, 7, becomes 1 and its Saturday, 6, becomes 7.
    return date.dayOfWeek() % 7 + 1;
}

std::optional<QDate> addDays(const QDate& base, qint64 days)
{
    if (!base.isValid())
        return std::nullopt;
    qint64 jd = 0;
    if (__builtin_add_overflow(base.toJulianDay(), days, &jd))
        return std::nullopt;
    const QDate result = QDate::fromJulianDay(jd);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

std::optional<QDate> addMonths(const QDate& base, qint64 months)
{
    int length = 0;
    const std::optional<QDate> first = monthStartPlus(base, months, &length);
    if (!first)
        return std::nullopt;
    // 31 January 2024 plus one month gives 29 February. The clamped day is then the next base, so
    // a later step from there lands on 29 March, not the 31st.
    return QDate(first->year(), first->month(), std::min(base.day(), length));
}

std::optional<QDate> addYears(const QDate& base, qint64 years)
{
    // Going through months lets the same clamp handle leap days: 29 February 2024 plus one year is
    // 28 February 2025.
    qint64 months = 0;
    if (__builtin_mul_overflow(years, qint64(12), &months))
        return std::nullopt;
    return addMonths(base, months);
}

} // namespace recurrence

std::optional<QDate> nextOccurrence(const RecurrenceRule& rule, const QDate& base)
{
    using namespace recurrence;
    if (!base.isValid())
        return std::nullopt;

    QString normalised = rule.raw.toLower();
    normalised = text::trimmedSpacesAndTabs(normalised).toString();
    normalised.remove(QLatin1String("when done"));
    // Trimmed again because removing the phrase from "every week when done" leaves a trailing
    // space.
    normalised = text::trimmedSpacesAndTabs(normalised).toString();

    if (normalised == QLatin1String("every weekday")) {
        // From a Friday the walk passes Saturday and Sunday and returns Monday.
        std::optional<QDate> day = addDays(base, 1);
        // At most two weekend days to skip; the bound keeps the walk finite whatever happens.
        for (int step = 0; day && step < 7; ++step) {
            const int weekday = sundayFirstWeekday(*day);
            if (weekday != 1 && weekday != 7)
                return day;
            day = addDays(*day, 1);
        }
        return std::nullopt;
    }

    // ICU's "$" also matches before a final line terminator ("\r\n" counting as one).
    QStringView subject = normalised;
    // The pair is tested first; otherwise only its "\n" would go and the "\r" would block the
    // match.
    if (subject.endsWith(u"\r\n"))
        subject.chop(2);
    else if (!subject.isEmpty() && isLineTerminator(subject.back()))
        subject.chop(1);

    const QRegularExpressionMatch match = ruleExpression().match(subject);
    if (!match.hasMatch())
        return std::nullopt;

    qint64 count = 1;
    // A missing number means 1, and so does one that parseInt64 refuses, such as a number too
    // large for 64 bits.
    if (match.hasCaptured(1)) {
        if (const std::optional<qint64> n = parseInt64(match.capturedView(1), false))
            count = *n;
    }
    // The captures are views into `normalised`, which must stay alive and unchanged while they are
    // used.
    const QStringView unit = match.capturedView(2);
    std::optional<QString> onText;
    if (match.hasCaptured(4))
        onText = text::trimmedSpacesAndTabs(match.capturedView(4)).toString();

    // Days and years ignore the "on" text.
    if (unit == u"day")
        return addDays(base, count);
    if (unit == u"year")
        return addYears(base, count);

    if (unit == u"week") {
        if (onText) {
            if (const std::optional<int> target = weekdayFromName(*onText)) {
                // From a Wednesday (4) to Monday (2) this is (2 - 4 + 7) % 7 = 5 days. A base
                // already on the target day moves a full week, never zero days.
                int ahead = (*target - sundayFirstWeekday(base) + 7) % 7;
                if (ahead == 0)
                    ahead = 7;
                qint64 days = 0;
                // The first target day ahead already counts as one week, so only count - 1 weeks
                // are added: every 2 weeks in that example gives 7 + 5 = 12 days.
                if (__builtin_sub_overflow(count, qint64(1), &days) || __builtin_mul_overflow(days, qint64(7), &days)
                    || __builtin_add_overflow(days, qint64(ahead), &days))
                    return std::nullopt;
                return addDays(base, days);
            }
        }
        // Also reached when the "on" text is no known weekday; the rule then repeats by plain
        // weeks.
        qint64 days = 0;
        if (__builtin_mul_overflow(count, qint64(7), &days))
            return std::nullopt;
        return addDays(base, days);
    }

    // month
    if (onText) {
        if (const std::optional<qint64> day = ordinalDay(*onText)) {
            int length = 0;
            // The month is chosen from the count alone, whether or not the wanted day is still
            // ahead in the base's month.
            const std::optional<QDate> first = monthStartPlus(base, count, &length);
            if (!first)
                return std::nullopt;
            if (length <= 0)
                length = 28;
            // A day of 0 or below counts back from the month's first day, as a lenient calendar does.
            qint64 offset = 0;
            // From 15 January 2024, "on the 31st" is cut to February's 29 days, offset 28, so 29
            // February. Day 0 has offset -1, the last day of January.
            if (__builtin_sub_overflow(std::min<qint64>(*day, length), qint64(1), &offset))
                return std::nullopt;
            return addDays(*first, offset);
        }
    }
    // Without a readable day number the base's own day is kept, clamped to the month's length.
    return addMonths(base, count);
}

} // namespace zembra
