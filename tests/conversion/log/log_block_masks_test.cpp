// The block masks of the KML cutter: every way of computing them gives the same bits as the
// rule says, for every byte value at every place in a block, and a last block that reaches past
// the end of the bytes is read no further than the end.
#include "log/log_block_masks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace trelvar {
namespace {

// The rule, byte by byte: a line end is LF; a stop is any byte but printable ASCII and DEL, and
// the space and "&<>" too.
bool IsStop(unsigned char c) {
    return c < 0x21 || c >= 0x80 || c == '&' || c == '<' || c == '>';
}

LogBlockMasks ByTheRule(const char* block, std::size_t size = kLogBlock) {
    LogBlockMasks masks;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(block[i]);
        masks.line_ends |= std::uint64_t{c == '\n'} << i;
        masks.stops |= std::uint64_t{IsStop(c)} << i;
    }
    return masks;
}

// Each way this build and this processor have, by name.
std::vector<std::pair<std::string, LogBlockMasks (*)(const char*)>> Classifiers() {
    std::vector<std::pair<std::string, LogBlockMasks (*)(const char*)>> ways = {
        {"table", &ClassifyLogBlockByTable}};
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
                ExpectSameMasks(classify(block.data()), ByTheRule(block.data()),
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
            ExpectSameMasks(classify(block.data()), ByTheRule(block.data()), name);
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
            ExpectSameMasks(masks[k], ByTheRule(bytes.get() + k * kLogBlock, in_block),
                            "size " + std::to_string(size) + ", block " + std::to_string(k));
        }
    }
}

}  // namespace
}  // namespace trelvar
