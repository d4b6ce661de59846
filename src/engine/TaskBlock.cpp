#include "engine/TaskBlock.h"

#include <algorithm>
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

TaskBlock::Builder::Builder(QUrl url)
    : m_block(new TaskBlock)
    , m_records(m_block->m_records)
{
    m_block->m_url = std::move(url);
}

TaskBlock::Span TaskBlock::Builder::appendString(QStringView s)
{
    QString& strings = m_block->m_strings;
    const Span span { std::uint32_t(strings.size()), std::uint32_t(s.size()) };
    strings.append(s);
    return span;
}

std::uint32_t TaskBlock::Builder::addHeading(QStringView heading)
{
    std::vector<Span>& headings = m_block->m_headings;
    if (!headings.empty() && m_block->view(headings.back()) == heading)
        return std::uint32_t(headings.size());
    headings.push_back(appendString(heading));
    return std::uint32_t(headings.size());
}

std::uint32_t TaskBlock::Builder::internTag(const QString& tag)
{
    std::vector<Span>& names = m_block->m_tagNames;
    constexpr size_t kScanned = 16; // a few distinct tags per note are found faster by a scan
    if (names.size() <= kScanned) {
        for (std::uint32_t id = 0; id < names.size(); ++id) {
            if (m_block->view(names[id]) == tag)
                return id;
        }
    } else {
        if (m_tagIds.isEmpty()) {
            for (std::uint32_t id = 0; id < names.size(); ++id)
                m_tagIds.insert(m_block->view(names[id]).toString(), id);
        }
        if (const auto it = m_tagIds.constFind(tag); it != m_tagIds.cend())
            return *it;
        m_tagIds.insert(tag, std::uint32_t(names.size()));
    }
    names.push_back(appendString(tag));
    return std::uint32_t(names.size()) - 1;
}

int TaskBlock::Builder::add(const Fields& fields, int parent)
{
    TaskBlock& block = *m_block;
    Record record;
    record.line = fields.line;
    record.lineCount = fields.lineCount;
    record.indent = fields.indent;
    record.parent = parent;
    record.days[Due] = dayNumber(fields.due);
    record.days[Scheduled] = dayNumber(fields.scheduled);
    record.days[Start] = dayNumber(fields.start);
    record.days[Done] = dayNumber(fields.done);
    record.status = std::uint8_t(fields.status.kind());
    record.priority = fields.priority ? std::uint8_t(rawValue(*fields.priority)) : 0;
    record.heading = fields.heading;
    record.flags = fields.hasCheckbox ? HasCheckbox : 0;

    const Span raw = appendString(fields.rawText);
    record.raw = raw.offset;
    record.rawLength = raw.length;
    // The clean text is mostly a piece of the raw text (the raw text less its trailing metadata).
    const qsizetype inRaw
        = fields.text.isEmpty() || fields.rawText.startsWith(fields.text) ? 0 : fields.rawText.indexOf(fields.text);
    if (inRaw >= 0) {
        record.text = raw.offset + std::uint32_t(inRaw);
        record.textLength = std::uint32_t(fields.text.size());
    } else {
        const Span text = appendString(fields.text);
        record.text = text.offset;
        record.textLength = text.length;
    }

    if (fields.tags && !fields.tags->isEmpty()) {
        record.tags = std::uint32_t(block.m_tagRefs.size());
        record.tagCount = std::uint32_t(fields.tags->size());
        for (const QString& tag : *fields.tags)
            block.m_tagRefs.push_back(internTag(tag));
    }

    const bool custom = fields.status.kind() == TaskStatus::Custom;
    if (custom || fields.recurrence) {
        Extra extra;
        if (custom)
            extra.customStatus = appendString(fields.status.customCharacter());
        if (fields.recurrence) {
            extra.hasRecurrence = true;
            extra.recurrence = appendString(*fields.recurrence);
        }
        record.extra = std::uint32_t(block.m_extras.size());
        block.m_extras.push_back(extra);
    }
    m_records.push_back(record);
    return int(m_records.size()) - 1;
}

