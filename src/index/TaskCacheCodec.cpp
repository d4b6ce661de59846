#include "index/TaskCacheCodec.h"

#include "platform/Concurrency.h"
#include "platform/FileUrl.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <QDir>
#include <QHash>
#include <QString>
#include <QUrl>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zembra::TaskCacheCodec {

namespace {

static_assert(kReadPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

constexpr int kVersion = 2;

// ---- splitting the notes over threads ---------------------------------------------------------------

constexpr qsizetype kNotesPerChunk = 128;

qsizetype chunkCount(qsizetype items)
{
    return (items + kNotesPerChunk - 1) / kNotesPerChunk;
}

int workerCount(qsizetype chunks)
{
    const qsizetype cores = std::clamp<qsizetype>(std::thread::hardware_concurrency(), 1, 8);
    return int(std::clamp<qsizetype>(chunks, 1, cores));
}

// Calls work(worker, chunk) once for every chunk in [0, chunks), the chunks shared out among
// workerCount(chunks) threads (the caller's included, as worker 0). Returns when every chunk is done.
template <typename Work> void forEachChunk(qsizetype chunks, const Work& work)
{
    parallelFor(chunks, [&](qsizetype chunk, int worker) { work(worker, chunk); }, { .threads = workerCount(chunks) });
}

// ---- writing ----------------------------------------------------------------------------------------

// Appends JSON text to a byte array: strings escaped as QJsonDocument escapes them, as UTF-8.
class JsonWriter {
public:
    explicit JsonWriter(QByteArray& out)
        : m_out(&out)
    {
    }

    void raw(std::string_view text) { m_out->append(text.data(), qsizetype(text.size())); }
    void bytes(const QByteArray& text) { m_out->append(text); }
    void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }
    void integer(qint64 value)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out->append(buffer, qsizetype(result.ptr - buffer));
    }

    void string(QStringView text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        const qsizetype start = m_out->size();
        // The longest form of one UTF-16 unit is an escape of six bytes.
        m_out->resize(start + 2 + 6 * text.size());
        char* out = m_out->data() + start;
        *out++ = '"';
        const char16_t* in = text.utf16();
        const char16_t* const end = in + text.size();
        while (in != end) {
            const char16_t u = *in++;
            if (u < 0x80) {
                if (u >= 0x20 && u != u'"' && u != u'\\') {
                    *out++ = char(u);
                    continue;
                }
                *out++ = '\\';
                switch (u) {
                case u'"':
                    *out++ = '"';
                    break;
                case u'\\':
                    *out++ = '\\';
                    break;
                case u'\b':
                    *out++ = 'b';
                    break;
                case u'\f':
                    *out++ = 'f';
                    break;
                case u'\n':
                    *out++ = 'n';
                    break;
                case u'\r':
                    *out++ = 'r';
                    break;
                case u'\t':
                    *out++ = 't';
                    break;
                default:
                    *out++ = 'u';
                    *out++ = '0';
                    *out++ = '0';
                    *out++ = kHex[u >> 4];
                    *out++ = kHex[u & 0xf];
                    break;
                }
            } else if (u < 0x800) {
                *out++ = char(0xc0 | (u >> 6));
                *out++ = char(0x80 | (u & 0x3f));
            } else if (QChar::isHighSurrogate(u) && in != end && QChar::isLowSurrogate(*in)) {
                const char32_t c = QChar::surrogateToUcs4(u, *in++);
                *out++ = char(0xf0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3f));
                *out++ = char(0x80 | ((c >> 6) & 0x3f));
                *out++ = char(0x80 | (c & 0x3f));
            } else {
                // A surrogate without its partner has no UTF-8 form: it is written as U+FFFD.
                const char16_t c = QChar::isSurrogate(u) ? char16_t(0xfffd) : u;
                *out++ = char(0xe0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3f));
                *out++ = char(0x80 | (c & 0x3f));
            }
        }
        *out++ = '"';
        m_out->resize(out - m_out->constData());
    }

    void stringArray(const QStringList& list)
    {
        raw("[");
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                raw(",");
            string(list[i]);
        }
        raw("]");
    }

private:
    QByteArray* m_out;
};

QByteArray quoted(QStringView text)
{
    QByteArray bytes;
    JsonWriter(bytes).string(text);
    return bytes;
}

