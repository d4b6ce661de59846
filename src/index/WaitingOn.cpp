/*
 * Decides whether a task waits on someone and collects the names, from three kinds of marker: a
 * tag, @mentions and wiki links. Settings come out of the preferences as JSON, and a WaitingRule
 * pairs them with the set of people's note names read from disk. Both the full name list and the
 * grouping key are built on walkNames, which hands names to a callback in a fixed order, so the
 * two agree on which name comes first. The people set has to be loaded before links are judged,
 * since its absence and its emptiness mean opposite things there.
 */
#include "index/WaitingOn.h"

#include "engine/WikiLinks.h"
#include "platform/Preferences.h"
#include "platform/Text.h"
#include "vaults/DemoModeManager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QVarLengthArray>

namespace zembra {

namespace {

// toJson and fromJson share these keys. Renaming one makes settings already stored fail to decode,
// and load then falls back to the defaults.
const QString kTag = QStringLiteral("tag");
const QString kTagEnabled = QStringLiteral("tagEnabled");
const QString kMentionsEnabled = QStringLiteral("mentionsEnabled");
const QString kLinksEnabled = QStringLiteral("linksEnabled");
const QString kPeopleFolder = QStringLiteral("peopleFolder");

QString trimmedSpacesTabs(QStringView s)
{
    return text::trimmed(s).toString();
}

// Link target -> person name: the note name, its last path component, trimmed.
QString nameFromTarget(const QString& target)
{
    const QString note = WikiLinks::normalizedTarget(target);
    const qsizetype slash = note.lastIndexOf(QLatin1Char('/'));
    return trimmedSpacesTabs(slash < 0 ? QStringView(note) : QStringView(note).mid(slash + 1));
}

// Group 1 holds a bracketed target, group 2 a bare name. "@[[People/Anna|A]]" captures
// "People/Anna", and "@anna.b." captures "anna.b" because a bare name must end in a letter, digit
// or underscore. The lookbehind keeps "me@home" from counting as a mention.
const QRegularExpression& mentionPattern()
{
    thread_local const QRegularExpression pattern(
        QStringLiteral("(?<![\\p{L}\\p{N}_.@])@(?:\\[\\[([^\\[\\]|#]+)[^\\[\\]]*\\]\\]|"
                       "([\\p{L}\\p{N}_](?:[\\p{L}\\p{N}_.\\-]*[\\p{L}\\p{N}_])?))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The lookbehind skips embeds such as "![[Anna]]". The link inside "@[[Anna]]" does match here as
// well, so one mention can yield the same name twice; waitingOn drops the repeat.
const QRegularExpression& linkPattern()
{
    thread_local const QRegularExpression pattern(QStringLiteral("(?<!!)\\[\\[([^\\[\\]|]+)(?:\\|[^\\[\\]]+)?\\]\\]"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

void collectPeople(const QString& dirPath, QSet<QString>& names)
{
    const QDir dir(dirPath);
    // No QDir::Hidden: hidden notes and folders (and all below them) are skipped.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        // isDir follows symbolic links, so a linked folder arrives here and is left out, which
        // keeps the recursion from running in circles. A link to a note is still taken as a file.
        if (entry.isDir()) {
            if (!entry.isSymLink())
                collectPeople(entry.filePath(), names);
        } else if (entry.suffix().toLower() == QLatin1String("md")) {
            names.insert(entry.completeBaseName().toLower());
        }
    }
}

} // namespace

WaitingSettings WaitingSettings::defaults(const Preferences& preferences)
{
    WaitingSettings settings;
    settings.tagEnabled = preferences.get(kDemoModeEnabled);
    return settings;
}

WaitingSettings WaitingSettings::load(const Preferences& preferences)
{
    if (const auto data = preferences.stored(preferenceKey)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            // All or nothing: an object that fromJson refuses is not merged with the defaults, it
            // is replaced by them.
            if (auto settings = fromJson(document.object()))
                return *settings;
        }
    }
    return defaults(preferences);
}

bool WaitingSettings::save(Preferences& preferences) const
{
    return preferences.set(preferenceKey, QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

// Keeps the letter case of the setting, unlike wantedTag, whose result is meant for comparing.
std::optional<QString> WaitingSettings::effectiveTag() const
{
    const QString trimmedTag = trimmedSpacesTabs(tag);
    if (!tagEnabled || trimmedTag.isEmpty())
        return std::nullopt;
    return trimmedTag;
}

QJsonObject WaitingSettings::toJson() const
{
    return QJsonObject { { kTagEnabled, tagEnabled }, { kTag, tag }, { kMentionsEnabled, mentionsEnabled },
        { kLinksEnabled, linksEnabled }, { kPeopleFolder, peopleFolder } };
}

std::optional<WaitingSettings> WaitingSettings::fromJson(const QJsonObject& object)
{
    const auto tagEnabled = object.value(kTagEnabled);
    const auto tag = object.value(kTag);
    const auto mentions = object.value(kMentionsEnabled);
    const auto links = object.value(kLinksEnabled);
    const auto people = object.value(kPeopleFolder);
    // The types are checked first because toBool and toString would quietly turn a wrong type into
    // false or an empty string.
    if (!tagEnabled.isBool() || !tag.isString() || !mentions.isBool() || !links.isBool() || !people.isString())
        return std::nullopt;
    WaitingSettings settings;
    settings.tagEnabled = tagEnabled.toBool();
    settings.tag = tag.toString();
    settings.mentionsEnabled = mentions.toBool();
    settings.linksEnabled = links.toBool();
    settings.peopleFolder = people.toString();
    return settings;
}

QString WaitingRule::wantedTag() const
{
    return settings.tagEnabled ? trimmedSpacesTabs(settings.tag).toLower() : QString();
}

// With `wanted` "waiting", the tag "Waiting/Anna" matches with the name "Anna" in its written
// case, and plain "waiting" matches with a null name. "waitingroom" does not match, since the
// character after the prefix must be a slash.
WaitingRule::TagMatch WaitingRule::matchTag(QStringView tag, QStringView lowered, const QString& wanted)
{
    TagMatch match;
    if (wanted.isEmpty())
        return match;
    if (lowered == wanted) {
        match.matched = true;
    } else if (lowered.size() > wanted.size() && lowered.startsWith(wanted) && lowered.at(wanted.size()) == u'/') {
        match.matched = true;
        // Lowercasing can change the number of UTF-16 units, so the prefix is measured in
        // graphemes and cut from the original tag. For "waiting" that drops 7 + 1 = 8, the slash
        // included.
        const qsizetype dropCount = text::graphemeCount(wanted) + 1;
        const QStringView head = text::leftGraphemes(tag, dropCount);
        match.name = tag.mid(head.size()).toString();
    }
    return match;
}

std::optional<QStringList> WaitingRule::waitingOn(const TaskItem& task) const
{
    if (task.status.isClosed())
        return std::nullopt;
    const QString wanted = wantedTag();
    // Filled completely before any address is taken: appending may move the elements, which would
    // leave earlier pointers dangling.
    QVarLengthArray<TagMatch, 4> matches;
    QVarLengthArray<const TagMatch*, 4> pointers;
    if (!wanted.isEmpty()) {
        for (const QString& tag : task.tags)
            matches.append(matchTag(tag, tag.toLower(), wanted));
        for (const TagMatch& match : matches)
            pointers.append(&match);
    }
    return waitingOn(std::span<const TagMatch* const>(pointers.data(), size_t(pointers.size())), task.rawText);
}

// Walks the names a task waits on, in order: its tags' names, then its mentions, then its links to people.
// `name(QString)` is called for each (possibly empty) name and returns false to stop the walk. Returns whether
// anything matched before the walk ended.
template <typename Sink>
bool WaitingRule::walkNames(std::span<const TagMatch* const> tags, QStringView rawText, const Sink& name) const
{
    bool matched = false;
    for (const TagMatch* tag : tags) {
        if (tag->matched) {
            matched = true;
            // A null name means the bare tag: the task waits, but there is no name to hand on.
            // Each early return can say true because `matched` was set just before it.
            if (!tag->name.isNull() && !name(tag->name))
                return true;
        }
    }

    if (settings.mentionsEnabled && rawText.contains(QLatin1Char('@'))) {
        auto it = mentionPattern().globalMatch(rawText);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            matched = true;
            // A group that took no part in the match has a start of -1, which tells the bracketed
            // form from the bare one.
            const QString target = match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2);
            if (!name(nameFromTarget(target)))
                return true;
        }
    }

    if (settings.linksEnabled && rawText.contains(QLatin1String("[["))) {
        auto it = linkPattern().globalMatch(rawText);
        while (it.hasNext()) {
            const QString person = nameFromTarget(it.next().captured(1));
            // Without a people set every link counts; with an empty set none does. A link to an
            // unknown note leaves `matched` alone, so it cannot make a task wait by itself.
            if (!peopleNames || peopleNames->contains(person.toLower())) {
                matched = true;
                if (!name(person))
                    return true;
            }
        }
    }
    return matched;
}

std::optional<QStringList> WaitingRule::waitingOn(std::span<const TagMatch* const> tags, QStringView rawText) const
{
    QStringList names;
    const bool matched = walkNames(tags, rawText, [&](const QString& name) {
        names.append(name);
        return true;
    });
    // No marker at all gives an absent result, whereas a bare waiting tag gives a present but
    // empty list.
    if (!matched)
        return std::nullopt;

    // Names are compared in lowercase and the first spelling wins: the tag "waiting/Anna" followed
    // by "@anna" yields just "Anna".
    QStringList result;
    QSet<QString> seen;
    for (const QString& name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        const QString key = name.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(name);
    }
    return result;
}

std::optional<QString> WaitingRule::waitingKey(std::span<const TagMatch* const> tags, QStringView rawText) const
{
    QString first;
    // Returning true passes over an empty name, and returning false ends the walk at the first
    // real one. If no real name turns up, `first` stays empty, which is the key for waiting on
    // nobody named.
    const bool matched = walkNames(tags, rawText, [&](const QString& name) {
        if (name.isEmpty())
            return true;
        first = name.toLower();
        return false;
    });
    if (!matched)
        return std::nullopt;
    return first;
}

std::optional<QSet<QString>> WaitingRule::loadPeopleNames(const QString& peopleFolder, const QUrl& vaultRoot)
{
    // Strips slashes and spaces from both ends, so " /People/ " becomes "People" and is read
    // relative to the vault. A setting made up of those alone counts as blank.
    QStringView folder(peopleFolder);
    auto isTrimmed = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char(' '); };
    while (!folder.isEmpty() && isTrimmed(folder.front()))
        folder = folder.mid(1);
    while (!folder.isEmpty() && isTrimmed(folder.back()))
        folder.chop(1);
    if (folder.isEmpty())
        return std::nullopt;

    QSet<QString> names;
    // cleanPath resolves ".." in the text, so with root "/v" the setting "../Other" becomes
    // "/Other" and fails the prefix test. The slash in that test keeps "/v2" from passing as part
    // of "/v". A URL that is not a local file gives an empty root, which needs its own check
    // because any absolute path would start with "/".
    const QString root = QDir::cleanPath(vaultRoot.toLocalFile());
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + folder.toString());
    // The setting names a folder of the vault: one that climbs out of it ("..") lists nobody.
    if (root.isEmpty() || !path.startsWith(root + QLatin1Char('/')))
        return names;
    collectPeople(path, names);
    return names;
}

} // namespace zembra
