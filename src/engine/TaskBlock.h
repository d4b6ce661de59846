#pragma once

#include "engine/TaskModel.h"

#include <QAnyStringView>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zembra {

class TaskBlock;
// Blocks are shared, never changed: a note that changes gets a new block.
using TaskBlockPtr = std::shared_ptr<const TaskBlock>;

// Every task of one note in one immutable allocation set: fixed-size records in document order (a task is
// followed by its whole subtree), the note's strings in one buffer, its tags interned once per note. The
// parser, the cache loader and the indexer make blocks; the indexer's table, the cache saver and every list
// share them. Tasks are addressed by their index in the block.
//
// A task's raw and clean texts and its recurrence rule (which mostly lies in the raw text) are kept in UTF-8,
// about half the room of UTF-16 for the usual note, and read as QAnyStringView; the rare task whose texts UTF-8
// cannot give back unchanged (a lone surrogate, a leading byte order mark) keeps them in UTF-16. Tags, headings
// and custom markers are short and shared, and stay UTF-16 views.
//
// A task's subtasks are the range (index, subtreeEnd(index)): its children are found by starting at index + 1
// and stepping to subtreeEnd of each child until the parent's end. Top-level tasks are found the same way from
// 0 to size().
//
// `TaskItem` is the form of one task for editing, JSON and tests; `item()` makes one on demand, with its
// subtasks, and `fromItems` turns items back into a block. The two are exact inverses.
//
// Safe to read from any number of threads at once.
class TaskBlock {
public:
    // A calendar day as its Julian day number; kNoDay stands for "no date".
    using Day = std::int32_t;
    static constexpr Day kNoDay = INT32_MIN;
    // A record keeps a day as its distance from 1 January 2000, which reaches from 1910 to 2089; a task with a
    // day outside that span is Wide.
    static constexpr Day kDayBase = 2451545;
    static constexpr std::int16_t kNoShortDay = INT16_MIN;
    static Day dayNumber(const std::optional<QDate>& date);
    static std::optional<QDate> dayDate(Day day);

    // One task (40 bytes). `raw` and the text lengths count bytes of the byte buffer, or UTF-16 units of the
    // string buffer when Utf16Text is set. Small fields are kept narrow; a task whose value does not fit (a very
    // long line, a parent far above, a deep indent, a day outside 1910-2089...) sets `Wide` and keeps every such
    // value at full width among its rare fields. Rare fields live in a run of words in the extra table starting at
    // `extra`, one piece for each flag set, in this order: description lines (first, count), the clean text when
    // TextApart (offset, length), a Custom status's marker (offset, length), the recurrence rule (offset, length),
    // then the wide values (WideField order). Read a task through the accessors, not its record.
    struct Record {
        std::int32_t line = 0; // line index in the note
        std::int32_t subtreeEnd = 0; // one past the last task of the subtree
        std::uint32_t raw = 0; // rawText: its offset in the byte or string buffer
        std::uint32_t tags = 0; // first entry in the tag references; the next task's first ends them
        std::uint32_t extra = 0; // first word of the rare fields, when any flag or a Custom status says so
        // Due, scheduled, start, done: days from kDayBase, kNoShortDay for none.
        std::int16_t days[4] = { kNoShortDay, kNoShortDay, kNoShortDay, kNoShortDay };
        std::uint16_t rawLength = 0;
        // text: its length; it starts where rawText starts unless TextApart says it lies elsewhere
        std::uint16_t textLength = 0;
        std::uint16_t lineCount = 1; // the task's line, its description lines and its subtasks' lines
        std::uint16_t parent = 0; // how many tasks back the parent is; 0 for a top-level task
        std::uint32_t heading : 11 = 0; // 0: none, else 1 + index in the heading table
        std::uint32_t indent : 8 = 0;
        std::uint32_t status : 4 = 0; // TaskStatus::Kind
        std::uint32_t priority : 3 = 0; // 0: none, else the raw priority 1..5
        std::uint32_t flags : 6 = 0;
    };
    static constexpr std::uint32_t kMaxHeading = (1u << 11) - 1;
    static constexpr int kMaxIndent = (1 << 8) - 1;
    static_assert(sizeof(Record) == 40);
    // In a description line's span: the line is in the byte buffer, in Latin-1 or in UTF-8.
    static constexpr std::uint32_t kNarrowLine = 0x80000000u;
    static constexpr std::uint32_t kUtf8Line = 0x40000000u;
    enum Flag : std::uint8_t {
        HasCheckbox = 1,
        TextApart = 2,
        HasRecurrence = 4,
        HasDescriptions = 8,
        Wide = 16,
        Utf16Text = 32, // the raw and clean texts are in the string buffer, not in UTF-8 in the byte buffer
    };
    enum DayField { Due = 0, Scheduled = 1, Start = 2, Done = 3 };

