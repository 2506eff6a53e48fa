#include "model/SystemGrid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "model/GridCopy.h"
#include "storage/PageBlocks.h"
#include "text/NumberText.h"

namespace zynt {

EOrderError::EOrderError() : std::runtime_error(InvalidOrderText) {}

namespace detail {

std::string_view NumberLabel(std::int32_t K) {
    struct Labels {
        std::string Chars;
        std::vector<std::uint32_t> Ends;  // Ends[k] is the end of label k; Ends[0] = 0
        Labels() {
            Ends.reserve(65536);
            Ends.push_back(0);
            Chars.reserve(65535 * 5);
            for (std::int32_t k = 1; k <= 65535; ++k) {
                Chars += std::to_string(k);
                Ends.push_back(static_cast<std::uint32_t>(Chars.size()));
            }
        }
    };
    static const Labels table;
    if (K < 1 || K > 65535) return {};
    const std::uint32_t b = table.Ends[K - 1];
    return std::string_view(table.Chars.data() + b, table.Ends[K] - b);
}

std::size_t CellRow::Find(std::int32_t Col) const {
    if (HoldsNumbers()) {
        const std::uint16_t* first = Cols();
        const std::uint16_t* last = first + count_;
        const std::uint16_t* it = std::lower_bound(first, last, Col, [](std::uint16_t c, std::int32_t x) { return c < x; });
        return it != last && *it == Col ? static_cast<std::size_t>(it - first) : count_;
    }
    const Slot* first = Slots();
    const Slot* last = first + count_;
    const Slot* it = std::lower_bound(first, last, Col, [](const Slot& s, std::int32_t c) { return s.Col < c; });
    return it != last && it->Col == Col ? static_cast<std::size_t>(it - first) : count_;
}

std::size_t CellRow::NumberText(std::size_t K, char* Out, bool& Exact, long double& Supplied) const {
    // The text a reader gives a stored number, and whether it reads back to
    // the number as its format stores it: a double rounds to the same bits,
    // an 80-bit value is the same bits, the sign of zero included.
    long double textValue = 0;
    if (kind_ == Kind::Doubles) {
        double d;
        std::memcpy(&d, StoredBytes() + K * sizeof(double), sizeof d);
        const std::size_t length = FormatGeneralWithValue(d, separator_, Out, textValue);
        const double back = static_cast<double>(textValue);
        Exact = std::memcmp(&back, &d, sizeof d) != 0;
        Supplied = Exact ? static_cast<long double>(d) : textValue;
        return length;
    }
    const long double v = Stored(K);
    const std::size_t length = FormatGeneralWithValue(v, separator_, Out, textValue);
    Exact = std::memcmp(&textValue, &v, kNumberBytes) != 0;
    Supplied = Exact ? v : textValue;
    return length;
}

namespace {

// 5^0 … 5^27, exact in 64 bits.
constexpr auto kPow5 = [] {
    std::array<std::uint64_t, 28> table{};
    std::uint64_t p = 1;
    for (auto& entry : table) {
        entry = p;
        p *= 5;
    }
    return table;
}();

__extension__ typedef unsigned __int128 U128;

/// The scaling of SurelyExact for one binade 2^e2 … 2^(e2+1) and one of its
/// two decimal scales k: p = M·5^k·2^−t for the significand M, whose fraction
/// in units of 2^−64 is M·5^k·2^(64−t) modulo 2^64, one 64-bit product with
/// Factor = 5^k·2^(64−t) modulo 2^64 (t is at most 64 in the table's range);
/// and the least distance of p to an integer, in the same units, that is
/// surely more than half an ulp and the margin.
struct DecimalScale {
    std::uint64_t Factor;
    std::uint64_t Half;
};
struct Binade {
    std::uint64_t Threshold;  // the least M with p ≥ 10^15 at the larger scale
    DecimalScale At[2];       // the larger scale, and the one for M ≥ Threshold
};
// below 2^−37 the smaller scale would need t = 65 or more
constexpr int kLowestBinade = -37;
constexpr int kHighestBinade = 40;
constexpr auto kBinades = [] {
    std::array<Binade, kHighestBinade - kLowestBinade + 1> table{};
    for (int e2 = kLowestBinade; e2 <= kHighestBinade; ++e2) {
        Binade& binade = table[static_cast<std::size_t>(e2 - kLowestBinade)];
        // floor(e2 · log10 2) or one less, as the formatter finds it: p lies in [10^14, 10^16)
        const int k = 14 - ((e2 * 78913) >> 18);
        const int t = 52 - e2 - k;  // 10 <= t <= 63 in this range
        const U128 pow5 = kPow5[static_cast<std::size_t>(k)];
        const U128 least = ((static_cast<U128>(1000000000000000u) << t) + pow5 - 1) / pow5;
        binade.Threshold = least > (U128{1} << 53) ? std::uint64_t{1} << 53 : static_cast<std::uint64_t>(least);
        for (int smaller = 0; smaller < 2; ++smaller) {
            DecimalScale& scale = binade.At[smaller];
            const std::uint64_t pow5k = kPow5[static_cast<std::size_t>(k - smaller)];
            const int shift = t + smaller;
            if (shift > 64) throw "a binade beyond the table's range";  // not a constant: no build
            scale.Factor = shift == 64 ? pow5k : pow5k << (64 - shift);
            // half an ulp, 5^k/2 in units of 2^−t, rounded up, and 2^−9
            scale.Half = static_cast<std::uint64_t>(((static_cast<U128>(pow5k) << 63) + (U128{1} << shift) - 1) >> shift) +
                         (std::uint64_t{1} << 55);
        }
    }
    return table;
}();

/// Whether the 15-digit text of the double D surely does not read back to
/// it, told from one exact scaling: the text stands for the integer nearest to
/// p = |D|·10^k (the scale that gives 15 digits), and a text that reads back
/// to D lies within half an ulp of D (plus the 80-bit rounding of the text,
/// below 10^15·2^-64 at that scale). With D = M·2^(e2−52), p is M·5^k·2^(e2−52+k),
/// whose fraction's top 64 bits, a lower bound of its distance to the nearest
/// integer, are one 64-bit product, compared with half an ulp (5^k/2 in the
/// same units) and a margin of 2^-9 that stands for the text's rounding. The
/// binade's table picks k without a trial: p reaches 10^15 at the larger k
/// exactly when M reaches its threshold. Anything closer, and any D outside
/// the range of the table, is left to the text.
inline __attribute__((always_inline)) bool SurelyExact(double D) {
    std::uint64_t bits;
    std::memcpy(&bits, &D, sizeof bits);
    const int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    if (e2 < kLowestBinade || e2 > kHighestBinade) return false;
    const std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const Binade& binade = kBinades[static_cast<std::size_t>(e2 - kLowestBinade)];
    const DecimalScale& scale = binade.At[significand >= binade.Threshold ? 1 : 0];
    const std::uint64_t fraction = significand * scale.Factor;  // modulo 2^64: the fraction's bits alone
    const std::uint64_t distance = (fraction >> 63) != 0 ? ~fraction : fraction;  // rounded down
    return distance > scale.Half;
}

/// Whether the 15-digit text of the double D states it exactly, so that the
/// text's value is D itself: an integer of at most 15 digits (zero included).
bool TextIsExact(double D) { return std::fabs(D) < 1e15 && D == std::trunc(D); }

/// Whether the 15-digit text of the double D reads back to D, as NumberText
/// decides it but without the text; Value := the text's value.
bool TextReadsBack(double D, long double& Value) {
    Value = GeneralTextValue(D);
    const double back = static_cast<double>(Value);
    return std::memcmp(&back, &D, sizeof D) == 0;
}

} // namespace

long double CellRow::SuppliedNumber(std::size_t K) const {
    if (kind_ == Kind::Doubles) {
        // the text's value where the text reads back to the stored double, else that double
        const double d = StoredDouble(K);
        long double textValue = 0;
        return SurelyExact(d) || TextIsExact(d) || !TextReadsBack(d, textValue) ? static_cast<long double>(d) : textValue;
    }
    char text[CellRef::TextRoom];
    bool exact = false;
    long double supplied = 0;
    NumberText(K, text, exact, supplied);
    return supplied;
}

std::size_t CellRow::FindDifferingNumbers(DifferingNumber* Out) const {
    std::size_t found = 0;
    const std::size_t count = Count();
    if (kind_ == Kind::Doubles) {
        const unsigned char* stored = StoredBytes();
        // A block of cells at a time: first the one exact check for each,
        // whose cells do not depend on one another, then the few it leaves
        // to the text.
        constexpr std::size_t kBlock = 64;
        for (std::size_t first = 0; first < count; first += kBlock) {
            const std::size_t end = std::min(count, first + kBlock);
            std::uint64_t left = 0;
            for (std::size_t k = first; k < end; ++k) {
                double d;
                std::memcpy(&d, stored + k * sizeof d, sizeof d);
                left |= static_cast<std::uint64_t>(!SurelyExact(d)) << (k - first);
            }
            for (; left != 0; left &= left - 1) {
                const std::size_t k = first + static_cast<std::size_t>(std::countr_zero(left));
                double d;
                std::memcpy(&d, stored + k * sizeof d, sizeof d);
                if (TextIsExact(d)) continue;
                // SuppliedNumber's value, kept only where it is not d itself
                long double textValue = 0;
                const long double wide = d;
                if (TextReadsBack(d, textValue) && std::memcmp(&textValue, &wide, kNumberBytes) != 0)
                    Out[found++] = {static_cast<std::uint32_t>(k), textValue};
            }
        }
        return found;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const long double supplied = SuppliedNumber(k);
        const long double stored = Stored(k);
        if (std::memcmp(&supplied, &stored, kNumberBytes) != 0) Out[found++] = {static_cast<std::uint32_t>(k), supplied};
    }
    return found;
}

bool CellRow::IsExact(std::size_t K) const {
    if (!HoldsNumbers()) return (Slots()[K].Flags & ExactFlag) != 0;
    char text[CellRef::TextRoom];
    bool exact = false;
    long double supplied = 0;
    NumberText(K, text, exact, supplied);
    return exact;
}

CellRef CellRow::Cell(std::size_t K) const {
    if (!HoldsNumbers())
        return (Slots()[K].Flags & ExactFlag) != 0 ? CellRef{Col(K), Text(K), true, Number(K)} : CellRef{Col(K), Text(K)};
    CellRef cell;
    char text[CellRef::TextRoom];
    bool exact = false;
    long double supplied = 0;
    cell.OwnText(text, NumberText(K, text, exact, supplied));
    cell.Col = Cols()[K];
    cell.Exact = exact;
    cell.Value = supplied;
    cell.Known = true;
    return cell;
}

std::string_view TextCache::Text(std::int32_t Row, const CellRow& Cells, std::size_t K) const {
    const std::uint64_t key = Key(Row, Cells.Col(K));
    const std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = current_.find(key); it != current_.end()) return it->second;
    if (auto it = previous_.find(key); it != previous_.end()) return it->second;
    if (current_.size() >= Generation) {
        previous_.swap(current_);
        current_.clear();
    }
    char text[CellRef::TextRoom];
    bool exact = false;
    long double supplied = 0;
    const std::size_t length = Cells.NumberText(K, text, exact, supplied);
    holds_.store(true, std::memory_order_relaxed);
    return current_.emplace(key, std::string(text, length)).first->second;
}

void TextCache::Forget(std::int32_t Row, std::int32_t Col) {
    const std::uint64_t key = Key(Row, Col);
    const std::lock_guard<std::mutex> lock(mutex_);
    current_.erase(key);
    previous_.erase(key);
}

void TextCache::Clear() {
    if (!holds_.load(std::memory_order_relaxed)) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    current_.clear();
    previous_.clear();
    holds_.store(false, std::memory_order_relaxed);
}

namespace {

/// A block of Bytes for a row that is written at once. The pages of a large
/// block are faulted in with one call, which costs a fraction of a fault per
/// page; a dense file of order 2000 fills some 30,000 pages. (An old kernel
/// that lacks the call faults page by page as before.)
void* AllocateFilled(std::size_t Bytes) {
    void* block = ::operator new(Bytes);
    constexpr std::size_t kLarge = 16 << 10;
    if (Bytes >= kLarge) FaultInForWriting(block, Bytes);
    return block;
}

} // namespace

CellRow* RowRef::Allocate(std::uint32_t SlotCapacity, std::uint32_t CharCapacity) {
    void* block = AllocateFilled(sizeof(CellRow) + SlotCapacity * sizeof(CellRow::Slot) + CharCapacity);
    return new (block) CellRow(SlotCapacity, CharCapacity);
}

void RowRef::reset() noexcept {
    if (row_ && row_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const bool inArena = row_->inArena_;
        row_->~CellRow();
        if (inArena)
            RowArena::Free(row_);
        else
            ::operator delete(row_);
    }
    row_ = nullptr;
}

// ---- RowArena ----

/// The head of a block: its live rows, plus one while the arena carves from it.
struct RowArena::Block {
    std::atomic<std::int64_t> Live{1};
};

namespace {

constexpr std::size_t kArenaHead = 64;  // the block's head, then its rows

// Freed blocks wait here, their pages resident, for the next file read:
// fresh pages cost many times what a block used before does (a grid read
// again, or the next file opened). Beyond the bound they go back at once.
constexpr std::size_t kCachedBlocks = 16;  // 64 MiB
struct TBlockCache {
    std::mutex Lock;
    std::vector<void*> Blocks;
    TBlockCache() { Blocks.reserve(kCachedBlocks); }  // no allocation when a row is freed
};
TBlockCache& BlockCache() {
    static TBlockCache* const cache = new TBlockCache;  // never destroyed: rows may outlive the statics
    return *cache;
}

std::atomic<std::int64_t> gBlocksInUse{0};

void* MapArenaBlock() {
    gBlocksInUse.fetch_add(1, std::memory_order_relaxed);
    {
        TBlockCache& cache = BlockCache();
        const std::lock_guard<std::mutex> lock(cache.Lock);
        if (!cache.Blocks.empty()) {
            void* block = cache.Blocks.back();
            cache.Blocks.pop_back();
            return block;
        }
    }
    try {
        return MapAlignedBlock(RowArena::kBlockBytes);
    } catch (...) {
        gBlocksInUse.fetch_sub(1, std::memory_order_relaxed);
        throw;
    }
}

void ReleaseArenaBlock(void* Block) noexcept {
    gBlocksInUse.fetch_sub(1, std::memory_order_relaxed);
    {
        TBlockCache& cache = BlockCache();
        const std::lock_guard<std::mutex> lock(cache.Lock);
        if (cache.Blocks.size() < kCachedBlocks) {
            cache.Blocks.push_back(Block);
            return;
        }
    }
    UnmapAlignedBlock(Block, RowArena::kBlockBytes);
}

} // namespace

RowArena::~RowArena() {
    if (block_ != nullptr) Release(block_);
}

void* RowArena::Allocate(std::size_t Bytes) {
    const std::size_t size = (Bytes + 15) & ~std::size_t{15};
    if (size > kBlockBytes - kArenaHead) return nullptr;
    if (block_ == nullptr || static_cast<std::size_t>(end_ - next_) < size) {
        void* mem = MapArenaBlock();
        if (block_ != nullptr) Release(block_);
        block_ = ::new (mem) Block();
        next_ = static_cast<char*>(mem) + kArenaHead;
        end_ = static_cast<char*>(mem) + kBlockBytes;
    }
    void* row = next_;
    next_ += size;
    block_->Live.fetch_add(1, std::memory_order_relaxed);
    return row;
}

std::uint64_t RowArena::BytesInUse() {
    return static_cast<std::uint64_t>(gBlocksInUse.load(std::memory_order_relaxed)) * kBlockBytes;
}

void RowArena::Free(void* Row) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(Row);
    Release(reinterpret_cast<Block*>(address & ~(std::uintptr_t{kBlockBytes} - 1)));
}

