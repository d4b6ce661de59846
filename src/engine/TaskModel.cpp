/*
 * Converts task model values to and from the forms used outside the model: checkbox markers,
 * priority names and emoji, ids, hashes, ISO 8601 instants, JSON, and a note built from its text
 * and URL. The two JSON directions mirror each other: statuses travel as their marker, days as
 * local midnight with an offset, subtasks by recursion, so a change to one side needs the same
 * change on the other. Reading is all or nothing, and one unusable field rejects the whole item
 * with its parents. Ids and the seed behind them belong to one run of the process, so a stored id
 * is never taken back. Equality and hashing of a task must change together.
 */
#include "engine/TaskModel.h"

#include "platform/Clock.h"
#include "platform/FileUrl.h"
#include "platform/Text.h"

#include <QFileInfo>
#include <QHash>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zembra {

// Inverse of marker(), except that "x" and "X" both become Done, so an "X" that is read and
// written again comes out as "x".
TaskStatus TaskStatus::fromMarker(const QString& c)
{
    if (c.size() == 1) {
        switch (c.front().unicode()) {
        case u' ':
            return open();
        case u'x':
        case u'X':
            return done();
        case u'/':
            return inProgress();
        case u'-':
            return cancelled();
        case u'>':
            return forwarded();
        case u'<':
            return scheduled();
        case u'?':
            return question();
        case u'!':
            return important();
        default:
            break;
        }
    }
    // Besides unknown single characters this takes every string that is not exactly one UTF-16
    // unit: an empty one, or an emoji stored as a surrogate pair, which is kept whole.
    return custom(c);
}

QString TaskStatus::marker() const
{
    switch (m_kind) {
    case Open:
        return QStringLiteral(" ");
    case Done:
        return QStringLiteral("x");
    case InProgress:
        return QStringLiteral("/");
    case Cancelled:
        return QStringLiteral("-");
    case Forwarded:
        return QStringLiteral(">");
    case Scheduled:
        return QStringLiteral("<");
    case Question:
        return QStringLiteral("?");
    case Important:
        return QStringLiteral("!");
    case Custom:
        return m_custom;
    }
    return QStringLiteral(" ");
}

// The custom character counts only for the Custom kind. Every other kind hashes with a null string
// in its place, so the kind alone decides.
size_t qHash(const TaskStatus& status, size_t seed) noexcept
{
    return qHashMulti(
        seed, int(status.kind()), status.kind() == TaskStatus::Custom ? status.customCharacter() : QString());
}

// The range is checked before the cast, because the cast itself would accept any int: 1 and 5
// pass, 0 and 6 give none. The JSON reader relies on this to refuse an unknown priority.
std::optional<Priority> priorityFromRaw(int raw)
{
    if (raw < 1 || raw > 5)
        return std::nullopt;
    return Priority(raw);
}

// Reverses a local copy of allPriorities(), so a change to that order carries over here without an
// edit.
QList<Priority> priorityMenuOrder()
{
    QList<Priority> order = allPriorities();
    std::reverse(order.begin(), order.end());
    return order;
}

QString priorityName(Priority p)
{
    switch (p) {
    case Priority::Lowest:
        return QStringLiteral("Lowest");
    case Priority::Low:
        return QStringLiteral("Low");
    case Priority::Medium:
        return QStringLiteral("Medium");
    case Priority::High:
        return QStringLiteral("High");
    case Priority::Highest:
        return QStringLiteral("Highest");
    }
    // Reached only by a value that is none of the enumerators; the caller then gets a null string.
    return {};
}

QString priorityEmoji(Priority p)
{
    switch (p) {
    case Priority::Lowest:
        return QStringLiteral("⏬");
    case Priority::Low:
        return QStringLiteral("🔽");
    case Priority::Medium:
        return QStringLiteral("🔼");
    case Priority::High:
        return QStringLiteral("⏫");
    case Priority::Highest:
        return QStringLiteral("🔺");
    }
    return {};
}

size_t qHash(const TaskRef& ref, size_t seed) noexcept
{
    return qHashMulti(seed, ref.fileURL, ref.lineIndex);
}

namespace {
// Seeded once per process, so ids never survive a relaunch by accident.
size_t processSeed()
{
    // A local static is initialised once even when several threads arrive together, so all ids of
    // a run are built on the same seed.
    static const size_t seed = size_t(QRandomGenerator::system()->generate64());
    return seed;
}
} // namespace

// Built anew on each call, so the id changes as soon as the line moves or its raw text is edited.
QString TaskItem::id() const
{
    return taskItemId(sourceFile, lineIndex, rawText);
}