    // A piece of the string buffer.
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    // Builds a block task by task in document order. Used by the parser (which knows each task's parent as it
    // reads) and by `fromItems`. Works in buffers the thread reuses from block to block; `finish` copies the
    // result into the block's single allocation.
    class Builder {
    public:
        struct Fields {
            int line = 0;
            int lineCount = 1; // ignored when `finish(true)` counts lines
            int indent = 0;
            TaskStatus::Kind status = TaskStatus::Open;
            QStringView customStatus; // the marker of a Custom status
            QStringView text;
            QStringView rawText;
            std::optional<QDate> due;
            std::optional<QDate> scheduled;
            std::optional<QDate> start;
            std::optional<QDate> done;
            std::optional<Priority> priority;
            std::optional<QStringView> recurrence;
            // Tags in order, duplicates kept: either list may be given.
            const QStringList* tags = nullptr;
            std::span<const QStringView> tagViews;
            // The heading as an index from `addHeading`, 0 for none.
            std::uint32_t heading = 0;
            bool hasCheckbox = true;
        };

        explicit Builder(QUrl url);
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        // Adds a task after every task added so far. `parent` is -1 or an earlier task whose subtree has not
        // been left yet (every task added since it is its descendant). Returns the task's index.
        int add(const Fields& fields, int parent);
        // Adds one task's own fields and description lines (not its subtasks) the same way.
        int add(const TaskItem& item, int parent);
        // Appends a description line to an earlier task.
        void addDescriptionLine(int task, QStringView line);
        // A heading for `Fields::heading`; equal texts added in a row share one entry.
        std::uint32_t addHeading(QStringView heading);
        int size() const;
        // The finished block. With `countLines`, each lineCount becomes 1 + its description lines + its
        // subtasks' line counts (what the parser reports); otherwise the values given are kept.
        TaskBlockPtr finish(bool countLines = false);

        struct Draft;
        struct Scratch;

    private:
        Span appendString(QStringView s);
        // `s` in UTF-8 in the byte buffer; `bytes` is its length there (utf8Length).
        Span appendUtf8(QStringView s, std::uint32_t bytes);
        // `s` as a piece of the string buffer: inside the task's raw text when that is in the string buffer
        // (`raw` given) and `s` lies there.
        Span appendWithin(QStringView s, QStringView rawText, const std::optional<Span>& raw, QChar lead);
        std::uint32_t internTag(QStringView tag, QStringView rawText, const std::optional<Span>& raw);

        QUrl m_url;
        Scratch* m_scratch;
        bool m_ownsScratch = false;
    };

    // The block of a note's top-level tasks with their subtasks. An empty list gives an empty block. Every
    // item's `sourceFile` is taken to be `url`.
    static TaskBlockPtr fromItems(const QUrl& url, const QList<TaskItem>& roots);

    const QUrl& url() const { return m_url; }
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const Record& record(int task) const { return records()[task]; }

    // Top-level tasks, then descendants: the document order of the note.
    int rootCount() const { return m_rootCount; }
    bool isTopLevel(int task) const { return record(task).parent == 0; }
    int parent(int task) const
    {
        const Record& r = record(task);
        if (r.flags & Wide) [[unlikely]]
            return wideValue(r, WideParent);
        return r.parent == 0 ? -1 : task - r.parent;
    }
    int subtreeEnd(int task) const { return record(task).subtreeEnd; }

    int line(int task) const { return record(task).line; }
    int lineCount(int task) const
    {
        const Record& r = record(task);
        return r.flags & Wide ? wideValue(r, WideLineCount) : r.lineCount;
    }
    int indentLevel(int task) const
    {
        const Record& r = record(task);
        return r.flags & Wide ? wideValue(r, WideIndent) : r.indent;
    }
    bool hasCheckbox(int task) const { return record(task).flags & HasCheckbox; }
    TaskStatus::Kind statusKind(int task) const { return TaskStatus::Kind(record(task).status); }
    bool isClosed(int task) const;
    TaskStatus status(int task) const;
    // The texts as they are kept: UTF-8 mostly, UTF-16 for the rare task UTF-8 cannot hold. Views into the
    // block; `toString()` makes a QString, `visit` reads either form without one.
    QAnyStringView text(int task) const
    {
        const Record& r = record(task);
        if (r.flags & (TextApart | Wide)) [[unlikely]]
            return rareText(r);
        return taskText(r, r.raw, r.textLength);
    }
    QAnyStringView rawText(int task) const
    {
        const Record& r = record(task);
        return taskText(r, r.raw, r.flags & Wide ? std::uint32_t(wideValue(r, WideRawLength)) : r.rawLength);
    }
    Day day(int task, DayField field) const
    {
        const Record& r = record(task);
        if (r.flags & Wide) [[unlikely]]
            return wideValue(r, WideField(int(WideDue) + int(field)));
        return r.days[field] == kNoShortDay ? kNoDay : kDayBase + r.days[field];
    }
    std::optional<QDate> date(int task, DayField field) const { return dayDate(day(task, field)); }
    std::optional<Priority> priority(int task) const;
    std::optional<QAnyStringView> recurrence(int task) const;
    std::optional<QStringView> groupHeading(int task) const;
    int descriptionLineCount(int task) const;
    // Made on demand: description lines of one-byte characters are kept one byte per character.
    QString descriptionLine(int task, int line) const;

