#include "index/TaskCacheCodec.h"

#include "platform/Concurrency.h"
#include "platform/FileUrl.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QUrl>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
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

// Turns the notes of a chunk into blocks, with the reading rules of TaskItem::fromJson. One per thread: the
// memos and buffers below are its own and reused from task to task; the document is only read.
class ChunkDecoder {
public:
    explicit ChunkDecoder(const VaultBoundary& boundary)
        : m_boundary(boundary)
    {
    }

    // The note's block; none when a task of the note cannot be read. `key` must outlive the decoder's use of it.
    TaskBlockPtr note(std::string_view key, const QUrl& url, const simdjson::dom::array& array)
    {
        m_key = key;
        m_keyUrl = url;
        TaskBlock::Builder builder(url);
        for (const element value : array) {
            if (!readTask(value, builder, -1))
                return nullptr;
        }
        return builder.finish(false);
    }

private:
    // A task's own fields, checked and added to the block, then its subtasks after it.
    bool readTask(const element& value, TaskBlock::Builder& builder, int parent)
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

        TaskBlock::Builder::Fields task;
        std::string_view idText, fileText, statusText, text, rawText;
        simdjson::dom::array descriptions, tags, subtasks;
        if (!has(FieldId) || !readString(fields[FieldId], idText) || !has(FieldSourceFile)
            || !readString(fields[FieldSourceFile], fileText) || !has(FieldLineIndex)
            || !readInt(fields[FieldLineIndex], task.line) || !has(FieldLineCount)
            || !readInt(fields[FieldLineCount], task.lineCount) || !has(FieldIndentLevel)
            || !readInt(fields[FieldIndentLevel], task.indent) || !has(FieldStatus)
            || !readString(fields[FieldStatus], statusText) || !has(FieldText) || !readString(fields[FieldText], text)
            || !has(FieldRawText) || !readString(fields[FieldRawText], rawText) || !has(FieldDescriptionLines)
            || !readStringArray(fields[FieldDescriptionLines], descriptions) || !has(FieldTags)
            || !readStringArray(fields[FieldTags], tags))
            return false;
        if (!readSourceFile(fileText, m_sourceFile))
            return false;
        if (!has(FieldSubtasks) || fields[FieldSubtasks].get_array().get(subtasks))
            return false;
        if (!readDay(given(FieldDue), fields[FieldDue], task.due)
            || !readDay(given(FieldScheduled), fields[FieldScheduled], task.scheduled)
            || !readDay(given(FieldStart), fields[FieldStart], task.start)
            || !readDay(given(FieldDone), fields[FieldDone], task.done))
            return false;
        if (given(FieldPriority)) {
            int raw = 0;
            if (!readInt(fields[FieldPriority], raw))
                return false;
            task.priority = priorityFromRaw(raw);
            if (!task.priority)
                return false;
        }
        std::optional<std::string_view> recurrence;
        if (given(FieldRecurrence)) {
            simdjson::dom::object rule;
            if (fields[FieldRecurrence].get_object().get(rule))
                return false;
            std::optional<element> raw;
            for (const auto field : rule) {
                if (field.key == std::string_view("raw"))
                    raw = field.value;
            }
            std::string_view rawRule;
            if (!raw || !readString(*raw, rawRule))
                return false;
            recurrence = rawRule;
        }
        std::optional<std::string_view> heading;
        if (given(FieldGroupHeading)) {
            std::string_view headingText;
            if (!readString(fields[FieldGroupHeading], headingText))
                return false;
            heading = headingText;
        }
        bool checkbox = false;
        if (!has(FieldHasCheckbox) || fields[FieldHasCheckbox].get_bool().get(checkbox))
            return false;
        task.hasCheckbox = checkbox;