QString taskItemId(const QUrl& file, int lineIndex, QAnyStringView rawText)
{
    // One scratch string per thread, so no lock is needed; the view made with it is used up before
    // the function returns.
    thread_local QString buffer;
    const quint64 h = quint64(::qHash(text::utf16View(rawText, buffer), processSeed()));
    return file.toString(QUrl::FullyEncoded) + QLatin1Char('#') + QString::number(lineIndex) + QLatin1Char('#')
        + QString::number(h);
}

// The id is not compared, since it follows from the file, line index and raw text that are. A
// field added here should also go into qHash below; a field hashed there but not compared here
// would let equal tasks hash differently and get lost in a QHash or QSet. The four-iterator
// std::equal also returns false for subtask lists of different length.
bool operator==(const TaskItem& a, const TaskItem& b)
{
    return a.sourceFile == b.sourceFile && a.lineIndex == b.lineIndex && a.lineCount == b.lineCount
        && a.indentLevel == b.indentLevel && a.status == b.status && a.text == b.text && a.rawText == b.rawText
        && a.descriptionLines == b.descriptionLines && a.due == b.due && a.scheduled == b.scheduled
        && a.start == b.start && a.done == b.done && a.priority == b.priority && a.recurrence == b.recurrence
        && a.tags == b.tags && a.groupHeading == b.groupHeading && a.hasCheckbox == b.hasCheckbox
        && std::equal(a.subtasks.begin(), a.subtasks.end(), b.subtasks.begin(), b.subtasks.end());
}

namespace {
// Mixes in whether a value is present as well as the value's own hash, so an absent value is not
// confused with a present one that happens to hash to 0.
template <typename T, typename H> size_t hashOptional(const std::optional<T>& value, size_t seed, H hash)
{
    return value ? qHashMulti(seed, true, hash(*value)) : ::qHash(false, seed);
}
size_t dayHash(const QDate& day)
{
    return ::qHash(day.toJulianDay());
}
} // namespace

size_t qHash(const TaskItem& task, size_t seed) noexcept
{
    // Covers every field that equality compares, subtasks recursively.
    size_t h = qHashMulti(seed, task.sourceFile, task.lineIndex, task.lineCount, task.indentLevel, task.status,
        task.text, task.rawText, task.descriptionLines, task.tags, task.hasCheckbox);
    // Each subtask is hashed from the caller's seed and then folded into the running hash, so the
    // order of the subtasks counts, as it does in equality.
    for (const TaskItem& sub : task.subtasks)
        h = qHashMulti(h, qHash(sub, seed));
    // Each result seeds the next step, so the position of a day matters: the same date as due or
    // as start feeds the hash differently.
    for (const std::optional<QDate>* day : { &task.due, &task.scheduled, &task.start, &task.done })
        h = hashOptional(*day, h, dayHash);
    h = hashOptional(task.priority, h, [](Priority p) { return ::qHash(rawValue(p)); });
    h = hashOptional(task.recurrence, h, [](const RecurrenceRule& r) { return ::qHash(r.raw); });
    h = hashOptional(task.groupHeading, h, [](const QString& s) { return ::qHash(s); });
    return h;
}

// ---- days as ISO 8601 instants -------------------------------------------------------------------------------

QString dayToIsoInstant(const QDate& day)
{
    // Local midnight (or the first moment of the day when a clock change skips midnight) with its offset.
    const QDateTime local = day.startOfDay(Qt::LocalTime);
    const int offset = local.offsetFromUtc();
    // The sign is taken off before the split and written once in front. An offset of -12600
    // seconds gives 210 minutes, hence "-03:30"; dividing the negative number would put a minus
    // sign in both parts.
    const int absMinutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2")
              .arg(absMinutes / 60, 2, 10, QLatin1Char('0'))
              .arg(absMinutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QDate> dayFromIsoInstant(const QString& text)
{
    // An instant needs its offset: "Z" or "+hh:mm" / "-hh:mm" (also "+hhmm") after the time.
    const qsizetype tpos = text.indexOf(u'T');
    // Index 10 is where "T" stands after a "yyyy-MM-dd" date. The test also refuses text without
    // any "T", where indexOf gives -1.
    if (tpos != 10)
        return std::nullopt;
    // Only the part after "T" is searched for an offset, because the hyphens of the date would
    // otherwise count as a minus sign.
    const QStringView time = QStringView(text).sliced(tpos + 1);
    const bool hasOffset = time.endsWith(u'Z') || time.contains(u'+') || time.contains(u'-');
    if (!hasOffset)
        return std::nullopt;
    // The parsed value keeps the written offset, so "2024-05-01T00:00:00+02:00" yields 1 May,
    // although that moment is still 30 April in UTC.
    const QDateTime instant = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!instant.isValid())
        return std::nullopt;
    // The calendar day in the offset the writer used, whatever the reader's zone.
    return instant.date();
}

// ---- JSON form of TaskItem -----------------------------------------------------------------------------------

namespace {
QJsonArray stringArray(const QStringList& list)
{
    QJsonArray array;
    for (const QString& s : list)
        array.append(s);
    return array;
}

// A missing key gives an undefined value, which is not a string, so absence and a wrong type fail
// alike. On failure `out` is left untouched.
bool readString(const QJsonObject& o, QLatin1StringView key, QString& out)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readInt(const QJsonObject& o, QLatin1StringView key, int& out)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles: 3.0 is accepted, 3.5 and 3e9 are refused. The range must be
    // checked before the cast, since converting a double that does not fit into an int is
    // undefined behaviour.
    if (d != std::floor(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return false;
    out = int(d);
    return true;
}

// On a non-string element `out` already holds the elements before it; fromJson then drops the
// whole item, so the partial list goes no further.
bool readStringArray(const QJsonObject& o, QLatin1StringView key, QStringList& out)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        return false;
    const QJsonArray array = v.toArray();
    out.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (!item.isString())
            return false;
        out.append(item.toString());
    }
    return true;
}

// Absent or null reads as none; any other non-matching value fails the read.
bool isAbsent(const QJsonValue& v)
{
    return v.isUndefined() || v.isNull();
}

// True means that nothing was wrong, not that a day was found: an absent key succeeds and leaves
// `out` as it was. Text that is present but does not parse fails.
bool readDay(const QJsonObject& o, QLatin1StringView key, std::optional<QDate>& out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    if (!v.isString())
        return false;
    out = dayFromIsoInstant(v.toString());
    return out.has_value();
}

// A missing or invalid day leaves the key out, which readDay takes as none.
void writeDay(QJsonObject& o, QLatin1StringView key, const std::optional<QDate>& day)
{
    if (day && day->isValid())
        o.insert(key, dayToIsoInstant(*day));
}
} // namespace

