#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>

namespace zembra {

// Turns one dropped mail message into the text of one task: the message's subject, made safe for a Markdown link
// title, then a link with an envelope that reopens the message through a "message:" URL built from its
// Message-ID. Only the header block of a raw message is read (an .eml file, or an .emlx file with its leading
// byte-count line); folded lines are unfolded and the encoded words of the subject decoded.
class MailDropParser {
public:
    MailDropParser() = delete;

    // The most of a message's header block that is read; a longer block is cut at its last whole line.
    static constexpr qsizetype kMaxHeaderBytes = 256 * 1024;

    // The task text of a raw message, or none when it has no usable Message-ID.
    static std::optional<QString> mailTaskText(QByteArrayView message);
    // The task text for a title (none or blank: "Email") and a link.
    static QString mailLinkText(const std::optional<QString>& title, const QString& link);
    // Header name (lower-cased) -> value (unfolded, trimmed); the first occurrence of a name wins.
    static QHash<QString, QString> parseMailHeaders(QByteArrayView message);
    // The identifier of a Message-ID header value, or none.
    static std::optional<QString> cleanMessageID(QStringView value);
    // "message://%3C" + the identifier percent-encoded + "%3E".
    static QString messageURL(QStringView identifier);
    // A backslash before each of \ [ ] < >.
    static QString escapeLinkText(QStringView text);
    // The header value with its encoded words (=?charset?B|Q?text?=) decoded.
    static QString decodeEncodedWords(const QString& value);
    // The bytes of a Q-encoded text; none for a cut or malformed "=XX" escape.
    static std::optional<QByteArray> decodeQEncoding(QStringView text);
    // Bytes in the named charset (an IANA name), else UTF-8, else ISO Latin 1.
    static QString decodeWordBytes(QByteArrayView bytes, const QString& charset);

    // The header block at the start of a raw message: everything before its first empty line (CR LF, CR or LF
    // ends a line). Without an empty line in the first kMaxHeaderBytes bytes, the whole lines among them. A
    // reader may stop once `headerBlockComplete` holds for what it has read so far, and needs never read more than
    // kMaxHeaderBytes + 1 bytes.
    static QByteArray headerBlock(QByteArrayView message);
    static bool headerBlockComplete(QByteArrayView start);
};

} // namespace zembra