void RowArena::Release(Block* B) noexcept {
    if (B->Live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        B->~Block();
        ReleaseArenaBlock(B);
    }
}

void RowRef::AllocateNumbers() {
    row_->numbers_.reset(static_cast<unsigned char*>(AllocateFilled(row_->count_ * CellRow::kNumberBytes)));
}

RowRef RowRef::Clone() const {
    RowRef copy;
    if (!row_) return copy;
    if (row_->HoldsNumbers()) {
        copy = NumberRow(row_->kind_, row_->count_, row_->separator_);
        std::memcpy(reinterpret_cast<unsigned char*>(copy.row_ + 1), row_->Cols(), row_->count_ * sizeof(std::uint16_t));
        std::memcpy(copy.row_->MutableStoredBytes(), row_->StoredBytes(), row_->count_ * CellRow::StoredSize(row_->kind_));
        copy.row_->count_ = row_->count_;
        return copy;
    }
    copy.row_ = Allocate(row_->count_, row_->chars_);
    copy.row_->count_ = row_->count_;
    copy.row_->chars_ = row_->chars_;
    std::memcpy(copy.row_->MutableSlots(), row_->Slots(), row_->count_ * sizeof(CellRow::Slot));
    std::memcpy(copy.row_->MutableChars(), row_->Chars(), row_->chars_);
    if (row_->numbers_) {
        copy.AllocateNumbers();
        std::memcpy(copy.row_->numbers_.get(), row_->numbers_.get(), row_->count_ * CellRow::kNumberBytes);
        copy.row_->numbersSeparator_ = row_->numbersSeparator_;
    }
    return copy;
}

