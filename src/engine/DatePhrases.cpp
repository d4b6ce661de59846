/*
 * Finds date words that follow a marker sign and writes the day they name in their place.
 * expandDatePhrases collects the matches and asks datePhraseDate about each one, which does all
 * its reckoning from the caller's reference day and never reads the clock. appendDefaultDueDate is
 * separate: it adds a due day to text that carries neither a due nor a scheduled sign.
 */
#include "engine/DatePhrases.h"

#include "engine/RecurrenceRule.h"
#include "platform/Text.h"

#include <QList>
#include <QRegularExpression>
#include <QStringView>

namespace zembra {

namespace {

const QString dueSign = QStringLiteral("\U0001F4C5"); // 📅
const QString scheduledSign = QStringLiteral("\u23F3"); // ⏳

QString dayText(const QDate& day)
{
    return day.toString(u"yyyy-MM-dd");
}

// Each code point of `literal` as \x{...}, so no character of it acts as pattern syntax.
QString literalPattern(const QString& literal)
{
    QString pattern;
    // Going by code point keeps a surrogate pair in one escape: the calendar sign becomes
    // \x{1f4c5}.
    for (const char32_t c : literal.toUcs4())
        pattern += QStringLiteral("\\x{%1}").arg(uint(c), 0, 16);
    return pattern;
}

// Sunday = 1 .. Saturday = 7.
std::optional<int> weekdayFromPhrase(QStringView phrase)
{
    struct Entry {
        const char16_t* name;
        int weekday;
    };
    static constexpr Entry table[] = {
        { u"sun", 1 },
        { u"sunday", 1 },
        { u"mon", 2 },
        { u"monday", 2 },
        { u"tue", 3 },
        { u"tues", 3 },
        { u"tuesday", 3 },
        { u"wed", 4 },
        { u"wednesday", 4 },
        { u"thu", 5 },
        { u"thur", 5 },
        { u"thurs", 5 },
        { u"thursday", 5 },
        { u"fri", 6 },
        { u"friday", 6 },
        { u"sat", 7 },
        { u"saturday", 7 },
    };
    for (const Entry& e : table) {
        if (phrase == QStringView(e.name))
            return e.weekday;
    }
    return std::nullopt;
}

} // namespace

std::optional<QDate> datePhraseDate(const QString& phrase, const QDate& today)
{
    // Without a valid reference day no phrase has a meaning, so expandDatePhrases leaves its text
    // as typed.
    if (!today.isValid())
        return std::nullopt;
    const QString key = text::trimmedSpacesAndTabs(phrase).toString().toLower();
    if (key == u"today")
        return today;
    if (key == u"tomorrow" || key == u"tmrw")
        return recurrence::addDays(today, 1);
    if (key == u"next week")
        return recurrence::addDays(today, 7);
    if (const std::optional<int> target = weekdayFromPhrase(key)) {
        // Adding 7 before the subtraction keeps the remainder from going negative. On a Wednesday
        // (4), "fri" (6) gives 9 % 7 = 2 days ahead; "wed" gives 0, which becomes 7, so a weekday
        // name never means today.
        int ahead = (*target + 7 - recurrence::sundayFirstWeekday(today)) % 7;
        if (ahead == 0)
            ahead = 7;
        return recurrence::addDays(today, ahead);
    }
    return std::nullopt;
}

QString expandDatePhrases(const QString& text, const QString& marker, const QDate& today)
{
    if (marker.isEmpty())
        return text;
    // The whole run of letters is captured, so "monthly" is looked up as one word and does not
    // pass for "mon". A day already written in digits does not match and stays.
    const QRegularExpression re(literalPattern(marker) + QStringLiteral("[\\s]+([a-zA-Z]+(?:[\\s]+week)?)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!re.isValid())
        return text;

    QList<QRegularExpressionMatch> matches;
    for (auto it = re.globalMatch(text); it.hasNext();)
        matches.append(it.next());

    QString result = text;
    // Last to first, so that a replacement never shifts a match still to be handled.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const std::optional<QDate> day = datePhraseDate(it->captured(1).toLower(), today);
        if (!day)
            continue;
        // The marker and the whitespace after it are rewritten too, so several spaces shrink to
        // one.
        result.replace(it->capturedStart(0), it->capturedLength(0), marker + u' ' + dayText(*day));
    }
    return result;
}

QString appendDefaultDueDate(const QString& text, qint64 days, const QDate& today)
{
    // A start sign does not count here: such text still gets the default due day.
    if (text.contains(dueSign) || text.contains(scheduledSign))
        return text;
    const std::optional<QDate> due = recurrence::addDays(today, days);
    if (!due)
        return text;
    return text + u' ' + dueSign + u' ' + dayText(*due);
}

} // namespace zembra
