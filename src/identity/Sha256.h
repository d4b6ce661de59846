#pragma once

#include <QtGlobal>
#include <string_view>

namespace zembra {

// The first 8 bytes of the SHA-256 of `bytes`, read big-endian. Uses the processor's SHA instructions when it
// has them (no allocation, one block for a typical task text), else QCryptographicHash.
quint64 sha256Prefix64(std::string_view bytes);

} // namespace zembra
