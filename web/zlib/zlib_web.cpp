// Deflate through pako in the worker (web/worker.js, trelvarDeflate), and the CRC-32 here: see
// zlib.h. The deflated bytes of a chunk come back whole from pako and are handed out as the
// caller's output room allows, as zlib would hand them out.
#include "zlib.h"

#include <emscripten.h>

#include <array>
#include <cstdint>

namespace {

// clang-format off
EM_JS(int, web_deflate_start, (int level, int window_bits, int mem_level, int strategy),
      { return trelvarDeflate.start(level, window_bits, mem_level, strategy); });
EM_JS(void, web_deflate_dictionary, (int stream, const Bytef* dictionary, uInt length),
      { trelvarDeflate.dictionary(stream, HEAPU8.slice(dictionary, dictionary + length)); });
EM_JS(void, web_deflate_reset, (int stream), { trelvarDeflate.reset(stream); });
// Deflates the input (once per chunk: a later call passes none) and copies out what fits;
// returns how much was copied.
EM_JS(int, web_deflate, (int stream, const Bytef* input, uInt in_size, Bytef* output,
                         uInt out_size, int flush),
      {
          const bytes = trelvarDeflate.deflate(stream, HEAPU8.subarray(input, input + in_size),
                                               out_size, flush);
          HEAPU8.set(bytes, output);
          return bytes.length;
      });
EM_JS(int, web_deflate_pending, (int stream), { return trelvarDeflate.pending(stream); });
EM_JS(void, web_deflate_end, (int stream), { trelvarDeflate.end(stream); });
// clang-format on

// Slicing by eight: eight tables, eight bytes a step.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (std::size_t t = 1; t < 8; ++t)
            tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
    return tables;
}

const CrcTables kCrc = MakeCrcTables();

// crc32_combine's operators over GF(2), as zlib has them.
std::uint32_t Gf2Times(const std::uint32_t* matrix, std::uint32_t vector) {
    std::uint32_t sum = 0;
    for (; vector != 0; vector >>= 1, ++matrix)
        if (vector & 1)
            sum ^= *matrix;
    return sum;
}

void Gf2Square(std::uint32_t* square, const std::uint32_t* matrix) {
    for (int n = 0; n < 32; ++n)
        square[n] = Gf2Times(matrix, matrix[n]);
}

}  // namespace

extern "C" {

int deflateInit2(z_stream* stream, int level, int, int window_bits, int mem_level,
                 int strategy) {
    stream->state = web_deflate_start(level, window_bits, mem_level, strategy);
    return stream->state > 0 ? Z_OK : Z_STREAM_ERROR;
}

int deflateSetDictionary(z_stream* stream, const Bytef* dictionary, uInt length) {
    web_deflate_dictionary(stream->state, dictionary, length);
    return Z_OK;
}

int deflateReset(z_stream* stream) {
    web_deflate_reset(stream->state);
    return Z_OK;
}

int deflate(z_stream* stream, int flush) {
    const bool pending_before = web_deflate_pending(stream->state) != 0;
    const uInt in_size = stream->avail_in;
    const int copied = web_deflate(stream->state, stream->next_in, in_size, stream->next_out,
                                   stream->avail_out, flush);
    stream->next_in += in_size;
    stream->avail_in = 0;
    if (copied == 0 && !pending_before && in_size == 0)
        return Z_BUF_ERROR;
    stream->next_out += copied;
    stream->avail_out -= static_cast<uInt>(copied);
    if (web_deflate_pending(stream->state) != 0)
        return Z_OK;  // more to hand out: the caller makes room
    return flush == Z_FINISH ? Z_STREAM_END : Z_OK;
}

int deflateEnd(z_stream* stream) {
    if (stream->state > 0)
        web_deflate_end(stream->state);
    stream->state = 0;
    return Z_OK;
}

uLong deflateBound(z_stream*, uLong source_length) {
    return source_length + (source_length >> 12) + (source_length >> 14) + (source_length >> 25) +
           13 + 6;
}

uLong crc32(uLong crc, const Bytef* data, uInt length) {
    if (data == nullptr)
        return 0;
    std::uint32_t c = static_cast<std::uint32_t>(crc) ^ 0xFFFFFFFFu;
    while (length >= 8) {
        const std::uint32_t low =
            c ^ (data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24);
        c = kCrc[7][low & 0xFF] ^ kCrc[6][(low >> 8) & 0xFF] ^ kCrc[5][(low >> 16) & 0xFF] ^
            kCrc[4][low >> 24] ^ kCrc[3][data[4]] ^ kCrc[2][data[5]] ^ kCrc[1][data[6]] ^
            kCrc[0][data[7]];
        data += 8;
        length -= 8;
    }
    while (length-- != 0)
        c = kCrc[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uLong crc32_combine(uLong crc1, uLong crc2, z_off_t length2) {
    if (length2 <= 0)
        return crc1;
    std::uint32_t even[32];
    std::uint32_t odd[32];
    odd[0] = 0xEDB88320u;  // the operator for one zero bit
    std::uint32_t row = 1;
    for (int n = 1; n < 32; ++n) {
        odd[n] = row;
        row <<= 1;
    }
    Gf2Square(even, odd);  // two zero bits
    Gf2Square(odd, even);  // four
    std::uint32_t c1 = static_cast<std::uint32_t>(crc1);
    auto length = static_cast<std::uint64_t>(length2);
    do {
        Gf2Square(even, odd);
        if (length & 1)
            c1 = Gf2Times(even, c1);
        length >>= 1;
        if (length == 0)
            break;
        Gf2Square(odd, even);
        if (length & 1)
            c1 = Gf2Times(odd, c1);
        length >>= 1;
    } while (length != 0);
    return c1 ^ static_cast<std::uint32_t>(crc2);
}

}  // extern "C"
