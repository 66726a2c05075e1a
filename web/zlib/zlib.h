// The part of zlib's interface the KMZ documents' deflater uses (document/parallel_deflater.cpp),
// for the browser, where no zlib is built for WebAssembly: deflate is pako's (zlib's own code
// carried to JavaScript, run synchronously in the worker), the CRC-32 is computed here. One
// stream deflates one chunk at a time, with a dictionary, to a sync flush or to its end, as the
// deflater asks.
#pragma once

#include <cstddef>

extern "C" {

typedef unsigned char Bytef;
typedef unsigned int uInt;
typedef unsigned long uLong;
typedef long z_off_t;

#define Z_NULL 0
#define Z_OK 0
#define Z_STREAM_END 1
#define Z_STREAM_ERROR (-2)
#define Z_MEM_ERROR (-4)
#define Z_BUF_ERROR (-5)
#define Z_NO_FLUSH 0
#define Z_SYNC_FLUSH 2
#define Z_FINISH 4
#define Z_DEFLATED 8
#define Z_DEFAULT_STRATEGY 0

typedef void* (*alloc_func)(void* opaque, uInt items, uInt size);
typedef void (*free_func)(void* opaque, void* address);

typedef struct z_stream_s {
    const Bytef* next_in;
    uInt avail_in;
    Bytef* next_out;
    uInt avail_out;
    alloc_func zalloc;
    free_func zfree;
    void* opaque;
    int state;  // the JavaScript stream's number, 0 when there is none
} z_stream;

int deflateInit2(z_stream* stream, int level, int method, int window_bits, int mem_level,
                 int strategy);
int deflateSetDictionary(z_stream* stream, const Bytef* dictionary, uInt length);
int deflateReset(z_stream* stream);
int deflate(z_stream* stream, int flush);
int deflateEnd(z_stream* stream);
uLong deflateBound(z_stream* stream, uLong source_length);

uLong crc32(uLong crc, const Bytef* data, uInt length);
uLong crc32_combine(uLong crc1, uLong crc2, z_off_t length2);

}  // extern "C"