// Writes the notes of one chunk. Its keys are in the order QJsonObject keeps: sorted, as TaskItem::toJson.
class ChunkEncoder {
public:
    explicit ChunkEncoder(QByteArray& out)
        : m_out(out)
    {
    }

    // Goes on writing into another array (the memos stay).
    void setOutput(QByteArray& out) { m_out = JsonWriter(out); }

    void note(const QString& key, const QList<TaskItem>& tasks)
    {
        m_out.string(key);
        m_out.raw(":[");
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (i > 0)
                m_out.raw(",");
            task(tasks[i]);
        }
        m_out.raw("]");
    }

private:
    void task(const TaskItem& t)
    {
        m_out.raw("{\"descriptionLines\":");
        m_out.stringArray(t.descriptionLines);
        day(",\"done\":", t.done);
        day(",\"due\":", t.due);
        if (t.groupHeading) {
            m_out.raw(",\"groupHeading\":");
            m_out.string(*t.groupHeading);
        }
        m_out.raw(",\"hasCheckbox\":");
        m_out.boolean(t.hasCheckbox);
        m_out.raw(",\"id\":");
        m_out.string(t.id());
        m_out.raw(",\"indentLevel\":");
        m_out.integer(t.indentLevel);
        m_out.raw(",\"lineCount\":");
        m_out.integer(t.lineCount);
        m_out.raw(",\"lineIndex\":");
        m_out.integer(t.lineIndex);
        if (t.priority) {
            m_out.raw(",\"priority\":");
            m_out.integer(rawValue(*t.priority));
        }
        m_out.raw(",\"rawText\":");
        m_out.string(t.rawText);
        if (t.recurrence) {
            m_out.raw(",\"recurrence\":{\"raw\":");
            m_out.string(t.recurrence->raw);
            m_out.raw("}");
        }
        day(",\"scheduled\":", t.scheduled);
        m_out.raw(",\"sourceFile\":");
        m_out.bytes(sourceFile(t.sourceFile));
        day(",\"start\":", t.start);
        m_out.raw(",\"status\":");
        m_out.string(t.status.marker());
        m_out.raw(",\"subtasks\":[");
        for (qsizetype i = 0; i < t.subtasks.size(); ++i) {
            if (i > 0)
                m_out.raw(",");
            task(t.subtasks[i]);
        }
        m_out.raw("],\"tags\":");
        m_out.stringArray(t.tags);
        m_out.raw(",\"text\":");
        m_out.string(t.text);
        m_out.raw("}");
    }

    void day(std::string_view key, const std::optional<QDate>& value)
    {
        if (!value || !value->isValid())
            return;
        m_out.raw(key);
        auto it = m_days.constFind(value->toJulianDay());
        if (it == m_days.cend())
            it = m_days.insert(value->toJulianDay(), quoted(dayToIsoInstant(*value)));
        m_out.bytes(*it);
    }

    // A note's tasks share its URL: its written form is worked out once.
    const QByteArray& sourceFile(const QUrl& url)
    {
        if (!m_hasUrl || url != m_url) {
            m_url = url;
            m_urlJson = quoted(fileUrlString(url));
            m_hasUrl = true;
        }
        return m_urlJson;
    }

    JsonWriter m_out;
    QHash<qint64, QByteArray> m_days;
    QUrl m_url;
    QByteArray m_urlJson;
    bool m_hasUrl = false;
};

// ---- reading ----------------------------------------------------------------------------------------

using simdjson::dom::element;
using simdjson::dom::element_type;

enum Field {
    FieldId,
    FieldSourceFile,
    FieldLineIndex,
    FieldLineCount,
    FieldIndentLevel,
    FieldStatus,
    FieldText,
    FieldRawText,
    FieldDescriptionLines,
    FieldTags,
    FieldSubtasks,
    FieldDue,
    FieldScheduled,
    FieldStart,
    FieldDone,
    FieldPriority,
    FieldRecurrence,
    FieldGroupHeading,
    FieldHasCheckbox,
    FieldCount
};

