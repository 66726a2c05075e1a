// The output batch (document/output_batch.h): what it hands to the file, and in what pieces.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "document/output_batch.h"
#include "platform/byte_sink.h"

namespace trelvar {
namespace {

struct KeptWrites : ByteSink {
    std::vector<std::string> writes;
    void Write(std::string_view data) override { writes.emplace_back(data); }
};

// While the document grows, every write ends at a whole page of it (the system copies a write
// that starts inside a page more slowly); the last one hands over the rest. Pieces of every
// size up to a few dozen bytes, through Append and through Reserve and Commit, as the writers
// put them.
TEST(OutputBatch, GoesOutInWholePagesUntilItsEnd) {
    constexpr std::size_t kPage = 4096;
    for (const std::size_t batch_size : {OutputBatch::kDefaultSize, std::size_t{10000}}) {
        SCOPED_TRACE("a batch of " + std::to_string(batch_size));
        KeptWrites sink;
        OutputBatch batch(batch_size);
        batch.Start(sink);
        std::string document;
        for (int i = 0; document.size() < 3 * batch_size + 12345; ++i) {
            const std::string piece(1 + i % 37, static_cast<char>('a' + i % 26));
            if (i % 2 == 0) {
                batch.Append(piece);
            } else {
                char* room = batch.Reserve(piece.size());
                ASSERT_NE(room, nullptr);
                std::memcpy(room, piece.data(), piece.size());
                batch.Commit(piece.size());
            }
            document += piece;
            ASSERT_EQ(batch.size(), document.size());
        }
        batch.Flush();
        std::string written;
        for (std::size_t i = 0; i < sink.writes.size(); ++i) {
            written += sink.writes[i];
            if (i + 1 < sink.writes.size()) {
                EXPECT_EQ(written.size() % kPage, 0u) << "write " << i;
            }
        }
        EXPECT_GE(sink.writes.size(), 4u);
        EXPECT_TRUE(written == document);
    }
}

}  // namespace
}  // namespace trelvar
