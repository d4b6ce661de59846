/*
 * Formats calendar days, day spans and wall-clock times, mostly through ICU. A call fetches a
 * shared formatter from one of three process-wide caches, then holds that formatter's own lock
 * while using it. Days and times become UTC instants and the formatters are set to UTC, so the
 * fields that go in are the fields that come out. When ICU cannot build a formatter, the cache
 * keeps an entry with a null one, and callers fall back to Qt or to plain joining. Only the short
 * time pattern bypasses ICU and the caches, editing Qt's pattern text instead.
 */
#include "platform/DateFormat.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtitvfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace zembra {

namespace {

// A formatter for one skeleton and locale; ICU formatters are not safe for concurrent use, so each has a lock.
struct Formatter {
    QMutex mutex;
    // Stays empty when ICU failed, and pattern() then returns that empty string.
    QString pattern;
    // Null when ICU failed, so check it before each use.
    std::unique_ptr<icu::SimpleDateFormat> format;
};

icu::UnicodeString toIcu(const QString& text)
{
    // The length counts UTF-16 units, the same in both string types, so surrogate pairs pass
    // through unchanged. The constructor copies the text, so the result may outlive `text`.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Never returns a null pointer: on any ICU failure the entry comes back with an empty pattern and
// no format, which callers test for.
std::shared_ptr<Formatter> createFormatter(const QString& skeleton, const QString& localeName)
{
    auto entry = std::make_shared<Formatter>();
    const icu::Locale locale(localeName.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return entry;
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status))
        return entry;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return entry;
    // Days are formatted at noon UTC in UTC, so no zone can move them to a neighbouring day.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    // Both fields are filled only once every step has succeeded, so a pattern is never present
    // without its formatter.
    entry->pattern = fromIcu(pattern);
    entry->format = std::move(format);
    return entry;
}

QString icuLocaleName(const QLocale& locale)
{
    // Qt names its C locale "C"; ICU's counterpart is en_US_POSIX. Other locales pass as Qt writes
    // them, such as "de_DE".
    return locale.language() == QLocale::C ? QStringLiteral("en_US_POSIX") : locale.name();
}

// An interval formatter for one skeleton and locale, locked like the day formatters.
struct IntervalFormatter {
    QMutex mutex;
    std::unique_ptr<icu::DateIntervalFormat> format;
};

std::shared_ptr<IntervalFormatter> intervalFormatter(const QString& skeleton, const QLocale& locale)
{
    static QMutex cacheMutex;
    static QHash<QString, std::shared_ptr<IntervalFormatter>> cache;
    const QString localeName = icuLocaleName(locale);
    const QString key = skeleton + QLatin1Char('|') + localeName;
    // Held while the formatter is built, so two threads asking for the same key cannot build it
    // twice. It is released on return, before the caller locks the entry, so the two locks never
    // nest.
    QMutexLocker lock(&cacheMutex);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    auto entry = std::make_shared<IntervalFormatter>();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateIntervalFormat> format(icu::DateIntervalFormat::createInstance(
        toIcu(skeleton), icu::Locale(localeName.toLatin1().constData()), status));
    if (U_SUCCESS(status) && format) {
        // adoptTimeZone() takes ownership of the new zone, so nothing here frees it.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        entry->format = std::move(format);
    }
    // Stored even when the format is null: a failure is remembered and ICU is not asked again for
    // this key.
    cache.insert(key, entry);
    return entry;
}

icu::DateFormat::EStyle icuStyle(DateFormat::Style style)
{
    switch (style) {
    case DateFormat::Style::None:
        return icu::DateFormat::kNone;
    case DateFormat::Style::Short:
        return icu::DateFormat::kShort;
    case DateFormat::Style::Medium:
        return icu::DateFormat::kMedium;
    case DateFormat::Style::Long:
        return icu::DateFormat::kLong;
    case DateFormat::Style::Full:
        return icu::DateFormat::kFull;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new style lacks its case.
    return icu::DateFormat::kNone;
}

// A formatter for one pair of date and time styles and a locale, locked like the others.
struct StyleFormatter {
    QMutex mutex;
    std::unique_ptr<icu::DateFormat> format;
};

std::shared_ptr<StyleFormatter> styleFormatter(
    DateFormat::Style dateStyle, DateFormat::Style timeStyle, const QLocale& locale)
{
    static QMutex cacheMutex;
    static QHash<QString, std::shared_ptr<StyleFormatter>> cache;
    const QString localeName = icuLocaleName(locale);
    // Medium date with short time in English (US) gives "2,1|en_US". The comma keeps the two style
    // numbers apart.
    const QString key = QString::number(int(dateStyle)) + QLatin1Char(',') + QString::number(int(timeStyle))
        + QLatin1Char('|') + localeName;
    QMutexLocker lock(&cacheMutex);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    auto entry = std::make_shared<StyleFormatter>();
    // This factory reports failure by returning null instead of through a status code.
    entry->format.reset(icu::DateFormat::createDateTimeInstance(
        icuStyle(dateStyle), icuStyle(timeStyle), icu::Locale(localeName.toLatin1().constData())));
    // Wall-clock fields are formatted as the same fields in UTC, so no zone can move them.
    if (entry->format)
        entry->format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    cache.insert(key, entry);
    return entry;
}

// Serves both format() and pattern(), so the pattern reported is the one the days are written
// with. The cache works as in intervalFormatter().
std::shared_ptr<Formatter> formatter(const QString& skeleton, const QLocale& locale)
{
    static QMutex cacheMutex;
    static QHash<QString, std::shared_ptr<Formatter>> cache;
    const QString localeName = icuLocaleName(locale);
    const QString key = skeleton + QLatin1Char('|') + localeName;
    QMutexLocker lock(&cacheMutex);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    auto entry = createFormatter(skeleton, localeName);
    cache.insert(key, entry);
    return entry;
}

} // namespace

QString DateFormat::format(const QDate& day, const QString& skeleton, const QLocale& locale)
{
    if (!day.isValid())
        return {};
    const std::shared_ptr<Formatter> shared = formatter(skeleton, locale);
    QMutexLocker lock(&shared->mutex);
    // The skeleton plays no part in this fallback: "EEEdMMM" also yields just month and day.
    if (!shared->format)
        return locale.toString(day, QStringLiteral("MMM d"));
    icu::UnicodeString out;
    const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
    // UDate counts milliseconds since 1970 in UTC: January 2, 1970 at noon is 86,400,000 +
    // 43,200,000 = 129,600,000.
    shared->format->format(UDate(noon.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString DateFormat::interval(const QDate& from, const QDate& to, const QString& skeleton, const QLocale& locale)
{
    if (!from.isValid() || !to.isValid())
        return {};
    const std::shared_ptr<IntervalFormatter> shared = intervalFormatter(skeleton, locale);
    QMutexLocker lock(&shared->mutex);
    if (shared->format) {
        const auto noon = [](const QDate& day) {
            return UDate(QDateTime(day, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
        };
        icu::UnicodeString out;
        icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
        UErrorCode status = U_ZERO_ERROR;
        const icu::DateInterval span(noon(from), noon(to));
        shared->format->format(&span, out, position, status);
        // A failure while formatting is treated like a missing formatter and drops to the joined
        // form below.
        if (U_SUCCESS(status))
            return fromIcu(out);
    }
    // format() takes the day cache's lock and a day formatter's lock. Letting go of this one first
    // keeps other interval calls from waiting and avoids holding locks across both.
    lock.unlock();
    return format(from, skeleton, locale) + QStringLiteral(" \u2013 ") + format(to, skeleton, locale);
}

QString DateFormat::dateTime(
    const QDate& day, const QTime& time, Style dateStyle, Style timeStyle, const QLocale& locale)
{
    if (!day.isValid() || !time.isValid())
        return {};
    const std::shared_ptr<StyleFormatter> shared = styleFormatter(dateStyle, timeStyle, locale);
    QMutexLocker lock(&shared->mutex);
    if (!shared->format) {
        // Collecting the parts first means the comma appears only when both are wanted; with both
        // styles None the result is empty.
        QStringList parts;
        if (dateStyle != Style::None)
            parts.append(locale.toString(day, QLocale::ShortFormat));
        if (timeStyle != Style::None)
            parts.append(locale.toString(time, QLocale::ShortFormat));
        return parts.join(QStringLiteral(", "));
    }
    icu::UnicodeString out;
    // The given fields are read as UTC and printed in UTC, so 9:00 stays 9:00 even on a day when
    // the local zone skips or repeats that hour.
    shared->format->format(UDate(QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString DateFormat::shortTimePattern(const QLocale& locale)
{
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    // Seconds, with the separator before them ("HH:mm:ss" -> "HH:mm", "h.mm.ss AP" -> "h.mm AP").
    static const QRegularExpression seconds(QStringLiteral("[:.]\\s*ss?(?![a-zA-Z])"));
    // The lookahead keeps the match from ending inside a longer run of letters. A pattern without
    // seconds is left as it is.
    pattern.remove(seconds);
    return pattern.trimmed();
}

QString DateFormat::pattern(const QString& skeleton, const QLocale& locale)
{
    const std::shared_ptr<Formatter> shared = formatter(skeleton, locale);
    QMutexLocker lock(&shared->mutex);
    // Copied out under the entry's lock. Asking for a pattern also builds and caches the formatter
    // that later format() calls reuse.
    return shared->pattern;
}

} // namespace zembra