int fieldOf(std::string_view key)
{
    using namespace std::string_view_literals;
    switch (key.size()) {
    case 2:
        return key == "id"sv ? FieldId : -1;
    case 3:
        return key == "due"sv ? FieldDue : -1;
    case 4:
        return key == "text"sv ? FieldText : key == "tags"sv ? FieldTags : key == "done"sv ? FieldDone : -1;
    case 5:
        return key == "start"sv ? FieldStart : -1;
    case 6:
        return key == "status"sv ? FieldStatus : -1;
    case 7:
        return key == "rawText"sv ? FieldRawText : -1;
    case 8:
        return key == "subtasks"sv ? FieldSubtasks : key == "priority"sv ? FieldPriority : -1;
    case 9:
        return key == "lineIndex"sv ? FieldLineIndex
            : key == "lineCount"sv  ? FieldLineCount
            : key == "scheduled"sv  ? FieldScheduled
                                    : -1;
    case 10:
        return key == "sourceFile"sv ? FieldSourceFile : key == "recurrence"sv ? FieldRecurrence : -1;
    case 11:
        return key == "indentLevel"sv ? FieldIndentLevel : key == "hasCheckbox"sv ? FieldHasCheckbox : -1;
    case 12:
        return key == "groupHeading"sv ? FieldGroupHeading : -1;
    case 16:
        return key == "descriptionLines"sv ? FieldDescriptionLines : -1;
    default:
        return -1;
    }
}

// A string starting with U+FEFF keeps it (QString::fromUtf8 would take it for a byte order mark).
QString fromUtf8(std::string_view text)
{
    return json::fromUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
}

bool readString(const element& value, std::string_view& out)
{
    return !value.get_string().get(out);
}

bool readString(const element& value, QString& out)
{
    std::string_view text;
    if (!readString(value, text))
        return false;
    out = fromUtf8(text);
    return true;
}

// A JSON number with an integral value in int's range (any notation), as QJsonValue::toDouble sees it.
bool readNumber(const element& value, double& out)
{
    switch (value.type()) {
    case element_type::INT64: {
        int64_t number = 0;
        if (value.get_int64().get(number))
            return false;
        out = double(number);
        return true;
    }
    case element_type::UINT64: {
        uint64_t number = 0;
        if (value.get_uint64().get(number))
            return false;
        out = double(number);
        return true;
    }
    case element_type::DOUBLE:
        return !value.get_double().get(out);
    default:
        return false;
    }
}

bool readInt(const element& value, int& out)
{
    double number = 0;
    if (!readNumber(value, number))
        return false;
    if (number != std::floor(number) || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return false;
    out = int(number);
    return true;
}

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view> {}(text); }
};
// Keyed by copies: the parsed text they come from is replaced note by note.
template <typename Value> using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

// Strings that repeat across tasks (tags, headings) are read once per thread and shared.
constexpr size_t kSharedStringLimit = 16384;

// Whether a note lies inside the vault. Almost every entry is a plain path below the vault folder, which a
// comparison of text settles; anything else goes through the vault's own rule, which also follows links.
class VaultBoundary {
public:
    explicit VaultBoundary(const Vault& vault)
        : m_vault(vault)
    {
        if (vault.path.isLocalFile()) {
            m_prefix = QDir::cleanPath(vault.path.toLocalFile());
            if (!m_prefix.endsWith(u'/'))
                m_prefix += u'/';
        }
    }

    bool contains(const QUrl& file) const
    {
        if (!file.isLocalFile())
            return false;
        const QString path = file.toLocalFile();
        if (!m_prefix.isEmpty() && path.size() > m_prefix.size() && path.startsWith(m_prefix)
            && isPlainRelative(QStringView(path).sliced(m_prefix.size())))
            return true;
        return m_vault.contains(file);
    }

private:
    // No empty, "." or ".." component: the path names what it seems to name below the prefix.
    static bool isPlainRelative(QStringView rest)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= rest.size(); ++i) {
            if (i < rest.size() && rest[i] != u'/')
                continue;
            const QStringView part = rest.sliced(start, i - start);
            if (part.isEmpty() || part == u"." || part == u"..")
                return false;
            start = i + 1;
        }
        return true;
    }

    const Vault& m_vault;
    QString m_prefix;
};

// Turns one chunk of notes into TaskItems, with the reading rules of TaskItem::fromJson. One per thread:
// the memos below are its own; the document is only read.
class ChunkDecoder {
public:
    explicit ChunkDecoder(const VaultBoundary& boundary)
        : m_boundary(boundary)
    {
    }