bool RowRef::SetLastNumber(std::int32_t Col, std::string_view Text) {
    if (!row_ || !row_->HoldsNumbers()) return false;
    const std::size_t count = row_->count_;
    const bool present = count > 0 && row_->Col(count - 1) == Col;
    if (!present && count > 0 && row_->Col(count - 1) > Col) return false;
    const bool doubles = row_->kind_ == CellRow::Kind::Doubles;
    const char separator = row_->separator_;
    Extended value = 0;
    double stored = 0;
    if (!Text.empty()) {
        // the number whose text, as the row makes it, is Text and reads back as Text's value
        if (!TryStrToFloat(Text, value, separator) || !std::isfinite(value)) return false;
        stored = static_cast<double>(value);
        if (doubles && !std::isfinite(stored)) return false;
        char shown[CellRef::TextRoom];
        Extended shownValue = 0;
        const std::size_t length = doubles ? FormatGeneralWithValue(stored, separator, shown, shownValue)
                                           : FormatGeneralWithValue(value, separator, shown, shownValue);
        if (std::string_view(shown, length) != Text || std::memcmp(&shownValue, &value, CellRow::kNumberBytes) != 0)
            return false;
    }
    const std::size_t keep = present ? count - 1 : count;
    if (Text.empty() && keep == 0) {
        reset();
        return true;
    }
    // in place when no snapshot shares the row and it has the room (a reader
    // leaves room for this cell), else in a copy of the cells kept
    if (UseCount() == 1 && (present || count < row_->slotCapacity_)) {
        row_->count_ = static_cast<std::uint32_t>(keep);
    } else {
        RowRef changed = NumberRow(row_->kind_, keep + (Text.empty() ? 0 : 1), separator);
        std::memcpy(reinterpret_cast<unsigned char*>(changed.row_ + 1), row_->Cols(), keep * sizeof(std::uint16_t));
        std::memcpy(changed.row_->MutableStoredBytes(), row_->StoredBytes(), keep * CellRow::StoredSize(row_->kind_));
        changed.row_->count_ = static_cast<std::uint32_t>(keep);
        *this = std::move(changed);
    }
    if (!Text.empty()) {
        if (doubles)
            Append(Col, stored);
        else
            Append(Col, value);
    }
    return true;
}

