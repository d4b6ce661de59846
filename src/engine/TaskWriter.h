#pragma once

#include "engine/TaskLine.h"
#include "engine/TaskModel.h"
#include "platform/Expected.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace zembra::TaskWriter {

// The note-text transforms that change tasks. Each takes a note's whole text and returns its new text; lines
// are the text cut at "\n" and joined again with "\n". Only the targeted lines change: every other byte of
// the note, a final line break or its absence included, stays as it was. Nothing here reads files or the
// clock: "today" is passed in.

// Why a transform could not be applied.
struct WriteError {
    enum Kind { LineNotFound, NotATaskLine, HeadingNotFound };
    Kind kind = LineNotFound;
    int lineIndex = -1; // LineNotFound, NotATaskLine
    QString heading; // HeadingNotFound

    static WriteError lineNotFound(int index) { return { LineNotFound, index, {} }; }
    static WriteError notATaskLine(int index) { return { NotATaskLine, index, {} }; }
    static WriteError headingNotFound(const QString& heading) { return { HeadingNotFound, -1, heading }; }
    // One sentence for the user.
    QString message() const;

    friend bool operator==(const WriteError&, const WriteError&) = default;
};

using Result = Expected<QString, WriteError>;

// Where an edit expects its task: the line index the lists last showed it at, and what that line read then
// (its indentation, status and body). Lines inserted above a task since (a recurring task's next occurrence, a
// quick add, another editor) shift its index; the anchor lets an edit find the task again, and keeps a stale
// index from editing another task.
struct TaskAnchor {
    int lineIndex = 0;
    int indent = 0; // leading spaces and tabs
    TaskStatus status;
    QString body; // lineBodyText of the line
    bool hasCheckbox = true; // false for a #todo line

    friend bool operator==(const TaskAnchor&, const TaskAnchor&) = default;

    static TaskAnchor of(const TaskItem& task);
    // The anchor of the line at `lineIndex` when it is a task line the scanner reads (not in frontmatter, a
    // comment or code); none otherwise.
    static std::optional<TaskAnchor> at(const QString& text, int lineIndex);
    // The line reads as this task: same indentation, body and, for a checkbox line, status.
    bool readsAs(QStringView line) const;
};

// The index of the task's line in `lines` (a note cut at "\n"): `anchor.lineIndex` when that line still reads as
// the task, else the one other line that does, looking only at lines the scanner reads as Markdown text. None,
// or several: `lineNotFound`.
Expected<int, WriteError> locate(const QStringList& lines, const TaskAnchor& anchor);

// The edits below find their task's line with `locate` and then change only that line (and the lines its edit
// adds or replaces). A line that reads as the task but holds no checkbox (a #todo line) is `notATaskLine`.

// Completes the task: status done with ✅ `today` (replacing an earlier ✅ date). A recurring task also gets
// its next occurrence as a new open line directly below, with its dates moved by whole calendar days from the
// base day (due, else scheduled, else start, else today) to the rule's next day.
Result complete(const QString& text, const TaskAnchor& task, const QDate& today);
// Closed -> open (removes ✅); anything else -> done (adds ✅ `today` when there is none).
Result toggle(const QString& text, const TaskAnchor& task, const QDate& today);
// What a tick does: an open recurring task is completed as by `complete`, any other task toggled as by `toggle`.
// The note is cut into lines once.
Result toggleCompletion(const QString& text, const TaskAnchor& task, const QDate& today);
Result setStatus(const QString& text, const TaskAnchor& task, const TaskStatus& status, const QDate& today);
Result setDate(const QString& text, const TaskAnchor& task, const TaskLine::DateSetter& setter);
Result setPriority(const QString& text, const TaskAnchor& task, std::optional<Priority> priority);
// Replaces the task text. Line breaks in `newText` become spaces; metadata typed into it (📅 2024-05-03, ⏫,
// 🔁 every week) sets those fields.
Result setText(const QString& text, const TaskAnchor& task, const QString& newText);
// Replaces the description lines under the task (up to the first blank line, subtask or line at the task's
// depth) with `notes`, each trimmed, empty ones dropped, indented by the note's indent unit below the task.
Result setNotes(const QString& text, const TaskAnchor& task, const QStringList& notes);

// The indent unit of the note's nested list lines in spaces, or none when they are mostly tab-indented or
// there are none.
std::optional<int> detectIndentUnit(const QString& text);

} // namespace zembra::TaskWriter
