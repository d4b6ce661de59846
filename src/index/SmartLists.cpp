/*
 * Decides whether a task, or the note holding it, belongs to a smart list, and stores a vault's
 * lists as one JSON array under a preference key. The task test tries status, tags, excluded tags,
 * date and waiting in that order and stops at the first that fails. Folders are tested apart from
 * it, since they depend on the note's path and not on the task. Entries are normalised at the
 * moment of matching, while definitions are stored as `toJson` gives them. No state is kept
 * between calls.
 */
#include "index/SmartLists.h"

#include "index/ListRules.h"
#include "index/WaitingOn.h"
#include "platform/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zembra {

namespace {

bool isEntryTrim(QChar c)
{
    return c == QLatin1Char('#') || c == QLatin1Char('/') || c == QLatin1Char(' ');
}

// Entries that trim to nothing, such as "#" or " / ", are dropped, so a tag filter made up only of
// them acts as no filter at all.
QStringList normalisedEntries(const QStringList& entries)
{
    QStringList result;
    for (const QString& entry : entries) {
        QString normalised = SmartLists::normalisedEntry(entry);
        if (!normalised.isEmpty())
            result.append(std::move(normalised));
    }
    return result;
}

// A task tag satisfies an entry when it equals it or lies below it ("project" covers "Project/Alpha").
bool anyTagSatisfies(const QStringList& tags, const QStringList& entries)
{
    for (const QString& tag : tags) {
        const QString lowered = tag.toLower();
        for (const QString& entry : entries) {
            // The length test comes before `at`, which needs an index inside the string. With the
            // entry "project", the tag "projects" fails because the character at index 7 is "s"
            // and not "/".
            if (lowered == entry
                || (lowered.size() > entry.size() && lowered.startsWith(entry)
                    && lowered.at(entry.size()) == QLatin1Char('/')))
                return true;
        }
    }
    return false;
}

bool passesDate(SmartListDefinition::DateFilter filter, const TaskItem& task, const QDate& day)
{
    using DateFilter = SmartListDefinition::DateFilter;
    const std::optional<QDate> d = ListRules::earliestDate(task);
    switch (filter) {
    case DateFilter::Any:
        return true;
    case DateFilter::Overdue:
        return d && *d < day;
    case DateFilter::TodayAndOverdue: {
        // An invalid `day` makes `tomorrow` invalid too, and the task then fails instead of being
        // compared with an invalid date.
        const QDate tomorrow = day.addDays(1);
        return d && tomorrow.isValid() && *d < tomorrow;
    }
    case DateFilter::Next7Days: {
        // The end is exclusive and today counts as well: for 15 May it is 23 May, so 15 to 22 May
        // pass, and 14 May is left to the overdue filters.
        const QDate end = day.addDays(8);
        return d && end.isValid() && !(*d < day) && *d < end;
    }
    case DateFilter::NoDate:
        // The start date is asked for separately, so a task with nothing but a start date does not
        // count as undated.
        return !d && !task.start;
    case DateFilter::HasDate:
        return d.has_value();
    }
    return false;
}

} // namespace

QString SmartLists::normalisedEntry(const QString& entry)
{
    // The view shrinks from both ends without copying; the text is copied once, at the end.
    // Separators inside stay: " #Project/Alpha/ " becomes "project/alpha".
    QStringView view(entry);
    while (!view.isEmpty() && isEntryTrim(view.front()))
        view = view.mid(1);
    while (!view.isEmpty() && isEntryTrim(view.back()))
        view.chop(1);
    return view.toString().toLower();
}