RowRef RowRef::Build(std::span<const CellRef> Cells, std::span<const long double> Numbers, char Separator) {
    if (Numbers.size() != Cells.size()) throw std::invalid_argument("one number per cell");
    return BuildRow(Cells, Numbers.data(), Separator);
}

RowRef RowRef::Build(std::span<const CellRef> Cells) { return BuildRow(Cells, nullptr, 0); }

RowRef RowRef::NumberRow(CellRow::Kind Kind, std::size_t Capacity, char Separator, RowArena* Arena) {
    if (Kind == CellRow::Kind::Texts || Capacity > 65536) throw std::invalid_argument("no row of stored numbers");
    const std::size_t bytes = sizeof(CellRow) + CellRow::ColBytes(Capacity) + Capacity * CellRow::StoredSize(Kind);
    RowRef built;
    void* carved = Arena != nullptr ? Arena->Allocate(bytes) : nullptr;
    built.row_ = new (carved != nullptr ? carved : AllocateFilled(bytes)) CellRow(static_cast<std::uint32_t>(Capacity), 0);
    built.row_->inArena_ = carved != nullptr;
    built.row_->kind_ = Kind;
    built.row_->separator_ = Separator;
    return built;
}

RowRef RowRef::ToTexts() const {
    if (!row_ || !row_->HoldsNumbers()) return *this;
    std::vector<CellRef> cells;
    cells.reserve(row_->count_);
    for (std::size_t k = 0; k < row_->count_; ++k) {
        CellRef cell = row_->Cell(k);
        cell.Known = false;
        if (!cell.Exact) cell.Value = 0;
        cells.push_back(cell);
    }
    return Build(cells);
}

