// Page blocks: zero-filled and writable from the start; giving pages back
// keeps the partial pages at the ends of the range and leaves the block
// usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace zf {
namespace plat {
namespace {

TEST(PagesTest, DiscardKeepsPartialPagesAndTheBlockStaysUsable) {
    const std::size_t kBytes = 1 << 20;
    unsigned char* block = static_cast<unsigned char*>(PagesAllocate(kBytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u) << "page-aligned";
    for (std::size_t i = 0; i < kBytes; i += 997) EXPECT_EQ(block[i], 0) << i;
    std::memset(block, 0xA5, kBytes);

    // A range that begins and ends inside pages: the bytes of those partial
    // pages stay as they are, on every platform.
    const std::size_t from = 100, to = kBytes - 100;
    PagesDiscard(block + from, to - from);
    for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0xA5) << i;
    for (std::size_t i = kBytes - 4096; i < kBytes; ++i) ASSERT_EQ(block[i], 0xA5) << i;
    // The pages in between are usable again at once.
    std::memset(block + 4096, 0x3C, kBytes - 8192);
    for (std::size_t i = 4096; i < kBytes - 4096; i += 499) ASSERT_EQ(block[i], 0x3C) << i;
    // A range inside one page gives nothing back.
    PagesDiscard(block + 5000, 100);
    EXPECT_EQ(block[5050], 0x3C);
    PagesFree(block, kBytes);
}

}  // namespace
}  // namespace plat
}  // namespace zf
