#include "engine/TaskBlock.h"

#include <algorithm>
#include <cstring>
#include <limits>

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

// The tables of the block being built. A thread keeps one and reuses its storage from block to block.
struct TaskBlock::Builder::Scratch {
    std::vector<Record> records;
    std::vector<Extra> extras;
    std::vector<Span> tagNames;
    std::vector<Span> headings;
    std::vector<std::uint32_t> tagRefs;
    std::vector<char16_t> strings;
    std::vector<char> narrow; // description lines of Latin-1 characters, one byte each
    std::vector<std::pair<int, Span>> descriptions; // (task, line) in the order added
    QHash<QString, std::uint32_t> tagIds; // filled once a note has many distinct tags
    bool inUse = false;

    void clear()
    {
        records.clear();
        extras.clear();
        tagNames.clear();
        headings.clear();
        tagRefs.clear();
        strings.clear();
        narrow.clear();
        descriptions.clear();
        tagIds.clear();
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
    releaseIfLarge(s.records);
    releaseIfLarge(s.extras);
    releaseIfLarge(s.tagNames);
    releaseIfLarge(s.headings);
    releaseIfLarge(s.tagRefs);
    releaseIfLarge(s.strings);
    releaseIfLarge(s.narrow);
    releaseIfLarge(s.descriptions);
    s.inUse = false;
}

int TaskBlock::Builder::size() const
{
    return int(m_scratch->records.size());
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

std::uint32_t TaskBlock::Builder::internTag(QStringView tag)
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
        if (s.tagIds.isEmpty()) {
            for (std::uint32_t id = 0; id < names.size(); ++id)
                s.tagIds.insert(s.view(names[id]).toString(), id);
        }
        const QString key = tag.toString();
        if (const auto it = s.tagIds.constFind(key); it != s.tagIds.cend())
            return *it;
        s.tagIds.insert(key, std::uint32_t(names.size()));
    }
    const Span span = appendString(tag);
    names.push_back(span);
    return std::uint32_t(names.size()) - 1;
}

TaskBlock::Extra& TaskBlock::Builder::extraOf(Record& record)
{
    std::vector<Extra>& extras = m_scratch->extras;
    if (record.extra == kNoExtra) {
        record.extra = std::uint32_t(extras.size());
        extras.emplace_back();
    }
    return extras[record.extra];
}

int TaskBlock::Builder::add(const Fields& fields, int parent)
{
    Scratch& s = *m_scratch;
    Record record;
    record.line = fields.line;
    record.lineCount = fields.lineCount;
    record.indent = fields.indent;
    record.parent = parent;
    record.days[Due] = dayNumber(fields.due);
    record.days[Scheduled] = dayNumber(fields.scheduled);
    record.days[Start] = dayNumber(fields.start);
    record.days[Done] = dayNumber(fields.done);
    record.status = std::uint8_t(fields.status);
    record.priority = fields.priority ? std::uint8_t(rawValue(*fields.priority)) : 0;
    record.heading = fields.heading;
    record.flags = fields.hasCheckbox ? HasCheckbox : 0;

    const Span raw = appendString(fields.rawText);
    record.raw = raw.offset;
    record.rawLength = raw.length;
    // The clean text is mostly the start of the raw text (the raw text less its trailing metadata); otherwise
    // it is found elsewhere in the raw text or kept on its own.
    record.textLength = std::uint32_t(fields.text.size());
    if (!fields.text.isEmpty() && !fields.rawText.startsWith(fields.text)) {
        const qsizetype inRaw = fields.rawText.indexOf(fields.text);
        const Span text = inRaw >= 0 ? Span { raw.offset + std::uint32_t(inRaw), std::uint32_t(fields.text.size()) }
                                     : appendString(fields.text);
        record.flags |= TextApart;
        extraOf(record).text = text;
    }

    record.tags = std::uint32_t(s.tagRefs.size());
    if (fields.tags) {
        for (const QString& tag : *fields.tags)
            s.tagRefs.push_back(internTag(tag));
    }
    for (const QStringView tag : fields.tagViews)
        s.tagRefs.push_back(internTag(tag));

    if (fields.status == TaskStatus::Custom)
        extraOf(record).customStatus = appendString(fields.customStatus);
    if (fields.recurrence) {
        record.flags |= HasRecurrence;
        extraOf(record).recurrence = appendString(*fields.recurrence);
    }
    s.records.push_back(record);
    return int(s.records.size()) - 1;
}

void TaskBlock::Builder::addDescriptionLine(int task, QStringView line)
{
    // Most description lines are plain text: one byte per character when every character fits.
    const bool narrow = line.size() < qsizetype(kNarrowLine)
        && std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x100; });
    if (!narrow) {
        m_scratch->descriptions.emplace_back(task, appendString(line));
        return;
    }
    std::vector<char>& bytes = m_scratch->narrow;
    const Span span { std::uint32_t(bytes.size()), std::uint32_t(line.size()) | kNarrowLine };
    for (const QChar c : line)
        bytes.push_back(char(c.unicode()));
    m_scratch->descriptions.emplace_back(task, span);
}

