#pragma once

#include "app/style/Tokens.h"

#include <QString>

namespace zembra {

// The eight note colours, in order: blue, orange, purple, green, pink, teal, indigo, cyan.
const DynamicColor& notePaletteColor(int index);
constexpr int notePaletteSize = 8;

// A note's colour index: the 64-bit FNV-1a hash of the UTF-8 bytes of the lower-cased name, modulo 8.
int paletteIndex(const QString& name);

} // namespace zembra