    // False when a task of the note cannot be read. `key` must outlive the decoder's use of it.
    bool note(std::string_view key, const QUrl& url, const simdjson::dom::array& array, QList<TaskItem>& out)
    {
        m_key = key;
        m_keyUrl = url;
        out.reserve(qsizetype(array.size()));
        for (const element value : array) {
            TaskItem task;
            if (!readTask(value, task))
                return false;
            out.append(std::move(task));
        }
        return true;
    }

private:
    bool readTask(const element& value, TaskItem& t)
    {
        simdjson::dom::object object;
        if (value.get_object().get(object))
            return false;
        // The last of equal keys counts, as in QJsonObject.
        element fields[FieldCount];
        bool present[FieldCount] = {};
        for (const auto field : object) {
            const int index = fieldOf(field.key);
            if (index >= 0) {
                fields[index] = field.value;
                present[index] = true;
            }
        }
        const auto has = [&](Field field) { return present[field]; };
        // Absent or null reads as none.
        const auto given = [&](Field field) { return present[field] && !fields[field].is_null(); };

        std::string_view idText, fileText, statusText;
        if (!has(FieldId) || !readString(fields[FieldId], idText) || !has(FieldSourceFile)
            || !readString(fields[FieldSourceFile], fileText) || !has(FieldLineIndex)
            || !readInt(fields[FieldLineIndex], t.lineIndex) || !has(FieldLineCount)
            || !readInt(fields[FieldLineCount], t.lineCount) || !has(FieldIndentLevel)
            || !readInt(fields[FieldIndentLevel], t.indentLevel) || !has(FieldStatus)
            || !readString(fields[FieldStatus], statusText) || !has(FieldText) || !readString(fields[FieldText], t.text)
            || !has(FieldRawText) || !readString(fields[FieldRawText], t.rawText) || !has(FieldDescriptionLines)
            || !readStrings(fields[FieldDescriptionLines], t.descriptionLines, false) || !has(FieldTags)
            || !readStrings(fields[FieldTags], t.tags, true))
            return false;

        if (!readSourceFile(fileText, t.sourceFile))
            return false;
        t.status = status(statusText);

        simdjson::dom::array subtasks;
        if (!has(FieldSubtasks) || fields[FieldSubtasks].get_array().get(subtasks))
            return false;
        if (const size_t count = subtasks.size(); count > 0) {
            t.subtasks.reserve(qsizetype(count));
            for (const element sub : subtasks) {
                TaskItem child;
                if (!readTask(sub, child))
                    return false;
                t.subtasks.append(std::move(child));
            }
        }

        if (!readDay(given(FieldDue), fields[FieldDue], t.due)
            || !readDay(given(FieldScheduled), fields[FieldScheduled], t.scheduled)
            || !readDay(given(FieldStart), fields[FieldStart], t.start)
            || !readDay(given(FieldDone), fields[FieldDone], t.done))
            return false;

        if (given(FieldPriority)) {
            int raw = 0;
            if (!readInt(fields[FieldPriority], raw))
                return false;
            t.priority = priorityFromRaw(raw);
            if (!t.priority)
                return false;
        }

        if (given(FieldRecurrence)) {
            simdjson::dom::object rule;
            if (fields[FieldRecurrence].get_object().get(rule))
                return false;
            std::optional<element> raw;
            for (const auto field : rule) {
                if (field.key == std::string_view("raw"))
                    raw = field.value;
            }
            QString rawText;
            if (!raw || !readString(*raw, rawText))
                return false;
            t.recurrence = RecurrenceRule { rawText };
        }

        if (given(FieldGroupHeading)) {
            std::string_view heading;
            if (!readString(fields[FieldGroupHeading], heading))
                return false;
            t.groupHeading = shared(heading);
        }

        bool checkbox = false;
        if (!has(FieldHasCheckbox) || fields[FieldHasCheckbox].get_bool().get(checkbox))
            return false;
        t.hasCheckbox = checkbox;
        return true;
    }

    bool readStrings(const element& value, QStringList& out, bool share)
    {
        simdjson::dom::array array;
        if (value.get_array().get(array))
            return false;
        if (const size_t count = array.size(); count > 0)
            out.reserve(qsizetype(count));
        for (const element item : array) {
            std::string_view text;
            if (!readString(item, text))
                return false;
            out.append(share ? shared(text) : fromUtf8(text));
        }
        return true;
    }

