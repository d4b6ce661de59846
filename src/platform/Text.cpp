/*
 * Counts, cuts, trims, splits, compares and converts text held as UTF-16. Character work first
 * tries the ASCII shortcut and otherwise goes through graphemeBoundaries(), which asks an ICU
 * iterator kept per thread and falls back to code points without one. The trimming and splitting
 * functions mostly return views into the caller's text, so that text must outlive the result;
 * splitLinesCopy() is for callers that cannot promise this.
 */
#include "platform/Text.h"

#include <QChar>
#include <QStringDecoder>

#include <unicode/ubrk.h>

#include <limits>
#include <memory>
#include <type_traits>

namespace zembra::text {

bool isAsciiSimple(QStringView s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // A carriage return is refused although it is ASCII, because "\r\n" is one character of
        // two units and would break the one-unit-per-character count.
        if (u >= 0x80 || u == u'\r')
            return false;
    }
    return true;
}

namespace {

struct BreakIteratorClose {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorClose>;

// One character break iterator per thread: opening one loads the rules, setting its text is cheap.
UBreakIterator* characterBreaks()
{
    thread_local BreakIteratorPtr iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        BreakIteratorPtr it(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        // A failed open leaves null for the life of the thread, and callers must check for it. The
        // pointer handed out stays owned by this thread's variable.
        return U_SUCCESS(status) ? std::move(it) : BreakIteratorPtr();
    }();
    return iterator.get();
}

bool isHighSurrogateAt(QStringView s, qsizetype i)
{
    return i < s.size() && s[i].isHighSurrogate();
}

} // namespace

QList<qsizetype> graphemeBoundaries(QStringView s)
{
    QList<qsizetype> result;
    if (isAsciiSimple(s)) {
        result.reserve(s.size() + 1);
        for (qsizetype i = 0; i <= s.size(); ++i)
            result.append(i);
        return result;
    }
    result.append(0);
    UBreakIterator* it = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    if (it && s.size() <= std::numeric_limits<int32_t>::max())
        ubrk_setText(it, reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()), &status);
    if (it && U_SUCCESS(status)) {
        // The iterator starts at 0, which is already in the list, so the first result is the end
        // of the first character. For "e", U+0301, "x" the offsets become 0, 2, 3.
        for (int32_t pos = ubrk_next(it); pos != UBRK_DONE; pos = ubrk_next(it)) {
            // Never between the two halves of a pair, whatever the rules say.
            if (pos > 0 && pos < s.size() && s[pos].isLowSurrogate() && s[pos - 1].isHighSurrogate())
                continue;
            if (pos > result.last())
                result.append(pos);
        }
        // The iterator keeps a pointer to the text; leave it pointing at nothing.
        UErrorCode clear = U_ZERO_ERROR;
        ubrk_setText(it, nullptr, 0, &clear);
    } else {
        // No rules at hand: one character per code point.
        for (qsizetype i = 0; i < s.size();) {
            // A complete surrogate pair advances by two units. A lone half advances by one, so
            // malformed text still moves forward and the loop ends.
            i += isHighSurrogateAt(s, i) && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
            result.append(i);
        }
    }
    // Callers rely on the last offset being the length, whichever branch filled the list.
    if (result.last() != s.size())
        result.append(s.size());
    return result;
}

qsizetype graphemeCount(QStringView s)
{
    if (isAsciiSimple(s))
        return s.size();
    // There is one offset more than there are characters: 0, 2, 3 means two characters.
    return graphemeBoundaries(s).size() - 1;
}

QStringView leftGraphemes(QStringView s, qsizetype count)
{
    if (count <= 0)
        return s.first(0);
    if (isAsciiSimple(s))
        return s.first(std::min(count, s.size()));
    const QList<qsizetype> b = graphemeBoundaries(s);
    // Past this check, count is a valid index and b[count] is where the first character to be left
    // out starts. With offsets 0, 2, 3 and a count of 1, the result is the first two units.
    if (count >= b.size() - 1)
        return s;
    return s.first(b[count]);
}

bool isWhitespace(char32_t c)
{
    if (c == U'\t' || c == U' ')
        return true;
    // Space is the only ASCII space separator, so the rest of ASCII needs no category lookup.
    if (c < 0x80)
        return false;
    return QChar::category(c) == QChar::Separator_Space;
}

bool isWhitespace(QChar c)
{
    // One unit is enough: every space separator lies below U+10000, and half of a surrogate pair
    // has a category of its own.
    return isWhitespace(char32_t(c.unicode()));
}

QStringView trimmedStart(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && isWhitespace(s[i]))
        ++i;
    return s.sliced(i);
}

QStringView trimmedEnd(QStringView s)
{
    qsizetype n = s.size();
    while (n > 0 && isWhitespace(s[n - 1]))
        --n;
    return s.first(n);
}

QStringView trimmed(QStringView s)
{
    return trimmedEnd(trimmedStart(s));
}

bool isBlank(QStringView s)
{
    return trimmedStart(s).isEmpty();
}

QStringView trimmedSpaces(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    // Stops at b, so text made only of spaces gives an empty view and not a negative length.
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.sliced(b, e - b);
}

QStringView trimmedSpacesAndTabs(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.sliced(b, e - b);
}

qsizetype leadingSpacesAndTabs(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    return i;
}

QList<QStringView> splitLines(QStringView s)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (;;) {
        // After a final "\n", start equals the length: nothing more is found and the empty rest
        // becomes the last line. Empty text therefore gives one empty line, never an empty list.
        const qsizetype nl = s.indexOf(u'\n', start);
        if (nl < 0) {
            lines.append(s.sliced(start));
            return lines;
        }
        lines.append(s.sliced(start, nl - start));
        start = nl + 1;
    }
}

QStringList splitLinesCopy(const QString& s)
{
    QStringList out;
    for (QStringView line : splitLines(s))
        out.append(line.toString());
    return out;
}

QStringView withoutTrailingCR(QStringView line)
{
    if (!line.isEmpty() && line.back() == u'\r')
        return line.chopped(1);
    return line;
}

bool nfcEqual(QStringView a, QStringView b)
{
    // Identical text skips the two normalized copies. They are needed when, for example, U+00E9
    // meets "e" followed by U+0301.
    if (a == b)
        return true;
    return a.toString().normalized(QString::NormalizationForm_C)
        == b.toString().normalized(QString::NormalizationForm_C);
}

QStringView utf16View(QAnyStringView s, QString& buffer)
{
    return s.visit([&buffer](auto view) -> QStringView {
        using View = decltype(view);
        // UTF-16 input is returned as it came and leaves the buffer untouched, so the view then
        // depends on the caller's text alone.
        if constexpr (std::is_same_v<View, QStringView>) {
            return view;
        } else {
            // Never more UTF-16 units than bytes.
            if (buffer.size() < view.size())
                buffer.resize(view.size());
            QChar* out = buffer.data();
            if constexpr (std::is_same_v<View, QLatin1StringView>) {
                for (qsizetype i = 0; i < view.size(); ++i)
                    out[i] = QChar(view.at(i));
                return QStringView(out, view.size());
            } else {
                // As QString::fromUtf8 reads it: a leading byte order mark is dropped.
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                const QChar* end = decoder.appendToBuffer(out, QByteArrayView(view.data(), view.size()));
                return QStringView(out, end - out);
            }
        }
    });
}

} // namespace zembra::text