        // Every check passed: the task's texts, in UTF-16 in one buffer, viewed once all are there.
        m_utf16.clear();
        const TextSpan textSpan = appendUtf16(text);
        const TextSpan rawSpan = appendUtf16(rawText);
        const TextSpan recurrenceSpan = recurrence ? appendUtf16(*recurrence) : TextSpan {};
        const TextSpan headingSpan = heading ? appendUtf16(*heading) : TextSpan {};
        m_tagSpans.clear();
        for (const element tag : tags) {
            std::string_view tagText;
            if (tag.get_string().get(tagText))
                return false; // checked above
            m_tagSpans.push_back(appendUtf16(tagText));
        }
        const TaskStatus status = statusOf(statusText);
        task.status = status.kind();
        task.customStatus = status.customCharacter();
        task.text = view(textSpan);
        task.rawText = view(rawSpan);
        if (recurrence)
            task.recurrence = view(recurrenceSpan);
        if (heading)
            task.heading = builder.addHeading(view(headingSpan));
        m_tagViews.clear();
        for (const TextSpan& span : m_tagSpans)
            m_tagViews.push_back(view(span));
        task.tagViews = m_tagViews;
        const int index = builder.add(task, parent);

        for (const element line : descriptions) {
            std::string_view lineText;
            if (line.get_string().get(lineText))
                return false; // checked above
            m_utf16.clear();
            builder.addDescriptionLine(index, view(appendUtf16(lineText)));
        }
        for (const element sub : subtasks) {
            if (!readTask(sub, builder, index))
                return false;
        }
        return true;
    }

    // An array whose items are all strings.
    static bool readStringArray(const element& value, simdjson::dom::array& out)
    {
        if (value.get_array().get(out))
            return false;
        for (const element item : out) {
            if (!item.is_string())
                return false;
        }
        return true;
    }

    struct TextSpan {
        size_t offset = 0;
        size_t length = 0;
    };

    // Appends the UTF-16 form of a string to the task's buffer, read as fromUtf8 reads it.
    TextSpan appendUtf16(std::string_view text)
    {
        const size_t at = m_utf16.size();
        const auto bytes = reinterpret_cast<const unsigned char*>(text.data());
        unsigned char high = 0;
        for (size_t i = 0; i < text.size(); ++i)
            high |= bytes[i];
        if (high < 0x80) {
            m_utf16.resize(at + text.size());
            char16_t* out = m_utf16.data() + at;
            for (size_t i = 0; i < text.size(); ++i)
                out[i] = char16_t(bytes[i]);
        } else if (!appendDecoded(bytes, text.size())) {
            m_utf16.resize(at);
            const QString converted = fromUtf8(text);
            m_utf16.insert(m_utf16.end(), converted.utf16(), converted.utf16() + converted.size());
        }
        return TextSpan { at, m_utf16.size() - at };
    }

    // Well-formed UTF-8 without a leading byte order mark (the parser has checked the document's encoding);
    // false, with part of the text appended, for anything else, which fromUtf8 then reads.
    bool appendDecoded(const unsigned char* bytes, size_t size)
    {
        if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            return false;
        const auto continuation = [&](size_t i) { return i < size && (bytes[i] & 0xC0) == 0x80; };
        for (size_t i = 0; i < size;) {
            const unsigned char b = bytes[i];
            char32_t c = 0;
            if (b < 0x80) {
                c = b;
                i += 1;
            } else if (b >= 0xC2 && b < 0xE0 && continuation(i + 1)) {
                c = char32_t(b & 0x1F) << 6 | (bytes[i + 1] & 0x3F);
                i += 2;
            } else if (b >= 0xE0 && b < 0xF0 && continuation(i + 1) && continuation(i + 2)) {
                c = char32_t(b & 0x0F) << 12 | char32_t(bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
                if (c < 0x800 || (c >= 0xD800 && c < 0xE000))
                    return false;
                i += 3;
            } else if (b >= 0xF0 && b < 0xF5 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
                c = char32_t(b & 0x07) << 18 | char32_t(bytes[i + 1] & 0x3F) << 12
                    | char32_t(bytes[i + 2] & 0x3F) << 6 | (bytes[i + 3] & 0x3F);
                if (c < 0x10000 || c > 0x10FFFF)
                    return false;
                i += 4;
            } else {
                return false;
            }
            if (c < 0x10000) {
                m_utf16.push_back(char16_t(c));
            } else {
                m_utf16.push_back(QChar::highSurrogate(c));
                m_utf16.push_back(QChar::lowSurrogate(c));
            }
        }
        return true;
    }

    QStringView view(const TextSpan& span) const
    {
        return QStringView(m_utf16.data() + span.offset, qsizetype(span.length));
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
    TaskStatus statusOf(std::string_view text)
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

    const VaultBoundary& m_boundary;
    std::string_view m_key;
    QUrl m_keyUrl;
    StringMap<std::optional<QDate>> m_days;
    StringMap<QUrl> m_urls;
    StringMap<TaskStatus> m_statuses;
    QUrl m_sourceFile;
    std::vector<char16_t> m_utf16;
    std::vector<TextSpan> m_tagSpans;
    std::vector<QStringView> m_tagViews;
};

// ---- finding the notes' values ----------------------------------------------------------------------

using Range = ValueRange;

constexpr std::uint64_t bitAt(int i)
{
    return std::uint64_t(1) << i;
}

// Bit i set when an odd number of the bits 0..i are set: with the quotes of a block, the bytes from an
// opening quote up to (not including) its closing one.
std::uint64_t prefixXor(std::uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The bytes of interest among 64 readable bytes, one bit per byte.
struct ByteMasks {
    std::uint64_t quote = 0;
    std::uint64_t backslash = 0;
    std::uint64_t open = 0; // [ or {
    std::uint64_t close = 0; // ] or }
};

ByteMasks masksOf(const char* p)
{
    ByteMasks m;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // '[' and '{' differ only in the 0x20 bit, as do ']' and '}': no other byte gives '{' or '}' with it set.
    const __m128i lower = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i folded = _mm_or_si128(v, lower);
        const auto bits = [](__m128i eq) { return std::uint64_t(std::uint16_t(_mm_movemask_epi8(eq))); };
        m.quote |= bits(_mm_cmpeq_epi8(v, quote)) << (16 * k);
        m.backslash |= bits(_mm_cmpeq_epi8(v, backslash)) << (16 * k);
        m.open |= bits(_mm_cmpeq_epi8(folded, open)) << (16 * k);
        m.close |= bits(_mm_cmpeq_epi8(folded, close)) << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const char c = p[i];
        m.quote |= std::uint64_t(c == '"') << i;
        m.backslash |= std::uint64_t(c == '\\') << i;
        m.open |= std::uint64_t(c == '[' || c == '{') << i;
        m.close |= std::uint64_t(c == ']' || c == '}') << i;
    }
#endif
    return m;
}

// 64 bytes of a stretch of the document with what they hold. Brackets and backslashes count only outside
// strings; `inString` marks the bytes from an opening quote up to its closing quote (excluded).
struct Block {
    const char* bytes = nullptr; // 64 readable bytes; those past the stretch are spaces
    qsizetype offset = 0; // of bytes[0] in the document
    std::uint64_t quotes = 0; // quotes that open or close a string
    std::uint64_t inString = 0;
    std::uint64_t opens = 0;
    std::uint64_t closes = 0;
    std::uint64_t strayBackslashes = 0; // outside strings: never in a valid document
    ByteMasks all; // every such byte, in strings or not
};

// Goes through a stretch of the document 64 bytes at a time, knowing at its start whether the first byte is
// escaped and whether it lies in a string. A byte is escaped when an odd run of backslashes precedes it,
// which inside a string is exactly JSON's rule.
class BlockReader {
public:
    BlockReader(const char* document, qsizetype begin, qsizetype end, bool escaped, bool inString)
        : m_document(document)
        , m_at(begin)
        , m_end(end)
        , m_escaped(escaped)
        , m_inString(inString)
    {
    }

    // Whether the byte after the last block read lies in a string.
    bool inString() const { return m_inString; }

    bool next(Block& block)
    {
        if (m_at >= m_end)
            return false;
        const qsizetype size = std::min<qsizetype>(64, m_end - m_at);
        const char* bytes = m_document + m_at;
        if (size < 64) {
            std::memset(m_tail, ' ', sizeof m_tail);
            std::memcpy(m_tail, bytes, size_t(size));
            bytes = m_tail;
        }
        block.bytes = bytes;
        block.offset = m_at;
        m_at += size;

        const ByteMasks m = masksOf(bytes);
        std::uint64_t escaped = 0;
        if (m.backslash || m_escaped) {
            bool escape = m_escaped;
            for (int i = 0; i < 64; ++i) {
                if (escape) {
                    escaped |= bitAt(i);
                    escape = false;
                } else if (m.backslash & bitAt(i)) {
                    escape = true;
                }
            }
            m_escaped = escape;
        }
        block.all = m;
        block.quotes = m.quote & ~escaped;
        block.inString = prefixXor(block.quotes) ^ (m_inString ? ~std::uint64_t(0) : 0);
        m_inString = block.inString >> 63;
        block.opens = m.open & ~block.inString;
        block.closes = m.close & ~block.inString;
        block.strayBackslashes = m.backslash & ~block.inString;
        return true;
    }

private:
    const char* m_document;
    qsizetype m_at;
    qsizetype m_end;
    bool m_escaped;
    bool m_inString;
    char m_tail[64];
};

// Finds the values of the "tasksByFile" object by pieces of the document on several threads. Each piece is
// first summed up as if it began outside a string (whether its quotes are odd in number, and the nesting it
// adds outside and inside strings); those sums give every piece its true start, and each piece then reports
// what lies at the object's own level: key quotes, colons, commas, values opening and closing, the object's
// end and anything else. The reports read in order must then form the object, as the in-order walk reads it.
// A backslash outside a string (never valid, and read differently by the in-order walk), or any other shape,
// gives no result and the in-order walk decides.
class PieceScanner {
public:
    // `begin` is just after the object's opening brace.
    PieceScanner(const char* document, qsizetype begin, qsizetype end, qsizetype pieceBytes)
        : m_document(document)
        , m_begin(begin)
        , m_end(end)
        , m_pieceBytes(std::max<qsizetype>(1, pieceBytes))
    {
    }

    // The position of the object's closing brace, with the values in `notes`; -1 when not found so.
    qsizetype scan(std::vector<Range>& notes)
    {
        const qsizetype pieces = (m_end - m_begin + m_pieceBytes - 1) / m_pieceBytes;
        if (pieces <= 0)
            return -1;
        std::vector<Piece> all(static_cast<size_t>(pieces));
        // A thread for every megabyte at most: starting threads costs more than reading a small object.
        constexpr qsizetype kBytesPerThread = 1 << 20;
        const int threads = int(std::min<qsizetype>(workerCount(pieces), 1 + (m_end - m_begin) / kBytesPerThread));
        const ParallelOptions options { .threads = threads, .chunk = 1 };
        parallelFor(pieces, [&](qsizetype i) { sumUp(i, all[size_t(i)]); }, options);
        bool inString = false;
        qsizetype depth = 0;
        for (Piece& piece : all) {
            piece.startsInString = inString;
            piece.startDepth = depth;
            depth += inString ? piece.depthInside : piece.depthOutside;
            inString ^= piece.oddQuotes;
        }
        parallelFor(pieces, [&](qsizetype i) { report(i, all[size_t(i)]); }, options);
        return readReports(all, notes);
    }

private:
    enum Kind : char { Quote, Colon, Comma, Open, Close, End, Other };
    struct Event {
        qsizetype at;
        Kind kind;
    };
    struct Piece {
        bool oddQuotes = false;
        qsizetype depthOutside = 0;
        qsizetype depthInside = 0;
        bool startsInString = false;
        qsizetype startDepth = 0;
        std::vector<Event> events;
        qsizetype firstStray = -1;
    };

    qsizetype pieceBegin(qsizetype i) const { return m_begin + i * m_pieceBytes; }
    qsizetype pieceEnd(qsizetype i) const { return std::min(m_end, pieceBegin(i) + m_pieceBytes); }

    // Whether the piece's first byte follows an odd run of backslashes (the byte before m_begin is a brace).
    bool startsEscaped(qsizetype at) const
    {
        qsizetype run = 0;
        while (at - run > m_begin && m_document[at - run - 1] == '\\')
            ++run;
        return run % 2 == 1;
    }

    void sumUp(qsizetype i, Piece& piece) const
    {
        BlockReader reader(m_document, pieceBegin(i), pieceEnd(i), startsEscaped(pieceBegin(i)), false);
        Block block;
        while (reader.next(block)) {
            piece.depthOutside += bitCount(block.opens) - bitCount(block.closes);
            piece.depthInside += bitCount(block.all.open & block.inString) - bitCount(block.all.close & block.inString);
        }
        piece.oddQuotes = reader.inString();
    }

    // Brackets are few in a block: counted one by one.
    static int bitCount(std::uint64_t bits)
    {
        int count = 0;
        for (; bits; bits &= bits - 1)
            ++count;
        return count;
    }

    void report(qsizetype i, Piece& piece) const
    {
        BlockReader reader(
            m_document, pieceBegin(i), pieceEnd(i), startsEscaped(pieceBegin(i)), piece.startsInString);
        qsizetype depth = piece.startDepth;
        Block block;
        while (reader.next(block)) {
            if (block.strayBackslashes && piece.firstStray < 0)
                piece.firstStray = block.offset + std::countr_zero(block.strayBackslashes);
            std::uint64_t brackets = block.opens | block.closes;
            int from = 0; // the first byte not yet looked at, when at the object's level
            for (;;) {
                const int next = brackets ? std::countr_zero(brackets) : 64;
                if (depth == 0)
                    levelBytes(block, from, next, piece.events);
                if (next == 64)
                    break;
                brackets &= brackets - 1;
                const bool opens = block.opens & bitAt(next);
                if (depth == 0) {
                    // Only a brace ends the object; a value may close with either bracket, as in the walk.
                    const Kind kind = opens ? Open : block.bytes[next] == '}' ? End : Other;
                    piece.events.push_back({ block.offset + next, kind });
                    if (!opens)
                        return; // the object ends here (or the walk stops); what follows is the walk's
                }
                depth += opens ? 1 : -1;
                if (!opens && depth == 0)
                    piece.events.push_back({ block.offset + next, Close });
                from = next + 1;
            }
        }
    }

    // Reports the bytes [from, to) of a block that lie at the object's level.
    static void levelBytes(const Block& block, int from, int to, std::vector<Event>& events)
    {
        for (int i = from; i < to; ++i) {
            if (block.quotes & bitAt(i)) {
                events.push_back({ block.offset + i, Quote });
                continue;
            }
            if (block.inString & bitAt(i))
                continue;
            switch (block.bytes[i]) {
            case ' ':
            case '\n':
            case '\r':
            case '\t':
                break;
            case ':':
                events.push_back({ block.offset + i, Colon });
                break;
            case ',':
                events.push_back({ block.offset + i, Comma });
                break;
            default:
                events.push_back({ block.offset + i, Other });
                break;
            }
        }
    }

    // The object as the in-order walk reads it: { ("key" : value) separated by commas }.
    static qsizetype readReports(const std::vector<Piece>& pieces, std::vector<Range>& notes)
    {
        enum Expect { FirstKey, KeyEnd, KeyColon, Value, ValueEnd, CommaOrEnd, Key };
        Expect expect = FirstKey;
        qsizetype valueBegin = 0;
        std::vector<Range> found;
        for (const Piece& piece : pieces) {
            for (const Event& event : piece.events) {
                switch (event.kind) {
                case Quote:
                    if (expect != FirstKey && expect != Key && expect != KeyEnd)
                        return -1;
                    expect = expect == KeyEnd ? KeyColon : KeyEnd;
                    break;
                case Colon:
                    if (expect != KeyColon)
                        return -1;
                    expect = Value;
                    break;
                case Open:
                    if (expect != Value)
                        return -1;
                    valueBegin = event.at;
                    expect = ValueEnd;
                    break;
                case Close:
                    if (expect != ValueEnd)
                        return -1;
                    found.push_back(Range { valueBegin, event.at + 1 });
                    expect = CommaOrEnd;
                    break;
                case Comma:
                    if (expect != CommaOrEnd)
                        return -1;
                    expect = Key;
                    break;
                case End: {
                    if (expect != FirstKey && expect != CommaOrEnd)
                        return -1;
                    // Everything before the end was read with the in-order walk's rules only if no backslash
                    // stood outside a string before it.
                    for (const Piece& earlier : pieces) {
                        if (earlier.firstStray >= 0 && earlier.firstStray < event.at)
                            return -1;
                    }
                    notes.insert(notes.end(), found.begin(), found.end());
                    return event.at;
                }
                case Other:
                    return -1;
                }
            }
        }
        return -1;
    }

    const char* m_document;
    qsizetype m_begin;
    qsizetype m_end;
    qsizetype m_pieceBytes;
};


// Finds where each note's value in "tasksByFile" lies, without parsing it. One parse of the whole
// document needs several times its size in fresh memory; parsed note by note, each thread reuses one
// small parser. This only finds boundaries: the rest of the document (the skeleton, each note value
// replaced by []) and every value are then parsed strictly, and together they are valid JSON exactly
// when the document is. Any document of another shape gives false, and is parsed whole.
class DocumentSplitter {
public:
    // With `pieceBytes` > 0 the notes' values are found by a PieceScanner with pieces of that size.
    DocumentSplitter(const char* data, qsizetype size, qsizetype pieceBytes)
        : m_begin(data)
        , m_p(data)
        , m_end(data + size)
        , m_pieceBytes(pieceBytes)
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
            if (m_pieceBytes > 0) {
                const qsizetype close
                    = PieceScanner(m_begin, m_p - m_begin, m_end - m_begin, m_pieceBytes).scan(notes);
                if (close < 0)
                    return false;
                m_p = m_begin + close + 1;
                continue;
            }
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
    qsizetype m_pieceBytes;
};

// Pieces of a large document small enough for every thread to take several (they differ in speed), large
// enough that their reports stay few. A small document is walked in order.
qsizetype pieceBytesFor(qsizetype size)
{
    constexpr qsizetype kInOrderBelow = 1 << 20;
    if (size < kInOrderBelow)
        return 0;
    return std::clamp<qsizetype>(size / (8 * workerCount(size)), 256 << 10, 4 << 20);
}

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

// The vault folder's path as the note stamps' paths begin, with its closing "/".
QByteArray stampRoot(const Vault& vault)
{
    return QFile::encodeName(QDir::cleanPath(vault.path.toLocalFile())) + '/';
}

void writeStamps(JsonWriter& writer, const Vault& vault, const NoteScan::KnownNotes& stamps)
{
    const QByteArray root = stampRoot(vault);
    std::vector<std::pair<QByteArray, NoteScan::NoteStamp>> notes;
    notes.reserve(size_t(stamps.stamps.size()));
    for (auto it = stamps.stamps.cbegin(); it != stamps.stamps.cend(); ++it) {
        if (it.key().startsWith(root) && it.key().size() > root.size())
            notes.emplace_back(it.key().mid(root.size()), it.value());
    }
    std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    writer.raw("\"noteStamps\":{\"notes\":{");
    bool first = true;
    for (const auto& [path, stamp] : notes) {
        if (!first)
            writer.raw(",");
        first = false;
        writer.string(QString::fromUtf8(path));
        writer.raw(":[");
        writer.integer(stamp.size);
        writer.raw(",");
        writer.integer(stamp.modifiedNs);
        writer.raw(",");
        writer.integer(qint64(stamp.inode));
        writer.raw("]");
    }
    writer.raw("},\"parser\":");
    writer.string(QString::fromLatin1(stamps.parserDigest));
    writer.raw(",\"readStart\":");
    writer.integer(stamps.readStartNs);
    writer.raw("}");
}

// The stamps of a "noteStamps" member; none when any part of it is malformed.
std::optional<NoteScan::KnownNotes> readStamps(const element& value, const Vault& vault)
{
    simdjson::dom::object object;
    if (value.get_object().get(object))
        return std::nullopt;
    simdjson::dom::object notes;
    std::string_view parser;
    int64_t readStart = 0;
    if (object["notes"].get_object().get(notes) || object["parser"].get_string().get(parser)
        || object["readStart"].get_int64().get(readStart))
        return std::nullopt;
    const QByteArray root = stampRoot(vault);
    NoteScan::KnownNotes known;
    known.parserDigest = QByteArray(parser.data(), qsizetype(parser.size()));
    known.readStartNs = readStart;
    known.stamps.reserve(qsizetype(notes.size()));
    for (const auto field : notes) {
        const QByteArray relative(field.key.data(), qsizetype(field.key.size()));
        // A path that climbs out of the folder or names no note is not a stamp this program wrote.
        if (relative.isEmpty() || relative.startsWith('/') || relative == ".." || relative.startsWith("../")
            || relative.contains("/../") || relative.endsWith("/.."))
            return std::nullopt;
        simdjson::dom::array parts;
        if (field.value.get_array().get(parts) || parts.size() != 3)
            return std::nullopt;
        int64_t size = 0;
        int64_t modified = 0;
        int64_t inode = 0;
        if (parts.at(0).get_int64().get(size) || parts.at(1).get_int64().get(modified)
            || parts.at(2).get_int64().get(inode))
            return std::nullopt;
        known.stamps.insert(root + relative, NoteScan::NoteStamp { size, modified, quint64(inode) });
    }
    return known;
}

} // namespace

