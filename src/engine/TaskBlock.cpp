#include "engine/TaskBlock.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace zembra {

TaskBlock::Day TaskBlock::dayNumber(const std::optional<QDate>& date)
{
    if (!date || !date->isValid())
        return kNoDay;
    // Every day a note or the cache can hold (years 0 to 9999, and far beyond) fits.
    const qint64 julian = date->toJulianDay();
    return Day(std::clamp<qint64>(julian, qint64(kNoDay) + 1, std::numeric_limits<Day>::max()));
}

std::optional<QDate> TaskBlock::dayDate(Day day)
{
    if (day == kNoDay)
        return std::nullopt;
    return QDate::fromJulianDay(day);
}

// ---- Builder ---------------------------------------------------------------------------------------------

// A task as the builder collects it: every value at full width, packed into a Record by `finish`.
struct TaskBlock::Builder::Draft {
    int line = 0;
    int lineCount = 1;
    int indent = 0;
    int parent = -1;
    int subtreeEnd = 0;
    std::uint32_t heading = 0;
    TaskBlock::Day days[4] = {};
    TaskBlock::Span raw;
    std::uint32_t textLength = 0;
    TaskBlock::Span text; // when the text is not the start of the raw text
    TaskBlock::Span customStatus;
    TaskBlock::Span recurrence;
    std::uint32_t tags = 0;
    std::uint32_t descriptions = 0; // first entry in the block's description lines
    std::uint32_t descriptionCount = 0;
    std::uint8_t status = 0;
    std::uint8_t priority = 0;
    std::uint8_t flags = 0;
};

// The tables of the block being built. A thread keeps one and reuses its storage from block to block.
struct TaskBlock::Builder::Scratch {
    std::vector<Draft> drafts;
    std::vector<Record> records;
    std::vector<std::uint32_t> extras;
    std::vector<Span> tagNames;
    std::vector<Span> headings;
    std::vector<std::uint32_t> tagRefs;
    std::vector<char16_t> strings;
    std::vector<char> narrow; // description lines in bytes: Latin-1, or UTF-8 when that is shorter
    std::vector<std::pair<int, Span>> descriptions; // (task, line) in the order added
    std::vector<Span> lines;
    // Once a note has many distinct tags: an open-addressing table of tag ids (id + 1; 0 is free), hashed on
    // the name's text where it stands in `strings`, so no name is copied to be looked up.
    std::vector<std::uint32_t> tagSlots;
    bool inUse = false;

    void clear()
    {
        drafts.clear();
        records.clear();
        extras.clear();
        tagNames.clear();
        headings.clear();
        tagRefs.clear();
        strings.clear();
        narrow.clear();
        descriptions.clear();
        lines.clear();
        tagSlots.clear();
    }
    QStringView view(const Span& span) const
    {
        return QStringView(strings.data() + span.offset, qsizetype(span.length));
    }
};

namespace {
// A buffer that outgrew this many bytes is given back when its block is done, not kept for the next one.
constexpr std::size_t kKeptScratchBytes = 1 << 20;

template <typename T> void releaseIfLarge(std::vector<T>& v)
{
    if (v.capacity() * sizeof(T) > kKeptScratchBytes)
        std::vector<T>().swap(v);
}
} // namespace

namespace {

// Writes a text in UTF-8 to `out` (room for 3 bytes per unit) and returns the end, or nullptr when UTF-8 would
// not give the same characters back: a lone surrogate, or a leading byte order mark, which UTF-8 readers drop.
char* encodeUtf8(QStringView s, char* out)
{
    if (s.startsWith(QChar(0xFEFF)))
        return nullptr;
    return utf8::encode(s, out);
}

// The length in UTF-8 of a text UTF-8 gives back unchanged; none where encodeUtf8 gives up.
std::optional<std::uint32_t> utf8Length(QStringView s)
{
    if (s.startsWith(QChar(0xFEFF)))
        return std::nullopt;
    const std::optional<std::size_t> bytes = utf8::length(s);
    if (!bytes || *bytes > std::numeric_limits<std::uint32_t>::max() / 2)
        return std::nullopt;
    return std::uint32_t(*bytes);
}

} // namespace

