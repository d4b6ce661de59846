#include "platform/FileSearchIndex.h"

#include "platform/FileSave.h"
#include "platform/Json.h"
#include "platform/NoteReader.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <algorithm>
#include <sys/stat.h>

namespace zembra {

namespace {

Q_LOGGING_CATEGORY(lcSearchIndex, "zembra.SearchIndex")

constexpr int kVersion = 1;
// The file holds task titles and tags: the user's alone, from the moment it exists.
constexpr mode_t kFileMode = 0600;
const QString kDamaged
    = QStringLiteral("The search index is damaged; Zembra rebuilds it the next time it indexes the vault.");

void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// `"<id>":{...}`
QByteArray encodeMember(const SearchEntry& entry)
{
    QByteArray out;
    out.reserve(64 + entry.title.size() * 2);
    appendJsonString(out, entry.id);
    out += ":{\"title\":";
    appendJsonString(out, entry.title);
    if (entry.description) {
        out += ",\"description\":";
        appendJsonString(out, *entry.description);
    }
    if (entry.dueDate) {
        out += ",\"dueDate\":";
        appendJsonString(out, entry.dueDate->toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (!entry.keywords.isEmpty()) {
        out += ",\"keywords\":[";
        for (qsizetype i = 0; i < entry.keywords.size(); ++i) {
            if (i > 0)
                out += ',';
            appendJsonString(out, entry.keywords[i]);
        }
        out += ']';
    }
    out += '}';
    return out;
}

QByteArray encodeMembers(const QList<QByteArray>& members)
{
    qsizetype size = 40;
    for (const QByteArray& member : members)
        size += member.size() + 1;
    QByteArray out;
    out.reserve(size);
    out += "{\"version\":";
    out += QByteArray::number(kVersion);
    out += ",\"entries\":{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ',';
        out += members[i];
    }
    out += "}}\n";
    return out;
}

std::optional<SearchEntry> decodeEntry(const QString& id, const QJsonValue& value)
{
    if (!value.isObject() || id.isEmpty())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue title = o.value(QStringLiteral("title"));
    if (!title.isString())
        return std::nullopt;
    SearchEntry entry;
    entry.id = id;
    entry.title = title.toString();
    if (const QJsonValue d = o.value(QStringLiteral("description")); d.isString())
        entry.description = d.toString();
    else if (!d.isUndefined())
        return std::nullopt;
    if (const QJsonValue due = o.value(QStringLiteral("dueDate")); due.isString()) {
        const QDate day = QDate::fromString(due.toString(), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            return std::nullopt;
        entry.dueDate = day;
    } else if (!due.isUndefined()) {
        return std::nullopt;
    }
    if (const QJsonValue k = o.value(QStringLiteral("keywords")); k.isArray()) {
        for (const QJsonValue& keyword : k.toArray()) {
            if (!keyword.isString())
                return std::nullopt;
            entry.keywords.append(keyword.toString());
        }
    } else if (!k.isUndefined()) {
        return std::nullopt;
    }
    return entry;
}

Expected<QList<SearchEntry>, QString> decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = json::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unexpected(kDamaged);
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("version")).toInt(-1) != kVersion)
        return unexpected(kDamaged);
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    if (!entries.isObject())
        return unexpected(kDamaged);
    const QJsonObject map = entries.toObject();
    QList<SearchEntry> out;
    out.reserve(map.size());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        std::optional<SearchEntry> entry = decodeEntry(it.key(), it.value());
        if (!entry)
            return unexpected(kDamaged);
        out.append(std::move(*entry));
    }
    return out;
}