    bool readDay(bool given, const element& value, std::optional<QDate>& out)
    {
        if (!given)
            return true;
        std::string_view text;
        if (!readString(value, text))
            return false;
        auto it = m_days.find(text);
        if (it == m_days.end())
            it = m_days.emplace(std::string(text), dayFromIsoInstant(fromUtf8(text))).first;
        out = it->second;
        return out.has_value();
    }

    // The note's own URL when the task names the note it is filed under (the usual case).
    bool readSourceFile(std::string_view text, QUrl& out)
    {
        if (text == m_key) {
            out = m_keyUrl;
            return true;
        }
        auto it = m_urls.find(text);
        if (it == m_urls.end()) {
            QUrl url(fromUtf8(text), QUrl::StrictMode);
            // A task filed under a note outside the vault makes the whole cache unusable, as such a note does.
            if (!url.isValid() || url.isEmpty() || !m_boundary.contains(url))
                url = QUrl();
            it = m_urls.emplace(std::string(text), std::move(url)).first;
        }
        out = it->second;
        return !out.isEmpty();
    }

    // The first character decides; an empty string is an open checkbox.
    TaskStatus status(std::string_view text)
    {
        if (text.empty())
            return TaskStatus::open();
        auto it = m_statuses.find(text);
        if (it == m_statuses.end())
            it = m_statuses
                     .emplace(
                         std::string(text), TaskStatus::fromMarker(text::leftGraphemes(fromUtf8(text), 1).toString()))
                     .first;
        return it->second;
    }

    QString shared(std::string_view text)
    {
        auto it = m_shared.find(text);
        if (it != m_shared.end())
            return it->second;
        if (m_shared.size() >= kSharedStringLimit)
            m_shared.clear();
        return m_shared.emplace(std::string(text), fromUtf8(text)).first->second;
    }

    const VaultBoundary& m_boundary;
    std::string_view m_key;
    QUrl m_keyUrl;
    StringMap<std::optional<QDate>> m_days;
    StringMap<QUrl> m_urls;
    StringMap<TaskStatus> m_statuses;
    StringMap<QString> m_shared;
};

// ---- finding the notes' values ----------------------------------------------------------------------

// A byte range of the document.
struct Range {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Finds where each note's value in "tasksByFile" lies, without parsing it. One parse of the whole
// document needs several times its size in fresh memory; parsed note by note, each thread reuses one
// small parser. This only finds boundaries: the rest of the document (the skeleton, each note value
// replaced by []) and every value are then parsed strictly, and together they are valid JSON exactly
// when the document is. Any document of another shape gives false, and is parsed whole.
class DocumentSplitter {
public:
    DocumentSplitter(const char* data, qsizetype size)
        : m_begin(data)
        , m_p(data)
        , m_end(data + size)
    {
    }