TaskBlockPtr TaskBlock::Builder::finish(bool countLines)
{
    Scratch& s = *m_scratch;
    std::vector<Record>& records = s.records;
    if (countLines) {
        for (Record& record : records)
            record.lineCount = 0;
    }
    // Description lines grouped by task, each task's in the order added.
    std::vector<Span> lines;
    if (!s.descriptions.empty()) {
        std::stable_sort(s.descriptions.begin(), s.descriptions.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        lines.reserve(s.descriptions.size());
        for (size_t i = 0; i < s.descriptions.size();) {
            const int task = s.descriptions[i].first;
            Extra& extra = extraOf(records[size_t(task)]);
            extra.descriptions = std::uint32_t(lines.size());
            for (; i < s.descriptions.size() && s.descriptions[i].first == task; ++i)
                lines.push_back(s.descriptions[i].second);
            extra.descriptionCount = std::uint32_t(lines.size()) - extra.descriptions;
        }
    }
    // Children come after their parents: walking backwards finishes every subtree before its parent.
    int roots = 0;
    for (size_t i = records.size(); i-- > 0;) {
        Record& record = records[i];
        if (record.subtreeEnd < int(i) + 1)
            record.subtreeEnd = int(i) + 1;
        if (countLines) {
            const std::uint32_t e = record.extra;
            record.lineCount += 1 + (e == kNoExtra ? 0 : int(s.extras[e].descriptionCount));
        }
        if (record.parent >= 0) {
            Record& parent = records[size_t(record.parent)];
            parent.subtreeEnd = std::max(parent.subtreeEnd, record.subtreeEnd);
            if (countLines)
                parent.lineCount += record.lineCount;
        } else {
            ++roots;
        }
    }

    // One allocation for every table, each aligned for its type.
    auto block = std::make_shared<TaskBlock>(Private {});
    block->m_url = std::move(m_url);
    block->m_size = int(records.size());
    block->m_rootCount = roots;
    block->m_tagNameCount = std::uint32_t(s.tagNames.size());
    block->m_tagRefCount = std::uint32_t(s.tagRefs.size());
    static_assert(alignof(Record) == 4 && alignof(Extra) == 4 && alignof(Span) == 4);
    const std::size_t bytes = records.size() * sizeof(Record) + s.extras.size() * sizeof(Extra)
        + (s.tagNames.size() + s.headings.size() + lines.size()) * sizeof(Span)
        + s.tagRefs.size() * sizeof(std::uint32_t) + s.strings.size() * sizeof(char16_t) + s.narrow.size();
    if (bytes > 0) {
        block->m_data.reset(new std::byte[bytes]);
        block->m_dataBytes = bytes;
        std::byte* at = block->m_data.get();
        auto place = [&at](const auto& items) {
            using T = typename std::decay_t<decltype(items)>::value_type;
            const T* placed = reinterpret_cast<const T*>(at);
            if (!items.empty())
                std::memcpy(at, items.data(), items.size() * sizeof(T));
            at += items.size() * sizeof(T);
            return placed;
        };
        block->m_records = place(records);
        block->m_extras = place(s.extras);
        block->m_tagNames = place(s.tagNames);
        block->m_headings = place(s.headings);
        block->m_lines = place(lines);
        block->m_tagRefs = place(s.tagRefs);
        block->m_strings = place(s.strings);
        block->m_narrow = place(s.narrow);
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
        const Extra* e = extra(task);
        return TaskStatus::custom(e ? view(e->customStatus).toString() : QString());
    }
    }
    return TaskStatus::open();
}

std::optional<Priority> TaskBlock::priority(int task) const
{
    const std::uint8_t p = record(task).priority;
    return p == 0 ? std::nullopt : priorityFromRaw(p);
}

std::optional<QStringView> TaskBlock::recurrence(int task) const
{
    if (!(record(task).flags & HasRecurrence))
        return std::nullopt;
    return view(m_extras[record(task).extra].recurrence);
}

std::optional<QStringView> TaskBlock::groupHeading(int task) const
{
    const std::uint32_t h = record(task).heading;
    if (h == 0)
        return std::nullopt;
    return view(m_headings[h - 1]);
}

int TaskBlock::descriptionLineCount(int task) const
{
    const Extra* e = extra(task);
    return e ? int(e->descriptionCount) : 0;
}

QString TaskBlock::descriptionLine(int task, int line) const
{
    const Span& span = m_lines[extra(task)->descriptions + std::uint32_t(line)];
    if (span.length & kNarrowLine)
        return QString::fromLatin1(m_narrow + span.offset, qsizetype(span.length & ~kNarrowLine));
    return view(span).toString();
}

TaskItem TaskBlock::fields(int task) const
{
    const Record& r = record(task);
    TaskItem item;
    item.sourceFile = m_url;
    item.lineIndex = r.line;
    item.lineCount = r.lineCount;
    item.indentLevel = r.indent;
    item.status = status(task);
    item.rawText = rawText(task).toString();
    if (!(r.flags & TextApart) && r.textLength == r.rawLength)
        item.text = item.rawText;
    else
        item.text = text(task).toString();
    if (const int lines = descriptionLineCount(task)) {
        item.descriptionLines.reserve(lines);
        for (int n = 0; n < lines; ++n)
            item.descriptionLines.append(descriptionLine(task, n));
    }
    item.due = dayDate(r.days[Due]);
    item.scheduled = dayDate(r.days[Scheduled]);
    item.start = dayDate(r.days[Start]);
    item.done = dayDate(r.days[Done]);
    item.priority = priority(task);
    if (const std::optional<QStringView> rule = recurrence(task))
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
