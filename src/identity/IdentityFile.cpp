// The identity file of a vault: its name, decoding and encoding of the JSON snapshot, and the atomic write.

#include "identity/IdentityFile.h"

#include "platform/AppPaths.h"
#include "platform/Concurrency.h"
#include "platform/FileSave.h"
#include "platform/Json.h"
#include "platform/NoteReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace zembra {

namespace {

constexpr int kSnapshotVersion = 2;
// Far above the size of any vault's records (well under a kilobyte each); a larger file is not read.
constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;

QString isoInstant(const QDateTime& instant)
{
    return instant.toUTC().toString(Qt::ISODate);
}

// An internet date-time with a zone designator ("Z" or an offset), as milliseconds since the epoch.
std::optional<qint64> instantFromIso(std::string_view text)
{
    const QDateTime parsed = QDateTime::fromString(QString::fromUtf8(text.data(), qsizetype(text.size())), Qt::ISODate);
    if (!parsed.isValid() || parsed.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return parsed.toMSecsSinceEpoch();
}

// ---- reading

using simdjson::ondemand::json_type;
using simdjson::ondemand::value;

bool readString(value v, std::string_view& out)
{
    return !v.get_string().get(out);
}

// An integer-valued JSON number within the range of int.
bool readInt(value v, int& out)
{
    json_type type;
    if (v.type().get(type) || type != json_type::number)
        return false;
    double number = 0;
    if (v.get_double().get(number))
        return false;
    if (!std::isfinite(number) || std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return false;
    out = int(number);
    return true;
}

// Absent and null both mean "not set"; any other non-string value is an error.
bool readOptionalString(value v, std::optional<std::string_view>& out)
{
    json_type type;
    if (v.type().get(type))
        return false;
    if (type == json_type::null) {
        out.reset();
        return true;
    }
    std::string_view text;
    if (!readString(v, text))
        return false;
    out = text;
    return true;
}

class SnapshotReader {
public:
    explicit SnapshotReader(IdentityRecords::Data& out)
        : m_out(out)
    {
    }

    bool readRecord(simdjson::ondemand::object object)
    {
        enum Required : unsigned {
            HasID = 1,
            HasPath = 2,
            HasLine = 4,
            HasIdentityDigest = 8,
            HasVerificationDigest = 16,
            HasText = 32,
            HasProvenance = 64,
            HasMissCount = 128,
            All = 255,
        };
        unsigned seen = 0;
        IdentityRecords::Record record;
        IdentityRecords::Stored stored;
        record.flags = IdentityRecords::InUse;
        int missCount = 0;
        std::optional<std::string_view> firstMissAt;
        std::optional<std::string_view> lastMissAt;
        std::optional<std::string_view> firstMissLaunchID;
        for (auto field : object) {
            std::string_view key;
            value v;
            if (field.unescaped_key().get(key) || field.value().get(v))
                return false;
            std::string_view text;
            if (key == "id") {
                if (!readString(v, text))
                    return false;
                const IdentityRecords::ID id = m_out.idOfUtf8(text);
                record.idHigh = id.high;
                record.idLow = id.low;
                record.flags = quint8(
                    id.isText ? (record.flags | IdentityRecords::TextID) : (record.flags & ~IdentityRecords::TextID));
                seen |= HasID;
            } else if (key == "relativePath") {
                if (!readString(v, text))
                    return false;
                record.note = noteOf(text);
                seen |= HasPath;
            } else if (key == "lineIndex") {
                if (!readInt(v, record.lineIndex))
                    return false;
                seen |= HasLine;
            } else if (key == "identityDigest" || key == "verificationDigest") {
                const bool identity = key == "identityDigest";
                if (!readString(v, text))
                    return false;
                const std::optional<IdentityDigest> digest = IdentityText::digestFromText(text);
                if (!digest)
                    return false;
                (identity ? record.identityDigest : record.verificationDigest) = *digest;
                seen |= identity ? HasIdentityDigest : HasVerificationDigest;
            } else if (key == "identityNormalizedText") {
                if (!readString(v, text))
                    return false;
                stored.textOffset = quint32(m_out.texts.size());
                stored.textLength = quint32(text.size());
                m_out.texts.append(text);
                seen |= HasText;
            } else if (key == "provenance") {
                if (!readString(v, text) || (text != "exact" && text != "fuzzy"))
                    return false;
                record.flags = quint8(text == "fuzzy" ? (record.flags | IdentityRecords::Fuzzy)
                                                      : (record.flags & ~IdentityRecords::Fuzzy));
                seen |= HasProvenance;
            } else if (key == "missCount") {
                if (!readInt(v, missCount))
                    return false;
                seen |= HasMissCount;
            } else if (key == "firstMissAt") {
                if (!readOptionalString(v, firstMissAt))
                    return false;
            } else if (key == "lastMissAt") {
                if (!readOptionalString(v, lastMissAt))
                    return false;
            } else if (key == "firstMissLaunchID") {
                if (!readOptionalString(v, firstMissLaunchID))
                    return false;
            }
        }
        if (seen != All)
            return false;
        if (missCount != 0 || firstMissAt || lastMissAt || firstMissLaunchID) {
            IdentityRecords::Miss miss;
            miss.missCount = missCount;
            if (firstMissAt) {
                const std::optional<qint64> at = instantFromIso(*firstMissAt);
                if (!at)
                    return false;
                miss.firstMissAt = *at;
            }
            if (lastMissAt) {
                const std::optional<qint64> at = instantFromIso(*lastMissAt);
                if (!at)
                    return false;
                miss.lastMissAt = *at;
            }
            if (firstMissLaunchID)
                miss.firstMissLaunch = m_out.launchOf(
                    json::fromUtf8(QByteArrayView(firstMissLaunchID->data(), qsizetype(firstMissLaunchID->size()))));
            stored.miss = quint32(m_out.misses.size());
            m_out.misses.push_back(miss);
        }
        record.detail = quint32(m_out.stored.size());
        m_out.stored.push_back(stored);
        m_out.records.push_back(record);
        return true;
    }

private:
    // Records come sorted by path: a path equal to the previous one needs no lookup.
    quint32 noteOf(std::string_view path)
    {
        if (m_hasPreviousPath && path == m_previousPath)
            return m_previousNote;
        m_previousPath.assign(path);
        m_hasPreviousPath = true;
        m_previousNote = m_out.noteOf(json::fromUtf8(QByteArrayView(path.data(), qsizetype(path.size()))));
        return m_previousNote;
    }

    IdentityRecords::Data& m_out;
    std::string m_previousPath;
    bool m_hasPreviousPath = false;
    quint32 m_previousNote = 0;
};

std::optional<IdentityRecords::Data> decodePadded(
    const char* bytes, size_t size, size_t capacity, const QString& vaultID)
{
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    if (parser.iterate(simdjson::padded_string_view(bytes, size, capacity)).get(document))
        return std::nullopt;
    simdjson::ondemand::object root;
    if (document.get_object().get(root))
        return std::nullopt;

    IdentityRecords::Data data;
    std::optional<int> version;
    bool hasSavedAt = false;
    bool hasLaunchID = false;
    bool hasRecords = false;
    std::optional<std::string> storedVaultID;
    for (auto field : root) {
        std::string_view key;
        value v;
        if (field.unescaped_key().get(key) || field.value().get(v))
            return std::nullopt;
        std::string_view text;
        if (key == "version") {
            int number = 0;
            if (!readInt(v, number))
                return std::nullopt;
            version = number;
        } else if (key == "savedAt") {
            if (!readString(v, text) || !instantFromIso(text))
                return std::nullopt;
            hasSavedAt = true;
        } else if (key == "launchID") {
            if (!readString(v, text))
                return std::nullopt;
            hasLaunchID = true;
        } else if (key == "vaultID") {
            // Files written by this store name their vault; a file of another vault is never taken for this
            // one.
            if (!readString(v, text))
                return std::nullopt;
            storedVaultID = std::string(text);
        } else if (key == "records") {
            simdjson::ondemand::array array;
            if (v.get_array().get(array))
                return std::nullopt;
            data = IdentityRecords::Data {};
            // Room for the records a file of this size holds (a record takes over 200 bytes of JSON, its text
            // about a sixth of that): the arrays never move while they fill. Pages left untouched cost nothing.
            data.records.reserve(size / 200 + 16);
            data.stored.reserve(size / 200 + 16);
            data.texts.reserve(size / 6 + 64);
            SnapshotReader reader(data);
            for (auto elementResult : array) {
                simdjson::ondemand::object object;
                if (elementResult.get_object().get(object) || !reader.readRecord(object))
                    return std::nullopt;
            }
            hasRecords = true;
        }
    }
    // Nothing may follow the snapshot object.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        return std::nullopt;
    if (version != kSnapshotVersion || !hasSavedAt || !hasLaunchID || !hasRecords)
        return std::nullopt;
    if (storedVaultID && *storedVaultID != vaultID.toStdString())
        return std::nullopt;
    return data;
}

// ---- reading large files on several threads
//
// A file as this store writes it, {<header fields>,"records":[{"id":...},...,{"id":...}]}, is read in parts: the
// header with an empty record list, and runs of records cut where a record starts ("},{\"id\":" outside any
// string: a raw quote after "{" opens a string in valid JSON), each as an array of its own. When the header and
// every run are valid, so is the whole file, and the records come out in file order. Any other shape is read in
// one pass.

constexpr size_t kParallelFromBytes = 4 * 1024 * 1024;
constexpr std::string_view kRecordsOpen = ",\"records\":[";
constexpr std::string_view kRecordBoundary = "},{\"id\":";

// Parses a run of records (copied into a padded buffer, between brackets) into `out`.
bool decodeRecordRun(std::string_view run, IdentityRecords::Data& out)
{
    std::string padded;
    padded.reserve(run.size() + 2 + simdjson::SIMDJSON_PADDING);
    padded.push_back('[');
    padded.append(run);
    padded.push_back(']');
    const size_t size = padded.size();
    padded.append(simdjson::SIMDJSON_PADDING, '\0');
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    if (parser.iterate(simdjson::padded_string_view(padded.data(), size, padded.size())).get(document))
        return false;
    simdjson::ondemand::array array;
    if (document.get_array().get(array))
        return false;
    out.records.reserve(run.size() / 200 + 16);
    out.stored.reserve(run.size() / 200 + 16);
    out.texts.reserve(run.size() / 6 + 64);
    SnapshotReader reader(out);
    for (auto elementResult : array) {
        simdjson::ondemand::object object;
        if (elementResult.get_object().get(object) || !reader.readRecord(object))
            return false;
    }
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// Appends the records of a later run: its notes, text ids and launches numbered as in `into`.
void appendRun(IdentityRecords::Data& into, IdentityRecords::Data&& run)
{
    std::vector<quint32> notes(size_t(run.paths.size()));
    for (qsizetype i = 0; i < run.paths.size(); ++i)
        notes[size_t(i)] = into.noteOf(run.paths.at(quint32(i)));
    std::vector<quint64> textIDs(size_t(run.textIDs.size()));
    for (qsizetype i = 0; i < run.textIDs.size(); ++i)
        textIDs[size_t(i)] = into.textID(run.textIDs[i]).low;
    std::vector<qint32> launches(size_t(run.launchIDs.size()));
    for (qsizetype i = 0; i < run.launchIDs.size(); ++i)
        launches[size_t(i)] = into.launchOf(run.launchIDs[i]);
    const quint32 textBase = quint32(into.texts.size());
    const quint32 missBase = quint32(into.misses.size());
    const quint32 storedBase = quint32(into.stored.size());
    into.texts.append(run.texts);
    for (IdentityRecords::Stored stored : run.stored) {
        stored.textOffset += textBase;
        if (stored.miss != IdentityRecords::kNone)
            stored.miss += missBase;
        into.stored.push_back(stored);
    }
    for (IdentityRecords::Miss miss : run.misses) {
        if (miss.firstMissLaunch >= 0)
            miss.firstMissLaunch = launches[size_t(miss.firstMissLaunch)];
        into.misses.push_back(miss);
    }
    for (IdentityRecords::Record record : run.records) {
        record.note = notes[record.note];
        record.detail += storedBase; // read records keep their texts: none is derived
        if (record.flags & IdentityRecords::TextID)
            record.idLow = textIDs[size_t(record.idLow)];
        into.records.push_back(record);
    }
}

// None when the file is not of the shape above (it is then read in one pass); otherwise the outcome of reading
// it in parts: the records, or none inside when it is not a usable snapshot.
std::optional<std::optional<IdentityRecords::Data>> decodeInParts(std::string_view bytes, int parts,
    const std::function<std::optional<IdentityRecords::Data>(std::string_view)>& decodeWhole)
{
    const size_t open = bytes.find(kRecordsOpen);
    if (open == std::string_view::npos || !bytes.starts_with("{\"") || !bytes.ends_with("]}"))
        return std::nullopt;
    const std::string_view header = bytes.substr(0, open);
    // A header with escapes might spell another "records" key: read in one pass.
    if (header.find('\\') != std::string_view::npos || header.find("\"records\"") != std::string_view::npos)
        return std::nullopt;
    const size_t first = open + kRecordsOpen.size();
    const std::string_view records = bytes.substr(first, bytes.size() - 2 - first);
    if (records.empty())
        return std::nullopt;

    std::string headerOnly;
    headerOnly.reserve(header.size() + 16);
    headerOnly.append(header);
    headerOnly.append(",\"records\":[]}");
    std::optional<IdentityRecords::Data> checked = decodeWhole(headerOnly);
    if (!checked)
        return std::optional<IdentityRecords::Data> {};

    // Runs of about equal size, each cut where a record starts.
    std::vector<std::string_view> runs;
    size_t from = 0;
    for (int part = 1; part < parts && from < records.size(); ++part) {
        const size_t target = std::max(from, records.size() * size_t(part) / size_t(parts));
        const size_t cut = records.find(kRecordBoundary, target);
        if (cut == std::string_view::npos)
            break;
        runs.push_back(records.substr(from, cut + 1 - from));
        from = cut + 2; // past "},"
    }
    runs.push_back(records.substr(from));

    std::vector<IdentityRecords::Data> decoded(runs.size());
    std::vector<char> ok(runs.size(), 0);
    parallelFor(qsizetype(runs.size()),
        [&](qsizetype i) { ok[size_t(i)] = decodeRecordRun(runs[size_t(i)], decoded[size_t(i)]); });
    if (std::find(ok.begin(), ok.end(), 0) != ok.end())
        return std::optional<IdentityRecords::Data> {};
    // Counted before the first run becomes the whole: room for all, so no array moves while the others join.
    size_t recordCount = 0;
    size_t textBytes = 0;
    for (const IdentityRecords::Data& run : decoded) {
        recordCount += run.records.size();
        textBytes += run.texts.size();
    }
    IdentityRecords::Data data = std::move(decoded.front());
    data.records.reserve(recordCount);
    data.stored.reserve(recordCount);
    data.texts.reserve(textBytes);
    for (size_t i = 1; i < decoded.size(); ++i)
        appendRun(data, std::move(decoded[i]));
    return std::optional<IdentityRecords::Data> { std::move(data) };
}

// ---- writing

// Appends a JSON string: quotes, backslashes and control characters escaped, everything else as UTF-8.
void appendJsonString(std::string& out, std::string_view utf8)
{
    out.push_back('"');
    size_t plainFrom = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = uchar(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.substr(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char escape[] = { '\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF] };
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(utf8.substr(plainFrom));
    out.push_back('"');
}

void appendJsonString(std::string& out, QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    appendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

void appendInt(std::string& out, qint64 value)
{
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, size_t(result.ptr - digits));
}

void appendDigest(std::string& out, IdentityDigest digest)
{
    static constexpr char kHex[] = "0123456789abcdef";
    char text[18];
    text[0] = '"';
    for (int k = 16; k >= 1; --k) {
        text[k] = kHex[digest & 0xF];
        digest >>= 4;
    }
    text[17] = '"';
    out.append(text, sizeof text);
}

// A lowercase UUID text from its 128 bits, quoted.
void appendUuid(std::string& out, quint64 high, quint64 low)
{
    static constexpr char kHex[] = "0123456789abcdef";
    char text[38];
    text[0] = '"';
    int at = 37;
    text[at--] = '"';
    for (int digit = 31; digit >= 0; --digit) {
        if (at == 9 || at == 14 || at == 19 || at == 24)
            text[at--] = '-';
        const quint64 word = digit >= 16 ? low : high;
        text[at--] = kHex[(word >> (4 * (15 - digit % 16))) & 0xF];
    }
    out.append(text, sizeof text);
}

// Orders strings by Unicode code point (UTF-16 order differs for characters above U+FFFF).
int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates (D800-DFFF) encode code points above every BMP character: lift them over E000-FFFF.
        const auto rank
            = [](char16_t u) -> int { return u >= 0xD800 && u <= 0xDFFF ? u + 0x2000 : (u >= 0xE000 ? u - 0x800 : u); };
        return rank(x) < rank(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Slots of the records in file order: notes by path, each note's records by line (stable over slot order).
// The records are counted into their notes' ranges, so only the notes and each note's few records are sorted.
std::vector<quint32> fileOrder(const IdentityRecords::Data& data)
{
    const size_t notes = size_t(data.paths.size());
    std::vector<quint32> start(notes + 1, 0);
    for (const IdentityRecords::Record& record : data.records) {
        if (record.inUse())
            ++start[record.note + 1];
    }
    std::vector<quint32> noteOrder(notes);
    for (quint32 note = 0; note < notes; ++note)
        noteOrder[note] = note;
    std::sort(noteOrder.begin(), noteOrder.end(),
        [&](quint32 a, quint32 b) { return compareCodePoints(data.paths.at(a), data.paths.at(b)) < 0; });
    // Ranges laid out in path order.
    std::vector<quint32> offset(notes, 0);
    quint32 next = 0;
    for (quint32 note : noteOrder) {
        offset[note] = next;
        next += start[note + 1];
    }
    std::vector<quint32> order(next);
    std::vector<quint32> fill = offset;
    for (quint32 slot = 0; slot < quint32(data.records.size()); ++slot) {
        const IdentityRecords::Record& record = data.records[slot];
        if (record.inUse())
            order[fill[record.note]++] = slot;
    }
    for (quint32 note = 0; note < notes; ++note) {
        const auto first = order.begin() + offset[note];
        const auto last = first + start[note + 1];
        std::stable_sort(
            first, last, [&](quint32 a, quint32 b) { return data.records[a].lineIndex < data.records[b].lineIndex; });
    }
    return order;
}

void appendInstant(std::string& out, const char* key, qint64 msecs)
{
    out.append(key);
    appendJsonString(out, isoInstant(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)));
}

} // namespace

QString IdentityFile::fileName(const QString& vaultID)
{
    return AppPaths::vaultFileStem(vaultID) + QLatin1String(".identity.json");
}

IdentityFile::Loaded IdentityFile::load(const QString& path, const QString& vaultID)
{
    Loaded result;
    // With the note reader's rules: a FIFO, a device or an oversized file is never read.
    Expected<QByteArray, NoteReadError> bytes
        = NoteReader::readBytes(path, nullptr, ReadLimits { kMaxFileBytes, qsizetype(simdjson::SIMDJSON_PADDING) });
    if (!bytes) {
        result.status = bytes.error() == NoteReadError::NotFound ? LoadStatus::Missing : LoadStatus::Unusable;
        return result;
    }
    QByteArray data = std::move(*bytes);
    // The array keeps a terminating zero after its data; the rest of its capacity is the parser's padding.
    if (data.capacity() - data.size() - 1 < qsizetype(simdjson::SIMDJSON_PADDING))
        data.reserve(data.size() + qsizetype(simdjson::SIMDJSON_PADDING) + 1);
    std::optional<IdentityRecords::Data> records;
    const int threads = QThread::idealThreadCount();
    std::optional<std::optional<IdentityRecords::Data>> inParts;
    if (size_t(data.size()) >= kParallelFromBytes && threads > 1) {
        inParts = decodeInParts(
            std::string_view(data.constData(), size_t(data.size())), 2 * threads, [&](std::string_view whole) {
                std::string padded(whole);
                const size_t size = padded.size();
                padded.append(simdjson::SIMDJSON_PADDING, '\0');
                return decodePadded(padded.data(), size, padded.size(), vaultID);
            });
    }
    if (inParts)
        records = std::move(*inParts);
    else
        records = decodePadded(data.constData(), size_t(data.size()), size_t(data.capacity() - 1), vaultID);
    if (!records) {
        result.status = LoadStatus::Unusable;
        return result;
    }
    result.status = LoadStatus::Loaded;
    result.records = std::move(*records);
    return result;
}

std::string IdentityFile::encode(
    const IdentityRecords::Data& data, const QString& vaultID, const QDateTime& savedAt, const QString& launchID)
{
    const std::vector<quint32> order = fileOrder(data);
    std::string out;
    out.reserve(data.texts.size() + order.size() * 300 + 256);
    out.append("{\"version\":");
    appendInt(out, kSnapshotVersion);
    out.append(",\"savedAt\":");
    appendJsonString(out, isoInstant(savedAt));
    out.append(",\"launchID\":");
    appendJsonString(out, launchID);
    out.append(",\"vaultID\":");
    appendJsonString(out, vaultID);
    out.append(",\"records\":[");

    std::string path;
    std::string scratch;
    quint32 pathNote = IdentityRecords::kNone;
    bool first = true;
    for (quint32 slot : order) {
        const IdentityRecords::Record& record = data.records[slot];
        if (record.note != pathNote) {
            path.clear();
            appendJsonString(path, data.paths.at(record.note));
            pathNote = record.note;
        }
        out.append(first ? "{\"id\":" : ",{\"id\":");
        first = false;
        if (record.flags & IdentityRecords::TextID)
            appendJsonString(out, data.idText(record));
        else
            appendUuid(out, record.idHigh, record.idLow);
        out.append(",\"relativePath\":");
        out.append(path);
        out.append(",\"lineIndex\":");
        appendInt(out, record.lineIndex);
        out.append(",\"identityDigest\":");
        appendDigest(out, record.identityDigest);
        out.append(",\"verificationDigest\":");
        appendDigest(out, record.verificationDigest);
        out.append(",\"identityNormalizedText\":");
        appendJsonString(out, data.identityText(record, scratch));
        out.append(record.isFuzzy() ? ",\"provenance\":\"fuzzy\"" : ",\"provenance\":\"exact\"");
        out.append(",\"missCount\":");
        const IdentityRecords::Miss* miss = data.missOf(record);
        appendInt(out, miss ? miss->missCount : 0);
        if (miss) {
            if (miss->firstMissAt != IdentityRecords::kNoTime)
                appendInstant(out, ",\"firstMissAt\":", miss->firstMissAt);
            if (miss->lastMissAt != IdentityRecords::kNoTime)
                appendInstant(out, ",\"lastMissAt\":", miss->lastMissAt);
            if (miss->firstMissLaunch >= 0) {
                out.append(",\"firstMissLaunchID\":");
                appendJsonString(out, data.launchIDs.at(miss->firstMissLaunch));
            }
        }
        out.push_back('}');
    }
    out.append("]}");
    return out;
}

Expected<void, QString> IdentityFile::write(const QString& target, std::string_view bytes)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Owner-only, like the rest of the data folder: the file names the user's notes and tasks.
    auto saved
        = FileSave::replaceAtomically(target, QByteArrayView(bytes.data(), qsizetype(bytes.size())), mode_t(0600));
    if (!saved)
        return unexpected(saved.error().description);
    return {};
}

} // namespace zembra
