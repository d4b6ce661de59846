// Identity texts, digests and character-bigram similarity: pure functions, safe on any thread.

#include "identity/IdentityText.h"

#include "identity/Sha256.h"
#include "platform/Json.h"
#include "platform/Text.h"

#include <QChar>
#include <algorithm>

namespace zembra {

namespace {

// White space of the pattern "\s" in the ICU syntax the texts are defined with: [\t\n\f\r\p{Z}].
bool isPatternSpace(char32_t c)
{
    if (c < 0x80)
        return c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r';
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// "\d": any decimal digit (Unicode category Nd).
bool isPatternDigit(char32_t c)
{
    if (c < 0x80)
        return c >= U'0' && c <= U'9';
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

constexpr char32_t kDue = 0x1F4C5; // 📅
constexpr char32_t kScheduled = 0x23F3; // ⏳
constexpr char32_t kStart = 0x1F6EB; // 🛫
constexpr char32_t kDone = 0x2705; // ✅
constexpr char32_t kRecurrence = 0x1F501; // 🔁

bool isDatedEmoji(char32_t c)
{
    return c == kDue || c == kScheduled || c == kStart || c == kDone;
}

// ⏬ 🔽 🔼 ⏫ 🔺
bool isPriorityEmoji(char32_t c)
{
    return c == 0x23EC || c == 0x1F53D || c == 0x1F53C || c == 0x23EB || c == 0x1F53A;
}

// U+FE0F (emoji presentation) right after a metadata emoji belongs to the emoji: its length, 1 or 0.
qsizetype selectorAt(QStringView s, qsizetype i)
{
    return i < s.size() && s[i].unicode() == 0xFE0F ? 1 : 0;
}

// Code point at i and its length in UTF-16 units. A lone surrogate is returned as itself.
char32_t codePointAt(QStringView s, qsizetype i, qsizetype* length)
{
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
        *length = 2;
        return QChar::surrogateToUcs4(c, s[i + 1].unicode());
    }
    *length = 1;
    return c;
}

// Appends c as UTF-8; a lone surrogate becomes "?", as QString::toUtf8 writes it.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        out.push_back('?');
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Full lowercase mapping as QString::toLower applies it: one code point, except U+0130, which lowercases to
// "i" and a combining dot above.
void appendLowercase(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c >= U'A' && c <= U'Z' ? c + 32 : c));
        return;
    }
    if (c == 0x130) {
        out.push_back('i');
        appendUtf8(out, 0x307);
        return;
    }
    appendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? c : QChar::toLower(c));
}

// Length of a match of "\s*\d{4}-\d{2}-\d{2}" at i, or 0.
qsizetype datedValueLength(QStringView s, qsizetype i)
{
    qsizetype at = i;
    qsizetype len = 0;
    while (at < s.size() && isPatternSpace(codePointAt(s, at, &len)))
        at += len;
    const auto digits = [&](int count) {
        for (int k = 0; k < count; ++k) {
            if (at >= s.size() || !isPatternDigit(codePointAt(s, at, &len)))
                return false;
            at += len;
        }
        return true;
    };
    const auto dash = [&] {
        if (at >= s.size() || s[at] != u'-')
            return false;
        ++at;
        return true;
    };
    if (digits(4) && dash() && digits(2) && dash() && digits(2))
        return at - i;
    return 0;
}

// Writes code points with each run of pattern white space as one " " and none at either end (the runs at
// the ends are white space of the trimmed set once collapsed).
class CollapsingWriter {
public:
    explicit CollapsingWriter(std::string& out)
        : m_out(out)
        , m_start(out.size())
    {
    }
    // Returns false when c is white space, which is held back until a later character follows.
    bool space(char32_t c)
    {
        if (!isPatternSpace(c))
            return false;
        m_pendingSpace = m_out.size() > m_start;
        return true;
    }
    void beforeCharacter()
    {
        if (m_pendingSpace)
            m_out.push_back(' ');
        m_pendingSpace = false;
    }

private:
    std::string& m_out;
    size_t m_start;
    bool m_pendingSpace = false;
};

// A text starting with U+FEFF keeps it (QString::fromUtf8 would drop it as a byte order mark).
QString fromUtf8(const std::string& text)
{
    return json::fromUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
}

constexpr char kHexDigits[] = "0123456789abcdef";

} // namespace

