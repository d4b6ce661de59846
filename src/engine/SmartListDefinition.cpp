/*
 * Converts smart-list definitions to and from JSON, and tag text between its typed and list forms,
 * and hashes definitions. The JSON writer and reader share one spelling of each filter: toJson
 * calls rawValue, while fromJson searches the constant case lists for the value whose rawValue
 * equals the string. Reading is all or nothing, so a caller gets a definition built from checked
 * values or nullopt. The only shared state is the three constant lists.
 */
#include "engine/SmartListDefinition.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonValue>

namespace zembra {

namespace {

// These lists are also what fromRaw searches: a new enumerator left out here would still be
// written by toJson, but fromJson would then reject the object.
const QList<SmartListDefinition::StatusFilter> kStatusFilters { SmartListDefinition::StatusFilter::Open,
    SmartListDefinition::StatusFilter::Done, SmartListDefinition::StatusFilter::Any };
const QList<SmartListDefinition::DateFilter> kDateFilters { SmartListDefinition::DateFilter::Any,
    SmartListDefinition::DateFilter::Overdue, SmartListDefinition::DateFilter::TodayAndOverdue,
    SmartListDefinition::DateFilter::Next7Days, SmartListDefinition::DateFilter::NoDate,
    SmartListDefinition::DateFilter::HasDate };
const QList<SmartListDefinition::WaitingFilter> kWaitingFilters { SmartListDefinition::WaitingFilter::Any,
    SmartListDefinition::WaitingFilter::Waiting, SmartListDefinition::WaitingFilter::NotWaiting };

// Linear search by exact, case-sensitive comparison, so "Open" does not match "open". The enum
// type picks the rawValue overload.
template <typename Enum> std::optional<Enum> fromRaw(const QList<Enum>& all, const QString& raw)
{
    for (Enum value : all) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

QJsonArray toArray(const QStringList& list)
{
    QJsonArray array;
    for (const QString& s : list)
        array.append(s);
    return array;
}

// A missing key arrives as an undefined value and fails like any other non-array. An empty array
// succeeds with an empty list, and a single non-string element rejects the whole array.
std::optional<QStringList> stringArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

// ASCII only, unlike QChar::isDigit, which also accepts the digits of other scripts.
bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The standard 36-character form, either letter case; nothing else (no braces, no spaces).
std::optional<QUuid> uuidFromString(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The groups are 8-4-4-4-12 digits long, so the hyphens fall at 8, 8+1+4 = 13, 18 and 23.
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? c != QLatin1Char('-') : !isHexDigit(c))
            return std::nullopt;
    }
    // QUuid::fromString signals malformed text with a null UUID and accepts braces, so the form
    // has to be checked before this call.
    return QUuid::fromString(text);
}

bool isTagTrimCharacter(QChar c)
{
    return c == QLatin1Char('#') || c == QLatin1Char('/') || c == QLatin1Char(' ');
}

} // namespace

// These strings are the JSON format: after changing one, fromJson rejects objects written with the
// old spelling.
QString rawValue(SmartListDefinition::StatusFilter filter)
{
    // With no default label, the compiler can warn when a new enumerator has no case. The return
    // after the switch is reached only by a value outside the enumerators.
    switch (filter) {
    case SmartListDefinition::StatusFilter::Open:
        return QStringLiteral("open");
    case SmartListDefinition::StatusFilter::Done:
        return QStringLiteral("done");
    case SmartListDefinition::StatusFilter::Any:
        return QStringLiteral("any");
    }
    return {};
}

QString rawValue(SmartListDefinition::DateFilter filter)
{
    switch (filter) {
    case SmartListDefinition::DateFilter::Any:
        return QStringLiteral("any");
    case SmartListDefinition::DateFilter::Overdue:
        return QStringLiteral("overdue");
    case SmartListDefinition::DateFilter::TodayAndOverdue:
        return QStringLiteral("todayAndOverdue");
    case SmartListDefinition::DateFilter::Next7Days:
        return QStringLiteral("next7Days");
    case SmartListDefinition::DateFilter::NoDate:
        return QStringLiteral("noDate");
    case SmartListDefinition::DateFilter::HasDate:
        return QStringLiteral("hasDate");
    }
    return {};
}

QString rawValue(SmartListDefinition::WaitingFilter filter)
{
    switch (filter) {
    case SmartListDefinition::WaitingFilter::Any:
        return QStringLiteral("any");
    case SmartListDefinition::WaitingFilter::Waiting:
        return QStringLiteral("waiting");
    case SmartListDefinition::WaitingFilter::NotWaiting:
        return QStringLiteral("notWaiting");
    }
    return {};
}

std::optional<SmartListDefinition::StatusFilter> statusFilterFromRaw(const QString& raw)
{
    return fromRaw(kStatusFilters, raw);
}

std::optional<SmartListDefinition::DateFilter> dateFilterFromRaw(const QString& raw)
{
    return fromRaw(kDateFilters, raw);
}

std::optional<SmartListDefinition::WaitingFilter> waitingFilterFromRaw(const QString& raw)
{
    return fromRaw(kWaitingFilters, raw);
}

