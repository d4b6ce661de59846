/*
 * Turns the raw bytes of a mail message into the text of a task that links back to that message.
 * mailTaskText runs the whole path: parseMailHeaders cuts out the header block and splits it into
 * fields, cleanMessageID and messageURL make the link from the identifier, decodeEncodedWords
 * makes the subject readable, and mailLinkText escapes and joins the two. Without a usable message
 * identifier there is no task, while a missing subject only changes the title. A caller that reads
 * a message piece by piece can ask headerBlockComplete when it has enough.
 */
#include "engine/MailDropParser.h"

#include "engine/TaskLine.h"
#include "platform/Text.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <memory>
#include <unicode/ucnv.h>

namespace zembra {

namespace {

// Unicode White_Space, line breaks included.
bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isAllWhiteSpace(QStringView s)
{
    for (char32_t c : s.toUcs4()) {
        if (!isWhiteSpace(c))
            return false;
    }
    return true;
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() hands back a lazy result that is converted on assignment to a QString, so the type
    // must be spelled out for hasError() to see the errors of this input.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Offset where the first empty line starts, or -1. A CR LF pair is one line end; so are a lone CR and a LF.
qsizetype firstEmptyLine(QByteArrayView bytes)
{
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        // A line end right at the start of a line means the line is empty. In "A: b\r\n\r\n" the
        // first pair ends at offset 5, the next line starts at 6, and the CR found there returns
        // 6.
        if (i == lineStart)
            return lineStart;
        // Without skipping the LF, each CR LF pair would look like a line end followed by an empty
        // line.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    return -1;
}

// The text in a charset the converter registry knows under its IANA (or MIME) name; none when the name is
// unknown or the bytes do not convert cleanly.
std::optional<QString> decodeInCharset(QByteArrayView bytes, const QString& charset)
{
    if (charset.isEmpty())
        return std::nullopt;
    // Only printable ASCII passes, so the Latin-1 conversion below loses nothing.
    for (QChar c : charset) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return std::nullopt;
    }
    const QByteArray name = charset.toLatin1();
    const char* canonical = nullptr;
    // The name is looked up as an IANA name first, then as a MIME name; a failed try clears the
    // pointer so that no stale result survives the loop.
    for (const char* standard : { "IANA", "MIME" }) {
        UErrorCode status = U_ZERO_ERROR;
        canonical = ucnv_getCanonicalName(name.constData(), standard, &status);
        if (U_SUCCESS(status) && canonical && *canonical)
            break;
        canonical = nullptr;
    }
    if (!canonical)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The smart pointer closes the converter on every return below.
    const std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(canonical, &status), ucnv_close);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    // Stop at the first byte sequence the charset does not define, instead of writing a substitute.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    if (bytes.isEmpty())
        return QString();
    // The limit keeps the doubled buffer size below within the int32_t that ICU takes for lengths.
    if (bytes.size() > std::numeric_limits<int32_t>::max() / 4)
        return std::nullopt;
    QString out(bytes.size() * 2 + 16, Qt::Uninitialized);
    int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
        bytes.data(), int32_t(bytes.size()), &status);
    // On overflow ICU reports the length it needs, so the second call gets a buffer of exactly
    // that size. The status must be cleared first, because ICU functions do nothing when they are
    // handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter.get());
        out.resize(length);
        length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), bytes.data(),
            int32_t(bytes.size()), &status);
    }
    // A string that exactly fills the buffer is not zero-terminated; that is no failure.
    if (status == U_STRING_NOT_TERMINATED_WARNING)
        status = U_ZERO_ERROR;
    if (U_FAILURE(status))
        return std::nullopt;
    // Drops the unused tail of the buffer, which was never initialized.
    out.resize(length);
    return out;
}

// Bytes of neighbouring encoded words that share a charset, held back until the run ends.
// "=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=" collects C3 A9 and decodes to one "é"; decoded word by word,
// neither half would be valid UTF-8.
struct PendingRun {
    QByteArray bytes;
    QString charset;
};

