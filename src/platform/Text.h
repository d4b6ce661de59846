#pragma once

#include <QAnyStringView>
#include <QList>
#include <QString>
#include <QStringView>

namespace zembra::text {

// Characters are user-perceived characters (extended grapheme clusters). Plain ASCII text without "\r\n"
// takes a fast path: one QChar per character.
bool isAsciiSimple(QStringView s);
qsizetype graphemeCount(QStringView s);
// UTF-16 offsets where each grapheme cluster starts, plus s.size() at the end.
QList<qsizetype> graphemeBoundaries(QStringView s);
// The first `count` characters of s (all of s when it has fewer).
QStringView leftGraphemes(QStringView s, qsizetype count);

// Whitespace in the trim and blank-line sense: tab and every Unicode space separator (Zs). Line breaks and
// carriage returns are not whitespace.
bool isWhitespace(char32_t c);
bool isWhitespace(QChar c);
QStringView trimmed(QStringView s); // both ends, whitespace as above
QStringView trimmedStart(QStringView s);
QStringView trimmedEnd(QStringView s);
bool isBlank(QStringView s);
// Trims only the ordinary space (U+0020).
QStringView trimmedSpaces(QStringView s);
// Trims only space and tab.
QStringView trimmedSpacesAndTabs(QStringView s);
// Number of leading space and tab characters.
qsizetype leadingSpacesAndTabs(QStringView s);

// Lines split at "\n" only: "a\n" gives {"a", ""}; "\r" stays line content.
QList<QStringView> splitLines(QStringView s);
QStringList splitLinesCopy(const QString& s);
// A line without its one trailing "\r", if any.
QStringView withoutTrailingCR(QStringView line);

// Canonical equivalence (NFC) comparison.
bool nfcEqual(QStringView a, QStringView b);

// `s` as UTF-16: itself when it is UTF-16, else decoded into `buffer` (reused from call to call, so that reading
// many texts allocates once). The view lasts until `buffer` next changes.
QStringView utf16View(QAnyStringView s, QString& buffer);

} // namespace zembra::text