const QList<SmartListDefinition::StatusFilter>& allStatusFilters()
{
    return kStatusFilters;
}
const QList<SmartListDefinition::DateFilter>& allDateFilters()
{
    return kDateFilters;
}
const QList<SmartListDefinition::WaitingFilter>& allWaitingFilters()
{
    return kWaitingFilters;
}

// QUuid prints lower-case digits, hence toUpper. uuidFromString takes either case, so the id
// survives a round trip.
QString SmartListDefinition::idString() const
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Empty lists and default filters are written too, because fromJson refuses an object that lacks
// any of these keys.
QJsonObject SmartListDefinition::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), idString());
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("folders"), toArray(folders));
    object.insert(QStringLiteral("tags"), toArray(tags));
    object.insert(QStringLiteral("excludedTags"), toArray(excludedTags));
    object.insert(QStringLiteral("status"), rawValue(status));
    object.insert(QStringLiteral("date"), rawValue(date));
    object.insert(QStringLiteral("waiting"), rawValue(waiting));
    return object;
}

std::optional<SmartListDefinition> SmartListDefinition::fromJson(const QJsonObject& object)
{
    const QJsonValue idValue = object.value(QStringLiteral("id"));
    const QJsonValue nameValue = object.value(QStringLiteral("name"));
    const QJsonValue statusValue = object.value(QStringLiteral("status"));
    const QJsonValue dateValue = object.value(QStringLiteral("date"));
    const QJsonValue waitingValue = object.value(QStringLiteral("waiting"));
    // An absent key yields an undefined value, so this one test covers both missing and wrongly
    // typed entries. An empty name passes.
    if (!idValue.isString() || !nameValue.isString() || !statusValue.isString() || !dateValue.isString()
        || !waitingValue.isString())
        return std::nullopt;

    const std::optional<QUuid> uuid = uuidFromString(idValue.toString());
    const std::optional<QStringList> folderList = stringArray(object.value(QStringLiteral("folders")));
    const std::optional<QStringList> tagList = stringArray(object.value(QStringLiteral("tags")));
    const std::optional<QStringList> excludedList = stringArray(object.value(QStringLiteral("excludedTags")));
    const auto statusFilter = statusFilterFromRaw(statusValue.toString());
    const auto dateFilter = dateFilterFromRaw(dateValue.toString());
    const auto waitingFilter = waitingFilterFromRaw(waitingValue.toString());
    if (!uuid || !folderList || !tagList || !excludedList || !statusFilter || !dateFilter || !waitingFilter)
        return std::nullopt;

    // The default initializer generates a fresh UUID here, which the next assignment replaces with
    // the stored one.
    SmartListDefinition definition;
    definition.id = *uuid;
    definition.name = nameValue.toString();
    definition.folders = *folderList;
    definition.tags = *tagList;
    definition.excludedTags = *excludedList;
    definition.status = *statusFilter;
    definition.date = *dateFilter;
    definition.waiting = *waitingFilter;
    return definition;
}

// Example: "#work/, ##a/b" gives "work" and "a/b". The comma ends "#work/", the space after it
// ends an empty part that is dropped, and the slash inside "a/b" stays because only the ends are
// trimmed.
QStringList SmartListDefinition::parseTagText(const QString& text)
{
    QStringList result;
    qsizetype partStart = 0;
    // Reads partStart by reference, so it must run before partStart moves past the separator.
    const auto takePart = [&](qsizetype end) {
        qsizetype from = partStart;
        qsizetype to = end;
        while (from < to && isTagTrimCharacter(text[from]))
            ++from;
        // The bound stops at `from`: in a part such as "##/" the first loop has already used up
        // everything, and nothing is appended.
        while (to > from && isTagTrimCharacter(text[to - 1]))
            --to;
        if (to > from)
            result.append(text.mid(from, to - from));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char(',') || text[i] == QLatin1Char(' ')) {
            takePart(i);
            partStart = i + 1;
        }
    }
    // The last part has no separator after it; without this call "home" alone would give no
    // entries.
    takePart(text.size());
    return result;
}

// parseTagText gives the same entries back as long as none contains a comma or space, or starts or
// ends with a trimmed character: "a b" would return as two.
QString SmartListDefinition::tagText(const QStringList& tags)
{
    return tags.join(QStringLiteral(", "));
}

// Must use only fields that operator== compares, so that equal definitions hash alike.
size_t qHash(const SmartListDefinition& definition, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, definition.id);
    seed = combine(seed, definition.name);
    for (const QStringList* list : { &definition.folders, &definition.tags, &definition.excludedTags }) {
        // The count marks where each list ends. Without it, "a" as the only folder and "a" as the
        // only tag would feed the same sequence; with it they feed 1, "a", 0, 0 and 0, 1, "a", 0.
        seed = combine(seed, list->size());
        for (const QString& s : *list)
            seed = combine(seed, s);
    }
    // Hashing the strings keeps the result independent of the enumerators' numeric order.
    seed = combine(seed, rawValue(definition.status));
    seed = combine(seed, rawValue(definition.date));
    seed = combine(seed, rawValue(definition.waiting));
    return seed;
}

} // namespace zembra
