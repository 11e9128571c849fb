// The program's allocator settings: a big mail's text (tens of MB) is taken
// from the heap and its memory kept for the next one; a freed block that
// leaves more than the kept amount free at the top of the heap goes back.
#include "uMemoryPolicy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// A sanitizer brings its own allocator: the C library's counters stay at
// zero there, so the case is left out of sanitizer builds.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOLV_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLV_OWN_ALLOCATOR 1
#endif

#if defined(__GLIBC__) && !defined(TOLV_OWN_ALLOCATOR)
#include <malloc.h>

namespace {

TEST(MemoryPolicy, BigTextsComeFromTheHeapAndStayForTheNextOneTheTopBeyondTheLimitGoesBack)
{
    ApplyProgramMemoryPolicy();
    constexpr size_t kText = 40u * 1024 * 1024; // a 20 MB mail's text
    const size_t mappedBefore = mallinfo2().hblkhd;
    char *text = static_cast<char *>(std::malloc(kText));
    ASSERT_NE(text, nullptr);
    std::memset(text, 'x', kText);
    EXPECT_LT(mallinfo2().hblkhd, mappedBefore + kText) << "not a mapping of its own";
    std::free(text);
    EXPECT_GE(mallinfo2().fordblks, kText) << "its memory is kept for the next one";

    constexpr size_t kHuge = size_t(kHeapKeepLimitBytes) + 64u * 1024 * 1024;
    char *huge = static_cast<char *>(std::malloc(kHuge));
    ASSERT_NE(huge, nullptr);
    const size_t heapWithHuge = mallinfo2().arena;
    std::free(huge);
    EXPECT_LE(mallinfo2().arena + kHuge - kText, heapWithHuge) << "the top of the heap went back";
    EXPECT_LT(mallinfo2().fordblks, size_t(kHeapKeepLimitBytes));
}

} // namespace
#endif
