// The masks the line reader's fast path (log/line_reader.h) works from: for each 64-byte block
// of a log, one bit per byte for its line ends (LF), one for its stops, the bytes that may not
// stand in a field on the fast path: any byte below '!' (the space, CR and LF among them),
// non-ASCII bytes, and "&<>", which XML would need escaped.
//
// Every x86-64 processor has SSE2, which classifies a block in four steps; where the processor
// has AVX2 (checked once, at the first use), two steps do. Elsewhere a table does it byte by
// byte. All give the same masks; log_block_masks_test.cpp compares them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TRELVAR_AVX2_BLOCK_MASKS 1
#include <immintrin.h>
#endif

namespace trelvar {

inline constexpr std::size_t kLogBlock = 64;

struct LogBlockMasks {
    std::uint64_t line_ends = 0;
    std::uint64_t stops = 0;
};

// Bytes a field may hold on the fast path: printable ASCII and DEL, but not the space and "&<>".
inline constexpr std::array<bool, 256> kFastFieldByte = [] {
    std::array<bool, 256> table{};
    for (int c = 0x21; c < 0x80; ++c)
        table[c] = true;
    table['&'] = table['<'] = table['>'] = false;
    return table;
}();

// Byte by byte, for any processor.
inline LogBlockMasks ClassifyLogBlockByTable(const char* block) {
    LogBlockMasks masks;
    for (std::size_t i = 0; i < kLogBlock; ++i) {
        const auto c = static_cast<unsigned char>(block[i]);
        masks.line_ends |= std::uint64_t{c == '\n'} << i;
        masks.stops |= std::uint64_t{!kFastFieldByte[c]} << i;
    }
    return masks;
}

#if defined(__SSE2__)
inline LogBlockMasks ClassifyLogBlockSse2(const char* block) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i first_field_byte = _mm_set1_epi8('!');
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i two = _mm_set1_epi8(2);
    const __m128i greater = _mm_set1_epi8('>');
    const auto bits = [](__m128i m) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m)));
    };
    LogBlockMasks masks;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        // Signed: bytes from 0x80 up are negative, so one compare takes the control bytes, the
        // space and non-ASCII; "<" and ">" differ only in bit 1.
        const __m128i stop = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(v, first_field_byte), _mm_cmpeq_epi8(v, ampersand)),
            _mm_cmpeq_epi8(_mm_or_si128(v, two), greater));
        masks.line_ends |= bits(_mm_cmpeq_epi8(v, lf)) << (16 * i);
        masks.stops |= bits(stop) << (16 * i);
    }
    return masks;
}
#endif

// The masks of one whole block, the best way this build has without asking the processor.
inline LogBlockMasks ClassifyLogBlock(const char* block) {
#if defined(__SSE2__)
    return ClassifyLogBlockSse2(block);
#else
    return ClassifyLogBlockByTable(block);
#endif
}

#if defined(TRELVAR_AVX2_BLOCK_MASKS)
__attribute__((target("avx2"))) inline std::uint64_t Avx2Bits(__m256i m) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m)));
}

// The masks of count whole blocks from blocks on, with AVX2: only where LogBlocksHaveAvx2().
// As the SSE2 version, on 32 bytes at a time.
__attribute__((target("avx2"))) inline void ClassifyLogBlocksAvx2(const char* blocks,
                                                                  std::size_t count,
                                                                  LogBlockMasks* masks) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i first_field_byte = _mm256_set1_epi8('!');
    const __m256i ampersand = _mm256_set1_epi8('&');
    const __m256i two = _mm256_set1_epi8(2);
    const __m256i greater = _mm256_set1_epi8('>');
    for (std::size_t k = 0; k < count; ++k) {
        const char* block = blocks + k * kLogBlock;
        LogBlockMasks m;
        for (int i = 0; i < 2; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i));
            const __m256i stop =
                _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi8(first_field_byte, v),
                                                _mm256_cmpeq_epi8(v, ampersand)),
                                _mm256_cmpeq_epi8(_mm256_or_si256(v, two), greater));
            m.line_ends |= Avx2Bits(_mm256_cmpeq_epi8(v, lf)) << (32 * i);
            m.stops |= Avx2Bits(stop) << (32 * i);
        }
        masks[k] = m;
    }
}

inline bool LogBlocksHaveAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// The masks of count blocks from begin on, into masks. Only the last may reach past end (by
// less than a block): it is classified from a copy, so nothing past end is read, and its masks
// hold no bit past end.
inline void ClassifyLogBlocks(const char* begin, const char* end, std::size_t count,
                              LogBlockMasks* masks) {
    const std::size_t whole = std::min(count, static_cast<std::size_t>(end - begin) / kLogBlock);
#if defined(TRELVAR_AVX2_BLOCK_MASKS)
    if (LogBlocksHaveAvx2()) {
        ClassifyLogBlocksAvx2(begin, whole, masks);
    } else
#endif
    {
        for (std::size_t k = 0; k < whole; ++k)
            masks[k] = ClassifyLogBlock(begin + k * kLogBlock);
    }
    if (whole == count)
        return;
    const char* last = begin + whole * kLogBlock;
    const auto size = static_cast<std::size_t>(end - last);
    alignas(16) char copy[kLogBlock] = {};
    std::memcpy(copy, last, size);
    LogBlockMasks& m = masks[whole] = ClassifyLogBlock(copy);
    const std::uint64_t inside = (std::uint64_t{1} << size) - 1;
    m.line_ends &= inside;
    m.stops &= inside;
}

// A piece of a chunk is classified, then read: small enough that its masks stay in the
// first-level cache beside the bytes.
inline constexpr std::size_t kLogPieceBlocks = 64;

// Classifies [p, end) a piece at a time into masks (kLogPieceBlocks + 1 of them: the piece's
// blocks and an empty one after them, read with the last block for a line starting there) and
// calls on_line(base, line, lf) for each line whose LF the piece holds: the line
// [base + line, base + lf), the stops of its bytes in masks (the block from base + 64 k in
// masks[k]); bits past its LF never count, as the LF comes first. Returns where the first line
// starts that no piece held whole (the unfinished last line, or a line longer than a piece), or
// end.
template <class OnLine>
[[gnu::always_inline]] inline const char* ForEachLineInPieces(const char* p, const char* end,
                                                              LogBlockMasks* masks,
                                                              OnLine&& on_line) {
    while (p < end) {
        const std::size_t size = std::min<std::size_t>(end - p, kLogPieceBlocks * kLogBlock);
        const std::size_t blocks = (size + kLogBlock - 1) / kLogBlock;
        ClassifyLogBlocks(p, end, blocks, masks);
        masks[blocks] = LogBlockMasks{};
        std::size_t line = 0;  // where the current line starts, from p
        for (std::size_t k = 0; k < blocks; ++k) {
            for (std::uint64_t bits = masks[k].line_ends; bits != 0; bits &= bits - 1) {
                const std::size_t lf =
                    k * kLogBlock + static_cast<std::size_t>(std::countr_zero(bits));
                on_line(p, line, lf);
                line = lf + 1;
            }
        }
        if (line == 0)
            return p;
        p += line;
    }
    return end;
}

}  // namespace trelvar