bool write(const Vault& vault, const TasksByFile& table, const QDateTime& savedAt, const Sink& sink,
    const NoteScan::KnownNotes* stamps)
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
    writer.raw("{");
    if (stamps && !stamps->isEmpty()) {
        writeStamps(writer, vault, *stamps);
        writer.raw(",");
    }
    writer.raw("\"savedAt\":");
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

std::optional<std::vector<ValueRange>> findNoteValues(const char* data, qsizetype size, qsizetype pieceBytes)
{
    std::vector<Range> notes;
    if (!DocumentSplitter(data, size, pieceBytes).split(notes))
        return std::nullopt;
    return notes;
}

std::optional<TasksByFile> decode(const char* data, qsizetype size, qsizetype padding, const Vault& vault,
    qsizetype pieceBytes, NoteScan::KnownNotes* stamps)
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

    std::optional<std::vector<Range>> found;
    if (const qsizetype piece = pieceBytes > 0 ? pieceBytes : pieceBytesFor(size); piece > 0)
        found = findNoteValues(data, size, piece);
    if (!found)
        found = findNoteValues(data, size, 0);
    std::vector<Range> ranges;
    std::string skeleton;
    if (found) {
        ranges = std::move(*found);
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
    std::optional<element> version, savedAt, vaultId, files, noteStamps;
    for (const auto field : rootObject) {
        if (field.key == std::string_view("version"))
            version = field.value;
        else if (field.key == std::string_view("savedAt"))
            savedAt = field.value;
        else if (field.key == std::string_view("vaultId"))
            vaultId = field.value;
        else if (field.key == std::string_view("tasksByFile"))
            files = field.value;
        else if (field.key == std::string_view("noteStamps"))
            noteStamps = field.value;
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
        entries.push_back(NoteEntry { field.key, QString(), field.value, Range {} });
    // Thousands of keys: their texts are made on every core.
    forEachChunk(chunkCount(qsizetype(entries.size())), [&](int, qsizetype chunk) {
        const size_t end = std::min((size_t(chunk) + 1) * size_t(kNotesPerChunk), entries.size());
        for (size_t i = size_t(chunk) * size_t(kNotesPerChunk); i < end; ++i)
            entries[i].keyText = fromUtf8(entries[i].key);
    });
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
    // One decoder per thread: its memos of days, files and statuses serve every chunk the thread takes.
    std::vector<std::unique_ptr<ChunkDecoder>> decoders(parsers.size());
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
        auto& workerDecoder = decoders[size_t(worker)];
        if (!workerDecoder)
            workerDecoder = std::make_unique<ChunkDecoder>(boundary);
        ChunkDecoder& decoder = *workerDecoder;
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
            QUrl url = parseFileUrl(entry.keyText);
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
            result.block = decoder.note(entry.key, url, array);
            if (!result.block) {
                fail(BadTask);
                return;
            }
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
    if (stamps && noteStamps) {
        if (std::optional<NoteScan::KnownNotes> known = readStamps(*noteStamps, vault))
            *stamps = std::move(*known);
    }
    return table;
}

} // namespace zembra::TaskCacheCodec