    bool split(std::vector<Range>& notes)
    {
        if (!take('{') || take('}'))
            return false;
        bool seen = false;
        do {
            skipSpace();
            const char* key = m_p;
            if (!skipString())
                return false;
            const bool isTasks = std::string_view(key, size_t(m_p - key)) == std::string_view("\"tasksByFile\"");
            if (!take(':'))
                return false;
            if (!isTasks) {
                if (!skipValue())
                    return false;
                continue;
            }
            if (seen || !take('{'))
                return false;
            seen = true;
            if (take('}'))
                continue;
            do {
                skipSpace();
                if (!skipString() || !take(':'))
                    return false;
                skipSpace();
                const char* value = m_p;
                if (!skipValue())
                    return false;
                notes.push_back(Range { value - m_begin, m_p - m_begin });
            } while (take(','));
            if (!take('}'))
                return false;
        } while (take(','));
        return seen && take('}');
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    bool take(char c)
    {
        skipSpace();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    bool skipString()
    {
        if (m_p >= m_end || *m_p != '"')
            return false;
        ++m_p;
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            m_p += c == '\\' ? 2 : 1;
        }
        return false;
    }

    bool skipValue()
    {
        skipSpace();
        if (m_p >= m_end)
            return false;
        const char first = *m_p;
        if (first == '"')
            return skipString();
        if (first == '[' || first == '{') {
            qsizetype depth = 0;
            while (m_p < m_end) {
                switch (*m_p) {
                case '"':
                    if (!skipString())
                        return false;
                    continue;
                case '[':
                case '{':
                    ++depth;
                    break;
                case ']':
                case '}':
                    if (--depth == 0) {
                        ++m_p;
                        return true;
                    }
                    break;
                default:
                    break;
                }
                ++m_p;
            }
            return false;
        }
        // A number or a literal: up to the next separator.
        const char* start = m_p;
        while (m_p < m_end && !isSpace(*m_p) && *m_p != ',' && *m_p != '}' && *m_p != ']')
            ++m_p;
        return m_p > start;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
};

struct NoteEntry {
    std::string_view key;
    QString keyText;
    element value; // when the document was parsed whole
    Range range; // otherwise
};

struct NoteResult {
    QUrl url;
    TaskBlockPtr block;
    bool used = false;
};

void logDecodeFailure(const QString& reason)
{
    qCCritical(lcTaskCache).noquote() << QStringLiteral("Cache decode failed: %1").arg(reason);
}

} // namespace

bool write(const Vault& vault, const TasksByFile& table, const QDateTime& savedAt, const Sink& sink)
{
    struct Entry {
        QString key;
        const QUrl* url;
        const TaskBlock* block;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(table.size()));
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        entries.push_back(Entry { QString(), &it.key(), it.value().get() });

    forEachChunk(chunkCount(qsizetype(entries.size())), [&](int, qsizetype chunk) {
        const qsizetype end = std::min<qsizetype>((chunk + 1) * kNotesPerChunk, qsizetype(entries.size()));
        for (qsizetype i = chunk * kNotesPerChunk; i < end; ++i)
            entries[size_t(i)].key = entries[size_t(i)].url->toString(QUrl::FullyEncoded);
    });
    // Keys in QJsonObject's order; of URLs with the same string the later one stays, as with insert().
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i].key == entries[i + 1].key)
            continue;
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);

    QByteArray head;
    JsonWriter writer(head);
    writer.raw("{\"savedAt\":");
    writer.string(savedAt.toUTC().toString(Qt::ISODate));
    writer.raw(",\"tasksByFile\":{");
    if (!sink(head))
        return false;

    // Worker threads encode chunks of notes into a ring of buffers, reused so that little fresh memory is
    // touched; this thread hands the chunks to the sink in order as they become ready.
    const qsizetype chunks = chunkCount(qsizetype(entries.size()));
    if (chunks > 0) {
        const int workers = workerCount(chunks);
        const qsizetype slotCount = 2 * qsizetype(workers);
        std::vector<QByteArray> buffers(static_cast<size_t>(slotCount));
        std::vector<qsizetype> filled(static_cast<size_t>(slotCount), -1); // the chunk each buffer holds, once encoded
        qsizetype written = 0; // chunks handed to the sink
        bool stop = false;
        std::mutex mutex;
        std::condition_variable changed;
        std::atomic<qsizetype> next { 0 };
        const auto encodeChunks = [&] {
            QByteArray unused;
            ChunkEncoder encoder(unused);
            for (qsizetype chunk = next.fetch_add(1); chunk < chunks; chunk = next.fetch_add(1)) {
                const size_t slot = size_t(chunk % slotCount);
                {
                    std::unique_lock lock(mutex);
                    // The buffer is free once the chunk it held before has been written.
                    changed.wait(lock, [&] { return stop || written > chunk - slotCount; });
                    if (stop)
                        return;
                }
                QByteArray& out = buffers[slot];
                out.resize(0); // keeps the capacity
                encoder.setOutput(out);
                const qsizetype begin = chunk * kNotesPerChunk;
                const qsizetype end = std::min<qsizetype>(begin + kNotesPerChunk, qsizetype(entries.size()));
                for (qsizetype i = begin; i < end; ++i) {
                    if (i > 0)
                        out.append(',');
                    encoder.note(entries[size_t(i)].key,
                        entries[size_t(i)].block ? entries[size_t(i)].block->items() : QList<TaskItem>());
                }
                {
                    std::lock_guard lock(mutex);
                    filled[slot] = chunk;
                }
                changed.notify_all();
            }
        };
        std::vector<std::thread> threads;
        threads.reserve(size_t(workers));
        for (int i = 0; i < workers; ++i)
            threads.emplace_back(encodeChunks);
        bool ok = true;
        for (qsizetype chunk = 0; chunk < chunks && ok; ++chunk) {
            const size_t slot = size_t(chunk % slotCount);
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return filled[slot] == chunk; });
            }
            ok = sink(buffers[slot]);
            {
                std::lock_guard lock(mutex);
                written = chunk + 1;
                stop = !ok;
            }
            changed.notify_all();
        }
        for (std::thread& thread : threads)
            thread.join();
        if (!ok)
            return false;
    }

    QByteArray tail;
    JsonWriter(tail).raw("},\"vaultId\":");
    JsonWriter(tail).string(vault.id);
    JsonWriter(tail).raw(",\"version\":");
    JsonWriter(tail).integer(kVersion);
    JsonWriter(tail).raw("}");
    return sink(tail);
}