const QRegularExpression& encodedWordPattern()
{
    // The captures are the charset, the encoding letter (B for Base64, Q for the quoted form) and
    // the payload, which may be empty.
    static const QRegularExpression pattern(
        QStringLiteral("=\\?([^?\\s]+)\\?([bBqQ])\\?([^?\\s]*)\\?="), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The second code point is the text variation selector, which asks for the plain glyph instead of
// the coloured emoji.
const QString envelope = QStringLiteral(u"\u2709\uFE0E");

} // namespace

bool MailDropParser::headerBlockComplete(QByteArrayView start)
{
    // More bytes than the limit also count as complete: headerBlock looks no further, so reading
    // on would not change its result.
    return start.size() > kMaxHeaderBytes || firstEmptyLine(start) >= 0;
}

QByteArray MailDropParser::headerBlock(QByteArrayView message)
{
    const QByteArrayView head = message.first(std::min(message.size(), kMaxHeaderBytes));
    // The block stops before the empty line but keeps the line end of the last header.
    if (const qsizetype end = firstEmptyLine(head); end >= 0)
        return head.first(end).toByteArray();
    if (message.size() <= kMaxHeaderBytes)
        return head.toByteArray();
    // Cut short: keep the whole lines, so no character is split.
    qsizetype cut = head.size();
    // Steps back to just after the last line end. If the limit falls inside one huge line, nothing
    // is left and the block is empty.
    while (cut > 0 && head[cut - 1] != '\n' && head[cut - 1] != '\r')
        --cut;
    return head.first(cut).toByteArray();
}

QHash<QString, QString> MailDropParser::parseMailHeaders(QByteArrayView message)
{
    const QByteArray block = headerBlock(message);
    // The Latin-1 fallback gives every byte a character, so a header in an undeclared legacy
    // charset still comes through as text.
    QString text = strictUtf8(block).value_or(QString::fromLatin1(block));
    // Pairs go first. If lone CRs were replaced before them, each CR LF would become two line
    // ends, and the empty line between would stop the loop below after the first header.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');

    // The byte-count line that opens an .emlx file.
    if (!lines.isEmpty() && !lines.first().isEmpty()) {
        const QString& first = lines.first();
        if (std::all_of(first.cbegin(), first.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            lines.removeFirst();
    }

    QHash<QString, QString> headers;
    std::optional<QString> name;
    QString value;
    const auto store = [&] {
        // The first field of a name wins; later ones with the same name are ignored.
        if (!name || headers.contains(*name))
            return;
        headers.insert(*name, text::trimmedSpacesAndTabs(value).toString());
    };
    for (const QString& line : std::as_const(lines)) {
        if (line.isEmpty())
            break;
        // A line that starts with a space or tab continues the field before it and is joined on
        // with one space. With no field open it is dropped.
        if (line.front() == u' ' || line.front() == u'\t') {
            if (name) {
                value.append(u' ');
                value.append(text::trimmedSpacesAndTabs(line));
            }
            continue;
        }
        // A field may run on over more lines, so it is stored when the next one starts; the call
        // after the loop stores the last.
        store();
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) {
            // Closing the field here keeps continuation lines of a line without a colon from being
            // added to the header before it.
            name.reset();
            value.clear();
            continue;
        }
        // Names are lowered, so "Message-ID" and "Message-Id" share one key; lookups must use
        // lower case.
        name = text::trimmedSpacesAndTabs(QStringView(line).first(colon)).toString().toLower();
        value = line.sliced(colon + 1);
    }
    store();
    return headers;
}

std::optional<QString> MailDropParser::cleanMessageID(QStringView value)
{
    // Text around the brackets is ignored: "x <abc> y" gives "abc". Empty brackets give nothing,
    // even with other text beside them. With no closing bracket the whole trimmed value is used,
    // and messageURL strips a bracket left at its edge.
    if (const qsizetype open = value.indexOf(u'<'); open >= 0) {
        if (const qsizetype close = value.indexOf(u'>', open + 1); close >= 0) {
            const QStringView inside = text::trimmedSpacesAndTabs(value.sliced(open + 1, close - open - 1));
            if (inside.isEmpty())
                return std::nullopt;
            return inside.toString();
        }
    }
    const QStringView whole = text::trimmedSpacesAndTabs(value);
    if (whole.isEmpty())
        return std::nullopt;
    return whole.toString();
}

QString MailDropParser::messageURL(QStringView identifier)
{
    const auto isEdge
        = [](QChar c) { return c == u'<' || c == u'>' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    qsizetype begin = 0;
    qsizetype end = identifier.size();
    while (begin < end && isEdge(identifier[begin]))
        ++begin;
    while (end > begin && isEdge(identifier[end - 1]))
        --end;
    const QStringView id = identifier.sliced(begin, end - begin);

    // Letters, marks and digits of any script stay, and so do fourteen ASCII marks; every other character is
    // written as the percent-escapes of its UTF-8 bytes. A broken UTF-16 sequence cannot be encoded: then the
    // identifier goes in as it is.
    static const QString kept = QStringLiteral("-._~@!$&*+,;=:");
    QString encoded;
    encoded.reserve(id.size());
    bool failed = false;
    for (qsizetype i = 0; i < id.size() && !failed;) {
        char32_t c = id[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < id.size() && id[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(id[i], id[i + 1]);
            width = 2;
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form.
            failed = true;
            break;
        }
        bool keep = false;
        if (c < 0x80) {
            // "%" and the parentheses are not kept. They come out as %25, %28 and %29, so an
            // encoded identifier cannot close the Markdown link early.
            keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || kept.contains(QChar(char16_t(c)));
        } else {
            switch (QChar::category(c)) {
            case QChar::Letter_Uppercase:
            case QChar::Letter_Lowercase:
            case QChar::Letter_Titlecase:
            case QChar::Letter_Modifier:
            case QChar::Letter_Other:
            case QChar::Mark_NonSpacing:
            case QChar::Mark_SpacingCombining:
            case QChar::Mark_Enclosing:
            case QChar::Number_DecimalDigit:
            case QChar::Number_Letter:
            case QChar::Number_Other:
                keep = true;
                break;
            default:
                break;
            }
        }
        const QStringView piece = id.sliced(i, width);
        if (keep) {
            encoded.append(piece);
        } else {
            // The cast to uchar matters where char is signed: byte E2 would otherwise widen to
            // FFFFFFE2. "€" becomes "%E2%82%AC" and "/" becomes "%2F".
            for (const char byte : piece.toUtf8())
                encoded.append(QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper());
        }
        i += width;
    }
    const QString body = failed ? id.toString() : encoded;
    // %3C and %3E are the angle brackets that belong around a message identifier, already escaped.
    return QStringLiteral("message://%3C") + body + QStringLiteral("%3E");
}

QString MailDropParser::escapeLinkText(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        // The backslash is escaped as well; otherwise one in the subject would pair with the
        // backslash added for the next character and cancel it. "a[1]" becomes "a\[1\]".
        if (c == u'\\' || c == u'[' || c == u']' || c == u'<' || c == u'>')
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

QString MailDropParser::mailLinkText(const std::optional<QString>& title, const QString& link)
{
    QString collapsed;
    if (title) {
        bool pendingSpace = false;
        // A control character counts as a space, so it never reaches the task.
        const QString t = withoutControlCharacters(*title);
        for (qsizetype i = 0; i < t.size();) {
            char32_t c = t[i].unicode();
            qsizetype width = 1;
            if (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(t[i], t[i + 1]);
                width = 2;
            }
            if (isWhiteSpace(c)) {
                // Same joining as for task titles: a run of whitespace gives one space, and none
                // at either end.
                pendingSpace = !collapsed.isEmpty();
            } else {
                if (pendingSpace)
                    collapsed.append(u' ');
                pendingSpace = false;
                collapsed.append(QStringView(t).sliced(i, width));
            }
            i += width;
        }
    }
    // Covers a message without a subject as well as a subject of whitespace only, so the task has
    // words in front of its link.
    if (collapsed.isEmpty())
        collapsed = QStringLiteral("Email");
    // The escaped title holds no "-->" (every ">" has its backslash), so the task text's own rule for comment
    // openers escapes every "<!--" in it: a subject cannot hide the task or the lines after it.
    return singleLineText(escapeLinkText(collapsed)) + QStringLiteral(" [") + envelope + QStringLiteral("](") + link
        + u')';
}

std::optional<QByteArray> MailDropParser::decodeQEncoding(QStringView text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '=') {
            // Two characters must follow the "=". In "a=20b" it stands at 1 of 5, and 20 becomes a
            // space; a cut-off "=4" fails the whole word, which decodeEncodedWords then leaves as
            // it was written.
            if (i + 2 >= in.size())
                return std::nullopt;
            const int high = hexValue(in[i + 1]);
            const int low = hexValue(in[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out.append(char(high * 16 + low));
            i += 2;
        } else if (c == '_') {
            // In this encoding an underscore stands for a space, because a real space would end
            // the word.
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return out;
}

QString MailDropParser::decodeWordBytes(QByteArrayView bytes, const QString& charset)
{
    // Tries the declared charset, then strict UTF-8, then Latin-1. The last cannot fail, so a
    // wrong or unknown charset name still gives text.
    if (auto text = decodeInCharset(bytes, charset))
        return *text;
    if (auto text = strictUtf8(bytes))
        return *text;
    return QString::fromLatin1(bytes);
}

QString MailDropParser::decodeEncodedWords(const QString& value)
{
    QRegularExpressionMatchIterator matches = encodedWordPattern().globalMatch(value);
    if (!matches.hasNext())
        return value;

    QString output;
    qsizetype cursor = 0;
    std::optional<PendingRun> pending;
    const auto flush = [&] {
        // Control characters are dealt with after decoding, since an escape such as "=0A" turns
        // into a line break only then.
        if (pending)
            output.append(withoutControlCharacters(decodeWordBytes(pending->bytes, pending->charset)));
        pending.reset();
    };
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QStringView gap = QStringView(value).sliced(cursor, match.capturedStart() - cursor);

        QString charset;
        // A language tag may follow the charset after an asterisk: "utf-8*en" gives "utf-8".
        for (const QString& part : match.captured(1).split(u'*')) {
            if (!part.isEmpty()) {
                charset = part;
                break;
            }
        }
        if (charset.isEmpty())
            charset = QStringLiteral("utf-8");

        std::optional<QByteArray> bytes;
        if (match.captured(2).toLower() == u"b") {
            QByteArray data = match.captured(3).toLatin1();
            // Restores padding that some senders leave off: "YWI" becomes "YWI=" and decodes to
            // "ab".
            while (data.size() % 4 != 0)
                data.append('=');
            auto decoded = QByteArray::fromBase64Encoding(
                data, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                bytes = std::move(decoded.decoded);
        } else {
            bytes = decodeQEncoding(match.capturedView(3));
        }

        // Whitespace that follows a decoded word is dropped, even when a change of charset ends
        // the run, because it only separates the encoded words. Any other text in the gap is kept.
        // An empty gap counts as whitespace here, so words that touch can join as well.
        const bool gapIsSpace = isAllWhiteSpace(gap);
        if (pending && gapIsSpace && pending->charset.compare(charset, Qt::CaseInsensitive) == 0) {
            // Joins the run: a character split across two words comes out whole.
        } else if (pending) {
            flush();
            if (!gapIsSpace)
                output.append(gap);
        } else {
            output.append(gap);
        }

        if (bytes) {
            if (!pending)
                pending = PendingRun { {}, charset };
            pending->bytes.append(*bytes);
            pending->charset = charset;
        } else {
            // The run goes out first to keep the order; the word that could not be decoded then
            // follows exactly as written.
            flush();
            output.append(match.capturedView(0));
        }
        cursor = match.capturedEnd();
    }
    flush();
    // The plain text after the last encoded word.
    output.append(QStringView(value).sliced(cursor));
    return output;
}

std::optional<QString> MailDropParser::mailTaskText(QByteArrayView message)
{
    const QHash<QString, QString> headers = parseMailHeaders(message);
    const auto id = headers.constFind(QStringLiteral("message-id"));
    if (id == headers.cend())
        return std::nullopt;
    const std::optional<QString> identifier = cleanMessageID(*id);
    if (!identifier)
        return std::nullopt;
    std::optional<QString> title;
    // The subject is decoded before mailLinkText escapes it, so a bracket hidden in an encoded
    // word gets its backslash too.
    if (const auto subject = headers.constFind(QStringLiteral("subject")); subject != headers.cend())
        title = decodeEncodedWords(*subject);
    return mailLinkText(title, messageURL(*identifier));
}

} // namespace zembra
