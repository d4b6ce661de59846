#pragma once

#include "engine/TaskWriter.h"
#include "platform/PreferenceKey.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace zembra {

class Preferences;

namespace TaskWriter {

// Where a new task goes in its heading's section. Stored by its text ("bottom", "top").
enum class InsertPosition { Bottom, Top };
QString insertPositionText(InsertPosition position);
// "top" gives Top; anything else Bottom.
InsertPosition insertPositionFromText(const QString& text);

struct Inserted {
    QString text; // the new note text
    int lineIndex = 0; // the index of the new task line
    friend bool operator==(const Inserted&, const Inserted&) = default;
};

// Writes "- [ ] " + `taskText` (line breaks made spaces, trimmed) under the first heading, of any level,
// whose title equals `heading` ignoring case (the setting is trimmed of "#", spaces and tabs first). Only
// headings outside frontmatter, comments and code count. At the top of the section, or at the bottom
// before the blank lines that close it; an empty "- [ ]" placeholder at that spot is replaced. None when
// the heading is empty or not found.
std::optional<Inserted> insertTask(const QString& text, const QString& taskText, const QString& heading, bool top);

// Writes the new task line after the last non-blank line of the first "## `heading`" section (matched
// exactly), or else at the end of the note, keeping the note's final line break or its absence.
Inserted appendTask(const QString& text, const QString& taskText, const std::optional<QString>& heading = {});

// Moves the task at `lineIndex` with its block (the indented lines under it) so that it lands directly
// before the line that was at `targetIndex`. A target inside the block or right after it changes nothing;
// a target out of range is clamped, and never past the note's final line break.
Result moveBlock(const QString& text, int lineIndex, int targetIndex);

struct MovedBlock {
    QString source;
    QString target;
    friend bool operator==(const MovedBlock&, const MovedBlock&) = default;
};
// Takes the task's block out of `source` and adds it, outdented to the left margin, at the end of `target`
// (before its final line break, when it has one).
Expected<MovedBlock, WriteError> moveBlockToNote(const QString& source, int lineIndex, const QString& target);

// Lines [first, end) below `lineIndex` that belong to it: not blank and indented deeper than
// `indentWidth` (every space or tab counts 1).
struct LineRange {
    int first = 0;
    int end = 0;
    int size() const { return end - first; }
    friend bool operator==(const LineRange&, const LineRange&) = default;
};
LineRange childRange(const QStringList& lines, int lineIndex, int indentWidth);

// Every line longer than `count` whose first `count` characters are spaces or tabs loses them.
QStringList outdent(const QStringList& lines, int count);

} // namespace TaskWriter

// The per-vault choice of where new tasks go: under which heading, at the top or the bottom of its section.
struct TaskInsertionSettings {
    QString heading; // without "#" signs
    TaskWriter::InsertPosition position = TaskWriter::InsertPosition::Bottom;

    friend bool operator==(const TaskInsertionSettings&, const TaskInsertionSettings&) = default;

    // None when the vault has no heading set (missing or blank).
    static std::optional<TaskInsertionSettings> load(const QString& vaultId, const Preferences& preferences);
    // Writes both keys; false when either could not be written, and then neither is changed.
    static bool save(
        const QString& heading, TaskWriter::InsertPosition position, const QString& vaultId, Preferences& preferences);

    // The vault's two keys: the heading new tasks go under, and "top" or "bottom" of that section.
    static PreferenceKey<QString> headingKey(const QString& vaultId);
    static PreferenceKey<QString> positionKey(const QString& vaultId);
};

} // namespace zembra
