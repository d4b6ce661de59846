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

// Completes the task: status done with ✅ `today` (replacing an earlier ✅ date). A recurring task also gets
// its next occurrence as a new open line directly below, with its dates moved by whole calendar days from the
// base day (due, else scheduled, else start, else today) to the rule's next day.
Result complete(const QString& text, int lineIndex, const QDate& today);
// Closed -> open (removes ✅); anything else -> done (adds ✅ `today` when there is none).
Result toggle(const QString& text, int lineIndex, const QDate& today);
Result setStatus(const QString& text, int lineIndex, const TaskStatus& status, const QDate& today);
Result setDate(const QString& text, int lineIndex, const TaskLine::DateSetter& setter);
Result setPriority(const QString& text, int lineIndex, std::optional<Priority> priority);
// Replaces the task text. Line breaks in `newText` become spaces; metadata typed into it (📅 2024-05-03, ⏫,
// 🔁 every week) sets those fields.
Result setText(const QString& text, int lineIndex, const QString& newText);
// Replaces the description lines under the task (up to the first blank line, subtask or line at the task's
// depth) with `notes`, each trimmed, empty ones dropped, indented by the note's indent unit below the task.
Result setNotes(const QString& text, int lineIndex, const QStringList& notes);

// The indent unit of the note's nested list lines in spaces, or none when they are mostly tab-indented or
// there are none.
std::optional<int> detectIndentUnit(const QString& text);

} // namespace zembra::TaskWriter
