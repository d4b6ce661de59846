#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace zembra {

// Calendar days as the user's locale writes them, from an ICU skeleton: the fields wanted ("MMMd": abbreviated
// month and day; "EEEdMMM": weekday, day and abbreviated month), ordered and punctuated as the locale does. One
// formatter per skeleton and locale is kept for the process. Safe on any thread.
class DateFormat {
public:
    // The day formatted from the skeleton in the locale; the day is never moved by a time zone. An invalid day
    // gives an empty string. When ICU cannot build the pattern, Qt's short month and day stand in.
    static QString format(const QDate& day, const QString& skeleton, const QLocale& locale = QLocale());
    // The pattern ICU chose for the skeleton in the locale (tests, and views that measure the widest text).
    static QString pattern(const QString& skeleton, const QLocale& locale = QLocale());

    // Two days as one span from the skeleton, written as the locale joins them ("March 2 – 8" for "MMMMd" in
    // English (US), "2.–8. März" in German), the fields both days share written once. An invalid day gives an
    // empty string; when ICU cannot build the formatter, both days are formatted and joined by " – ".
    static QString interval(
        const QDate& from, const QDate& to, const QString& skeleton, const QLocale& locale = QLocale());

    // The locale's fixed date and time styles (ICU's short, medium, long and full).
    enum class Style { None, Short, Medium, Long, Full };
    // A wall-clock day and time in the locale's date and time styles ("Mar 31, 2025, 9:00 AM" for medium date
    // and short time in English (US), "31.03.2025, 09:00" in German). The fields are written as given, never
    // moved by a time zone. One formatter per style pair and locale is kept for the process. An invalid day or
    // time gives an empty string; when ICU cannot build the formatter, Qt's short formats stand in.
    static QString dateTime(
        const QDate& day, const QTime& time, Style dateStyle, Style timeStyle, const QLocale& locale = QLocale());

    // The locale's short time pattern for hours and minutes: Qt's own short form, without the seconds that some
    // locales put in it (the C locale gives "HH:mm:ss"; this gives "HH:mm").
    static QString shortTimePattern(const QLocale& locale = QLocale());

    // The abbreviated month and day ("May 10" in English (US), "10. Mai" in German).
    static QString monthDay(const QDate& day, const QLocale& locale = QLocale())
    {
        return format(day, QStringLiteral("MMMd"), locale);
    }
};

} // namespace zembra
