/*
 * Picks a note's colour by hashing its name into a fixed palette, so a name keeps its colour
 * regardless of letter case.
 */
#include "app/style/NotePalette.h"

#include <array>

namespace zembra {

const DynamicColor& notePaletteColor(int index)
{
    static const std::array<const DynamicColor*, notePaletteSize> palette {
        &SystemColor::blue(),
        &SystemColor::orange(),
        &SystemColor::purple(),
        &SystemColor::green(),
        &SystemColor::pink(),
        &SystemColor::teal(),
        &SystemColor::indigo(),
        &SystemColor::cyan(),
    };
    // The second modulo brings negative indexes into range: -3 becomes 5, teal.
    return *palette[size_t(((index % notePaletteSize) + notePaletteSize) % notePaletteSize)];
}

int paletteIndex(const QString& name)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    const QByteArray bytes = name.toLower().toUtf8();
    for (char c : bytes) {
        // Without the uchar cast, bytes from 0x80 up could sign-extend and change the hash.
        hash ^= quint64(uchar(c));
        hash *= 0x100000001b3ULL;
    }
    return int(hash % notePaletteSize);
}

} // namespace zembra
