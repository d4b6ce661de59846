#pragma once

#include <QStringView>

#include <cstddef>
#include <optional>

namespace zembra::utf8 {

// The UTF-8 form of UTF-16 text, for the places that keep or spell text as bytes. A lone surrogate has no UTF-8
// form: both give up on it.

// The length of `s` in UTF-8; none for a lone surrogate.
std::optional<std::size_t> length(QStringView s);
// Writes `s` in UTF-8 to `out`, which has room for 3 bytes a unit, and returns the end; nullptr for a lone
// surrogate.
char* encode(QStringView s, char* out);

} // namespace zembra::utf8
