#pragma once

#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <optional>

namespace zembra {

// Wiki links in task texts ([[Note]], [[Folder/Note#Heading|shown]], embeds with "!"): the note name a target
// names, and the Markdown source in which every link carries a private "x-zmb-wikilink:" URL. Pure text
// transforms; safe on any thread. The click handling that needs the app lives in vaults/WikiLinkHandler.h.
class WikiLinks {
public:
    static constexpr QStringView kScheme = u"x-zmb-wikilink";

    // "!?\[\[([^\[\]|]+)(?:\|([^\[\]]+))?\]\]": group 1 the target, group 2 the optional shown text.
    static const QRegularExpression& pattern();

    // The note name a link target points to: the text before the first "#", trimmed of tabs and space
    // separators, without a final ".md" (any letter case). Folder parts and letter case stay.
    static QString normalizedTarget(const QString& target);

    // The text with every wiki link outside code spans turned into a Markdown link to its private URL. A text
    // without "[[" comes back unchanged.
    static QString markdownSource(const QString& text);
    // Converts the links of one stretch of text that lies outside code spans; the text around them is copied
    // unchanged.
    static QString linkifiedSegment(const QString& segment);
    // Puts a backslash before each of \ ` * _ [ ] < >.
    static QString escapedMarkdown(const QString& text);

    // Every character outside the letter, mark and number categories written as %XX per UTF-8 byte.
    static QString percentEncodedTarget(const QString& target);
    // "x-zmb-wikilink:" + the encoded target.
    static QString linkURLString(const QString& target);

    // The decoded target of a private link URL; none for another scheme or escapes that are not UTF-8.
    static std::optional<QString> targetFromURL(const QUrl& url);
};

} // namespace zembra