RowRef RowRef::BuildRow(std::span<const CellRef> Cells, const long double* Numbers, char Separator) {
    RowRef built;
    if (Cells.empty()) return built;
    std::size_t chars = 0;
    // texts that lie end to end (as a reader gathers them) are copied in one piece
    bool contiguous = true;
    for (const CellRef& cell : Cells) {
        contiguous = contiguous && cell.Text.data() == Cells.front().Text.data() + chars;
        chars += cell.Text.size();
    }
    if (chars > std::numeric_limits<std::uint32_t>::max() || Cells.size() > 65536)
        throw std::length_error("grid row too long");
    built.row_ = Allocate(static_cast<std::uint32_t>(Cells.size()), static_cast<std::uint32_t>(chars));
    CellRow& row = *built.row_;
    char* out = row.MutableChars();
    CellRow::Slot* slots = row.MutableSlots();
    if (contiguous) std::memcpy(out, Cells.front().Text.data(), chars);
    bool anyExact = false;
    for (const CellRef& cell : Cells) {
        if (!contiguous) std::memcpy(out + row.chars_, cell.Text.data(), cell.Text.size());
        row.chars_ = static_cast<std::uint32_t>(row.chars_ + cell.Text.size());
        slots[row.count_++] = CellRow::Slot{row.chars_, static_cast<std::uint16_t>(cell.Col),
                                            cell.Exact ? CellRow::ExactFlag : std::uint16_t{0}};
        anyExact = anyExact || cell.Exact;
    }
    if (Numbers || anyExact) {
        built.AllocateNumbers();
        unsigned char* numbers = row.numbers_.get();
        for (std::size_t k = 0; k < Cells.size(); ++k) {
            const long double* v = Cells[k].Exact ? &Cells[k].Value : Numbers ? Numbers + k : nullptr;
            if (v) std::memcpy(numbers + k * CellRow::kNumberBytes, v, CellRow::kNumberBytes);
        }
        row.numbersSeparator_ = Numbers ? Separator : 0;
    }
    return built;
}

void RowRef::Reserve(std::size_t Slots, std::size_t Chars) {
    if (row_ && Slots <= row_->slotCapacity_ && Chars <= row_->charCapacity_) return;
    if (Chars > std::numeric_limits<std::uint32_t>::max() || Slots > 65536)
        throw std::length_error("grid row too long");
    // a fresh row is sized to its first cell; a growing one doubles
    std::size_t slotCap = Slots, charCap = Chars;
    if (row_) {
        slotCap = std::max<std::size_t>(Slots, Slots > row_->slotCapacity_ ? 2 * row_->slotCapacity_ : row_->slotCapacity_);
        charCap = std::max<std::size_t>(Chars, Chars > row_->charCapacity_ ? 2 * std::size_t{row_->charCapacity_} : row_->charCapacity_);
        slotCap = std::min<std::size_t>(slotCap, 65536);
        charCap = std::min<std::size_t>(charCap, std::numeric_limits<std::uint32_t>::max());
    }
    CellRow* grown = Allocate(static_cast<std::uint32_t>(slotCap), static_cast<std::uint32_t>(charCap));
    if (row_) {
        grown->count_ = row_->count_;
        grown->chars_ = row_->chars_;
        std::memcpy(grown->MutableSlots(), row_->Slots(), row_->count_ * sizeof(CellRow::Slot));
        std::memcpy(grown->MutableChars(), row_->Chars(), row_->chars_);
    }
    RowRef old;
    old.row_ = row_;
    row_ = grown;
}

