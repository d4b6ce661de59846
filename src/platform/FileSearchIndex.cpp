/*
 * Keeps searchable entries in one versioned JSON file and finds them again. The writing side holds
 * each entry already encoded under its id; a change loads the file once, edits that map and
 * rewrites the whole file, all under one mutex, so unchanged entries are not encoded again. The
 * reading side decodes the file into a list and keeps it until the file's stat data changes.
 * findSearchEntries then filters and sorts such a list without touching the disk.
 */
#include "platform/FileSearchIndex.h"

#include "platform/FileSave.h"
#include "platform/Json.h"
#include "platform/NoteReader.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <simdjson.h>
#include <sys/stat.h>

namespace zembra {

namespace {

Q_LOGGING_CATEGORY(lcSearchIndex, "zembra.SearchIndex")

constexpr int kVersion = 1;
// The file holds task titles and tags: the user's alone, from the moment it exists.
constexpr mode_t kFileMode = 0600;
const QString kDamaged
    = QStringLiteral("The search index is damaged; Zembra rebuilds it the next time it indexes the vault.");

// Escapes byte by byte, which is sound for UTF-8: the bytes of a multi-byte character are 0x80 or
// above, so they match neither the quote, the backslash nor the control range and pass through
// unchanged.
void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters without this cast.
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
    // Unset fields and an empty keyword list are left out; decodeEntry reads a missing field back
    // as unset or empty.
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

// The file's bytes from the encoded members, into `out` (its capacity is kept from one write to the next).
template <typename Members> void encodeMembers(const Members& members, QByteArray& out)
{
    // The text around the members takes 27 bytes with a one-digit version, so 40 leaves room; each
    // member adds one byte for its comma.
    qsizetype size = 40;
    for (const QByteArray& member : members)
        size += member.size() + 1;
    // clear() would release the buffer; resize(0) empties it without that.
    out.resize(0);
    out.reserve(size);
    out += "{\"version\":";
    out += QByteArray::number(kVersion);
    out += ",\"entries\":{";
    bool first = true;
    for (const QByteArray& member : members) {
        if (!first)
            out += ',';
        first = false;
        out += member;
    }
    out += "}}\n";
}

QString text(std::string_view utf8)
{
    return json::fromUtf8(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

// Strict about the fields it knows: an empty id, a missing title, a wrong type or an impossible
// date gives none, and decode then rejects the whole file. Fields with other names are skipped.
std::optional<SearchEntry> decodeEntry(std::string_view id, simdjson::dom::element value)
{
    simdjson::dom::object o;
    // simdjson's get returns an error code, so a true result here means failure.
    if (id.empty() || value.get_object().get(o))
        return std::nullopt;
    SearchEntry entry;
    entry.id = text(id);
    bool hasTitle = false;
    for (const auto field : o) {
        if (field.key == "title") {
            std::string_view title;
            if (field.value.get_string().get(title))
                return std::nullopt;
            entry.title = text(title);
            hasTitle = true;
        } else if (field.key == "description") {
            std::string_view description;
            if (field.value.get_string().get(description))
                return std::nullopt;
            entry.description = text(description);
        } else if (field.key == "dueDate") {
            std::string_view due;
            if (field.value.get_string().get(due))
                return std::nullopt;
            const QDate day = QDate::fromString(text(due), QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid())
                return std::nullopt;
            entry.dueDate = day;
        } else if (field.key == "keywords") {
            simdjson::dom::array keywords;
            if (field.value.get_array().get(keywords))
                return std::nullopt;
            for (const simdjson::dom::element keyword : keywords) {
                std::string_view word;
                if (keyword.get_string().get(word))
                    return std::nullopt;
                entry.keywords.append(text(word));
            }
        }
    }
    if (!hasTitle)
        return std::nullopt;
    return entry;
}

Expected<QList<SearchEntry>, QString> decode(const QByteArray& bytes)
{
    // Owns the parsed document that the elements and string views below point into; text() makes
    // QStrings from them while it is still alive.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // The reader left the padding the parser reads past the end.
    if (parser.parse(bytes.constData(), size_t(bytes.size()), false).get(root))
        return unexpected(kDamaged);
    simdjson::dom::object rootObject;
    int64_t version = 0;
    simdjson::dom::object entries;
    // The checks run left to right and stop at the first failure. A file with another version
    // number counts as damaged, so changing kVersion makes old files start afresh.
    if (root.get_object().get(rootObject) || rootObject["version"].get_int64().get(version) || version != kVersion
        || rootObject["entries"].get_object().get(entries))
        return unexpected(kDamaged);
    QList<SearchEntry> out;
    out.reserve(qsizetype(entries.size()));
    for (const auto member : entries) {
        std::optional<SearchEntry> entry = decodeEntry(member.key, member.value);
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
    // Keywords are tried with and without the term's leading "#", so "#home" finds the keyword
    // "home". A lone "#" leaves nothing, and an empty string is contained in every keyword, hence
    // the isEmpty test below.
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
    // Nothing needs reading first, as all of it goes. Marking the map as loaded also stops a later
    // update from bringing back old entries if this write fails.
    m_loaded = true;
    write();
}

void FileSearchIndex::update(const QStringList& ids, const QList<SearchEntry>& entries)
{
    // Held from loading to writing, so concurrent changes cannot overwrite each other's result.
    // Loading must come first: write() replaces the file with the map alone, and entries not yet
    // loaded would be lost.
    QMutexLocker lock(&m_mutex);
    loadOnce();
    apply(ids, entries);
    write();
}

void FileSearchIndex::loadOnce()
{
    if (m_loaded)
        return;
    // Set before reading, so a file that cannot be read is tried once; the map then starts empty
    // and the next write replaces that file.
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
    // Removal comes first, so an id present in both lists ends up indexed.
    for (const QString& id : ids)
        m_encoded.remove(id);
    for (const SearchEntry& entry : entries)
        m_encoded.insert(entry.id, encodeMember(entry));
}

void FileSearchIndex::write()
{
    // The temporary file is made beside the target, so the folder must exist. If it cannot be
    // created, the save below fails and is logged.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    encodeMembers(m_encoded, m_buffer);
    const QByteArray& bytes = m_buffer;
    // Not flushed: every start of indexing rebuilds the file, and a file a crash left damaged is rebuilt then.
    if (auto saved = FileSave::replaceAtomically(m_path, bytes, kFileMode, FileSave::Flush::No); !saved)
        qCWarning(lcSearchIndex) << "Could not write the search index:" << saved.error().description;
}

Expected<QList<SearchEntry>, QString> FileSearchIndex::read(const QString& path)
{
    ReadLimits limits;
    // decode passes false to the parser so that it does not copy the input; the spare room must
    // therefore already be in this buffer.
    limits.spareCapacity = qsizetype(simdjson::SIMDJSON_PADDING);
    const auto bytes = NoteReader::readBytes(path, nullptr, limits);
    if (!bytes) {
        // No file yet is an empty index, not an error.
        if (bytes.error() == NoteReadError::NotFound)
            return QList<SearchEntry> {};
        return unexpected(QStringLiteral("The search index cannot be read (%1); Zembra rebuilds it the next time "
                                         "it indexes the vault.")
                              .arg(describe(bytes.error())));
    }
    return decode(*bytes);
}

// Gives the same layout as write(), but in the list's order and without merging entries that share
// an id.
QByteArray FileSearchIndex::encode(const QList<SearchEntry>& entries)
{
    QList<QByteArray> members;
    members.reserve(entries.size());
    for (const SearchEntry& entry : entries)
        members.append(encodeMember(entry));
    QByteArray out;
    encodeMembers(members, out);
    return out;
}

// An entry must match every term, each in whichever field it likes. Blank terms are dropped, and
// if none remain the result is empty, not the whole index.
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
    // Digits compare as numbers: "Task 2" comes before "Task 10".
    collator.setNumericMode(true);
    // One sort key per title, case folded (not every collation backend ignores case in its keys): a search may
    // find thousands.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(size_t(found.size()));
    for (qsizetype i = 0; i < found.size(); ++i)
        keys.emplace_back(collator.sortKey(found[i].title.toCaseFolded()), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first);
        // Titles that compare equal are ordered by id, so the result does not depend on the input
        // order.
        return order != 0 ? order < 0 : found[a.second].id < found[b.second].id;
    });
    QList<SearchEntry> sorted;
    sorted.reserve(found.size());
    // Entries are moved only now, since the comparison above still reads their ids from found.
    for (const auto& key : keys)
        sorted.append(std::move(found[key.second]));
    return sorted;
}

SearchIndexReader::SearchIndexReader(QString path)
    : m_path(std::move(path))
{
}

Expected<QList<SearchEntry>, QString> SearchIndexReader::entries()
{
    // Every write replaces the file, so a new version is a new inode.
    struct stat st { };
    // Stays at its default when stat fails, so a file that disappears or appears also changes the
    // stamp.
    Stamp stamp;
    // The stamp is taken before reading. If the file is replaced in between, new content is kept
    // under the old stamp and the next call reads again; the other order could keep old content
    // under the new stamp.
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0)
        stamp = Stamp { quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec) };
    if (!m_cached || stamp != m_stamp) {
        // A failure is kept as well, so a damaged file is not parsed again until its stamp
        // changes.
        m_cached = FileSearchIndex::read(m_path);
        m_stamp = stamp;
    }
    return *m_cached;
}

} // namespace zembra
