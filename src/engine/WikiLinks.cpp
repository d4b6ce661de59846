/*
 * Turns wiki links in Markdown text into ordinary Markdown links, and reads the target back out of
 * such a link's URL. `markdownSource` separates the text at backticks and passes the stretches
 * outside code to `linkifiedSegment`, which escapes the label and encodes the target.
 * `targetFromURL` undoes that encoding, so the two sides must stay in step.
 */
#include "engine/WikiLinks.h"

#include "platform/Text.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

namespace zembra {

const QRegularExpression& WikiLinks::pattern()
{
    // Group 1 is the target up to "|" or the closing brackets, group 2 the optional label. The
    // leading "!" is part of the match, so it disappears when the link is rewritten.
    static const QRegularExpression re(QStringLiteral(R"(!?\[\[([^\[\]|]+)(?:\|([^\[\]]+))?\]\])"));
    return re;
}

QString WikiLinks::normalizedTarget(const QString& target)
{
    QStringView name(target);
    const qsizetype hash = name.indexOf(u'#');
    // The heading goes first, or ".md" would not be at the end: "Plan.md#Goals" becomes "Plan.md",
    // then "Plan". A target of "#Goals" alone gives an empty name.
    if (hash >= 0)
        name = name.left(hash);
    name = text::trimmed(name);
    if (name.endsWith(u".md", Qt::CaseInsensitive))
        name.chop(3);
    return name.toString();
}

QString WikiLinks::escapedMarkdown(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
        case u'`':
        case u'*':
        case u'_':
        case u'[':
        case u']':
        case u'<':
        case u'>':
            // Keeps the label literal: an unescaped "]" could end it early and "_" could start
            // emphasis.
            out += u'\\';
            break;
        default:
            break;
        }
        out += c;
    }
    return out;
}

QString WikiLinks::percentEncodedTarget(const QString& target)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(target.size() * 3);
    // Works on code points, so a character stored as a surrogate pair is classified and encoded as
    // one.
    const QList<uint> codePoints = target.toUcs4();
    for (const uint cp : codePoints) {
        const auto category = QChar::category(char32_t(cp));
        // Marks, numbers and letters of any script stay as they are; the range tests rely on the
        // order of the `QChar` categories. The rest is encoded byte by byte from UTF-8: "My
        // plan-é" becomes "My%20plan%2Dé".
        const bool keep = (category >= QChar::Mark_NonSpacing && category <= QChar::Mark_Enclosing)
            || (category >= QChar::Number_DecimalDigit && category <= QChar::Number_Other)
            || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        const char32_t c = char32_t(cp);
        if (keep) {
            out += QString::fromUcs4(&c, 1);
            continue;
        }
        const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        for (const char byte : utf8) {
            const auto b = static_cast<unsigned char>(byte);
            out += u'%';
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 0xF]);
        }
    }
    return out;
}

QString WikiLinks::linkURLString(const QString& target)
{
    return kScheme.toString() + u':' + percentEncodedTarget(target);
}

QString WikiLinks::linkifiedSegment(const QString& segment)
{
    QString out;
    // End of the last match; the text between matches is copied over unchanged.
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = pattern().globalMatch(segment);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(segment).mid(copied, match.capturedStart() - copied);
        const QString target = match.captured(1);
        const QString shown = match.hasCaptured(2) ? match.captured(2) : target;
        out += u'[';
        out += escapedMarkdown(shown);
        out += u"](";
        out += linkURLString(target);
        out += u')';
        copied = match.capturedEnd();
    }
    out += QStringView(segment).mid(copied);
    return out;
}

QString WikiLinks::markdownSource(const QString& text)
{
    if (!text.contains(u"[["))
        return text;
    const QStringList stretches = text.split(u'`');
    QStringList converted;
    converted.reserve(stretches.size());
    // Splitting at backticks puts code at the odd positions. "a `[[b]]` [[c]]" gives three pieces,
    // and only the link in the last one is converted.
    for (qsizetype i = 0; i < stretches.size(); ++i)
        converted.append(i % 2 == 0 ? linkifiedSegment(stretches[i]) : stretches[i]);
    return converted.join(u'`');
}

std::optional<QString> WikiLinks::targetFromURL(const QUrl& url)
{
    if (url.scheme() != kScheme)
        return std::nullopt;
    // Full encoding leaves ASCII alone, so `toLatin1` loses nothing, and letters kept unencoded in
    // the link come back too.
    const QString absolute = url.toString(QUrl::FullyEncoded);
    const qsizetype colon = absolute.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(absolute.mid(colon + 1).toLatin1());
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Storing the result in a `QString` is what runs the decoding, so `hasError` has to come after
    // it. Bytes that are not valid UTF-8 give no target.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace zembra