void RowRef::Set(std::int32_t Col, std::string_view Text) {
    // The row is this reference's alone. The values of its texts are no longer
    // known as a whole; the exact values of the cells not edited stay.
    if (row_ && row_->HoldsNumbers()) *this = ToTexts();
    std::vector<std::pair<std::int32_t, long double>> kept;
    if (row_ && row_->numbers_) {
        for (std::size_t k = 0; k < row_->count_; ++k)
            if (row_->IsExact(k) && row_->Col(k) != Col) kept.emplace_back(row_->Col(k), row_->Number(k));
        row_->numbers_.reset();
        row_->numbersSeparator_ = 0;
    }
    SetText(Col, Text);
    if (kept.empty()) return;
    AllocateNumbers();
    for (const auto& [col, value] : kept)
        std::memcpy(row_->numbers_.get() + row_->Find(col) * CellRow::kNumberBytes, &value, CellRow::kNumberBytes);
}

void RowRef::SetText(std::int32_t Col, std::string_view Text) {
    const auto col = static_cast<std::uint16_t>(Col);
    const std::size_t len = Text.size();
    const std::size_t k = row_ ? static_cast<std::size_t>(
        std::lower_bound(row_->Slots(), row_->Slots() + row_->count_, Col,
                         [](const CellRow::Slot& s, std::int32_t c) { return s.Col < c; }) - row_->Slots())
                               : 0;
    const bool present = row_ && k < row_->count_ && row_->Slots()[k].Col == col;
    if (!present && len == 0) return;

    if (present) {
        const std::uint32_t b = row_->Begin(k);
        const std::uint32_t oldLen = row_->Slots()[k].End - b;
        if (len == 0 && row_->count_ == 1) {
            reset();
            return;
        }
        Reserve(row_->count_, row_->chars_ - oldLen + len);
        CellRow& row = *row_;
        char* chars = row.MutableChars();
        CellRow::Slot* slots = row.MutableSlots();
        std::memmove(chars + b + len, chars + b + oldLen, row.chars_ - b - oldLen);
        if (len) std::memcpy(chars + b, Text.data(), len);
        row.chars_ = static_cast<std::uint32_t>(row.chars_ - oldLen + len);
        const auto delta = static_cast<std::int64_t>(len) - oldLen;
        std::size_t q = k;
        if (len == 0) {
            std::memmove(slots + k, slots + k + 1, (row.count_ - k - 1) * sizeof(CellRow::Slot));
            --row.count_;
        } else {
            slots[k].End = static_cast<std::uint32_t>(slots[k].End + delta);
            slots[k].Flags = 0;
            ++q;
        }
        for (; q < row.count_; ++q) slots[q].End = static_cast<std::uint32_t>(slots[q].End + delta);
        return;
    }

    const std::size_t count = row_ ? row_->count_ : 0;
    const std::size_t used = row_ ? row_->chars_ : 0;
    Reserve(count + 1, used + len);
    CellRow& row = *row_;
    char* chars = row.MutableChars();
    CellRow::Slot* slots = row.MutableSlots();
    const std::uint32_t b = row.Begin(k);
    // cells arrive in ascending column order from every reader: then k = count and nothing moves
    std::memmove(chars + b + len, chars + b, row.chars_ - b);
    std::memcpy(chars + b, Text.data(), len);
    std::memmove(slots + k + 1, slots + k, (row.count_ - k) * sizeof(CellRow::Slot));
    slots[k] = CellRow::Slot{static_cast<std::uint32_t>(b + len), col};
    ++row.count_;
    row.chars_ = static_cast<std::uint32_t>(row.chars_ + len);
    for (std::size_t q = k + 1; q < row.count_; ++q) slots[q].End = static_cast<std::uint32_t>(slots[q].End + len);
}

} // namespace detail

long double RowView::iterator::Number(char Separator) const {
    if (row_->HoldsNumbers()) return row_->SuppliedNumber(k_);
    if (row_->IsExact(k_)) return row_->Number(k_);
    return StrToFloat(row_->Text(k_), Separator);
}

SystemGrid::SystemGrid(std::int32_t Order) : order_(2), orderText_("2"), rows_(3) {
    SetOrder(Order);
}

