#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace zembra::noteLines {

// The line helpers shared by the note-text transforms. A note's lines are its text cut at every "\n"; a "\r"
// before the "\n" stays at the end of its line and is treated as that line's ending, not as its content.

QStringList split(const QString& text);
QString join(const QStringList& lines);

bool endsWithCR(QStringView line);
// The line without its one trailing "\r".
QStringView content(QStringView line);
// Empty once spaces and tabs are trimmed (a trailing "\r" ignored).
bool isBlank(QStringView line);

// True when most of the lines that are followed by a line break end with "\r".
bool usesCRLF(const QStringList& lines);

// Inserts `newLines` before index `at` (0 ... lines.size()). Each inserted line takes the ending of the line it
// follows ("\r" or none); at the very start, or after a last line that had no line break, it takes the
// note's style (`crlf`). Inserting after the last line gives that line a break in the note's style and leaves
// the note without a final break, as it was. Into no lines at all, the new lines go without a final break.
void insertLines(QStringList& lines, qsizetype at, QStringList newLines, bool crlf);

// Removes `count` lines from `from`. When the removed lines were the unterminated end of the note, the line
// that becomes last loses the "\r" of the break it no longer has.
QStringList takeLines(QStringList& lines, qsizetype from, qsizetype count);

} // namespace zembra::noteLines