// The four removals of the identity text run as one left-to-right pass over the raw text. Each later removal
// works on what the earlier ones left, which a single pass reproduces: dated fields are recognised at their
// places in the raw text (matches never overlap); priority emoji go wherever they are; and a recurrence rule,
// from 🔁 on, runs up to the next dated emoji that survived its own removal (the priority emoji that would also
// end it are gone by then).
namespace {

void appendIdentityUtf16(QStringView rawText, std::string& out)
{
    CollapsingWriter writer(out);
    bool inRecurrence = false;
    qsizetype i = 0;
    qsizetype len = 0;
    while (i < rawText.size()) {
        const char32_t c = codePointAt(rawText, i, &len);
        if (c >= 0x80) {
            if (isDatedEmoji(c)) {
                const qsizetype emoji = len + selectorAt(rawText, i + len);
                const qsizetype value = datedValueLength(rawText, i + emoji);
                if (value > 0) {
                    i += emoji + value;
                    continue;
                }
                inRecurrence = false;
            } else if (isPriorityEmoji(c)) {
                i += len + selectorAt(rawText, i + len);
                continue;
            } else if (c == kRecurrence) {
                inRecurrence = true;
            }
        }
        i += len;
        if (inRecurrence || writer.space(c))
            continue;
        writer.beforeCharacter();
        appendLowercase(out, c);
    }
}

void appendVerificationUtf16(QStringView text, std::string& out)
{
    CollapsingWriter writer(out);
    qsizetype i = 0;
    qsizetype len = 0;
    while (i < text.size()) {
        const char32_t c = codePointAt(text, i, &len);
        i += len;
        if (writer.space(c))
            continue;
        writer.beforeCharacter();
        appendUtf8(out, c);
    }
}

} // namespace

void IdentityText::appendIdentityText(QAnyStringView rawText, std::string& out)
{
    thread_local QString buffer;
    appendIdentityUtf16(text::utf16View(rawText, buffer), out);
}

void IdentityText::appendVerificationText(QAnyStringView verified, std::string& out)
{
    thread_local QString buffer;
    appendVerificationUtf16(text::utf16View(verified, buffer), out);
}

QString IdentityText::identityNormalizedText(const QString& rawText)
{
    std::string out;
    appendIdentityText(rawText, out);
    return fromUtf8(out);
}

QString IdentityText::verificationText(const QString& text)
{
    std::string out;
    appendVerificationText(text, out);
    return fromUtf8(out);
}

IdentityDigest IdentityText::digestOf(std::string_view utf8)
{
    return sha256Prefix64(utf8);
}

QString IdentityText::digest(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return digestText(digestOf(std::string_view(utf8.constData(), size_t(utf8.size()))));
}

QString IdentityText::digestText(IdentityDigest digest)
{
    char16_t digits[16];
    for (int k = 15; k >= 0; --k) {
        digits[k] = char16_t(kHexDigits[digest & 0xF]);
        digest >>= 4;
    }
    return QString(reinterpret_cast<const QChar*>(digits), 16);
}

namespace {
template <typename Char> std::optional<IdentityDigest> parseDigest(const Char* text, qsizetype size)
{
    if (size != 16)
        return std::nullopt;
    IdentityDigest value = 0;
    for (qsizetype k = 0; k < 16; ++k) {
        const auto c = char32_t(text[k]);
        int nibble;
        if (c >= U'0' && c <= U'9')
            nibble = int(c - U'0');
        else if (c >= U'a' && c <= U'f')
            nibble = int(c - U'a' + 10);
        else
            return std::nullopt;
        value = (value << 4) | IdentityDigest(nibble);
    }
    return value;
}
} // namespace

std::optional<IdentityDigest> IdentityText::digestFromText(std::string_view text)
{
    return parseDigest(reinterpret_cast<const uchar*>(text.data()), qsizetype(text.size()));
}

std::optional<IdentityDigest> IdentityText::digestFromText(QStringView text)
{
    return parseDigest(text.utf16(), text.size());
}

IdentityText::Bigrams IdentityText::bigrams(const QString& text)
{
    Bigrams result;
    if (text.isEmpty())
        return result;
    const QList<qsizetype> bounds = text::graphemeBoundaries(text);
    const qsizetype characters = bounds.size() - 1;
    if (characters == 1) {
        result.counts.insert(text, 1);
        result.total = 1;
        return result;
    }
    result.counts.reserve(characters);
    for (qsizetype i = 0; i + 2 < bounds.size(); ++i)
        ++result.counts[text.sliced(bounds[i], bounds[i + 2] - bounds[i])];
    result.total = int(characters - 1);
    return result;
}

double IdentityText::similarity(const Bigrams& a, const Bigrams& b)
{
    if (a.total < 1 || b.total < 1)
        return 0;
    const Bigrams& small = a.counts.size() <= b.counts.size() ? a : b;
    const Bigrams& large = &small == &a ? b : a;
    qint64 shared = 0;
    for (auto it = small.counts.constBegin(); it != small.counts.constEnd(); ++it) {
        const auto other = large.counts.constFind(it.key());
        if (other != large.counts.constEnd())
            shared += std::min(it.value(), other.value());
    }
    return 2.0 * double(shared) / double(a.total + b.total);
}

bool IdentityText::acceptsFuzzyMatch(const QString& textA, const QString& textB, const Bigrams& a, const Bigrams& b)
{
    const qsizetype n = std::min(text::graphemeCount(textA), text::graphemeCount(textB));
    if (n <= 3)
        return text::nfcEqual(textA, textB);
    const double s = similarity(a, b);
    return n <= 11 ? s >= 0.85 : s >= 0.6;
}

} // namespace zembra
