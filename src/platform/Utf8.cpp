/*
 * Measures and writes the UTF-8 form of UTF-16 text without an intermediate byte array. Both
 * functions walk the units through the same branches, so the count from `length` is exactly the
 * number of bytes `encode` writes for the same text. A change to one set of branches has to be
 * made in the other.
 */
#include "platform/Utf8.h"

#include <QChar>

namespace zembra::utf8 {

std::optional<std::size_t> length(QStringView s)
{
    const char16_t* p = s.utf16();
    const std::size_t n = std::size_t(s.size());
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (!QChar::isSurrogate(c)) {
            bytes += 3;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            bytes += 4;
            // Steps over the low half, which the 4 bytes already cover.
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

// No terminating NUL is written, and on nullptr the bytes before the lone surrogate are already in
// `out`.
char* encode(QStringView s, char* out)
{
    const char16_t* p = s.utf16();
    const std::size_t n = std::size_t(s.size());
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            // The units D83D DE00 join to U+1F600, written as F0 9F 98 80.
            c = QChar::surrogateToUcs4(char16_t(c), p[++i]);
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            return nullptr;
        }
    }
    return out;
}

} // namespace zembra::utf8
