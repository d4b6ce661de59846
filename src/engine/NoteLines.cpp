/*
 * Edits a note as a list of lines whose "\r" endings travel with them, so that joining the list
 * with "\n" restores untouched lines exactly. Inserting and taking lines repair the endings around
 * the edit, because the last line has no break and must not gain or keep a stray "\r".
 */
#include "engine/NoteLines.h"

#include "platform/Text.h"

namespace zembra::noteLines {

QStringList split(const QString& text)
{
    return text::splitLinesCopy(text);
}

QString join(const QStringList& lines)
{
    return lines.join(u'\n');
}

bool endsWithCR(QStringView line)
{
    return line.endsWith(u'\r');
}

QStringView content(QStringView line)
{
    return text::withoutTrailingCR(line);
}

bool isBlank(QStringView line)
{
    return text::trimmedSpacesAndTabs(content(line)).isEmpty();
}

bool usesCRLF(const QStringList& lines)
{
    qsizetype cr = 0;
    qsizetype lf = 0;
    // The last line is left out because no break follows it. A tie, or a note of one line, counts
    // as LF.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        (endsWithCR(lines[i]) ? cr : lf) += 1;
    return cr > lf;
}

void insertLines(QStringList& lines, qsizetype at, QStringList newLines, bool crlf)
{
    if (newLines.isEmpty())
        return;
    // Endings the caller left on the new lines are dropped first, so none ends up with two.
    for (QString& line : newLines) {
        if (endsWithCR(line))
            line.chop(1);
    }
    if (lines.isEmpty()) {
        // Nothing to follow: the new lines become the note, without a final break.
        for (qsizetype i = 0; i + 1 < newLines.size(); ++i) {
            if (crlf)
                newLines[i].append(u'\r');
        }
        lines = std::move(newLines);
        return;
    }
    at = std::clamp<qsizetype>(at, 0, lines.size());
    if (at == lines.size()) {
        // After the last line, which had no break: it gets one in the note's style, and the last new line
        // ends the note without a break.
        if (crlf && !endsWithCR(lines.back()))
            lines.back().append(u'\r');
        for (qsizetype i = 0; i + 1 < newLines.size(); ++i) {
            if (crlf)
                newLines[i].append(u'\r');
        }
    } else {
        // Inserting at 1 into "a\r", "b" gives the new line a "\r" from "a\r", even if most of the
        // note uses LF.
        const bool cr = at > 0 ? endsWithCR(lines[at - 1]) : crlf;
        if (cr) {
            for (QString& line : newLines)
                line.append(u'\r');
        }
    }
    for (qsizetype i = 0; i < newLines.size(); ++i)
        lines.insert(at + i, newLines[i]);
}

QStringList takeLines(QStringList& lines, qsizetype from, qsizetype count)
{
    if (count <= 0)
        return {};
    const bool removesEnd = from + count == lines.size();
    const bool endHadCR = removesEnd && endsWithCR(lines.back());
    QStringList taken = lines.mid(from, count);
    lines.remove(from, count);
    // Taking "b" from "a\r", "b" leaves "a". If the removed end itself had a "\r", the new last
    // line keeps its own.
    if (removesEnd && from > 0 && !endHadCR && endsWithCR(lines.back()))
        lines.back().chop(1);
    return taken;
}

} // namespace zembra::noteLines
