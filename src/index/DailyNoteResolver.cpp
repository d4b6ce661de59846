/*
 * Decides where a vault's daily note lives, turns moments into note paths and back, and creates
 * missing notes from a template. source() takes the folder and format from the app's override,
 * then the vault's config, then a fixed fallback, passing over settings that lead outside the
 * vault. noteURL() builds the path from that Source, and noteMoment() reverses it, accepting a
 * file only if noteURL() gives the same path again. ensureNote() chains these steps with the vault
 * check, the template and the write. The shared formatters are cached for all threads, and each
 * may be used only under its own mutex.
 */
#include "index/DailyNoteResolver.h"
#include "engine/SafeFileWriter.h"

#include "platform/FileUrl.h"
#include "platform/Log.h"
#include "platform/NoteReader.h"
#include "platform/Preferences.h"
#include "vaults/EditorLinks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <memory>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace zembra {

namespace {

// Reads the same in ICU and Qt patterns and passes through icuFormat() unchanged, so it can be
// handed to any of the three.
const QString fallbackFormat = QStringLiteral("yyyy-MM-dd");

icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

// The ICU buffer need not end in a null character, so the length has to be passed along.
QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

QByteArray currentZoneId()
{
    return QTimeZone::systemTimeZoneId();
}

// The process's current time zone for ICU; the same zone Qt's local time uses.
icu::TimeZone* createCurrentZone()
{
    const QByteArray id = currentZoneId();
    if (!id.isEmpty()) {
        icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData()));
        icu::UnicodeString zoneId;
        // ICU answers an id it does not know with the zone "Etc/Unknown" instead of failing.
        // Without this check such an id would silently give times in GMT.
        if (zone && zone->getID(zoneId) != icu::UnicodeString(u"Etc/Unknown"))
            return zone;
        delete zone;
    }
    return icu::TimeZone::createDefault();
}

// A pattern ICU refuses is replaced by the fallback format, so null comes back only if that fails
// as well. The fixed POSIX locale keeps month and weekday names the same whatever language the
// system uses, which names must be if they are to be parsed again.
std::unique_ptr<icu::SimpleDateFormat> createFormatter(const QString& icuPattern, bool lenient)
{
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(toIcu(icuPattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        qCWarning(lcDailyNoteResolver) << "Unusable date format" << icuPattern << "- using" << fallbackFormat;
        status = U_ZERO_ERROR;
        formatter = std::make_unique<icu::SimpleDateFormat>(toIcu(fallbackFormat), icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status))
            return nullptr;
    }
    // The formatter takes ownership of the zone, so it is not deleted here.
    formatter->adoptTimeZone(createCurrentZone());
    formatter->setLenient(lenient);
    return formatter;
}

// A shared formatter. ICU formatters keep a calendar they change while they work, so each one is used by one
// thread at a time.
struct SharedFormatter {
    QMutex mutex;
    std::unique_ptr<icu::SimpleDateFormat> formatter;
};

std::shared_ptr<SharedFormatter> sharedFormatter(const QString& pattern, bool lenient)
{
    static QMutex cacheMutex;
    static QHash<QString, std::shared_ptr<SharedFormatter>> cache;
    // The zone is part of the key because a formatter keeps the zone it was made with: after a
    // change of system zone, lookups miss and build a new one. Leniency is part of it because
    // formatting and parsing need different settings.
    const QString key = (lenient ? QStringLiteral("true") : QStringLiteral("false")) + u'|'
        + QString::fromUtf8(currentZoneId()) + u'|' + pattern;
    // Held while a missing entry is built, so two threads asking for the same key get the same
    // object and therefore the same mutex. An entry whose formatter is null is cached too, so
    // callers must test for it.
    QMutexLocker lock(&cacheMutex);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    auto entry = std::make_shared<SharedFormatter>();
    entry->formatter
        = createFormatter(DailyNoteResolver::icuFormat(pattern.isEmpty() ? fallbackFormat : pattern), lenient);
    cache.insert(key, entry);
    return entry;
}