    // Tags in order (duplicates kept), as indexes into the note's interned tag table.
    int tagCount(int task) const
    {
        return int((task + 1 < m_size ? records()[task + 1].tags : m_tagRefCount) - records()[task].tags);
    }
    std::uint32_t tagId(int task, int n) const
    {
        return table<std::uint32_t>(m_tagRefsAt)[record(task).tags + std::uint32_t(n)];
    }
    int internedTagCount() const { return int(m_tagNameCount); }
    QStringView internedTag(std::uint32_t id) const { return view(table<Span>(m_tagNamesAt)[id]); }
    QStringView tag(int task, int n) const { return internedTag(tagId(task, n)); }

    // The task as a TaskItem with its whole subtree.
    TaskItem item(int task) const;
    // The task with its subtree, leaving out the subtrees of `excluded` (sorted task indexes; entries outside
    // the task's subtree, and the task itself, are ignored).
    TaskItem item(int task, std::span<const int> excluded) const;
    // The top-level tasks with their subtasks: the parser's result for the note.
    QList<TaskItem> items() const;

    // Heap bytes this block holds (records, strings, tables).
    std::size_t byteSize() const;

    // Made by the Builder only.
    struct Private { };
    explicit TaskBlock(Private) { }
    ~TaskBlock();
    TaskBlock(const TaskBlock&) = delete;
    TaskBlock& operator=(const TaskBlock&) = delete;

private:
    // The values a Wide task keeps at full width, in the order of its words.
    enum WideField {
        WideLineCount,
        WideIndent,
        WideParent,
        WideHeading,
        WideRawLength,
        WideTextLength,
        WideDue, // the four days, in DayField order
        WideCount = WideDue + 4
    };
    // Where a rare piece starts in the task's words: after the pieces before it that the task has.
    static std::uint32_t textWord(const Record& r) { return r.flags & HasDescriptions ? 2 : 0; }
    static std::uint32_t customWord(const Record& r) { return textWord(r) + (r.flags & TextApart ? 2 : 0); }
    static std::uint32_t recurrenceWord(const Record& r)
    {
        return customWord(r) + (r.status == TaskStatus::Custom ? 2 : 0);
    }
    static std::uint32_t wideWord(const Record& r) { return recurrenceWord(r) + (r.flags & HasRecurrence ? 2 : 0); }
    int wideValue(const Record& r, WideField field) const
    {
        return std::int32_t(extras()[r.extra + wideWord(r) + field]);
    }
    Span extraSpan(const Record& r, std::uint32_t word) const
    {
        return Span { extras()[r.extra + word], extras()[r.extra + word + 1] };
    }
    QAnyStringView rareText(const Record& r) const;
    QAnyStringView taskText(const Record& r, std::uint32_t offset, std::uint32_t length) const
    {
        if (r.flags & Utf16Text) [[unlikely]]
            return view(offset, length);
        return QUtf8StringView(table<char>(m_narrowAt) + offset, qsizetype(length));
    }

    QStringView view(std::uint32_t offset, std::uint32_t length) const
    {
        return QStringView(table<char16_t>(m_stringsAt) + offset, qsizetype(length));
    }
    QStringView view(const Span& span) const { return view(span.offset, span.length); }
    TaskItem fields(int task) const; // everything but the subtasks
    TaskItem build(int task, std::span<const int> excluded) const;

    // Every table lies in one allocation, m_data, in this order: records, extra words, tag names, headings,
    // description lines, tag references, strings, bytes (task texts in UTF-8, description lines kept in bytes).
    // A table is found by its offset there: a block holds no pointer per table.
    template <typename T> const T* table(std::uint32_t at) const
    {
        return reinterpret_cast<const T*>(m_data.get() + at);
    }
    const Record* records() const { return table<Record>(0); }
    const std::uint32_t* extras() const { return table<std::uint32_t>(m_extrasAt); } // rare fields, a run of words each

    QUrl m_url;
    std::unique_ptr<std::byte[]> m_data;
    std::uint32_t m_dataBytes = 0;
    std::uint32_t m_extrasAt = 0;
    std::uint32_t m_tagNamesAt = 0;
    std::uint32_t m_headingsAt = 0;
    std::uint32_t m_linesAt = 0;
    std::uint32_t m_tagRefsAt = 0;
    std::uint32_t m_stringsAt = 0;
    std::uint32_t m_narrowAt = 0; // task texts in UTF-8; description lines in Latin-1 or UTF-8
    int m_size = 0;
    int m_rootCount = 0;
    std::uint32_t m_tagNameCount = 0;
    std::uint32_t m_tagRefCount = 0;
};

} // namespace zembra
