// The block masks of the line reader's fast path: every way this build and processor have of
// computing them (SSE2, AVX2, and in the browser the same SSE2 code as WebAssembly SIMD) gives
// the bits of the plain table, for every byte value at every place in a block, and a last block
// that reaches past the end of the bytes is read no further than the end. What the masks mean
// for a line is the line reader's tests' to show.
#include "log/log_block_masks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace trelvar {
namespace {

LogBlockMasks ByTable(const char* block, std::size_t size = kLogBlock) {
    if (size == kLogBlock)
        return ClassifyLogBlockByTable(block);
    std::string whole(block, size);
    whole.resize(kLogBlock, '5');  // past the end: a byte that is neither
    return ClassifyLogBlockByTable(whole.data());
}

// Each way this build and this processor have, by name.
std::vector<std::pair<std::string, LogBlockMasks (*)(const char*)>> Classifiers() {
    std::vector<std::pair<std::string, LogBlockMasks (*)(const char*)>> ways;
#if defined(__SSE2__)
    ways.emplace_back("SSE2", &ClassifyLogBlockSse2);
#endif
#if defined(TRELVAR_AVX2_BLOCK_MASKS)
    if (LogBlocksHaveAvx2()) {
        ways.emplace_back("AVX2", [](const char* block) {
            LogBlockMasks masks;
            ClassifyLogBlocksAvx2(block, 1, &masks);
            return masks;
        });
    }
#endif
    return ways;
}

void ExpectSameMasks(const LogBlockMasks& got, const LogBlockMasks& expected,
                     const std::string& what) {
    EXPECT_EQ(got.line_ends, expected.line_ends) << what;
    EXPECT_EQ(got.stops, expected.stops) << what;
}

TEST(LogBlockMasks, EveryByteAtEveryPlace) {
    for (const auto& [name, classify] : Classifiers()) {
        for (int c = 0; c < 256; ++c) {
            for (std::size_t at = 0; at < kLogBlock; ++at) {
                std::string block(kLogBlock, '5');
                block[at] = static_cast<char>(c);
                ExpectSameMasks(classify(block.data()), ByTable(block.data()),
                                name + ": byte " + std::to_string(c) + " at " + std::to_string(at));
            }
        }
    }
}

TEST(LogBlockMasks, RandomBlocks) {
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n = 0; n < 2000; ++n) {
        std::string block(kLogBlock, '\0');
        for (char& c : block)
            c = static_cast<char>(byte(random));
        for (const auto& [name, classify] : Classifiers())
            ExpectSameMasks(classify(block.data()), ByTable(block.data()), name);
    }
}

// Several blocks at once, the last of them short: exact-size allocations, so that a read past
// the end shows under the address sanitizer.
TEST(LogBlockMasks, BlocksUpToAnEndInsideTheLast) {
    for (const std::size_t size : {1, 63, 64, 65, 200, 256, 4095}) {
        const auto bytes = std::make_unique<char[]>(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = "12 34\r\n#&x"[i % 10];
        const std::size_t count = (size + kLogBlock - 1) / kLogBlock;
        std::vector<LogBlockMasks> masks(count);
        ClassifyLogBlocks(bytes.get(), bytes.get() + size, count, masks.data());
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t in_block = std::min(kLogBlock, size - k * kLogBlock);
            ExpectSameMasks(masks[k], ByTable(bytes.get() + k * kLogBlock, in_block),
                            "size " + std::to_string(size) + ", block " + std::to_string(k));
        }
    }
}

}  // namespace
}  // namespace trelvar
