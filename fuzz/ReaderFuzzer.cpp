// One file reader under libFuzzer. Any bytes must give a system or an
// exception, never a crash, a hang or a huge allocation. A system that was
// read must survive a write and a second read: the same order and the same
// numbers in every coefficient and free-term cell, kept exact numbers included
// (the same texts too, but for Matrix Market, which writes the shortest exact
// text of each number in place of the file's own).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "files/FileFormats.h"
#include "model/SystemGrid.h"
#include "text/NumberText.h"

namespace {

using namespace zynt;

#if defined(ZYNT_FUZZ_DENSE)
constexpr FileFormat Format = FileFormat::Dense;
#elif defined(ZYNT_FUZZ_BAND)
constexpr FileFormat Format = FileFormat::Band;
#elif defined(ZYNT_FUZZ_SPARSE)
constexpr FileFormat Format = FileFormat::Sparse;
#elif defined(ZYNT_FUZZ_MTX)
constexpr FileFormat Format = FileFormat::MatrixMarket;
#else
constexpr FileFormat Format = FileFormat::Text;
#endif

/// A cell as the formats see it: empty and 0 are both absent.
bool Absent(std::string_view Text, char Separator) {
    Extended v = 0;
    return Text.empty() || (TryStrToFloat(Text, v, Separator) && v == 0);
}

void CheckRoundTrip(const SystemGrid& First, char Separator) {
    StringSink out;
    try {
        WriteSystem(Format, First, out, Separator);
    } catch (const EOverflow&) {
        // 15 digits of the largest doubles round above the double range
        return;
    }
    MemorySource again(out.Bytes);
    const SystemGrid second = ReadSystem(Format, again, Separator);
    if (second.LayoutOrder() != First.LayoutOrder()) std::abort();
    // walk the filled cells of both grids side by side: the order may be large
    const std::int32_t n = First.LayoutOrder();
    for (std::int32_t r = 1; r <= n; ++r) {
        const RowView a = First.Row(r), b = second.Row(r);
        auto p = a.begin(), q = b.begin();
        for (;;) {
            while (p != a.end() && ((*p).Col > n + 1 || Absent((*p).Text, Separator))) ++p;
            while (q != b.end() && ((*q).Col > n + 1 || Absent((*q).Text, Separator))) ++q;
            if (p == a.end() || q == b.end()) {
                if (p != a.end() || q != b.end()) std::abort();
                break;
            }
            // a kept exact number is written as it is and read back the same
            const CellRef x = *p, y = *q;
            if (x.Col != y.Col || x.Exact != y.Exact) std::abort();
            if (x.Exact && std::memcmp(&x.Value, &y.Value, 10) != 0) std::abort();
            if (Format != FileFormat::MatrixMarket && x.Text != y.Text) std::abort();
            if (Format == FileFormat::MatrixMarket && !x.Exact) {
                const Extended u = StrToFloat(x.Text, Separator), v = StrToFloat(y.Text, Separator);
                if (std::memcmp(&u, &v, 10) != 0) std::abort();
            }
            ++p;
            ++q;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    // the first byte picks the decimal separator ("," or any other for "."), the rest is the file
    if (Size == 0) return 0;
    const char separator = Data[0] == ',' ? ',' : '.';
    MemorySource in(std::string_view(reinterpret_cast<const char*>(Data) + 1, Size - 1));
    SystemGrid grid;
    try {
        grid = ReadSystem(Format, in, separator);
    } catch (const std::exception&) {
        return 0;
    }
    CheckRoundTrip(grid, separator);
    return 0;
}