TaskBlock::Builder::Builder(QUrl url)
    : m_url(std::move(url))
{
    thread_local Scratch kept;
    if (!kept.inUse) {
        m_scratch = &kept;
    } else { // a builder inside another one on this thread
        m_scratch = new Scratch;
        m_ownsScratch = true;
    }
    m_scratch->clear();
    m_scratch->inUse = true;
}

TaskBlock::Builder::~Builder()
{
    if (m_ownsScratch) {
        delete m_scratch;
        return;
    }
    Scratch& s = *m_scratch;
    s.clear();
    releaseIfLarge(s.drafts);
    releaseIfLarge(s.records);
    releaseIfLarge(s.extras);
    releaseIfLarge(s.tagNames);
    releaseIfLarge(s.headings);
    releaseIfLarge(s.tagRefs);
    releaseIfLarge(s.strings);
    releaseIfLarge(s.narrow);
    releaseIfLarge(s.descriptions);
    releaseIfLarge(s.lines);
    releaseIfLarge(s.tagSlots);
    s.inUse = false;
}

int TaskBlock::Builder::size() const
{
    return int(m_scratch->drafts.size());
}

TaskBlock::Span TaskBlock::Builder::appendString(QStringView s)
{
    std::vector<char16_t>& strings = m_scratch->strings;
    const Span span { std::uint32_t(strings.size()), std::uint32_t(s.size()) };
    strings.insert(strings.end(), s.utf16(), s.utf16() + s.size());
    return span;
}

std::uint32_t TaskBlock::Builder::addHeading(QStringView heading)
{
    std::vector<Span>& headings = m_scratch->headings;
    if (!headings.empty() && m_scratch->view(headings.back()) == heading)
        return std::uint32_t(headings.size());
    const Span span = appendString(heading);
    headings.push_back(span);
    return std::uint32_t(headings.size());
}

TaskBlock::Span TaskBlock::Builder::appendUtf8(QStringView s, std::uint32_t bytes)
{
    std::vector<char>& narrow = m_scratch->narrow;
    const Span span { std::uint32_t(narrow.size()), bytes };
    narrow.resize(narrow.size() + bytes);
    encodeUtf8(s, narrow.data() + span.offset);
    return span;
}

TaskBlock::Span TaskBlock::Builder::appendWithin(
    QStringView s, QStringView rawText, const std::optional<Span>& rawSpan, QChar lead)
{
    if (!rawSpan)
        return appendString(s);
    const Span raw = *rawSpan;
    // Strings the caller took from the raw text point into it. Others (read from a copy with the metadata
    // taken out) mostly still stand in the raw text right after `lead` (the "#" of a tag, the space before a
    // rule): only those places are compared, found with the fast one-character search.
    const std::less_equal<const QChar*> notAfter;
    if (notAfter(rawText.begin(), s.begin()) && notAfter(s.end(), rawText.end()))
        return Span { raw.offset + std::uint32_t(s.begin() - rawText.begin()), std::uint32_t(s.size()) };
    if (!s.isEmpty()) {
        for (qsizetype at = rawText.indexOf(lead); at >= 0; at = rawText.indexOf(lead, at + 1)) {
            if (rawText.sliced(at + 1).startsWith(s))
                return Span { raw.offset + std::uint32_t(at + 1), std::uint32_t(s.size()) };
        }
    }
    return appendString(s);
}

