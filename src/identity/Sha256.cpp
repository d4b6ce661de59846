/*
 * Hashes a byte string down to one 64-bit number along one of two routes that have to agree bit
 * for bit. The first call asks the processor what it supports, and the answer is kept for the life
 * of the process. The quick route pads the message itself and feeds whole blocks to the
 * compression step; the other hands the bytes to Qt and folds together the start of its digest.
 */
#include "identity/Sha256.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define ZEMBRA_SHA_INSTRUCTIONS 1
#endif

namespace zembra {

namespace {

// The first byte ends up highest: bytes 01 02 up to 08 give 0x0102030405060708, matching state[0]
// and state[1] joined in instructionPrefix.
quint64 prefixOf(const uchar* hash)
{
    quint64 value = 0;
    for (int k = 0; k < 8; ++k)
        value = (value << 8) | hash[k];
    return value;
}

quint64 portablePrefix(std::string_view bytes)
{
    // One hasher per thread, reset for each text: no allocation per digest.
    thread_local QCryptographicHash hasher(QCryptographicHash::Sha256);
    hasher.reset();
    hasher.addData(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return prefixOf(reinterpret_cast<const uchar*>(hasher.resultView().data()));
}

#ifdef ZEMBRA_SHA_INSTRUCTIONS

// Aligned to 16 bytes because compressBlocks reads it four words at a time with an aligned load.
alignas(16) constexpr quint32 kRoundConstants[64] = { 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b,
    0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc,
    0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1,
    0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814,
    0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2 };

bool hasShaInstructions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool sse41 = (c & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const bool sha = (b & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

// Compresses 64-byte blocks into the state (H0..H7) with the SHA extensions: four rounds per message vector,
// the message schedule extended four words at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void compressBlocks(quint32 state[8], const uchar* data, size_t blocks)
{
    // x86 loads words little-endian while SHA-256 reads them big-endian, so this mask reverses the
    // bytes within each word.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The round instruction wants the state as two vectors, A B E F and C D G H from the highest
    // lane down, not in H0..H7 order.
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i words[16];
        for (int group = 0; group < 16; ++group) {
            if (group < 4) {
                words[group]
                    = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byteSwap);
            } else {
                // Word t needs words t-16, t-15, t-7 and t-2. The first instruction covers t-16
                // and t-15, the shifted pair supplies t-7, and the second adds t-2, which for the
                // upper two words lies in this same vector.
                const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(words[group - 4], words[group - 3]),
                    _mm_alignr_epi8(words[group - 1], words[group - 2], 4));
                words[group] = _mm_sha256msg2_epu32(partial, words[group - 1]);
            }
            __m128i message = _mm_add_epi32(
                words[group], _mm_load_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
            // One call does two rounds and returns the new A B E F, while the old A B E F becomes
            // C D G H. The variables swap roles and are back in place after the second call, which
            // uses the upper two words moved down by the shuffle.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

quint64 instructionPrefix(std::string_view bytes)
{
    quint32 state[8]
        = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const size_t whole = bytes.size() / 64;
    compressBlocks(state, data, whole);
    // The rest, the 0x80 marker, zeros and the length in bits (big-endian) fill one or two last blocks.
    uchar tail[128] = {};
    const size_t rest = bytes.size() - whole * 64;
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (rest > 0)
        std::memcpy(tail, data + whole * 64, rest);
    tail[rest] = 0x80;
    // Marker and length need 9 bytes: 55 leftover bytes still fit one block, 56 need two. For a
    // three-byte text the marker goes to tail[3] and the length, 24, to tail[63].
    const size_t tailBlocks = rest + 9 <= 64 ? 1 : 2;
    const quint64 bits = quint64(bytes.size()) * 8;
    for (int k = 0; k < 8; ++k)
        tail[tailBlocks * 64 - 1 - size_t(k)] = uchar(bits >> (8 * k));
    compressBlocks(state, tail, tailBlocks);
    return (quint64(state[0]) << 32) | state[1];
}

#endif

} // namespace

quint64 sha256Prefix64(std::string_view bytes)
{
#ifdef ZEMBRA_SHA_INSTRUCTIONS
    static const bool useInstructions = hasShaInstructions();
    if (useInstructions)
        return instructionPrefix(bytes);
#endif
    return portablePrefix(bytes);
}

} // namespace zembra