std::string_view SystemGrid::Cell(std::int32_t Row, std::int32_t Col) const {
    if (Row < 0 || Row > order_ || Col < 0 || Col > order_ + 2) return {};
    if (Row == 0) {
        if (Col == 0) return {};
        if (Col <= order_) return detail::NumberLabel(Col);
        return Col == order_ + 1 ? std::string_view("B") : std::string_view("X");
    }
    if (Col == 0) return detail::NumberLabel(Row);
    const detail::CellRow* row = rows_[Row].get();
    if (!row) return {};
    const std::size_t k = row->Find(Col);
    if (k == row->Count()) return {};
    return row->HoldsNumbers() ? texts_.Text(Row, *row, k) : row->Text(k);
}

detail::RowRef SystemGrid::SharedRow(std::int32_t Row) const {
    if (Row < 1 || Row > order_) return {};
    return rows_[static_cast<std::size_t>(Row)];
}

detail::RowRef& SystemGrid::MutableRow(std::int32_t Row) {
    detail::RowRef& row = rows_[Row];
    // shared with a snapshot: the snapshot keeps the old row
    if (row.UseCount() > 1) row = row.Clone();
    return row;
}

void SystemGrid::SetCell(std::int32_t Row, std::int32_t Col, std::string_view Text) {
    if (Row < 1 || Row > order_ || Col < 1 || Col > order_ + 2)
        throw std::out_of_range("grid cell (" + std::to_string(Row) + ", " + std::to_string(Col) +
                                ") is no data cell");
    if (Text.empty()) {
        const detail::CellRow* row = rows_[Row].get();
        if (!row || row->Find(Col) == row->Count()) return;
    }
    // The unknowns of a run go into a row of stored numbers as numbers: such
    // a row would become a row of texts at many times its size.
    if (Col == order_ + 2 && rows_[Row].SetLastNumber(Col, Text)) {
        texts_.Forget(Row, Col);
        return;
    }
    texts_.Clear();
    MutableRow(Row).Set(Col, Text);
}

void SystemGrid::SetRow(std::int32_t Row, std::span<const CellRef> Cells) {
    if (Row < 1 || Row > order_) throw std::out_of_range("grid row " + std::to_string(Row) + " is no data row");
    std::size_t used = 0;
    std::int32_t last = 0;
    bool skipped = false;
    for (const CellRef& cell : Cells) {
        if (cell.Col <= last || cell.Col > order_ + 2)
            throw std::out_of_range("row cells out of order or outside the grid");
        last = cell.Col;
        if (cell.Text.empty()) skipped = true;
        else ++used;
    }
    texts_.Clear();
    if (!skipped) {
        rows_[Row] = detail::RowRef::Build(Cells);
        return;
    }
    std::vector<CellRef> filled;
    filled.reserve(used);
    for (const CellRef& cell : Cells)
        if (!cell.Text.empty()) filled.push_back(cell);
    rows_[Row] = detail::RowRef::Build(filled);
}

void SystemGrid::SetBuiltRow(std::int32_t Row, detail::RowRef Built) {
    if (Row < 1 || Row > order_) throw std::out_of_range("grid row " + std::to_string(Row) + " is no data row");
    if (Built) {
        bool ordered = true;
        const std::size_t count = Built->Count();
        if (Built->HoldsNumbers()) {
            // its columns ascend: Append allows nothing else
            const std::uint16_t* cols = Built->Cols();
            ordered = count == 0 || (cols[0] >= 1 && cols[count - 1] <= order_ + 2);
        } else {
            std::int32_t last = 0;
            for (std::size_t k = 0; k < count && ordered; ++k) {
                ordered = Built->Col(k) > last && Built->Col(k) <= order_ + 2;
                last = Built->Col(k);
            }
        }
        if (!ordered) throw std::out_of_range("row cells out of order or outside the grid");
        if (count == 0) Built.reset();
    }
    texts_.Clear();
    rows_[Row] = std::move(Built);
}

RowView SystemGrid::Row(std::int32_t Row) const {
    if (Row < 1 || Row > order_) return RowView();
    return RowView(rows_[Row].get());
}

std::size_t SystemGrid::FilledCount() const {
    std::size_t n = 0;
    for (const auto& row : rows_)
        if (row) n += row->Count();
    return n;
}

bool SystemGrid::HasExactValue(std::int32_t Row, std::int32_t Col) const {
    if (Row < 1 || Row > order_ || !rows_[Row]) return false;
    const detail::CellRow& row = *rows_[Row];
    const std::size_t k = row.Find(Col);
    return k < row.Count() && row.IsExact(k);
}

std::string SystemGrid::ExactText(std::int32_t Row, std::int32_t Col, char Separator) const {
    if (!HasExactValue(Row, Col)) return {};
    const detail::CellRow& row = *rows_[Row];
    return FormatShortest(row.Number(row.Find(Col)), Separator);
}