QJsonObject TaskItem::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1StringView("id"), id());
    o.insert(QLatin1StringView("sourceFile"), fileUrlString(sourceFile));
    o.insert(QLatin1StringView("lineIndex"), lineIndex);
    o.insert(QLatin1StringView("lineCount"), lineCount);
    o.insert(QLatin1StringView("indentLevel"), indentLevel);
    o.insert(QLatin1StringView("status"), status.marker());
    o.insert(QLatin1StringView("text"), text);
    o.insert(QLatin1StringView("rawText"), rawText);
    o.insert(QLatin1StringView("descriptionLines"), stringArray(descriptionLines));
    QJsonArray subs;
    for (const TaskItem& sub : subtasks)
        subs.append(sub.toJson());
    o.insert(QLatin1StringView("subtasks"), subs);
    writeDay(o, QLatin1StringView("due"), due);
    writeDay(o, QLatin1StringView("scheduled"), scheduled);
    writeDay(o, QLatin1StringView("start"), start);
    writeDay(o, QLatin1StringView("done"), done);
    if (priority)
        o.insert(QLatin1StringView("priority"), rawValue(*priority));
    if (recurrence)
        o.insert(QLatin1StringView("recurrence"), QJsonObject { { QStringLiteral("raw"), recurrence->raw } });
    o.insert(QLatin1StringView("tags"), stringArray(tags));
    if (groupHeading)
        o.insert(QLatin1StringView("groupHeading"), *groupHeading);
    o.insert(QLatin1StringView("hasCheckbox"), hasCheckbox);
    return o;
}

