#include "pilloscope/base/free_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define PILLOSCOPE_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PILLOSCOPE_OWN_ALLOCATOR 1
#endif
#endif

namespace pilloscope {
namespace {

// The resident pages among the whole pages of [start, start + size); none when it is unmapped.
std::size_t resident_pages(std::uintptr_t start, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + size) / page * page;
    std::vector<unsigned char> pages((last - first) / page);
    if (::mincore(reinterpret_cast<void*>(first), last - first, pages.data()) != 0) {
        EXPECT_EQ(errno, ENOMEM);
        return 0;
    }
    return static_cast<std::size_t>(
        std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; }));
}

TEST(FreeMemory, LargeBlocksFreedOnAHelperThreadAreGivenBack) {
#ifdef PILLOSCOPE_OWN_ALLOCATOR
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed blocks in quarantine";
#endif
    give_large_blocks_back_when_freed();
    // The size of a large log read whole. Twice in a row, as a refresh's helper reads two logs:
    // glibc's own threshold would have risen to the first buffer's size, and the second one
    // would have stayed in the helper's arena.
    constexpr std::size_t size = 3 << 20;
    std::vector<std::uintptr_t> blocks;
    std::thread([&] {
        for (int i = 0; i < 2; ++i) {
            std::string buffer(size, 'x');
            blocks.push_back(reinterpret_cast<std::uintptr_t>(buffer.data()));
        }
    }).join();
    ASSERT_EQ(blocks.size(), 2U);
    for (const std::uintptr_t block : blocks) {
        EXPECT_EQ(resident_pages(block, size), 0U);
    }
}

} // namespace
} // namespace pilloscope
