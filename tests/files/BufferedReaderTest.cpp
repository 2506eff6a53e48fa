#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "files/ByteStreams.h"
#include "files/RecordIO.h"
#include "support/TempDir.h"

namespace zynt {
namespace {

// A file's byte k: distinct over a few megabytes and never a run of zeros.
char ByteAt(std::uint64_t K) { return static_cast<char>((K * 2654435761u >> 13) ^ (K >> 8)); }

std::string WritePattern(const test::TempDir& Dir, std::uint64_t Size) {
    const std::string name = Dir.File("pattern.bin");
    std::ofstream out(name, std::ios::binary);
    for (std::uint64_t k = 0; k < Size; ++k) out.put(ByteAt(k));
    return name;
}

std::size_t PlaceOf(const void* P) { return reinterpret_cast<std::uintptr_t>(P) % kPageBytes; }

TEST(BufferedReader, CopiesAtFullSpeedExceptJustAheadOfTheSourcesPlace) {
    alignas(4096) static char page[2 * 4096];
    struct Case {
        std::size_t To, From;
        bool Fast;
    } cases[] = {
        {0, 0, true},       {16, 16, true},    {16, 0, false},  // a C heap block's start against a page's
        {1, 0, false},      {31, 0, false},    {32, 0, true},   {4095, 0, true},
        {8, 4088, false},   {0, 4088, false},  {4088, 8, true}, {4100, 4, true}, {4120, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::CopiesAtFullSpeed(page + c.To, c.From), c.Fast) << c.To << " from " << c.From;
}

// Pieces of every kind (a byte, a record, pieces larger than the buffer that
// go straight to their place, at a fast and at a slow place) read the file's
// bytes, from the start of a file and from a slice at an odd offset; what
// lies in the buffer and in a RecordRoom lies at the source's place within a page.
TEST(BufferedReader, ReadsEveryPieceAndKeepsTheSourcesPlaceWithinAPage) {
    const test::TempDir dir("reader");
    const std::uint64_t size = 3 * detail::IoChunk + 12345;
    FileSource file(WritePattern(dir, size));
    for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{4093}, std::uint64_t{detail::IoChunk + 8}}) {
        std::unique_ptr<ByteSource> slice = start == 0 ? nullptr : file.OpenAt(start);
        ByteSource& source = slice ? *slice : file;
        detail::BufferedReader in(source);
        std::uint64_t at = start;
        std::vector<char> room(detail::IoChunk + 3 * kPageBytes);
        const auto expectBytes = [&](const char* Got, std::size_t Count) {
            for (std::size_t k = 0; k < Count; ++k) {
                if (Got[k] != ByteAt(at + k)) {
                    ADD_FAILURE() << "byte " << at + k << " from " << start;
                    return;
                }
            }
            at += Count;
        };
        const int first = in.Get();
        ASSERT_EQ(static_cast<char>(first), ByteAt(at++));
        EXPECT_EQ(in.NextPagePlace(), at % kPageBytes);
        // a record; then more than the buffer holds, to a place just ahead of the file's
        char record[8];
        in.ReadExact(record, sizeof record);
        expectBytes(record, sizeof record);
        char* const slow = room.data() + (kPageBytes - PlaceOf(room.data())) + at % kPageBytes + 16;
        in.ReadExact(slow, detail::IoChunk + 100);
        expectBytes(slow, detail::IoChunk + 100);
        EXPECT_EQ(in.NextPagePlace(), at % kPageBytes);
        // records placed where the file has them, then more than the buffer at the same place
        detail::RecordRoom records(detail::IoChunk / 8 + 1);
        const double* got = records.Read(in, 3);
        EXPECT_EQ(PlaceOf(got), at % kPageBytes - at % 8);
        expectBytes(reinterpret_cast<const char*>(got), 24);
        got = records.Read(in, detail::IoChunk / 8 + 1);
        EXPECT_EQ(PlaceOf(got), at % kPageBytes - at % 8);
        expectBytes(reinterpret_cast<const char*>(got), detail::IoChunk + 8);
        // the rest byte by byte, then the end
        for (int c = in.Get(); c >= 0; c = in.Get()) ASSERT_EQ(static_cast<char>(c), ByteAt(at++));
        EXPECT_EQ(at, size);
        EXPECT_THROW(in.ReadExact(record, 1), EInOutError);
    }
}

} // namespace
} // namespace zynt