bool SmartLists::matches(
    const SmartListDefinition& definition, const TaskItem& task, const WaitingRule& waiting, const QDate& day)
{
    using StatusFilter = SmartListDefinition::StatusFilter;
    using WaitingFilter = SmartListDefinition::WaitingFilter;

    switch (definition.status) {
    case StatusFilter::Open:
        if (task.status.isClosed())
            return false;
        break;
    case StatusFilter::Done:
        if (!task.status.isClosed())
            return false;
        break;
    case StatusFilter::Any:
        break;
    }

    // Entries are alternatives: one tag at or below one entry is enough.
    const QStringList wanted = normalisedEntries(definition.tags);
    if (!wanted.isEmpty() && !anyTagSatisfies(task.tags, wanted))
        return false;

    // Exclusion wins over inclusion: with "project" wanted and "project/old" excluded, a task
    // tagged "project/old/a" passes the test above and fails here.
    const QStringList excluded = normalisedEntries(definition.excludedTags);
    if (!excluded.isEmpty() && anyTagSatisfies(task.tags, excluded))
        return false;

    if (!passesDate(definition.date, task, day))
        return false;

    switch (definition.waiting) {
    case WaitingFilter::Any:
        return true;
    case WaitingFilter::Waiting:
        return waiting.waitingOn(task).has_value();
    case WaitingFilter::NotWaiting:
        return !waiting.waitingOn(task).has_value();
    }
    return false;
}

bool SmartLists::passesFolderTest(const SmartListDefinition& definition, const QString& vaultRelativePath)
{
    if (definition.folders.isEmpty())
        return true;
    // Entries that trim to nothing are kept here, unlike those of tags, because an empty folder
    // entry admits every note. Dropping them would narrow the folders "/" and "work" to "work"
    // alone.
    QStringList entries;
    entries.reserve(definition.folders.size());
    for (const QString& folder : definition.folders)
        entries.append(normalisedEntry(folder));
    return passesFolderTest(entries, vaultRelativePath.toLower());
}

bool SmartLists::passesFolderTest(const QStringList& normalisedFolders, QStringView loweredPath)
{
    if (normalisedFolders.isEmpty())
        return true;
    // An entry must match whole path components from the start of the path: "work" covers
    // "work/a.md" but neither "workshop/a.md" nor "old/work/a.md". The path must therefore come
    // without a leading "/".
    for (const QString& entry : normalisedFolders) {
        if (entry.isEmpty())
            return true;
        if (loweredPath.size() > entry.size() && loweredPath.startsWith(entry)
            && loweredPath.at(entry.size()) == QLatin1Char('/'))
            return true;
    }
    return false;
}

PreferenceKey<QByteArray> SmartLists::preferenceKey(const QString& vaultId)
{
    return { QStringLiteral("zmb.vault.") + vaultId + QStringLiteral(".smartLists"), QByteArray() };
}

SmartListLoad SmartLists::loadAll(const QString& vaultId, const Preferences& preferences)
{
    const PreferenceKey<QByteArray> key = preferenceKey(vaultId);
    SmartListLoad load;
    if (!preferences.contains(key))
        return load;
    // Set ahead of the decoding so that every early return below reports it; it changes to Loaded
    // only once the last element has decoded.
    load.outcome = SmartListLoad::Outcome::Undecodable;
    const std::optional<QByteArray> data = preferences.stored(key);
    if (!data)
        return load;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return load;
    QList<SmartListDefinition> definitions;
    const QJsonArray array = document.array();
    // One bad element rejects the whole array. Returning just the readable lists would let the
    // next save drop the others for good.
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return load;
        std::optional<SmartListDefinition> definition = SmartListDefinition::fromJson(value.toObject());
        if (!definition)
            return load;
        definitions.append(std::move(*definition));
    }
    load.outcome = SmartListLoad::Outcome::Loaded;
    load.definitions = std::move(definitions);
    return load;
}

bool SmartLists::saveAll(
    const QList<SmartListDefinition>& definitions, const QString& vaultId, Preferences& preferences)
{
    const PreferenceKey<QByteArray> key = preferenceKey(vaultId);
    // With the key gone, the next `loadAll` reports NothingStored, where a stored "[]" would give
    // Loaded with no definitions.
    if (definitions.isEmpty())
        return preferences.remove(key);
    QJsonArray array;
    for (const SmartListDefinition& definition : definitions)
        array.append(definition.toJson());
    if (preferences.set(key, QJsonDocument(array).toJson(QJsonDocument::Compact)))
        return true;
    preferences.remove(key);
    return false;
}

} // namespace zembra