QByteArray encode(const Vault& vault, const TasksByFile& table, const QDateTime& savedAt)
{
    QByteArray document;
    write(vault, table, savedAt, [&](const QByteArray& bytes) {
        document.append(bytes);
        return true;
    });
    return document;
}

std::optional<TasksByFile> decode(const char* data, qsizetype size, qsizetype padding, const Vault& vault)
{
    // QJsonDocument reads past a UTF-8 byte order mark; so does this.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    // Parsing in place needs readable bytes after the document.
    std::unique_ptr<char[]> copy;
    if (padding < kReadPadding) {
        copy.reset(new char[size_t(size + kReadPadding)]);
        std::memcpy(copy.get(), data, size_t(size));
        std::memset(copy.get() + size, 0, size_t(kReadPadding));
        data = copy.get();
    }

    std::vector<Range> ranges;
    std::string skeleton;
    if (DocumentSplitter(data, size).split(ranges)) {
        qsizetype valueBytes = 0;
        for (const Range& range : ranges)
            valueBytes += range.end - range.begin;
        skeleton.reserve(size_t(size - valueBytes + 2 * qsizetype(ranges.size())) + simdjson::SIMDJSON_PADDING);
        qsizetype at = 0;
        for (const Range& range : ranges) {
            skeleton.append(data + at, size_t(range.begin - at));
            skeleton.append("[]");
            at = range.end;
        }
        skeleton.append(data + at, size_t(size - at));
    } else {
        ranges.clear();
    }
    const bool split = !skeleton.empty();

    simdjson::dom::parser parser;
    element root;
    const auto parsed = split ? parser.parse(skeleton) : parser.parse(data, size_t(size), false);
    if (const auto error = parsed.get(root)) {
        logDecodeFailure(QString::fromLatin1(simdjson::error_message(error)));
        return std::nullopt;
    }
    simdjson::dom::object rootObject;
    if (root.get_object().get(rootObject)) {
        logDecodeFailure(QStringLiteral("the document is not an object"));
        return std::nullopt;
    }
    std::optional<element> version, savedAt, vaultId, files;
    for (const auto field : rootObject) {
        if (field.key == std::string_view("version"))
            version = field.value;
        else if (field.key == std::string_view("savedAt"))
            savedAt = field.value;
        else if (field.key == std::string_view("vaultId"))
            vaultId = field.value;
        else if (field.key == std::string_view("tasksByFile"))
            files = field.value;
    }
    double versionNumber = 0;
    QString savedAtText;
    simdjson::dom::object filesObject;
    if (!version || !readNumber(*version, versionNumber) || !savedAt || !readString(*savedAt, savedAtText) || !files
        || files->get_object().get(filesObject) || !QDateTime::fromString(savedAtText, Qt::ISODate).isValid()) {
        logDecodeFailure(QStringLiteral("a required key is missing or invalid"));
        return std::nullopt;
    }
    if (versionNumber != kVersion) {
        qCInfo(lcTaskCache).noquote()
            << QStringLiteral("Cache version mismatch (%1); ignoring").arg(qint64(versionNumber));
        return std::nullopt;
    }
    // The vault id is stored so that a file can never be mistaken for another vault's.
    std::string_view vaultIdText;
    if (!vaultId || !readString(*vaultId, vaultIdText) || fromUtf8(vaultIdText) != vault.id) {
        qCWarning(lcTaskCache).noquote() << QStringLiteral("Cache belongs to another vault; ignoring");
        return std::nullopt;
    }

    // The notes in document order; with the skeleton, each key's value lies in its range of the document.
    std::vector<NoteEntry> entries;
    entries.reserve(filesObject.size());
    for (const auto field : filesObject)
        entries.push_back(NoteEntry { field.key, fromUtf8(field.key), field.value, Range {} });
    if (split) {
        if (entries.size() != ranges.size()) {
            logDecodeFailure(QStringLiteral("the notes cannot be told apart"));
            return std::nullopt;
        }
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].range = ranges[i];
    }
    // Those that count, in key order with the last of equal keys, as QJsonObject holds them. Every value is
    // still parsed below: a malformed one makes the whole document unreadable, as it does for QJsonDocument.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto keyLess = [&](size_t a, size_t b) { return entries[a].keyText < entries[b].keyText; };
    if (!std::is_sorted(order.begin(), order.end(), keyLess))
        std::stable_sort(order.begin(), order.end(), keyLess);
    std::vector<char> counted(entries.size(), 0);
    size_t kept = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && entries[order[i]].keyText == entries[order[i + 1]].keyText)
            continue;
        counted[order[i]] = 1;
        order[kept++] = order[i];
    }
    order.resize(kept);

    qsizetype largest = 0;
    for (const Range& range : ranges)
        largest = std::max(largest, range.end - range.begin);

    // Every note must lie inside the vault: a cache with this vault's id but written for another folder (or
    // edited) would otherwise list, and let edits reach, notes elsewhere.
    const VaultBoundary boundary(vault);
    enum Failure { None, Unparsable, NotAnArray, BadTask, OutsideVault };
    std::atomic<int> failure { None };
    std::atomic<simdjson::error_code> parseError { simdjson::SUCCESS };
    std::vector<NoteResult> results(entries.size());
    const qsizetype chunks = chunkCount(qsizetype(entries.size()));
    std::vector<std::unique_ptr<simdjson::dom::parser>> parsers(size_t(workerCount(chunks)));
    forEachChunk(chunks, [&](int worker, qsizetype chunk) {
        const auto fail = [&](Failure reason) {
            int expected = None;
            failure.compare_exchange_strong(expected, reason);
        };
        auto& noteParser = parsers[size_t(worker)];
        if (split && !noteParser) {
            noteParser = std::make_unique<simdjson::dom::parser>();
            if (noteParser->allocate(size_t(std::max<qsizetype>(largest, 1)))) {
                parseError = simdjson::MEMALLOC;
                fail(Unparsable);
                return;
            }
        }
        ChunkDecoder decoder(boundary);
        const qsizetype end = std::min<qsizetype>((chunk + 1) * kNotesPerChunk, qsizetype(entries.size()));
        for (qsizetype i = chunk * kNotesPerChunk; i < end; ++i) {
            if (failure.load(std::memory_order_relaxed) != None)
                return;
            const NoteEntry& entry = entries[size_t(i)];
            element value = entry.value;
            if (split) {
                // The bytes after a note's value are the rest of the document and its padding.
                const auto error
                    = noteParser->parse(data + entry.range.begin, size_t(entry.range.end - entry.range.begin), false)
                          .get(value);
                if (error) {
                    parseError = error;
                    fail(Unparsable);
                    return;
                }
            }
            if (!counted[size_t(i)])
                continue;
            QUrl url(entry.keyText, QUrl::StrictMode);
            if (!url.isValid() || url.isEmpty())
                continue;
            if (!boundary.contains(url)) {
                fail(OutsideVault);
                return;
            }
            simdjson::dom::array array;
            if (value.get_array().get(array)) {
                fail(NotAnArray);
                return;
            }
            NoteResult& result = results[size_t(i)];
            QList<TaskItem> tasks;
            if (!decoder.note(entry.key, url, array, tasks)) {
                fail(BadTask);
                return;
            }
            result.block = TaskBlock::fromItems(url, tasks);
            result.url = std::move(url);
            result.used = true;
        }
    });
    switch (failure.load()) {
    case None:
        break;
    case Unparsable:
        logDecodeFailure(QString::fromLatin1(simdjson::error_message(parseError.load())));
        return std::nullopt;
    case NotAnArray:
        logDecodeFailure(QStringLiteral("a note's tasks are not an array"));
        return std::nullopt;
    case OutsideVault:
        qCWarning(lcTaskCache).noquote() << QStringLiteral("Cache lists notes outside the vault; ignoring");
        return std::nullopt;
    default:
        logDecodeFailure(QStringLiteral("a task cannot be read"));
        return std::nullopt;
    }

    TasksByFile table;
    table.reserve(qsizetype(order.size()));
    for (const size_t i : order) {
        if (results[i].used)
            table.insert(std::move(results[i].url), std::move(results[i].block));
    }
    return table;
}

} // namespace zembra::TaskCacheCodec