bool containsTerm(const SearchEntry& entry, const QString& term)
{
    if (entry.title.contains(term, Qt::CaseInsensitive))
        return true;
    if (entry.description && entry.description->contains(term, Qt::CaseInsensitive))
        return true;
    const QStringView bare = term.startsWith(u'#') ? QStringView(term).mid(1) : QStringView(term);
    for (const QString& keyword : entry.keywords) {
        if (keyword.contains(term, Qt::CaseInsensitive)
            || (!bare.isEmpty() && keyword.contains(bare, Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

} // namespace

FileSearchIndex::FileSearchIndex(QString path)
    : m_path(std::move(path))
{
}

void FileSearchIndex::indexEntries(const QList<SearchEntry>& entries)
{
    update({}, entries);
}

void FileSearchIndex::deleteEntries(const QStringList& ids)
{
    update(ids, {});
}

void FileSearchIndex::deleteAll()
{
    QMutexLocker lock(&m_mutex);
    m_encoded.clear();
    m_loaded = true;
    write();
}

void FileSearchIndex::update(const QStringList& ids, const QList<SearchEntry>& entries)
{
    QMutexLocker lock(&m_mutex);
    loadOnce();
    apply(ids, entries);
    write();
}

void FileSearchIndex::loadOnce()
{
    if (m_loaded)
        return;
    m_loaded = true;
    const auto entries = read(m_path);
    if (!entries) {
        qCWarning(lcSearchIndex) << "Starting the search index afresh:" << entries.error();
        return;
    }
    apply({}, *entries);
}

void FileSearchIndex::apply(const QStringList& ids, const QList<SearchEntry>& entries)
{
    for (const QString& id : ids)
        m_encoded.remove(id);
    for (const SearchEntry& entry : entries)
        m_encoded.insert(entry.id, encodeMember(entry));
}

void FileSearchIndex::write()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray bytes = encodeMembers(m_encoded.values());
    if (auto saved = FileSave::replaceAtomically(m_path, bytes, kFileMode); !saved)
        qCWarning(lcSearchIndex) << "Could not write the search index:" << saved.error().description;
}

Expected<QList<SearchEntry>, QString> FileSearchIndex::read(const QString& path)
{
    const auto bytes = NoteReader::readBytes(path);
    if (!bytes) {
        if (bytes.error() == NoteReadError::NotFound)
            return QList<SearchEntry> {};
        return unexpected(QStringLiteral("The search index cannot be read (%1); Zembra rebuilds it the next time "
                                         "it indexes the vault.")
                              .arg(describe(bytes.error())));
    }
    return decode(*bytes);
}

QByteArray FileSearchIndex::encode(const QList<SearchEntry>& entries)
{
    QList<QByteArray> members;
    members.reserve(entries.size());
    for (const SearchEntry& entry : entries)
        members.append(encodeMember(entry));
    return encodeMembers(members);
}

QList<SearchEntry> findSearchEntries(const QList<SearchEntry>& entries, const QStringList& terms)
{
    QStringList wanted;
    for (const QString& term : terms) {
        const QString trimmed = term.trimmed();
        if (!trimmed.isEmpty())
            wanted.append(trimmed);
    }
    if (wanted.isEmpty())
        return {};
    QList<SearchEntry> found;
    for (const SearchEntry& entry : entries) {
        if (std::all_of(wanted.cbegin(), wanted.cend(), [&](const QString& term) { return containsTerm(entry, term); }))
            found.append(entry);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(found.begin(), found.end(), [&](const SearchEntry& a, const SearchEntry& b) {
        const int order = collator.compare(a.title, b.title);
        return order != 0 ? order < 0 : a.id < b.id;
    });
    return found;
}

SearchIndexReader::SearchIndexReader(QString path)
    : m_path(std::move(path))
{
}

Expected<QList<SearchEntry>, QString> SearchIndexReader::entries()
{
    // Every write replaces the file, so a new version is a new inode.
    struct stat st { };
    Stamp stamp;
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0)
        stamp = Stamp { quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec) };
    if (!m_cached || stamp != m_stamp) {
        m_cached = FileSearchIndex::read(m_path);
        m_stamp = stamp;
    }
    return *m_cached;
}

} // namespace zembra