std::uint32_t TaskBlock::Builder::internTag(QStringView tag, QStringView rawText, const std::optional<Span>& raw)
{
    Scratch& s = *m_scratch;
    std::vector<Span>& names = s.tagNames;
    constexpr size_t kScanned = 16; // a few distinct tags per note are found faster by a scan
    if (names.size() <= kScanned) {
        for (std::uint32_t id = 0; id < names.size(); ++id) {
            if (s.view(names[id]) == tag)
                return id;
        }
    } else {
        std::vector<std::uint32_t>& slots = s.tagSlots;
        const auto home = [&slots](QStringView name) {
            return std::size_t(qHash(name, QHashSeed::globalSeed())) & (slots.size() - 1);
        };
        const auto after = [&slots](std::size_t at) { return (at + 1) & (slots.size() - 1); };
        // At most a quarter full after a growth, half full before the next: a new table takes every name again.
        if (slots.size() < 2 * (names.size() + 1)) {
            std::size_t room = 64;
            while (room < 4 * (names.size() + 1))
                room *= 2;
            slots.assign(room, 0);
            for (std::uint32_t id = 0; id < names.size(); ++id) {
                std::size_t at = home(s.view(names[id]));
                while (slots[at] != 0)
                    at = after(at);
                slots[at] = id + 1;
            }
        }
        std::size_t at = home(tag);
        for (; slots[at] != 0; at = after(at)) {
            if (s.view(names[slots[at] - 1]) == tag)
                return slots[at] - 1;
        }
        slots[at] = std::uint32_t(names.size()) + 1;
    }
    names.push_back(appendWithin(tag, rawText, raw, u'#'));
    return std::uint32_t(names.size()) - 1;
}

int TaskBlock::Builder::add(const Fields& fields, int parent)
{
    Scratch& s = *m_scratch;
    Draft& draft = s.drafts.emplace_back();
    draft.line = fields.line;
    draft.lineCount = fields.lineCount;
    draft.indent = fields.indent;
    draft.parent = parent;
    draft.days[Due] = dayNumber(fields.due);
    draft.days[Scheduled] = dayNumber(fields.scheduled);
    draft.days[Start] = dayNumber(fields.start);
    draft.days[Done] = dayNumber(fields.done);
    draft.status = std::uint8_t(fields.status);
    draft.priority = fields.priority ? std::uint8_t(rawValue(*fields.priority)) : 0;
    draft.heading = fields.heading;
    draft.flags = fields.hasCheckbox ? HasCheckbox : 0;

    // The clean text is mostly the start of the raw text (the raw text less its trailing metadata); otherwise
    // it is found elsewhere in the raw text or kept on its own.
    const bool apart = !fields.text.isEmpty() && !fields.rawText.startsWith(fields.text);
    const qsizetype inRaw = apart ? fields.rawText.indexOf(fields.text) : 0;
    // The texts and the rule in UTF-8 when it gives each back unchanged; in UTF-16 otherwise.
    const std::optional<std::uint32_t> rawBytes = utf8Length(fields.rawText);
    const std::optional<std::uint32_t> textBytes = rawBytes ? utf8Length(fields.text) : std::nullopt;
    const std::optional<std::uint32_t> ruleBytes
        = textBytes && fields.recurrence ? utf8Length(*fields.recurrence) : textBytes;
    std::optional<Span> rawUnits; // the raw text in the string buffer
    if (ruleBytes) {
        const Span raw = appendUtf8(fields.rawText, *rawBytes);
        draft.raw = raw;
        draft.textLength = *textBytes;
        // A piece that reads back unchanged starts and ends on whole characters, in the raw text as well: its
        // place there in bytes is the UTF-8 length of what comes before it.
        const auto inRawBytes = [&](qsizetype at, std::uint32_t bytes) {
            return Span { raw.offset + *utf8Length(fields.rawText.first(at)), bytes };
        };
        if (apart) {
            draft.flags |= TextApart;
            draft.text = inRaw >= 0 ? inRawBytes(inRaw, *textBytes) : appendUtf8(fields.text, *textBytes);
        }
        if (fields.recurrence) {
            draft.flags |= HasRecurrence;
            const QStringView rule = *fields.recurrence;
            const std::less_equal<const QChar*> notAfter;
            const qsizetype at
                = notAfter(fields.rawText.begin(), rule.begin()) && notAfter(rule.end(), fields.rawText.end())
                ? rule.begin() - fields.rawText.begin()
                : (rule.isEmpty() ? -1 : fields.rawText.indexOf(rule));
            draft.recurrence = at >= 0 ? inRawBytes(at, *ruleBytes) : appendUtf8(rule, *ruleBytes);
        }
    } else {
        draft.flags |= Utf16Text;
        const Span raw = appendString(fields.rawText);
        rawUnits = raw;
        draft.raw = raw;
        draft.textLength = std::uint32_t(fields.text.size());
        if (apart) {
            draft.flags |= TextApart;
            draft.text = inRaw >= 0 ? Span { raw.offset + std::uint32_t(inRaw), std::uint32_t(fields.text.size()) }
                                    : appendString(fields.text);
        }
        if (fields.recurrence) {
            draft.flags |= HasRecurrence;
            draft.recurrence = appendWithin(*fields.recurrence, fields.rawText, rawUnits, u' ');
        }
    }

    draft.tags = std::uint32_t(s.tagRefs.size());
    if (fields.tags) {
        for (const QString& tag : *fields.tags)
            s.tagRefs.push_back(internTag(tag, fields.rawText, rawUnits));
    }
    for (const QStringView tag : fields.tagViews)
        s.tagRefs.push_back(internTag(tag, fields.rawText, rawUnits));

    if (fields.status == TaskStatus::Custom)
        draft.customStatus = appendString(fields.customStatus);
    return int(s.drafts.size()) - 1;
}

