// The fresh-line check: re-reading the line a stable id points at, its body text and the block it owns.

#include "identity/TaskIdentityStore.h"

#include "engine/TaskLine.h"
#include "platform/Text.h"

#include <QFileInfo>

namespace zembra {

namespace {

// Tests plain UTF-16 units only, so most lines are turned down before the costlier split into
// characters.
bool startsLikeCheckbox(QStringView rest)
{
    return rest.size() >= 3 && (rest[0] == u'-' || rest[0] == u'*' || rest[0] == u'+') && rest[1] == u' '
        && rest[2] == u'[';
}

// A checkbox task line as the line model reads one: optional spaces and tabs, then at least six characters
// of which the 1st is "-", "*" or "+", the 2nd a space, the 3rd "[", the 4th any character and the 5th "]".
bool isCheckboxTaskLine(QStringView line)
{
    const QStringView rest = line.sliced(text::leadingSpacesAndTabs(line));
    if (!startsLikeCheckbox(rest))
        return false;
    // The 4th character may take several UTF-16 units, as an emoji does, so the "]" is found by
    // character boundaries, not at index 4. A bare "- [x]" has five characters and is refused.
    const QList<qsizetype> bounds = text::graphemeBoundaries(rest);
    if (bounds.size() - 1 < 6)
        return false;
    return rest.sliced(bounds[4], bounds[5] - bounds[4]) == u"]";
}

// A tab counts as one, just like a space, so widths compare characters and not columns.
int indentWidth(QStringView line)
{
    return int(text::leadingSpacesAndTabs(line));
}

} // namespace

TaskBlockExtent TaskIdentityStore::blockExtent(const QStringList& lines, int index)
{
    const int count = int(lines.size());
    // The last line can own nothing below it, and an index out of range is handed back as it came,
    // without touching the list.
    if (index < 0 || index >= count - 1)
        return TaskBlockExtent { index, index, 0, false };
    const int base = indentWidth(lines[index]);
    int j = index + 1;
    bool stoppedAtBlank = false;
    while (j < count) {
        if (text::isBlank(lines[j])) {
            stoppedAtBlank = true;
            break;
        }
        if (indentWidth(lines[j]) <= base)
            break;
        ++j;
    }
    TaskBlockExtent extent { index, std::max(index, j - 1), 0, false };
    for (int k = index + 1; k <= extent.last; ++k) {
        if (isCheckboxTaskLine(lines[k]))
            ++extent.subtaskCount;
    }
    // Here j is the blank line, and just the one line after it is looked at: two blank lines in a
    // row give false.
    extent.hasOrphanedContinuation
        = stoppedAtBlank && j + 1 < count && !text::isBlank(lines[j + 1]) && indentWidth(lines[j + 1]) > base;
    return extent;
}

// An empty optional means the id leads to no line: unknown id, missing file, or a line index past
// the end. An error means the note is there but could not be read.
Expected<std::optional<FreshTaskLine>, NoteReadError> TaskIdentityStore::resolve(const QString& id) const
{
    using Result = Expected<std::optional<FreshTaskLine>, NoteReadError>;
    const std::optional<TaskLocation> where = location(id);
    if (!where)
        return Result(std::optional<FreshTaskLine>());
    const QString path = where->fileURL.toLocalFile();
    if (!QFileInfo::exists(path))
        return Result(std::optional<FreshTaskLine>());
    const Expected<NoteText, NoteReadError> note = NoteReader::read(path);
    if (!note) {
        // The file can vanish between the check above and the read, which counts as missing too.
        if (note.error() == NoteReadError::NotFound)
            return Result(std::optional<FreshTaskLine>());
        return unexpected(note.error());
    }
    const QStringList lines = text::splitLinesCopy(note->text);
    if (where->lineIndex < 0 || where->lineIndex >= lines.size())
        return Result(std::optional<FreshTaskLine>());

    FreshTaskLine fresh;
    fresh.rawLine = lines[where->lineIndex];
    fresh.fileURL = where->fileURL;
    fresh.lineIndex = where->lineIndex;
    const QString found = IdentityText::digest(IdentityText::verificationText(lineBodyText(fresh.rawLine)));
    if (found == where->verificationDigest) {
        // Equal text is not enough for a fuzzy record: it stays drifted until its provenance
        // becomes exact.
        fresh.hasDrifted = where->provenance == IdentityProvenance::Fuzzy;
        fresh.driftReason = fresh.hasDrifted ? FreshTaskLine::DriftReason::unconfirmedFuzzyMatch()
                                             : FreshTaskLine::DriftReason::none();
    } else {
        fresh.hasDrifted = true;
        fresh.driftReason = FreshTaskLine::DriftReason::contentChanged(where->verificationDigest, found);
    }
    // Uses the lines already read, so the extent and rawLine describe the same state of the file.
    fresh.block = blockExtent(lines, where->lineIndex);
    return Result(std::move(fresh));
}

} // namespace zembra
