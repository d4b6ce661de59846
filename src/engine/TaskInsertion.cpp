/*
 * Edits notes as lists of lines: a text is split, lines are added, replaced or taken out, and the
 * joined result goes back to the caller, so nothing here writes a note itself. Insertions find a
 * section and place the line that newTaskLine builds. Moves start at blockAt, which parses the
 * task and uses childRange to find the lines that travel with it. Line indices count from 0 in the
 * split text and go stale once lines are inserted or taken. The settings at the end keep one
 * vault's heading and position in the preferences.
 */
#include "engine/TaskInsertion.h"

#include "engine/MarkdownScanner.h"
#include "engine/NoteLines.h"
#include "platform/Preferences.h"
#include "platform/Text.h"

namespace zembra {

namespace TaskWriter {

namespace {

struct Heading {
    int level = 0;
    // A view into the parsed line, so it must be used before that line is changed or destroyed.
    QStringView title;
};

// A heading of any level: "#" to "######", a space, a non-empty title. A trailing "\r" is the line's
// ending, not part of the title.
std::optional<Heading> headingOf(QStringView line)
{
    const QStringView t = text::trimmedSpacesAndTabs(noteLines::content(line));
    qsizetype count = 0;
    while (count < t.size() && t[count] == u'#')
        ++count;
    // "## Plan" passes with level 2. "#plan" fails for want of a space, "####### Plan" for its
    // seven signs, and the size test keeps a line of nothing but "#" from being read past its end.
    if (count < 1 || count > 6 || count >= t.size() || t[count] != u' ')
        return std::nullopt;
    const QStringView title = text::trimmedSpacesAndTabs(t.sliced(count + 1));
    if (title.isEmpty())
        return std::nullopt;
    return Heading { int(count), title };
}

// A heading of level 1 or 2, the end of a section for appendTask.
bool isTopHeading(QStringView line)
{
    const QStringView t = text::trimmedSpacesAndTabs(noteLines::content(line));
    return t.startsWith(u"# ") || t.startsWith(u"## ");
}

bool isPlaceholder(QStringView line)
{
    const QStringView t = text::trimmedSpacesAndTabs(noteLines::content(line));
    return t == u"- [ ]" || t == u"* [ ]" || t == u"+ [ ]";
}

// Line breaks are replaced before trimming, so those at either end vanish too: "\nCall\n" becomes
// " Call " and then "- [ ] Call". A blank text gives the bare "- [ ]" that isPlaceholder
// recognises, so a later insertTask can fill it.
QString newTaskLine(const QString& taskText)
{
    const QString single = singleLineText(taskText);
    const QStringView trimmed = text::trimmedSpacesAndTabs(single);
    if (trimmed.isEmpty())
        return QStringLiteral("- [ ]");
    QString line;
    line.reserve(trimmed.size() + 6);
    line.append(u"- [ ] ");
    line.append(trimmed);
    return line;
}

// Only the outer signs go: "## Issue #4 " becomes "Issue #4". A string of nothing else comes back
// empty, which insertTask treats as no heading.
QStringView trimmedOfHashes(QStringView s)
{
    const auto strip = [](QChar c) { return c == u'#' || c == u' ' || c == u'\t'; };
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && strip(s[b]))
        ++b;
    while (e > b && strip(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// The block of a task: its line and the lines that belong to it.
struct Block {
    TaskLine task;
    int first = 0;
    int end = 0;
};

Expected<Block, WriteError> blockAt(const QStringList& lines, int lineIndex)
{
    if (lineIndex < 0 || lineIndex >= lines.size())
        return unexpected(WriteError::lineNotFound(lineIndex));
    std::optional<TaskLine> task = TaskLine::parse(lines[lineIndex]);
    if (!task)
        return unexpected(WriteError::notATaskLine(lineIndex));
    // The width of the task's own indentation decides which lines are its children, so it has to
    // be read before the task is moved into the Block below.
    const LineRange children = childRange(lines, lineIndex, int(task->leading.size()));
    return Block { std::move(*task), lineIndex, children.end };
}

} // namespace

QString insertPositionText(InsertPosition position)
{
    return position == InsertPosition::Top ? QStringLiteral("top") : QStringLiteral("bottom");
}

InsertPosition insertPositionFromText(const QString& text)
{
    return text == u"top" ? InsertPosition::Top : InsertPosition::Bottom;
}

std::optional<Inserted> insertTask(const QString& text, const QString& taskText, const QString& heading, bool top)
{
    const QStringView wanted = trimmedOfHashes(heading);
    if (wanted.isEmpty())
        return std::nullopt;
    QStringList lines = noteLines::split(text);
    // Lines count as candidates until the scanner says otherwise. Both heading searches below
    // consult this list, so a "# comment" in a code block neither matches the wanted heading nor
    // ends its section.
    QList<bool> candidate(lines.size(), true);
    scanMarkdownLines(text, [&candidate](int index, QStringView, bool isCandidate) {
        if (index >= 0 && index < candidate.size())
            candidate[index] = isCandidate;
        return true;
    });

    qsizetype headingIndex = -1;
    int level = 0;
    for (qsizetype i = 0; i < lines.size() && headingIndex < 0; ++i) {
        if (!candidate[i])
            continue;
        if (const std::optional<Heading> h = headingOf(lines[i]);
            h && h->title.compare(wanted, Qt::CaseInsensitive) == 0) {
            headingIndex = i;
            level = h->level;
        }
    }
    if (headingIndex < 0)
        return std::nullopt;

    // The section runs to the next heading of the same or a higher rank, or to the end of the
    // note. Under a "##" heading, "###" stays inside, so an insertion at the bottom can land below
    // a subsection's text.
    qsizetype sectionEnd = lines.size();
    for (qsizetype i = headingIndex + 1; i < lines.size(); ++i) {
        if (!candidate[i])
            continue;
        if (const std::optional<Heading> h = headingOf(lines[i]); h && h->level <= level) {
            sectionEnd = i;
            break;
        }
    }
    qsizetype firstFilled = -1;
    qsizetype lastFilled = -1;
    for (qsizetype i = headingIndex + 1; i < sectionEnd; ++i) {
        if (noteLines::isBlank(lines[i]))
            continue;
        if (firstFilled < 0)
            firstFilled = i;
        lastFilled = i;
    }

    const QString line = newTaskLine(taskText);
    const bool crlf = noteLines::usesCRLF(lines);
    // With "## Inbox" at 0, a blank at 1, a task at 2, a blank at 3 and "# Next" at 4, both filled
    // indices are 2: top inserts at 2, bottom at 3. A section of blanks alone leaves -1, and the
    // task goes right below the heading.
    const qsizetype spot = top ? firstFilled : lastFilled;
    qsizetype index = 0;
    if (spot < 0) {
        index = headingIndex + 1;
        noteLines::insertLines(lines, index, { line }, crlf);
    } else if (isPlaceholder(lines[spot])) {
        // The placeholder line is replaced, and keeps its own line ending.
        index = spot;
        lines[spot] = line + (noteLines::endsWithCR(lines[spot]) ? QStringLiteral("\r") : QString());
    } else {
        index = top ? spot : spot + 1;
        noteLines::insertLines(lines, index, { line }, crlf);
    }
    return Inserted { noteLines::join(lines), int(index) };
}

Inserted appendTask(const QString& text, const QString& taskText, const std::optional<QString>& heading)
{
    const QString line = newTaskLine(taskText);
    if (text.isEmpty())
        return { line, 0 };
    // The empty text was handled above; from here on `lines.back()` needs at least one line.
    QStringList lines = noteLines::split(text);
    const bool crlf = noteLines::usesCRLF(lines);

    if (heading) {
        for (qsizetype h = 0; h < lines.size(); ++h) {
            const QStringView t = text::trimmedSpacesAndTabs(noteLines::content(lines[h]));
            if (!t.startsWith(u"## ") || text::trimmedSpacesAndTabs(t.sliced(3)) != *heading)
                continue;
            qsizetype end = h + 1;
            while (end < lines.size() && !isTopHeading(lines[end]))
                ++end;
            // Searching back from the section's end skips its closing blank lines. If nothing but
            // blanks is found, the line goes directly under the heading.
            qsizetype at = h + 1;
            for (qsizetype i = end - 1; i > h; --i) {
                if (!noteLines::isBlank(lines[i])) {
                    at = i + 1;
                    break;
                }
            }
            noteLines::insertLines(lines, at, { line }, crlf);
            return { noteLines::join(lines), int(at) };
        }
    }

    // At the end of the note, before its final line break when it has one.
    const qsizetype at = lines.back().isEmpty() ? lines.size() - 1 : lines.size();
    noteLines::insertLines(lines, at, { line }, crlf);
    return { noteLines::join(lines), int(at) };
}

Result moveBlock(const QString& text, int lineIndex, int targetIndex)
{
    QStringList lines = noteLines::split(text);
    const Expected<Block, WriteError> block = blockAt(lines, lineIndex);
    if (!block)
        return unexpected(block.error());
    // The end counts as inside because landing before the line that follows the block is where the
    // block already is. Returning the text itself leaves it unchanged to the last character.
    if (targetIndex >= block->first && targetIndex <= block->end)
        return text;
    // Taken from the whole note, before the block's lines leave the list.
    const bool crlf = noteLines::usesCRLF(lines);
    const int length = block->end - block->first;
    const QStringList moved = noteLines::takeLines(lines, block->first, length);
    qsizetype at = targetIndex > block->end ? qsizetype(targetIndex) - length : targetIndex;
    // Never past the final line break: the note keeps ending the way it did.
    const qsizetype last = !lines.isEmpty() && lines.back().isEmpty() ? lines.size() - 1 : lines.size();
    at = std::clamp<qsizetype>(at, 0, last);
    noteLines::insertLines(lines, at, moved, crlf);
    return noteLines::join(lines);
}

Expected<MovedBlock, WriteError> moveBlockToNote(const QString& source, int lineIndex, const QString& target)
{
    QStringList sourceLines = noteLines::split(source);
    const Expected<Block, WriteError> block = blockAt(sourceLines, lineIndex);
    if (!block)
        return unexpected(block.error());
    const bool sourceCrlf = noteLines::usesCRLF(sourceLines);
    // takeLines also removes the block from `sourceLines`, which is joined as the new source
    // below. The children lose only the parent's indentation, so their depth relative to it
    // survives.
    const QStringList moved = outdent(
        noteLines::takeLines(sourceLines, block->first, block->end - block->first), int(block->task.leading.size()));

    QStringList targetLines;
    // An empty target has no line endings to follow, so the source's style is used; otherwise the
    // target's own style wins.
    bool crlf = sourceCrlf;
    qsizetype at = 0;
    if (!target.isEmpty()) {
        targetLines = noteLines::split(target);
        crlf = noteLines::usesCRLF(targetLines);
        at = targetLines.back().isEmpty() ? targetLines.size() - 1 : targetLines.size();
    }
    noteLines::insertLines(targetLines, at, moved, crlf);
    return MovedBlock { noteLines::join(sourceLines), noteLines::join(targetLines) };
}

LineRange childRange(const QStringList& lines, int lineIndex, int indentWidth)
{
    if (lineIndex < 0 || lineIndex >= lines.size())
        return {};
    int end = lineIndex + 1;
    while (
        end < lines.size() && !noteLines::isBlank(lines[end]) && text::leadingSpacesAndTabs(lines[end]) > indentWidth)
        ++end;
    return { lineIndex + 1, end };
}

QStringList outdent(const QStringList& lines, int count)
{
    QStringList result;
    result.reserve(lines.size());
    for (const QString& line : lines) {
        const QStringView body = noteLines::content(line);
        const QStringView prefix = text::leftGraphemes(body, count);
        // The size test demands that each counted character is a single UTF-16 unit, so slicing by
        // `count` below cuts exactly the indentation. A space joined to a combining mark fails it
        // and the line stays whole.
        const bool indentOnly = count > 0 && prefix.size() == count
            && std::all_of(prefix.begin(), prefix.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
        // Slicing the full line, not `body`, keeps a trailing "\r". A line that is only
        // indentation is left as it is.
        if (indentOnly && text::graphemeCount(body) > count)
            result.append(line.sliced(count));
        else
            result.append(line);
    }
    return result;
}

} // namespace TaskWriter

PreferenceKey<QString> TaskInsertionSettings::headingKey(const QString& vaultId)
{
    return { QStringLiteral("zmb.vault.") + vaultId + QStringLiteral(".insertUnderHeading"), QString() };
}

PreferenceKey<QString> TaskInsertionSettings::positionKey(const QString& vaultId)
{
    return { QStringLiteral("zmb.vault.") + vaultId + QStringLiteral(".insertPosition"), QString() };
}

std::optional<TaskInsertionSettings> TaskInsertionSettings::load(const QString& vaultId, const Preferences& preferences)
{
    const std::optional<QString> heading = preferences.stored(headingKey(vaultId));
    if (!heading)
        return std::nullopt;
    const QStringView trimmed = text::trimmedSpacesAndTabs(*heading);
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<QString> position = preferences.stored(positionKey(vaultId));
    // A position that was never stored ends up as Bottom, since insertPositionFromText takes only
    // "top" for Top.
    return TaskInsertionSettings { trimmed.toString(),
        TaskWriter::insertPositionFromText(position.value_or(QString())) };
}

bool TaskInsertionSettings::save(
    const QString& heading, TaskWriter::InsertPosition position, const QString& vaultId, Preferences& preferences)
{
    const PreferenceKey<QString> key = headingKey(vaultId);
    // Must be read before the set below overwrites it. Its validity later tells whether there is
    // an old heading to restore or a new key to remove.
    const QVariant previousHeading = preferences.value(key.name());
    if (!preferences.set(key, heading))
        return false;
    if (preferences.set(positionKey(vaultId), TaskWriter::insertPositionText(position)))
        return true;
    // Put the heading back, so the two keys never disagree after a failed save.
    if (previousHeading.isValid())
        preferences.set(key.name(), previousHeading);
    else
        preferences.remove(key);
    return false;
}

} // namespace zembra
