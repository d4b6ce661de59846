#pragma once

#include "engine/TaskBlock.h"
#include "engine/TaskModel.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace zembra {

// Takes the inline metadata out of one task text: priority emoji, the 🔁 rule, the dated emoji and tags.
namespace MetadataExtractor {

struct Result {
    QString cleanText;
    std::optional<QDate> due;
    std::optional<QDate> scheduled;
    std::optional<QDate> start;
    std::optional<QDate> done;
    std::optional<QDate> created;
    std::optional<Priority> priority;
    std::optional<RecurrenceRule> recurrence;
    QStringList tags;
};

// Skip leaves Result::tags empty: a caller that only rewrites the line's fields need not pay a string per tag.
enum class Tags { Read, Skip };
Result extract(QStringView text, Tags tags = Tags::Read);
// The same; the clean text shares `text` instead of copying it when the text is clean as it stands.
Result extract(const QString& text, Tags tags = Tags::Read);

struct DateMatch {
    QDate date;
    qsizetype length = 0; // UTF-16 code units taken: the skipped spaces and the 10 characters of the date
};
// Reads "yyyy-MM-dd" after a dated emoji: any number of U+0020 spaces, then exactly ten characters that form
// an existing calendar day (ASCII digits). Nothing is required after them.
std::optional<DateMatch> dateAfter(QStringView text);

// The part of the text after 🔁 that runs up to the first dated emoji, priority emoji or 🔁 (all of it when
// none occurs). Untrimmed.
QStringView ruleText(QStringView afterRepeat);

// Where the block id that ends a text starts: Obsidian names a block by "^" and ASCII letters, digits and "-"
// at the very end of its line, after a space. Returns the position of the "^" when the text (trailing spaces,
// tabs and a "\r" aside) ends in such an id preceded by a space or a tab, or when the text is the id alone;
// otherwise -1.
qsizetype blockIdStart(QStringView text);

// The tags of a text ("#" followed by word characters, "-" and "/", at the start or after whitespace),
// without their "#", in order, duplicates kept.
QStringList tags(QStringView text);

} // namespace MetadataExtractor

// Turns one note's text into its tasks. Pure and reentrant: notes can be parsed on any number of threads at once.
namespace TaskParser {

// The top-level tasks of the note in line order, each with its subtasks. Every task shares `fileURL` (and
// the heading strings) with its siblings.
QList<TaskItem> parse(QStringView text, const QUrl& fileURL, const ParserSettings& settings = {});
// The same tasks as one block, built without making TaskItems: what the indexer keeps.
TaskBlockPtr parseBlock(QStringView text, const QUrl& fileURL, const ParserSettings& settings = {});

struct Heading {
    int level = 0; // 1 to 6
    QString title;
};
// "#" to "######" followed by a space, after any leading whitespace; the title is the rest, trimmed.
std::optional<Heading> heading(QStringView line);

// The number of leading space and tab characters (each counts 1).
int indentWidth(QStringView line);

} // namespace TaskParser

} // namespace zembra