void TaskBlock::Builder::addDescriptionLine(int task, QStringView line)
{
    // Most description lines are plain text: one byte per character when every character fits. Lines of other
    // scripts are kept in UTF-8 when that is shorter and gives back the same characters.
    std::vector<char>& bytes = m_scratch->narrow;
    const std::size_t offset = bytes.size();
    const char16_t* p = line.utf16();
    const std::size_t n = std::size_t(line.size());
    if (n < kUtf8Line) {
        if (std::all_of(p, p + n, [](char16_t c) { return c < 0x100; })) {
            bytes.resize(offset + n);
            std::transform(p, p + n, bytes.data() + offset, [](char16_t c) { return char(c); });
            m_scratch->descriptions.emplace_back(task, Span { std::uint32_t(offset), std::uint32_t(n) | kNarrowLine });
            return;
        }
    }
    // Up to three bytes a unit are set aside for the encoding; a huge line is not worth the room.
    if (n < (1u << 20)) {
        bytes.resize(offset + 3 * n);
        const char* start = bytes.data() + offset;
        if (const char* end = encodeUtf8(line, bytes.data() + offset)) {
            const std::size_t length = std::size_t(end - start);
            if (length < 2 * n) {
                bytes.resize(offset + length);
                m_scratch->descriptions.emplace_back(
                    task, Span { std::uint32_t(offset), std::uint32_t(length) | kNarrowLine | kUtf8Line });
                return;
            }
        }
        bytes.resize(offset);
    }
    m_scratch->descriptions.emplace_back(task, appendString(line));
}

namespace {

constexpr std::uint32_t kNarrowMax = UINT16_MAX;

bool fitsNarrow(std::int64_t value, std::int64_t max = kNarrowMax)
{
    return value >= 0 && value <= max;
}

// No day, or one a record can keep as its distance from the base day.
bool fitsShortDay(TaskBlock::Day day)
{
    return day == TaskBlock::kNoDay
        || (day > TaskBlock::kDayBase + TaskBlock::kNoShortDay && day <= TaskBlock::kDayBase + INT16_MAX);
}

} // namespace

