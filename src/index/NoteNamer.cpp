#include "index/NoteNamer.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>

#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace zembra {

namespace {

// A short day label formatter per locale, kept for the process; each is used by one thread at a time.
struct LabelFormatter {
    QMutex mutex;
    std::unique_ptr<icu::SimpleDateFormat> formatter;
};

std::unique_ptr<icu::SimpleDateFormat> createLabelFormatter(const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"EEEdMMM"), status);
    if (U_FAILURE(status))
        return nullptr;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    // Days are formatted at noon UTC in UTC, so no zone can move them to a neighbouring day.
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    return formatter;
}

std::shared_ptr<LabelFormatter> labelFormatter(const QLocale& locale)
{
    static QMutex cacheMutex;
    static QHash<QString, std::shared_ptr<LabelFormatter>> cache;
    const QString name = locale.language() == QLocale::C ? QStringLiteral("en_US_POSIX") : locale.name();
    QMutexLocker lock(&cacheMutex);
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    auto entry = std::make_shared<LabelFormatter>();
    entry->formatter = createLabelFormatter(icu::Locale(name.toLatin1().constData()));
    cache.insert(name, entry);
    return entry;
}

} // namespace

QString dailyNoteLabel(const QDate& noteDay, const QDate& referenceDay, const QLocale& locale)
{
    if (noteDay == referenceDay)
        return QStringLiteral("Today's note");
    if (const QDate yesterday = referenceDay.addDays(-1); yesterday.isValid() && noteDay == yesterday)
        return QStringLiteral("Yesterday's note");

    const std::shared_ptr<LabelFormatter> shared = labelFormatter(locale);
    QMutexLocker lock(&shared->mutex);
    if (!shared->formatter)
        return locale.toString(noteDay, QStringLiteral("ddd d MMM"));
    icu::UnicodeString out;
    const QDateTime noon(noteDay, QTime(12, 0), Qt::UTC);
    shared->formatter->format(UDate(noon.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString NoteNamer::title(const QUrl& file, const QDateTime& reference, const QLocale& locale) const
{
    if (vault && source) {
        if (const std::optional<QDate> day = DailyNoteResolver::noteDate(file, *vault, *source))
            return dailyNoteLabel(*day, reference.toLocalTime().date(), locale);
    }
    return QFileInfo(file.path()).completeBaseName();
}

} // namespace zembra
