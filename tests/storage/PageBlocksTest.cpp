// Large arrays: whole, aligned and zero where asked; from their threshold on,
// where the system has huge pages, in memory marked for them, shared between
// arrays without overlap, counted, and given back with the last array in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/PageBlocks.h"

namespace zynt {
namespace {

constexpr std::size_t kPage = 4096;

/// The VmFlags line of the mapping of this process that holds Address ("" when none does).
std::string FlagsOfMappingAt(const void* Address) {
    const auto at = reinterpret_cast<std::uintptr_t>(Address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

/// Whether some mapping of this process holds Address.
bool Mapped(const void* Address) {
    const auto at = reinterpret_cast<std::uintptr_t>(Address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && begin <= at && at < end) return true;
    }
    return false;
}

TEST(LargeArray, IsWholeAlignedAndZeroWhereAskedAtEverySize) {
    const std::size_t sizes[] = {1, 100, kPage - 1, kPage, kLargeArrayBytes - 1, kLargeArrayBytes,
                                 (std::size_t{2} << 20) + 5, std::size_t{5} << 20};
    for (const std::size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        auto array = MakeLargeArray<unsigned char>(bytes, true);
        ASSERT_NE(array.get(), nullptr);
        if (bytes >= kPage) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.get()) % kPage, 0u);
        }
        EXPECT_TRUE(std::all_of(array.get(), array.get() + bytes, [](unsigned char c) { return c == 0; }));
        // every byte is there to be written, the last one included
        std::fill(array.get(), array.get() + bytes, static_cast<unsigned char>(0xA5));
        EXPECT_EQ(array[bytes - 1], 0xA5);
    }
}

TEST(LargeArray, ComesInMemoryMarkedForHugePagesFromItsThresholdOn) {
    if (!HugePagesOn()) GTEST_SKIP() << "transparent huge pages are off here";
    const auto large = MakeLargeArray<char>(kLargeArrayBytes);
    EXPECT_NE(FlagsOfMappingAt(large.get()).find(" hg"), std::string::npos) << FlagsOfMappingAt(large.get());
    // a vector's storage too, once it grows that large
    LargeVector<double> values;
    for (int i = 0; i < 100000; ++i) values.push_back(i);
    EXPECT_EQ(values[99999], 99999.0);
    EXPECT_NE(FlagsOfMappingAt(values.data()).find(" hg"), std::string::npos);
}

TEST(LargeArray, ArraysThatShareMemoryNeverOverlapAndComeZeroWhereAsked) {
    constexpr std::size_t kBytes = kLargeArrayBytes + 100;
    auto first = MakeLargeArray<unsigned char>(kBytes);
    auto middle = MakeLargeArray<unsigned char>(kBytes);
    auto last = MakeLargeArray<unsigned char>(kBytes);
    std::fill(first.get(), first.get() + kBytes, static_cast<unsigned char>(1));
    std::fill(middle.get(), middle.get() + kBytes, static_cast<unsigned char>(2));
    std::fill(last.get(), last.get() + kBytes, static_cast<unsigned char>(3));
    // a freed array's place is taken again once nothing after it lives:
    // what it held does not show through an array asked for as zero
    middle.reset();
    last.reset();
    auto again = MakeLargeArray<unsigned char>(2 * kBytes, true);
    EXPECT_TRUE(std::all_of(again.get(), again.get() + 2 * kBytes, [](unsigned char c) { return c == 0; }));
    std::fill(again.get(), again.get() + 2 * kBytes, static_cast<unsigned char>(4));
    // nor does an array freed before a live one give that one's place away
    auto later = MakeLargeArray<unsigned char>(kBytes);
    std::fill(later.get(), later.get() + kBytes, static_cast<unsigned char>(5));
    again.reset();
    auto next = MakeLargeArray<unsigned char>(3 * kBytes, true);
    std::fill(next.get(), next.get() + 3 * kBytes, static_cast<unsigned char>(6));
    EXPECT_TRUE(std::all_of(first.get(), first.get() + kBytes, [](unsigned char c) { return c == 1; }));
    EXPECT_TRUE(std::all_of(later.get(), later.get() + kBytes, [](unsigned char c) { return c == 5; }));
}

TEST(LargeArray, ItsMemoryIsCountedAndGoesBackToTheSystemWithTheLastArrayThere) {
    if (!HugePagesOn()) GTEST_SKIP() << "transparent huge pages are off here";
    const unsigned char* place = nullptr;
    const std::size_t before = LargeArrayBytesInUse();
    {
        const auto one = MakeLargeArray<unsigned char>(kLargeArrayBytes);
        const auto two = MakeLargeArray<unsigned char>(kLargeArrayBytes + 1);
        place = two.get();
        EXPECT_TRUE(Mapped(place));
        EXPECT_EQ(LargeArrayBytesInUse(), before + 2 * kLargeArrayBytes + kPage);
    }
    EXPECT_FALSE(Mapped(place));
    EXPECT_EQ(LargeArrayBytesInUse(), before);
}

} // namespace
} // namespace zynt