std::uint64_t SystemGrid::MemoryFor(std::uint64_t Rows, std::uint64_t Cells, std::uint64_t TextBytes, bool Numbers) {
    // a row: its reference, its header and one heap block (two with numbers),
    // each block with the allocator's own 16 bytes
    constexpr std::uint64_t kBlock = 16;
    const std::uint64_t perRow = sizeof(detail::RowRef) + sizeof(detail::CellRow) + kBlock + (Numbers ? kBlock : 0);
    const std::uint64_t perCell = sizeof(detail::CellRow::Slot) + (Numbers ? detail::CellRow::kNumberBytes : 0);
    return Rows * perRow + Cells * perCell + TextBytes;
}

std::uint64_t SystemGrid::MemoryForNumbers(std::uint64_t Rows, std::uint64_t Cells, bool Extended) {
    // a row: its reference, its header, one heap block with the allocator's
    // 16 bytes, the padding after its column numbers and the room for its
    // "X" cell
    constexpr std::uint64_t kBlock = 16;
    const std::uint64_t perCell = sizeof(std::uint16_t) + (Extended ? detail::CellRow::kNumberBytes : sizeof(double));
    const std::uint64_t perRow = sizeof(detail::RowRef) + sizeof(detail::CellRow) + kBlock + 8 + perCell;
    return Rows * perRow + Cells * perCell;
}

std::int32_t SystemGrid::GetOrder() const { return StrToInt(orderText_); }

void SystemGrid::SetOrder(std::int32_t N) {
    if (N < MinOrder || N > MaxOrder) throw EOrderError();
    const std::int32_t m = order_;
    std::string text = std::to_string(N);
    if (N != m) {
        // built aside and swapped in, so a failure leaves the grid as it was
        const std::int32_t keep = std::min(m, N);
        detail::RowRefs rows(rows_.begin(), rows_.begin() + keep + 1);
        rows.resize(static_cast<std::size_t>(N) + 1);
        for (std::int32_t r = 1; r <= keep; ++r) {
            detail::RowRef& slot = rows[r];
            if (!slot || slot->Col(slot->Count() - 1) <= keep) continue;
            const detail::CellRow& old = *slot;
            if (old.HoldsNumbers()) {
                // the stored numbers move as they are: the row stays compact
                detail::RowRef moved = detail::RowRef::NumberRow(old.RowKind(), old.Count(), old.Separator());
                for (std::size_t k = 0; k < old.Count(); ++k) {
                    const std::int32_t c = old.Col(k);
                    const std::int32_t to = c <= keep ? c : c == m + 1 ? N + 1 : c == m + 2 ? N + 2 : 0;
                    if (to == 0) continue;
                    if (old.RowKind() == detail::CellRow::Kind::Doubles) moved.Append(to, static_cast<double>(old.Stored(k)));
                    else moved.Append(to, old.Stored(k));
                }
                if (moved->Count() == 0) moved.reset();
                slot = std::move(moved);
                continue;
            }
            std::vector<CellRef> cells;
            std::vector<CellRef> tail;  // "B" and "X", which go after every kept coefficient
            for (std::size_t k = 0; k < old.Count(); ++k) {
                CellRef cell = old.Cell(k);
                // the old "B" and "X" move to the new columns, with their exact
                // values; other columns beyond the kept coefficients fall away
                if (cell.Col <= keep) {
                    cells.push_back(cell);
                } else if (cell.Col == m + 1 || cell.Col == m + 2) {
                    cell.Col = cell.Col == m + 1 ? N + 1 : N + 2;
                    tail.push_back(cell);
                }
            }
            cells.insert(cells.end(), tail.begin(), tail.end());
            slot = detail::RowRef::Build(cells);
        }
        texts_.Clear();
        rows_.swap(rows);
        order_ = N;
    }
    orderText_ = std::move(text);
}

void SystemGrid::ClearCells() {
    texts_.Clear();
    for (auto& row : rows_) row.reset();
}

std::shared_ptr<const GridCopy> SystemGrid::Copy() const& {
    return std::make_shared<const GridCopy>(RowCount(), ColCount(), rows_);
}

std::shared_ptr<const GridCopy> SystemGrid::Copy() && {
    const std::int32_t rows = RowCount(), cols = ColCount();
    auto copy = std::make_shared<const GridCopy>(rows, cols, std::move(rows_));
    texts_.Clear();
    rows_ = detail::RowRefs(static_cast<std::size_t>(rows));
    return copy;
}

bool SystemGrid::operator==(const SystemGrid& Other) const {
    if (order_ != Other.order_ || orderText_ != Other.orderText_) return false;
    for (std::int32_t r = 1; r <= order_; ++r) {
        const RowView a = Row(r), b = Other.Row(r);
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k) {
            const CellRef x = a[k], y = b[k];
            if (x.Col != y.Col || x.Text != y.Text || x.Exact != y.Exact ||
                (x.Exact && std::memcmp(&x.Value, &y.Value, 10) != 0))
                return false;
        }
    }
    return true;
}

} // namespace zynt