// Changes the formatter's calendar, so the caller must hold its lock or be its sole owner.
QString formatWith(icu::SimpleDateFormat& formatter, const QDateTime& moment)
{
    icu::UnicodeString out;
    formatter.format(UDate(moment.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

// The vault folder's local path, without a trailing "/" (except for the root itself).
QString vaultFolder(const Vault& vault)
{
    QString path = vault.path.toLocalFile();
    // "/notes//" becomes "/notes", while "/" is kept by the size test.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// A component that starts with "/" still lands below the base: "/notes" and "/Daily" give
// "/notes/Daily". If both sides bring a slash it stays doubled, which is why paths are cleaned
// before they are compared.
QString appendComponent(const QString& base, const QString& component)
{
    if (base.endsWith(u'/') || component.startsWith(u'/'))
        return base + component;
    return base + u'/' + component;
}

// Inside the vault, or the vault folder itself (an empty or "." folder).
bool withinVault(const Vault& vault, const QString& localPath)
{
    return QDir::cleanPath(localPath) == QDir::cleanPath(vault.path.toLocalFile())
        || vault.contains(fileUrl(localPath));
}

QString trimmedOf(QString s, QChar c)
{
    while (s.startsWith(c))
        s.remove(0, 1);
    while (s.endsWith(c))
        s.chop(1);
    return s;
}

// Moments a format is tried with before a source is accepted: names that leave the vault come from literal
// text in the format, which every moment shows.
QList<QDateTime> sampleMoments()
{
    return { QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)) };
}

// Why a folder and format would put notes outside the vault, or nothing when they do not.
std::optional<QString> placementProblem(const Vault& vault, const QString& folder, const QString& format)
{
    // The folder is trimmed as in noteURL(), so the path tested is the one used later; an empty
    // folder means the vault root and needs no test. It goes before the format because a bad
    // folder would make the format test fail as well and put the blame on the wrong setting.
    // source() uses the returned word to pick the value to log.
    const QString trimmedFolder = folder.trimmed();
    if (!trimmedFolder.isEmpty() && !withinVault(vault, appendComponent(vaultFolder(vault), trimmedFolder)))
        return QStringLiteral("folder");
    const DailyNoteResolver::Source probe { folder, format, std::nullopt, DailyNoteResolver::Source::Origin::Fallback };
    for (const QDateTime& moment : sampleMoments()) {
        if (!vault.contains(DailyNoteResolver::noteURL(vault, probe, moment)))
            return QStringLiteral("format");
    }
    return std::nullopt;
}

// Listed in order of preference: for "Templates/Daily" first "Templates/Daily.md", then the path
// as written. A path that already ends in ".md" gives the same entry twice.
QStringList templateCandidates(const Vault& vault, const QString& templatePath)
{
    const QString base = vaultFolder(vault);
    QStringList candidates;
    candidates << appendComponent(
        base, templatePath.endsWith(QLatin1String(".md")) ? templatePath : templatePath + QStringLiteral(".md"));
    candidates << appendComponent(base, templatePath);
    return candidates;
}

bool templateInside(const Vault& vault, const QString& templatePath)
{
    // templateContent() may open either candidate, so one outside the vault is enough to refuse
    // the template.
    for (const QString& candidate : templateCandidates(vault, templatePath)) {
        if (!vault.contains(fileUrl(candidate)))
            return false;
    }
    return true;
}

void logRefused(const char* what, DailyNoteResolver::Source::Origin origin, const QString& value)
{
    qCWarning(lcDailyNoteResolver).noquote() << "Refused daily-note" << what << "outside the vault from"
                                             << DailyNoteResolver::originName(origin) << ":" << log::priv(value);
}

} // namespace

QString DailyNoteResolver::originName(Source::Origin origin)
{
    // There is no default case, so compilers that check enum switches can point out an origin
    // added later without a name.
    switch (origin) {
    case Source::Origin::AppOverride:
        return QStringLiteral("appOverride");
    case Source::Origin::ObsidianConfig:
        return QStringLiteral("obsidianConfig");
    case Source::Origin::Fallback:
        break;
    }
    return QStringLiteral("fallback");
}

// The vault id keeps the settings of different vaults apart. The key text is what stored values
// are found by, so changing it would lose them.
PreferenceKey<QString> DailyNoteResolver::folderOverrideKey(const Vault& vault)
{
    return { QStringLiteral("zmb.vault.") + vault.id + QStringLiteral(".zmbDailyNoteFolder"), QString() };
}

PreferenceKey<QString> DailyNoteResolver::formatOverrideKey(const Vault& vault)
{
    return { QStringLiteral("zmb.vault.") + vault.id + QStringLiteral(".zmbDailyNoteFormat"), QString() };
}

std::optional<DailyNotesConfig> DailyNoteResolver::readDailyNotesConfig(const Vault& vault)
{
    auto config = VaultManager::readDailyNotesConfigFile(vault);
    if (!config) {
        qCDebug(lcDailyNoteResolver).noquote()
            << "No readable daily-notes config at" << log::priv(VaultManager::dailyNotesConfigPath(vault));
    }
    return config;
}

DailyNoteResolver::Source DailyNoteResolver::source(const Vault& vault, const Preferences& preferences)
{
    return source(vault, preferences, readDailyNotesConfig(vault));
}

// Picks the first usable setting. An override that is refused is logged and the config gets its
// turn; if that is refused too, the fallback applies. The result is a full set from one origin:
// the folder of one is never mixed with the format of another. The template is the exception, as
// it comes from the config even under an override.
DailyNoteResolver::Source DailyNoteResolver::source(
    const Vault& vault, const Preferences& preferences, const std::optional<DailyNotesConfig>& config)
{
    std::optional<QString> templatePath = config ? config->templatePath : std::nullopt;
    // Checked ahead of the choice because both the override and the config source carry it. A
    // refused template is merely dropped; the folder and format of the config can still be used.
    if (templatePath && !templateInside(vault, *templatePath)) {
        logRefused("template", Source::Origin::ObsidianConfig, *templatePath);
        templatePath.reset();
    }

    const std::optional<QString> folder = preferences.stored(folderOverrideKey(vault));
    const std::optional<QString> format = preferences.stored(formatOverrideKey(vault));
    // An override needs both parts. An empty folder is a valid choice, the vault root, but an
    // empty format counts as no override.
    if (folder && format && !format->isEmpty()) {
        if (const std::optional<QString> problem = placementProblem(vault, *folder, *format))
            logRefused(qPrintable(*problem), Source::Origin::AppOverride, *problem == u"folder" ? *folder : *format);
        else
            return Source { *folder, *format, templatePath, Source::Origin::AppOverride };
    }

    if (config) {
        if (const std::optional<QString> problem = placementProblem(vault, config->folder, config->format))
            logRefused(qPrintable(*problem), Source::Origin::ObsidianConfig,
                *problem == u"folder" ? config->folder : config->format);
        else
            return Source { config->folder, config->format, templatePath, Source::Origin::ObsidianConfig };
    }

    // Notes go to the vault root under the fallback format, without a template even if the config
    // names one.
    return Source { QString(), fallbackFormat, std::nullopt, Source::Origin::Fallback };
}

// An empty optional removes that key. The two writes act as a pair: when the second fails, the
// first is undone and false is returned.
bool DailyNoteResolver::setOverride(const Vault& vault, Preferences& preferences, const std::optional<QString>& folder,
    const std::optional<QString>& format)
{
    const auto store = [&](const PreferenceKey<QString>& key, const std::optional<QString>& value) {
        return value ? preferences.set(key, *value) : preferences.remove(key);
    };
    const PreferenceKey<QString> folderKey = folderOverrideKey(vault);
    // Whatever the key held, of any type, goes back on failure.
    const QVariant previousFolder = preferences.value(folderKey.name());
    if (!store(folderKey, folder))
        return false;
    if (store(formatOverrideKey(vault), format))
        return true;
    // Half an override would change where daily notes go: put the folder back.
    if (previousFolder.isValid())
        preferences.set(folderKey.name(), previousFolder);
    else
        preferences.remove(folderKey);
    return false;
}

// Translates the tokens that differ between the two pattern languages, so "dddd YYYY-MM-DD"
// becomes "EEEE yyyy-MM-dd". The replacements are case-sensitive and run in sequence: "dddd" must
// go before "ddd", or it would end up as "EEEd", and "DD" must follow both, or the "dd" it leaves
// could be taken for part of a weekday.
QString DailyNoteResolver::icuFormat(const QString& momentFormat)
{
    QString out = momentFormat;
    out.replace(QLatin1String("YYYY"), QLatin1String("yyyy"));
    out.replace(QLatin1String("YY"), QLatin1String("yy"));
    out.replace(QLatin1String("dddd"), QLatin1String("EEEE"));
    out.replace(QLatin1String("ddd"), QLatin1String("EEE"));
    out.replace(QLatin1String("DD"), QLatin1String("dd"));
    out.replace(QLatin1String("Do"), QLatin1String("d"));
    return out;
}

QString DailyNoteResolver::formatName(const QDateTime& moment, const QString& pattern)
{
    const std::shared_ptr<SharedFormatter> shared = sharedFormatter(pattern, true);
    // Stays locked until the return value is built, since formatting changes the shared calendar.
    // The cache's own mutex is already free by now, so slow formatting does not hold up other
    // lookups.
    QMutexLocker lock(&shared->mutex);
    // With no ICU formatter, Qt writes the date in the fallback format, so a note still gets a
    // name.
    if (!shared->formatter)
        return moment.toLocalTime().toString(fallbackFormat);
    return formatWith(*shared->formatter, moment);
}

std::optional<QDateTime> DailyNoteResolver::parseName(const QString& text, const QString& pattern)
{
    // Strict parsing, so that a month of 13 is refused instead of rolling over into the next year.
    const std::shared_ptr<SharedFormatter> shared = sharedFormatter(pattern, false);
    QMutexLocker lock(&shared->mutex);
    if (!shared->formatter || text.isEmpty())
        return std::nullopt;
    const icu::UnicodeString input = toIcu(text);
    icu::ParsePosition position(0);
    const UDate parsed = shared->formatter->parse(input, position);
    // The parser stops quietly at text it has no use for, so the end position has to be compared
    // too. "2025-01-05 trip" parses up to index 10 of 15 and is therefore no daily-note name.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(parsed), Qt::UTC).toLocalTime();
}

// Expects a pattern already in ICU form and does not convert it. The formatter is local to the
// call, so no lock is needed. A pattern ICU refuses gives an empty string, not the fallback date.
QString DailyNoteResolver::formatDate(const QDateTime& moment, const QString& icuPattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(toIcu(icuPattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return QString();
    formatter.adoptTimeZone(createCurrentZone());
    return formatWith(formatter, moment);
}

// Only builds the path, touching no file and not checking that it lies in the vault; callers do
// that. A "/" in the format makes subfolders: vault "/notes", folder "Daily" and format
// "YYYY/MM/YYYY-MM-DD" give "/notes/Daily/2025/03/2025-03-05.md" for 5 March 2025.
QUrl DailyNoteResolver::noteURL(const Vault& vault, const Source& source, const QDateTime& moment)
{
    const QString name = formatName(moment, source.format);
    // Empty parts are skipped so that doubled or leading slashes in the format add no empty folder
    // names.
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    QString path = vaultFolder(vault);
    const QString folder = source.folder.trimmed();
    if (!folder.isEmpty())
        path = appendComponent(path, folder);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        path = appendComponent(path, parts[i]);
    path = appendComponent(path, (parts.isEmpty() ? name : parts.last()) + QStringLiteral(".md"));
    return fileUrl(path);
}

// Undoes noteURL() step by step: vault path, ".md", folder, then the rest through the format. With
// folder "Daily", "Daily/2025-03-05.md" leaves "2025-03-05" to be parsed.
std::optional<QDateTime> DailyNoteResolver::noteMoment(const QUrl& file, const Vault& vault, const Source& source)
{
    std::optional<QString> relative = vaultRelativePath(file, vault);
    if (!relative || !relative->endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
        return std::nullopt;
    relative->chop(3);
    // Slashes at the ends go, since the relative path has none in front and the prefix adds its
    // own at the back. "/Daily/" thus matches like "Daily".
    const QString folder = trimmedOf(source.folder.trimmed(), u'/');
    if (!folder.isEmpty()) {
        const QString prefix = folder + u'/';
        if (!relative->startsWith(prefix))
            return std::nullopt;
        relative->remove(0, prefix.size());
    }
    const std::optional<QDateTime> moment = parseName(*relative, source.format);
    if (!moment)
        return std::nullopt;
    // Parsing alone accepts too much. With the format "YYYY/YYYY-MM-DD", "2024/2025-03-05.md"
    // parses, but the path built from the result starts with "2025/", so the file is refused.
    const QString expected = QDir::cleanPath(noteURL(vault, source, *moment).toLocalFile());
    if (expected != QDir::cleanPath(file.toLocalFile()))
        return std::nullopt;
    return moment;
}

std::optional<QDate> DailyNoteResolver::noteDate(const QUrl& file, const Vault& vault, const Source& source)
{
    const std::optional<QDateTime> moment = noteMoment(file, vault, source);
    if (!moment)
        return std::nullopt;
    return moment->toLocalTime().date();
}

bool DailyNoteResolver::isDailyNote(const QUrl& file, const Vault& vault, const Source& source)
{
    return noteMoment(file, vault, source).has_value();
}

std::optional<QUrl> DailyNoteResolver::ensureNote(
    const Vault& vault, const Preferences& preferences, const QDateTime& moment)
{
    return ensureNote(vault, source(vault, preferences), moment);
}

// Returns nothing only when the path is outside the vault. Otherwise the URL comes back whether or
// not the write worked, so it does not prove that the file exists.
std::optional<QUrl> DailyNoteResolver::ensureNote(const Vault& vault, const Source& source, const QDateTime& moment)
{
    const QUrl url = noteURL(vault, source, moment);
    // Must come before mkpath(), which would otherwise create folders outside the vault. It is
    // needed even after source() has tried the format, because a Source can also be passed in
    // directly.
    if (!vault.contains(url)) {
        qCWarning(lcDailyNoteResolver).noquote()
            << "Refused daily note outside the vault:" << log::priv(url.toLocalFile());
        return std::nullopt;
    }
    const QFileInfo info(url.toLocalFile());
    QDir().mkpath(info.absolutePath());
    // exists() follows links and is false for one whose target is gone. The link test catches that
    // case, so nothing is written in place of the link.
    if (info.exists() || info.isSymLink())
        return url;
    // Cuts off the last suffix only, so "2025.03.05.md" gives the title "2025.03.05".
    const QString title = info.completeBaseName();
    const QString content = templateContent(vault, source, moment, title).value_or(QString());
    if (writeNewNote(url, content))
        qCInfo(lcDailyNoteResolver).noquote() << "Created daily note at" << info.filePath();
    return url;
}

// Nothing is returned when there is no usable template, and ensureNote() then creates the note
// empty.
std::optional<QString> DailyNoteResolver::templateContent(
    const Vault& vault, const Source& source, const QDateTime& moment, const QString& title)
{
    if (!source.templatePath)
        return std::nullopt;
    // Repeated here because the Source may not have come from source(), which drops such
    // templates.
    if (!templateInside(vault, *source.templatePath)) {
        logRefused("template", source.origin, *source.templatePath);
        return std::nullopt;
    }
    const QStringList candidates = templateCandidates(vault, *source.templatePath);
    QString chosen;
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            chosen = candidate;
            break;
        }
    }
    if (chosen.isEmpty())
        return std::nullopt;
    const auto text = NoteReader::read(chosen);
    if (!text)
        return std::nullopt;
    // Templater commands are not run here, and copying them would leave raw "<%" code in the note.
    if (text->text.contains(QLatin1String("<%"))) {
        qCInfo(lcDailyNoteResolver) << "Daily-note template uses Templater; creating the note empty";
        return std::nullopt;
    }
    return expandTemplate(text->text, moment, title, source.format);
}

// Only known placeholders change. "date" and "time" take a format of their own after a colon; the
// other three do not, so "{{title:x}}" stays as written.
QString DailyNoteResolver::expandTemplate(
    const QString& text, const QDateTime& moment, const QString& title, const QString& noteFormat)
{
    // The second group needs at least one character, so "{{date:}}" does not match and is left in
    // the text.
    static const QRegularExpression placeholder(
        QStringLiteral("\\{\\{\\s*(date|time|title|yesterday|tomorrow)\\s*(?::([^}]+))?\\}\\}"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!placeholder.isValid())
        return text;

    QList<QRegularExpressionMatch> matches;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        matches.append(it.next());

    // Yesterday and tomorrow are written in the note's own format, so they spell the names of
    // those days' notes, subfolders included.
    const QString noteIcu = icuFormat(noteFormat.isEmpty() ? fallbackFormat : noteFormat);
    const QDateTime local = moment.toLocalTime();
    const auto shifted = [&](int days) {
        // Adding days keeps the local clock time, where adding 24 hours could miss the wanted date
        // when the clocks change.
        const QDateTime day = local.addDays(days);
        return day.isValid() ? day : local;
    };

    QString result = text;
    // Goes from the last match to the first, because the offsets belong to the unchanged text. In
    // "{{date}} {{time}}" the time starts at 9; putting in the 10-character date first would move
    // it to 11. Inserted text is not searched again, so a title containing "{{date}}" stays
    // literal.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const QString token = it->captured(1).toLower();
        const bool hasCustom = it->hasCaptured(2);
        const QString custom = hasCustom ? icuFormat(it->captured(2)) : QString();
        std::optional<QString> replacement;
        if (token == u"date")
            replacement = formatDate(moment, hasCustom ? custom : QStringLiteral("yyyy-MM-dd"));
        else if (token == u"time")
            replacement = formatDate(moment, hasCustom ? custom : QStringLiteral("HH:mm"));
        else if (!hasCustom && token == u"title")
            replacement = title;
        else if (!hasCustom && token == u"yesterday")
            replacement = formatDate(shifted(-1), noteIcu);
        else if (!hasCustom && token == u"tomorrow")
            replacement = formatDate(shifted(1), noteIcu);
        if (!replacement)
            continue;
        result.replace(it->capturedStart(0), it->capturedLength(0), *replacement);
    }
    return result;
}

// False covers both a note that someone else created first and a real failure; only the failure is
// logged.
bool DailyNoteResolver::writeNewNote(const QUrl& file, const QString& text)
{
    auto created = SafeFileWriter::create(text, file);
    if (created)
        return true;
    // Another writer created the note in between: nothing to report.
    const SafeFileWriter::Error& error = created.error();
    if (!error.isConflict() && error.io().code != EEXIST) {
        qCCritical(lcDailyNoteResolver).noquote() << "Couldn't create daily note:" << log::priv(error.description());
    }
    return false;
}

} // namespace zembra