std::optional<TaskItem> TaskItem::fromJson(const QJsonObject& o)
{
    TaskItem t;
    QString idText, fileText, statusText;
    // The id must be there as a string, but its text is not used: id() computes it again under the
    // seed of the running process. The chain stops at the first field that fails, and the
    // half-filled `t` is discarded.
    if (!readString(o, QLatin1StringView("id"), idText) || !readString(o, QLatin1StringView("sourceFile"), fileText)
        || !readInt(o, QLatin1StringView("lineIndex"), t.lineIndex)
        || !readInt(o, QLatin1StringView("lineCount"), t.lineCount)
        || !readInt(o, QLatin1StringView("indentLevel"), t.indentLevel)
        || !readString(o, QLatin1StringView("status"), statusText) || !readString(o, QLatin1StringView("text"), t.text)
        || !readString(o, QLatin1StringView("rawText"), t.rawText)
        || !readStringArray(o, QLatin1StringView("descriptionLines"), t.descriptionLines)
        || !readStringArray(o, QLatin1StringView("tags"), t.tags))
        return std::nullopt;

    // Strict mode refuses a malformed URL where the default mode would try to repair it.
    t.sourceFile = QUrl(fileText, QUrl::StrictMode);
    if (!t.sourceFile.isValid() || t.sourceFile.isEmpty())
        return std::nullopt;
    // The first character decides; an empty string is an open checkbox.
    t.status = statusText.isEmpty() ? TaskStatus::open()
                                    : TaskStatus::fromMarker(text::leftGraphemes(statusText, 1).toString());

    // Required even without subtasks, for which toJson writes an empty array.
    const QJsonValue subs = o.value(QLatin1StringView("subtasks"));
    if (!subs.isArray())
        return std::nullopt;
    for (const QJsonValue& sub : subs.toArray()) {
        if (!sub.isObject())
            return std::nullopt;
        std::optional<TaskItem> child = fromJson(sub.toObject());
        if (!child)
            return std::nullopt;
        t.subtasks.append(std::move(*child));
    }

    if (!readDay(o, QLatin1StringView("due"), t.due) || !readDay(o, QLatin1StringView("scheduled"), t.scheduled)
        || !readDay(o, QLatin1StringView("start"), t.start) || !readDay(o, QLatin1StringView("done"), t.done))
        return std::nullopt;

    if (const QJsonValue p = o.value(QLatin1StringView("priority")); !isAbsent(p)) {
        int raw = 0;
        if (!readInt(o, QLatin1StringView("priority"), raw))
            return std::nullopt;
        // A whole number outside 1 to 5 fails the read instead of being dropped as "no priority".
        t.priority = priorityFromRaw(raw);
        if (!t.priority)
            return std::nullopt;
    }

    if (const QJsonValue r = o.value(QLatin1StringView("recurrence")); !isAbsent(r)) {
        if (!r.isObject())
            return std::nullopt;
        QString raw;
        if (!readString(r.toObject(), QLatin1StringView("raw"), raw))
            return std::nullopt;
        // The rule text is taken over as it stands; this reader does not check that it can be
        // understood.
        t.recurrence = RecurrenceRule { raw };
    }

    if (const QJsonValue g = o.value(QLatin1StringView("groupHeading")); !isAbsent(g)) {
        if (!g.isString())
            return std::nullopt;
        // An empty string is kept as a heading and stays distinct from none.
        t.groupHeading = g.toString();
    }

    const QJsonValue check = o.value(QLatin1StringView("hasCheckbox"));
    if (!check.isBool())
        return std::nullopt;
    t.hasCheckbox = check.toBool();
    return t;
}

// ---- Note ----------------------------------------------------------------------------------------------------

namespace {
QString titleOf(const QUrl& url)
{
    QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty()) // a URL ending in "/": its last component is the folder's name
        name = QUrl(url.adjusted(QUrl::StripTrailingSlash)).fileName(QUrl::FullyDecoded);
    // Cuts the last extension only: "Plan v1.2.md" becomes "Plan v1.2". A name whose last dot
    // comes first (".hidden") or ends it ("Draft.") stays whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && dot < name.size() - 1)
        name.truncate(dot);
    return name;
}
} // namespace

// The content comes from the caller; the disk is asked only for the modification time. The member
// initialisers use nothing but the parameters, so they do not depend on the order of the members.
Note::Note(const QString& text, const QUrl& url, const Clock& clock)
    : id(fileUrlString(url))
    , title(titleOf(url))
    , content(text)
    , path(url)
    , frontmatter(parseFrontmatter(text))
{
    QDateTime modified;
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        if (info.exists())
            modified = info.lastModified();
    }
    // The clock's time stands in whenever no file time was found: a URL that is not local, a file
    // that does not exist, or an invalid time from the file system.
    modifiedDate = modified.isValid() ? modified.toUTC() : clock.now().toUTC();
}

QMap<QString, QString> parseFrontmatter(const QString& text)
{
    QMap<QString, QString> map;
    if (!text.startsWith(QLatin1StringView("---")))
        return map;
    // The lines are views into `text` and own nothing; toString() at the insertion makes the
    // copies that outlive the call.
    const QList<QStringView> lines = text::splitLines(text);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (line == u"---")
            break;
        // Colons with nothing before them (since the line's start or the last skipped colon) are skipped; the
        // first colon with something before it splits the line once.
        qsizetype begin = 0;
        while (begin < line.size() && line[begin] == u':')
            ++begin;
        // For "::a: b:c" the search starts at index 2 and finds the colon at 3, so the key is "a"
        // and the value "b:c"; later colons stay in the value.
        const qsizetype colon = line.indexOf(u':', begin);
        if (colon < 0)
            continue;
        const QStringView value = line.sliced(colon + 1);
        // Tested before trimming: "due:" adds no entry, while "due: " adds one with an empty
        // value.
        if (value.isEmpty())
            continue;
        // A key that occurs twice keeps its last value, because insert replaces the earlier one.
        // Indentation is trimmed away, so nested keys land in the same flat map.
        map.insert(text::trimmedSpacesAndTabs(line.sliced(begin, colon - begin)).toString(),
            text::trimmedSpacesAndTabs(value).toString());
    }
    return map;
}

} // namespace zembra
