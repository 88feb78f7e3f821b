// Tests of the sink that places one allocation of a picture's pixels in memory given to it.
#include "pixelsink.h"
#include <SFML/Graphics/Image.hpp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The address as the program sees it, past what the compiler assumes of fresh allocations.
std::uintptr_t At(const void* p) {
    asm volatile("" : "+r"(p));
    return reinterpret_cast<std::uintptr_t>(p);
}

} // namespace

TEST(PixelSink, TakesOneAllocationOfItsSizeWhileArmedAndLetsItGoAtItsDelete) {
#ifndef VELK_PIXEL_SINK
    GTEST_SKIP() << "the address sanitizer's allocation functions stay";
#endif
    static unsigned char memory[4096];
    memset(memory, 0xAB, sizeof memory);
    ArmPixelSink(memory, sizeof memory);
    {
        std::vector<unsigned char> other(sizeof memory - 1);
        EXPECT_NE(At(other.data()), At(memory));
        std::vector<unsigned char> pixels(sizeof memory);
        EXPECT_EQ(At(pixels.data()), At(memory));
        EXPECT_EQ(memory[100], 0); // written there
        EXPECT_TRUE(PixelSinkInUse());
        std::vector<unsigned char> second(sizeof memory);
        EXPECT_NE(At(second.data()), At(memory));
        ArmPixelSink(nullptr, 0); // not while in use
        EXPECT_TRUE(PixelSinkInUse());
    }
    EXPECT_FALSE(PixelSinkInUse());
    {
        std::vector<unsigned char> again(sizeof memory);
        EXPECT_EQ(At(again.data()), At(memory));
    }
    DisarmPixelSink();
    std::vector<unsigned char> after(sizeof memory);
    EXPECT_NE(At(after.data()), At(memory));
    EXPECT_FALSE(PixelSinkInUse());
}

// Outside the sink, allocation fails as with the standard library's own functions: the
// new-handler is called, then std::bad_alloc is thrown; the nothrow form gives null.
TEST(PixelSink, AFailedAllocationCallsTheNewHandlerAndThrowsAsTheLibrarysDoes) {
#ifndef VELK_PIXEL_SINK
    GTEST_SKIP() << "the address sanitizer's allocation functions stay";
#endif
    static int calls = 0;
    std::set_new_handler([] {
        ++calls;
        std::set_new_handler(nullptr);
    });
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 4;
    void* volatile got = nullptr;
    EXPECT_THROW(got = ::operator new(huge), std::bad_alloc);
    EXPECT_EQ(calls, 1);
    got = ::operator new(huge, std::nothrow);
    EXPECT_EQ(got, nullptr);
    std::set_new_handler(nullptr);
}

// The picture helper counts on the library's decode allocating the pixels' buffer once, at
// their size, through operator new; without, every large picture costs a copy more.
TEST(PixelSink, TheLibrarysDecodeOfAPictureGoesThereWithTheSamePixels) {
#ifndef VELK_PIXEL_SINK
    GTEST_SKIP() << "the address sanitizer's allocation functions stay";
#endif
    const std::string path = testing::TempDir() + "/sink.png";
    sf::Image own;
    own.create(40, 30);
    for (unsigned y = 0; y < 30; ++y)
        for (unsigned x = 0; x < 40; ++x) own.setPixel(x, y, sf::Color(x * 6, y * 8, (x * y) & 255, 200));
    ASSERT_TRUE(own.saveToFile(path));
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<unsigned char> memory(40 * 30 * 4);
    ArmPixelSink(memory.data(), memory.size());
    {
        sf::Image decoded;
        ASSERT_TRUE(decoded.loadFromMemory(file.data(), file.size()));
        DisarmPixelSink();
        EXPECT_EQ(At(decoded.getPixelsPtr()), At(memory.data()));
        EXPECT_EQ(0, memcmp(decoded.getPixelsPtr(), own.getPixelsPtr(), memory.size()));
    }
    DisarmPixelSink();
    EXPECT_FALSE(PixelSinkInUse());
}

// Under the address sanitizer its allocation functions stay, and with them its report of an
// allocation freed by the wrong function, for the whole program.
TEST(PixelSink, LeavesTheAddressSanitizersChecksOfNewAndDeletePairs) {
#ifdef VELK_PIXEL_SINK
    GTEST_SKIP() << "not built with the address sanitizer";
#else
    EXPECT_DEATH(
        {
            static unsigned char memory[64];
            ArmPixelSink(memory, sizeof memory); // as the picture helper has it for a decode
            int* volatile p = new int(1);
            free(p);
        },
        "alloc-dealloc-mismatch");
#endif
}