TaskBlockPtr TaskBlock::Builder::finish(bool countLines)
{
    Scratch& s = *m_scratch;
    std::vector<Draft>& drafts = s.drafts;
    if (countLines) {
        for (Draft& draft : drafts)
            draft.lineCount = 0;
    }
    // Description lines grouped by task, each task's in the order added.
    std::vector<Span>& lines = s.lines;
    if (!s.descriptions.empty()) {
        std::stable_sort(s.descriptions.begin(), s.descriptions.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        lines.reserve(s.descriptions.size());
        for (size_t i = 0; i < s.descriptions.size();) {
            const int task = s.descriptions[i].first;
            Draft& draft = drafts[size_t(task)];
            draft.descriptions = std::uint32_t(lines.size());
            for (; i < s.descriptions.size() && s.descriptions[i].first == task; ++i)
                lines.push_back(s.descriptions[i].second);
            draft.descriptionCount = std::uint32_t(lines.size()) - draft.descriptions;
            draft.flags |= HasDescriptions;
        }
    }
    // Children come after their parents: walking backwards finishes every subtree before its parent.
    int roots = 0;
    for (size_t i = drafts.size(); i-- > 0;) {
        Draft& draft = drafts[i];
        if (draft.subtreeEnd < int(i) + 1)
            draft.subtreeEnd = int(i) + 1;
        if (countLines)
            draft.lineCount += 1 + int(draft.descriptionCount);
        if (draft.parent >= 0) {
            Draft& parent = drafts[size_t(draft.parent)];
            parent.subtreeEnd = std::max(parent.subtreeEnd, draft.subtreeEnd);
            if (countLines)
                parent.lineCount += draft.lineCount;
        } else {
            ++roots;
        }
    }

    // Each task packed into its record, its rare fields into words.
    std::vector<Record>& records = s.records;
    std::vector<std::uint32_t>& extras = s.extras;
    records.reserve(drafts.size());
    for (size_t i = 0; i < drafts.size(); ++i) {
        const Draft& d = drafts[i];
        Record r; // filled here, stored whole
        r.line = d.line;
        r.subtreeEnd = d.subtreeEnd;
        r.raw = d.raw.offset;
        r.tags = d.tags;
        r.status = d.status;
        r.priority = d.priority;
        const std::int64_t parentDistance = d.parent < 0 ? 0 : std::int64_t(i) - d.parent;
        const bool wide = !fitsNarrow(d.raw.length) || !fitsNarrow(d.textLength) || !fitsNarrow(d.lineCount)
            || !fitsNarrow(d.indent, kMaxIndent) || !fitsNarrow(parentDistance) || !fitsNarrow(d.heading, kMaxHeading)
            || !std::all_of(std::begin(d.days), std::end(d.days), fitsShortDay);
        r.flags = d.flags | (wide ? Wide : 0);
        // A wide record keeps only whether it has a parent: isTopLevel reads it alone.
        r.parent = std::uint16_t(wide ? (d.parent < 0 ? 0 : kNarrowMax) : parentDistance);
        // A wide record's narrow values are left at zero: its words hold them.
        r.rawLength = std::uint16_t(wide ? 0 : d.raw.length);
        r.textLength = std::uint16_t(wide ? 0 : d.textLength);
        r.lineCount = std::uint16_t(wide ? 0 : d.lineCount);
        r.indent = wide ? 0 : std::uint32_t(d.indent);
        r.heading = wide ? 0 : d.heading;
        for (int field = 0; field < 4; ++field) // a wide record's days are all in its words
            r.days[field] = wide || d.days[field] == kNoDay ? kNoShortDay : std::int16_t(d.days[field] - kDayBase);
        const bool custom = d.status == TaskStatus::Custom;
        if (!(r.flags & (HasDescriptions | TextApart | HasRecurrence | Wide)) && !custom) {
            records.push_back(r);
            continue;
        }
        r.extra = std::uint32_t(extras.size());
        if (r.flags & HasDescriptions)
            extras.insert(extras.end(), { d.descriptions, d.descriptionCount });
        if (r.flags & TextApart)
            extras.insert(extras.end(), { d.text.offset, d.text.length });
        if (custom)
            extras.insert(extras.end(), { d.customStatus.offset, d.customStatus.length });
        if (r.flags & HasRecurrence)
            extras.insert(extras.end(), { d.recurrence.offset, d.recurrence.length });
        if (wide) {
            extras.insert(extras.end(),
                { std::uint32_t(d.lineCount), std::uint32_t(d.indent), std::uint32_t(d.parent), d.heading, d.raw.length,
                    d.textLength, std::uint32_t(d.days[Due]), std::uint32_t(d.days[Scheduled]),
                    std::uint32_t(d.days[Start]), std::uint32_t(d.days[Done]) });
        }
        records.push_back(r);
    }

    // One allocation for every table, each aligned for its type.
    auto block = std::make_shared<TaskBlock>(Private {});
    block->m_url = std::move(m_url);
    block->m_size = int(records.size());
    block->m_rootCount = roots;
    block->m_tagNameCount = std::uint32_t(s.tagNames.size());
    block->m_tagRefCount = std::uint32_t(s.tagRefs.size());
    static_assert(alignof(Record) == 4 && alignof(Span) == 4);
    const std::size_t bytes = records.size() * sizeof(Record) + extras.size() * sizeof(std::uint32_t)
        + (s.tagNames.size() + s.headings.size() + lines.size()) * sizeof(Span)
        + s.tagRefs.size() * sizeof(std::uint32_t) + s.strings.size() * sizeof(char16_t) + s.narrow.size();
    if (bytes > 0) {
        // Offsets are 32 bits: a note under the reader's size cap makes far less.
        if (bytes > std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();
        block->m_data.reset(new std::byte[bytes]);
        block->m_dataBytes = std::uint32_t(bytes);
        std::byte* const start = block->m_data.get();
        std::byte* at = start;
        auto place = [&](const auto& items) {
            using T = typename std::decay_t<decltype(items)>::value_type;
            const auto offset = std::uint32_t(at - start);
            if (!items.empty())
                std::memcpy(at, items.data(), items.size() * sizeof(T));
            at += items.size() * sizeof(T);
            return offset;
        };
        place(records);
        block->m_extrasAt = place(extras);
        block->m_tagNamesAt = place(s.tagNames);
        block->m_headingsAt = place(s.headings);
        block->m_linesAt = place(lines);
        block->m_tagRefsAt = place(s.tagRefs);
        block->m_stringsAt = place(s.strings);
        block->m_narrowAt = place(s.narrow);
    }
    return block;
}

TaskBlock::~TaskBlock() = default;

// ---- conversions -----------------------------------------------------------------------------------------

int TaskBlock::Builder::add(const TaskItem& item, int parent)
{
    Fields fields;
    fields.line = item.lineIndex;
    fields.lineCount = item.lineCount;
    fields.indent = item.indentLevel;
    fields.status = item.status.kind();
    fields.customStatus = item.status.customCharacter();
    fields.text = item.text;
    fields.rawText = item.rawText;
    fields.due = item.due;
    fields.scheduled = item.scheduled;
    fields.start = item.start;
    fields.done = item.done;
    fields.priority = item.priority;
    if (item.recurrence)
        fields.recurrence = QStringView(item.recurrence->raw);
    fields.tags = &item.tags;
    if (item.groupHeading)
        fields.heading = addHeading(*item.groupHeading);
    fields.hasCheckbox = item.hasCheckbox;
    const int index = add(fields, parent);
    for (const QString& line : item.descriptionLines)
        addDescriptionLine(index, line);
    return index;
}

namespace {

void addItem(TaskBlock::Builder& builder, const TaskItem& item, int parent)
{
    const int index = builder.add(item, parent);
    for (const TaskItem& child : item.subtasks)
        addItem(builder, child, index);
}

} // namespace

TaskBlockPtr TaskBlock::fromItems(const QUrl& url, const QList<TaskItem>& roots)
{
    Builder builder(url);
    for (const TaskItem& root : roots)
        addItem(builder, root, -1);
    return builder.finish(false);
}

bool TaskBlock::isClosed(int task) const
{
    const std::uint8_t s = record(task).status;
    return s == TaskStatus::Done || s == TaskStatus::Cancelled || s == TaskStatus::Forwarded;
}

TaskStatus TaskBlock::status(int task) const
{
    switch (statusKind(task)) {
    case TaskStatus::Open:
        return TaskStatus::open();
    case TaskStatus::Done:
        return TaskStatus::done();
    case TaskStatus::InProgress:
        return TaskStatus::inProgress();
    case TaskStatus::Cancelled:
        return TaskStatus::cancelled();
    case TaskStatus::Forwarded:
        return TaskStatus::forwarded();
    case TaskStatus::Scheduled:
        return TaskStatus::scheduled();
    case TaskStatus::Question:
        return TaskStatus::question();
    case TaskStatus::Important:
        return TaskStatus::important();
    case TaskStatus::Custom: {
        const Record& r = record(task);
        return TaskStatus::custom(view(extraSpan(r, customWord(r))).toString());
    }
    }
    return TaskStatus::open();
}

std::optional<Priority> TaskBlock::priority(int task) const
{
    const std::uint8_t p = record(task).priority;
    return p == 0 ? std::nullopt : priorityFromRaw(p);
}

std::optional<QAnyStringView> TaskBlock::recurrence(int task) const
{
    const Record& r = record(task);
    if (!(r.flags & HasRecurrence))
        return std::nullopt;
    const Span span = extraSpan(r, recurrenceWord(r));
    return taskText(r, span.offset, span.length);
}

std::optional<QStringView> TaskBlock::groupHeading(int task) const
{
    const Record& r = record(task);
    const std::uint32_t h = r.flags & Wide ? std::uint32_t(wideValue(r, WideHeading)) : r.heading;
    if (h == 0)
        return std::nullopt;
    return view(table<Span>(m_headingsAt)[h - 1]);
}

QAnyStringView TaskBlock::rareText(const Record& r) const
{
    if (r.flags & TextApart) {
        const Span span = extraSpan(r, textWord(r));
        return taskText(r, span.offset, span.length);
    }
    return taskText(r, r.raw, std::uint32_t(wideValue(r, WideTextLength)));
}

int TaskBlock::descriptionLineCount(int task) const
{
    const Record& r = record(task);
    return r.flags & HasDescriptions ? int(extras()[r.extra + 1]) : 0;
}

QString TaskBlock::descriptionLine(int task, int line) const
{
    const Span& span = table<Span>(m_linesAt)[extras()[record(task).extra] + std::uint32_t(line)];
    if (!(span.length & kNarrowLine))
        return view(span).toString();
    const qsizetype length = qsizetype(span.length & ~(kNarrowLine | kUtf8Line));
    if (span.length & kUtf8Line)
        return QString::fromUtf8(table<char>(m_narrowAt) + span.offset, length);
    return QString::fromLatin1(table<char>(m_narrowAt) + span.offset, length);
}

TaskItem TaskBlock::fields(int task) const
{
    const Record& r = record(task);
    TaskItem item;
    item.sourceFile = m_url;
    item.lineIndex = r.line;
    item.lineCount = lineCount(task);
    item.indentLevel = indentLevel(task);
    item.status = status(task);
    const QAnyStringView raw = rawText(task);
    item.rawText = raw.toString();
    if (!(r.flags & TextApart) && text(task).size() == raw.size())
        item.text = item.rawText;
    else
        item.text = text(task).toString();
    if (const int lines = descriptionLineCount(task)) {
        item.descriptionLines.reserve(lines);
        for (int n = 0; n < lines; ++n)
            item.descriptionLines.append(descriptionLine(task, n));
    }
    item.due = date(task, Due);
    item.scheduled = date(task, Scheduled);
    item.start = date(task, Start);
    item.done = date(task, Done);
    item.priority = priority(task);
    if (const std::optional<QAnyStringView> rule = recurrence(task))
        item.recurrence = RecurrenceRule { rule->toString() };
    if (const int tags = tagCount(task); tags > 0) {
        item.tags.reserve(tags);
        for (int n = 0; n < tags; ++n)
            item.tags.append(tag(task, n).toString());
    }
    if (const std::optional<QStringView> heading = groupHeading(task))
        item.groupHeading = heading->toString();
    item.hasCheckbox = r.flags & HasCheckbox;
    return item;
}

TaskItem TaskBlock::build(int task, std::span<const int> excluded) const
{
    TaskItem item = fields(task);
    const int end = subtreeEnd(task);
    for (int child = task + 1; child < end; child = subtreeEnd(child)) {
        if (!excluded.empty() && std::binary_search(excluded.begin(), excluded.end(), child))
            continue;
        item.subtasks.append(build(child, excluded));
    }
    return item;
}

TaskItem TaskBlock::item(int task) const
{
    return build(task, {});
}

TaskItem TaskBlock::item(int task, std::span<const int> excluded) const
{
    return build(task, excluded);
}

QList<TaskItem> TaskBlock::items() const
{
    QList<TaskItem> roots;
    roots.reserve(m_rootCount);
    for (int task = 0; task < size(); task = subtreeEnd(task))
        roots.append(item(task));
    return roots;
}

std::size_t TaskBlock::byteSize() const
{
    return sizeof(TaskBlock) + m_dataBytes;
}

} // namespace zembra
