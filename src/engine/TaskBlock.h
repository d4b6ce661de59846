#pragma once

#include "engine/TaskModel.h"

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
    static Day dayNumber(const std::optional<QDate>& date);
    static std::optional<QDate> dayDate(Day day);

    // One task (72 bytes). Rare fields live in `Extra`, reached through `extra`.
    struct Record {
        std::int32_t line = 0; // line index in the note
        std::int32_t lineCount = 1; // the task's line, its description lines and its subtasks' lines
        std::int32_t indent = 0;
        std::int32_t subtreeEnd = 0; // one past the last task of the subtree
        std::int32_t parent = -1; // -1 for a top-level task
        Day days[4] = { kNoDay, kNoDay, kNoDay, kNoDay }; // due, scheduled, start, done
        std::uint32_t raw = 0; // rawText: offset and length in the string buffer
        std::uint32_t rawLength = 0;
        std::uint32_t text = 0; // text: offset and length in the string buffer (often inside rawText)
        std::uint32_t textLength = 0;
        std::uint32_t tags = 0; // first entry in the tag references
        std::uint32_t tagCount = 0;
        std::uint32_t heading = 0; // 0: none, else 1 + index in the heading table
        std::uint32_t extra = kNoExtra; // index in the rare fields, or kNoExtra
        std::uint8_t status = 0; // TaskStatus::Kind
        std::uint8_t priority = 0; // 0: none, else the raw priority 1..5
        std::uint8_t flags = 0;
    };
    static constexpr std::uint32_t kNoExtra = UINT32_MAX;
    enum Flag : std::uint8_t { HasCheckbox = 1 };
    enum DayField { Due = 0, Scheduled = 1, Start = 2, Done = 3 };

    // A piece of the string buffer.
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    // Builds a block task by task in document order. Used by the parser (which knows each task's parent as it
    // reads) and by `fromItems`.
    class Builder {
    public:
        struct Fields {
            int line = 0;
            int lineCount = 1; // ignored when `finish(true)` counts lines
            int indent = 0;
            TaskStatus status;
            QStringView text;
            QStringView rawText;
            std::optional<QDate> due;
            std::optional<QDate> scheduled;
            std::optional<QDate> start;
            std::optional<QDate> done;
            std::optional<Priority> priority;
            std::optional<QStringView> recurrence;
            const QStringList* tags = nullptr; // in order, duplicates kept
            // The heading as an index from `addHeading`, 0 for none.
            std::uint32_t heading = 0;
            bool hasCheckbox = true;
        };

        explicit Builder(QUrl url);
        // Adds a task after every task added so far. `parent` is -1 or an earlier task whose subtree has not
        // been left yet (every task added since it is its descendant). Returns the task's index.
        int add(const Fields& fields, int parent);
        // Adds one task's own fields and description lines (not its subtasks) the same way.
        int add(const TaskItem& item, int parent);
        // Appends a description line to an earlier task.
        void addDescriptionLine(int task, QStringView line);
        // A heading for `Fields::heading`; equal texts added in a row share one entry.
        std::uint32_t addHeading(QStringView heading);
        int size() const { return int(m_records.size()); }
        // The finished block. With `countLines`, each lineCount becomes 1 + its description lines + its
        // subtasks' line counts (what the parser reports); otherwise the values given are kept.
        TaskBlockPtr finish(bool countLines = false);

    private:
        Span appendString(QStringView s);
        std::uint32_t internTag(const QString& tag);

        std::unique_ptr<TaskBlock> m_block;
        std::vector<Record>& m_records;
        std::vector<std::pair<int, Span>> m_descriptions; // (task, line) in the order added
        QHash<QString, std::uint32_t> m_tagIds; // filled once a note has many distinct tags
    };

    // The block of a note's top-level tasks with their subtasks. An empty list gives an empty block. Every
    // item's `sourceFile` is taken to be `url`.
    static TaskBlockPtr fromItems(const QUrl& url, const QList<TaskItem>& roots);

    const QUrl& url() const { return m_url; }
    int size() const { return int(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }
    const Record& record(int task) const { return m_records[size_t(task)]; }

    // Top-level tasks, then descendants: the document order of the note.
    int rootCount() const { return m_rootCount; }
    bool isTopLevel(int task) const { return record(task).parent < 0; }
    int parent(int task) const { return record(task).parent; }
    int subtreeEnd(int task) const { return record(task).subtreeEnd; }

    int line(int task) const { return record(task).line; }
    int lineCount(int task) const { return record(task).lineCount; }
    int indentLevel(int task) const { return record(task).indent; }
    bool hasCheckbox(int task) const { return record(task).flags & HasCheckbox; }
    TaskStatus::Kind statusKind(int task) const { return TaskStatus::Kind(record(task).status); }
    bool isClosed(int task) const;
    TaskStatus status(int task) const;
    QStringView text(int task) const { return view(record(task).text, record(task).textLength); }
    QStringView rawText(int task) const { return view(record(task).raw, record(task).rawLength); }
    Day day(int task, DayField field) const { return record(task).days[field]; }
    std::optional<QDate> date(int task, DayField field) const { return dayDate(day(task, field)); }
    std::optional<Priority> priority(int task) const;
    std::optional<QStringView> recurrence(int task) const;
    std::optional<QStringView> groupHeading(int task) const;
    int descriptionLineCount(int task) const;
    QStringView descriptionLine(int task, int line) const;

    // Tags in order (duplicates kept), as indexes into the note's interned tag table.
    int tagCount(int task) const { return record(task).tagCount; }
    std::uint32_t tagId(int task, int n) const { return m_tagRefs[record(task).tags + std::uint32_t(n)]; }
    int internedTagCount() const { return int(m_tagNames.size()); }
    QStringView internedTag(std::uint32_t id) const { return view(m_tagNames[id]); }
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

private:
    struct Extra {
        Span customStatus;
        Span recurrence;
        bool hasRecurrence = false;
        std::uint32_t descriptions = 0; // first entry in m_lines
        std::uint32_t descriptionCount = 0;
    };

    TaskBlock() = default;
    QStringView view(std::uint32_t offset, std::uint32_t length) const
    {
        return QStringView(m_strings).sliced(offset, length);
    }
    QStringView view(const Span& span) const { return view(span.offset, span.length); }
    const Extra* extra(int task) const
    {
        const std::uint32_t e = record(task).extra;
        return e == kNoExtra ? nullptr : &m_extras[e];
    }
    TaskItem fields(int task) const; // everything but the subtasks
    TaskItem build(int task, std::span<const int> excluded) const;

    QUrl m_url;
    std::vector<Record> m_records;
    QString m_strings;
    std::vector<Span> m_tagNames; // unique per note
    std::vector<std::uint32_t> m_tagRefs;
    std::vector<Span> m_headings;
    std::vector<Extra> m_extras;
    std::vector<Span> m_lines; // description lines
    int m_rootCount = 0;
};

} // namespace zembra