void TaskBlock::Builder::addDescriptionLine(int task, QStringView line)
{
    m_descriptions.emplace_back(task, appendString(line));
}

TaskBlockPtr TaskBlock::Builder::finish(bool countLines)
{
    TaskBlock& block = *m_block;
    if (countLines) {
        for (Record& record : m_records)
            record.lineCount = 0;
    }
    // Description lines grouped by task, each task's in the order added.
    if (!m_descriptions.empty()) {
        std::stable_sort(m_descriptions.begin(), m_descriptions.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        block.m_lines.reserve(m_descriptions.size());
        for (size_t i = 0; i < m_descriptions.size();) {
            const int task = m_descriptions[i].first;
            Record& record = m_records[size_t(task)];
            if (record.extra == kNoExtra) {
                record.extra = std::uint32_t(block.m_extras.size());
                block.m_extras.push_back(Extra {});
            }
            Extra& extra = block.m_extras[record.extra];
            extra.descriptions = std::uint32_t(block.m_lines.size());
            for (; i < m_descriptions.size() && m_descriptions[i].first == task; ++i)
                block.m_lines.push_back(m_descriptions[i].second);
            extra.descriptionCount = std::uint32_t(block.m_lines.size()) - extra.descriptions;
        }
        m_descriptions.clear();
    }
    // Children come after their parents: walking backwards finishes every subtree before its parent.
    for (size_t i = m_records.size(); i-- > 0;) {
        Record& record = m_records[i];
        if (record.subtreeEnd < int(i) + 1)
            record.subtreeEnd = int(i) + 1;
        if (countLines)
            record.lineCount += 1 + block.descriptionLineCount(int(i));
        if (record.parent >= 0) {
            Record& parent = m_records[size_t(record.parent)];
            parent.subtreeEnd = std::max(parent.subtreeEnd, record.subtreeEnd);
            if (countLines)
                parent.lineCount += record.lineCount;
        } else {
            ++block.m_rootCount;
        }
    }
    m_records.shrink_to_fit();
    block.m_strings.squeeze();
    block.m_tagNames.shrink_to_fit();
    block.m_tagRefs.shrink_to_fit();
    block.m_headings.shrink_to_fit();
    block.m_extras.shrink_to_fit();
    return TaskBlockPtr(m_block.release());
}

// ---- conversions -----------------------------------------------------------------------------------------

int TaskBlock::Builder::add(const TaskItem& item, int parent)
{
    Fields fields;
    fields.line = item.lineIndex;
    fields.lineCount = item.lineCount;
    fields.indent = item.indentLevel;
    fields.status = item.status;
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
    const Extra* e = extra(task);
    if (!e || !e->hasRecurrence)
        return std::nullopt;
    return view(e->recurrence);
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

QStringView TaskBlock::descriptionLine(int task, int line) const
{
    return view(m_lines[extra(task)->descriptions + std::uint32_t(line)]);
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
    if (r.text == r.raw && r.textLength == r.rawLength)
        item.text = item.rawText;
    else
        item.text = text(task).toString();
    if (const int lines = descriptionLineCount(task)) {
        item.descriptionLines.reserve(lines);
        for (int n = 0; n < lines; ++n)
            item.descriptionLines.append(descriptionLine(task, n).toString());
    }
    item.due = dayDate(r.days[Due]);
    item.scheduled = dayDate(r.days[Scheduled]);
    item.start = dayDate(r.days[Start]);
    item.done = dayDate(r.days[Done]);
    item.priority = priority(task);
    if (const std::optional<QStringView> rule = recurrence(task))
        item.recurrence = RecurrenceRule { rule->toString() };
    if (r.tagCount > 0) {
        item.tags.reserve(r.tagCount);
        for (int n = 0; n < int(r.tagCount); ++n)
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
    return sizeof(TaskBlock) + m_records.capacity() * sizeof(Record) + size_t(m_strings.capacity()) * 2
        + (m_tagNames.capacity() + m_headings.capacity() + m_lines.capacity()) * sizeof(Span)
        + m_tagRefs.capacity() * sizeof(std::uint32_t) + m_extras.capacity() * sizeof(Extra);
}

} // namespace zembra
