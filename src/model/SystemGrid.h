#pragma once
// SystemGrid: the cell texts of the system editor, laid out for an order n.
//
// Layout for order n: n + 1 rows and n + 3 columns. Row 0 holds the labels
// "1" … "n", "B", "X"; column 0 the row numbers; cell (r, c) with
// 1 <= r, c <= n the coefficient a_{r-1,c-1}; column n + 1 the free term and
// column n + 2 the computed unknown. An empty data cell means 0.
//
// Only filled cells take memory: each row keeps its cells in one allocation
// (a sorted slot array and the texts), so an order of 65,532 with a few
// hundred thousand filled cells is small, and every operation costs in
// proportion to the filled cells. Rows are shared copy-on-write with the snapshots that
// Copy() hands to a calculation, so taking a snapshot copies no text and the
// editor goes on changing its own rows afterwards.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/PageBlocks.h"

namespace zynt {

class GridCopy;
class SystemGrid;

/// Raised by SetOrder for an order outside 2 … 65,532.
class EOrderError : public std::runtime_error {
public:
    EOrderError();
};

inline constexpr const char* InvalidOrderText = "Недопустимое значение порядка системы";
/// Leads the tooltip of a cell that keeps an exact value, before ExactText.
inline constexpr const char* ExactValueText = "Точное значение: ";

/// One filled cell of a row: its column and its text. A cell read from a
/// binary file whose text does not read back to the stored number keeps that
/// number (Exact, Value): calculations and writers use it, not the text.
///
/// A cell of a row that holds stored numbers (read from a binary file) has
/// no text of its own in the grid: its CellRef carries the text, made when
/// the cell is visited, and Known with Value the number a calculation reads
/// from the cell (its exact value, else its text's), so that a writer need
/// not read the text back. Copies carry their text along.
struct CellRef {
    CellRef() = default;
    CellRef(std::int32_t Col, std::string_view Text, bool Exact = false, long double Value = 0)
        : Col(Col), Text(Text), Exact(Exact), Value(Value) {}
    CellRef(const CellRef& Other) { *this = Other; }
    CellRef& operator=(const CellRef& Other) {
        Col = Other.Col;
        Exact = Other.Exact;
        Value = Other.Value;
        Known = Other.Known;
        if (Other.Text.data() == Other.own_) {
            std::memcpy(own_, Other.own_, Other.Text.size());
            Text = std::string_view(own_, Other.Text.size());
        } else {
            Text = Other.Text;
        }
        return *this;
    }

    std::int32_t Col = 0;
    std::string_view Text;
    bool Exact = false;
    long double Value = 0;
    bool Known = false;

    /// Text := a copy of Chars (at most TextRoom of them) that the cell holds itself.
    static constexpr std::size_t TextRoom = 32;
    void OwnText(const char* Chars, std::size_t Size) {
        std::memcpy(own_, Chars, Size);
        Text = std::string_view(own_, Size);
    }

private:
    char own_[TextRoom];
};

namespace detail {

/// The filled cells of one grid row in ascending column order, in a single
/// allocation: a small header, then the cells in one of two layouts.
///
/// A row of texts (Kind::Texts: typed, pasted, read from a text file, or any
/// row once edited) holds the slots, then the texts end to end; the text of
/// slot k is Chars()[Begin(k), Slots()[k].End). Beside the texts it may hold
/// one 80-bit number per slot: the exact value of a slot marked ExactFlag,
/// and, while the row knows them (HasNumbers), the values of the other texts.
///
/// A row of stored numbers (Kind::Doubles, Kind::Extendeds: a binary file's
/// row as read) holds a column number and the stored number per cell, 10 or
/// 12 bytes, and no text: a cell's text is the number in the general format
/// with the row's separator, made when it is asked for; its exact value and
/// the value a calculation reads follow from the number and that text by the
/// rule of CellRef, as if the texts had been made when the file was read.
///
/// Reference-counted so that a grid and its snapshots share rows; a shared
/// row is never changed.
class CellRow {
public:
    static constexpr std::uint16_t ExactFlag = 1;
    struct Slot {
        std::uint32_t End;
        std::uint16_t Col;
        std::uint16_t Flags = 0;  // in what would be padding: no cost per cell
    };
    enum class Kind : std::uint8_t { Texts, Doubles, Extendeds };

    Kind RowKind() const { return kind_; }
    bool HoldsNumbers() const { return kind_ != Kind::Texts; }
    std::size_t Count() const { return count_; }
    std::int32_t Col(std::size_t K) const { return HoldsNumbers() ? Cols()[K] : Slots()[K].Col; }

    // a row of texts
    const Slot* Slots() const { return reinterpret_cast<const Slot*>(this + 1); }
    const char* Chars() const { return reinterpret_cast<const char*>(Slots() + slotCapacity_); }
    std::uint32_t Begin(std::size_t K) const { return K == 0 ? 0 : Slots()[K - 1].End; }
    std::string_view Text(std::size_t K) const {
        const std::uint32_t b = Begin(K);
        return std::string_view(Chars() + b, Slots()[K].End - b);
    }

    // a row of stored numbers
    const std::uint16_t* Cols() const { return reinterpret_cast<const std::uint16_t*>(this + 1); }
    /// The number cell K was read with, as its file stores it.
    long double Stored(std::size_t K) const {
        if (kind_ == Kind::Doubles) {
            double d;
            std::memcpy(&d, StoredBytes() + K * sizeof(double), sizeof d);
            return d;
        }
        long double v = 0;
        std::memcpy(&v, StoredBytes() + K * kNumberBytes, kNumberBytes);
        return v;
    }
    /// The separator the texts of a row of stored numbers are made with.
    char Separator() const { return separator_; }
    /// The text of cell K of a row of stored numbers, written to Out (room for
    /// CellRef::TextRoom characters; returns its length), whether the cell
    /// keeps its stored number as exact value because that text does not read
    /// back to it, and Supplied, the number a calculation reads from the cell.
    std::size_t NumberText(std::size_t K, char* Out, bool& Exact, long double& Supplied) const;
    /// Supplied alone, without making the text where it can.
    long double SuppliedNumber(std::size_t K) const;
    struct DifferingNumber {
        std::uint32_t K;
        long double Value;
    };
    /// Out[0 … r − 1] := the cells whose Supplied (SuppliedNumber) is not
    /// their stored number, in ascending K, with those values; r. Out has room
    /// for Count() cells. One pass over the row that makes no text for a
    /// number whose text surely does not read back to it.
    std::size_t FindDifferingNumbers(DifferingNumber* Out) const;
    /// The stored number of cell K of a row of doubles.
    double StoredDouble(std::size_t K) const {
        double d;
        std::memcpy(&d, StoredBytes() + K * sizeof(double), sizeof d);
        return d;
    }

    /// Whether slot K keeps the exact value it was read with (Number(K)).
    bool IsExact(std::size_t K) const;
    CellRef Cell(std::size_t K) const;
    /// The slot of column Col, or Count() when the cell is empty.
    std::size_t Find(std::int32_t Col) const;
    /// Whether a row of texts knows the value of every slot: the exact value
    /// where it keeps one, else its text's as StrToFloat reads it with
    /// Separator. A change to the row forgets the texts' values and keeps
    /// the exact ones. A row of stored numbers computes its values instead
    /// (SuppliedNumber).
    bool HasNumbers(char Separator) const {
        return numbers_ != nullptr && numbersSeparator_ != 0 && numbersSeparator_ == Separator;
    }
    /// The value of slot K when IsExact(K) or HasNumbers; in a row of stored
    /// numbers the value a calculation reads. Held in the 10 bytes of the
    /// 80-bit format: fresh memory is dear and a grid may hold millions.
    long double Number(std::size_t K) const {
        if (HoldsNumbers()) return SuppliedNumber(K);
        long double v = 0;
        std::memcpy(&v, numbers_.get() + K * kNumberBytes, kNumberBytes);
        return v;
    }
    static constexpr std::size_t kNumberBytes = 10;

private:
    friend class RowRef;
    friend class zynt::SystemGrid;
    CellRow(std::uint32_t SlotCapacity, std::uint32_t CharCapacity)
        : slotCapacity_(SlotCapacity), charCapacity_(CharCapacity) {}
    Slot* MutableSlots() { return reinterpret_cast<Slot*>(this + 1); }
    char* MutableChars() { return reinterpret_cast<char*>(MutableSlots() + slotCapacity_); }
    static std::size_t ColBytes(std::size_t Capacity) { return (Capacity * sizeof(std::uint16_t) + 7) & ~std::size_t{7}; }
    static std::size_t StoredSize(Kind K) { return K == Kind::Doubles ? sizeof(double) : kNumberBytes; }
    const unsigned char* StoredBytes() const {
        return reinterpret_cast<const unsigned char*>(this + 1) + ColBytes(slotCapacity_);
    }
    unsigned char* MutableStoredBytes() { return reinterpret_cast<unsigned char*>(this + 1) + ColBytes(slotCapacity_); }

    mutable std::atomic<std::uint32_t> refs_{1};
    std::uint32_t count_ = 0;
    std::uint32_t slotCapacity_;
    std::uint32_t chars_ = 0;
    std::uint32_t charCapacity_;
    Kind kind_ = Kind::Texts;
    char separator_ = '.';
    struct FreeBlock {
        void operator()(unsigned char* Block) const { ::operator delete(Block); }
    };
    char numbersSeparator_ = 0;  // 0: only the exact values are known
    bool inArena_ = false;       // carved from a RowArena's block, not allocated alone
    std::unique_ptr<unsigned char[], FreeBlock> numbers_;
};

/// Memory for the rows of stored numbers a reader builds one after another:
/// blocks of kBlockBytes whose pages are faulted in with one call each, carved
/// in order. A block goes back to the system once the arena has moved past it
/// and the last row carved from it is freed (a row finds its block from its
/// address), so a row of a large file costs no allocation of its own and the
/// grid's pages are not faulted one by one. A reader uses one for a file whose
/// grid will take four blocks or more (Worth); one thread carves, any frees.
class RowArena {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{4} << 20;
    RowArena() = default;
    ~RowArena();
    RowArena(const RowArena&) = delete;
    RowArena& operator=(const RowArena&) = delete;

    /// Whether a grid of about GridBytes is worth an arena: four blocks or
    /// more, so that the last block's room left over is a small part of it.
    static bool Worth(std::uint64_t GridBytes) { return GridBytes >= 4 * kBlockBytes; }
    /// Bytes for one row (rounded up to 16), or nullptr for a row larger than
    /// a block; std::bad_alloc when the system has no block to give.
    void* Allocate(std::size_t Bytes);
    /// Gives back a row's bytes that Allocate gave.
    static void Free(void* Row) noexcept;
    /// The bytes of the blocks that hold rows or are being carved, over all arenas.
    static std::uint64_t BytesInUse();

private:
    struct Block;
    static void Release(Block* B) noexcept;
    Block* block_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

/// An owning reference to a CellRow (null for a row without filled cells).
class RowRef {
public:
    RowRef() = default;
    RowRef(const RowRef& Other) noexcept : row_(Other.row_) {
        if (row_) row_->refs_.fetch_add(1, std::memory_order_relaxed);
    }
    RowRef(RowRef&& Other) noexcept : row_(Other.row_) { Other.row_ = nullptr; }
    RowRef& operator=(RowRef Other) noexcept {
        std::swap(row_, Other.row_);
        return *this;
    }
    ~RowRef() { reset(); }

    const CellRow* get() const { return row_; }
    const CellRow& operator*() const { return *row_; }
    const CellRow* operator->() const { return row_; }
    explicit operator bool() const { return row_ != nullptr; }
    void reset() noexcept;
    /// Owners of this row; only a row with one owner may be changed.
    std::uint32_t UseCount() const { return row_ ? row_->refs_.load(std::memory_order_acquire) : 0; }

    /// Sets, replaces or (with an empty text) removes the cell of column Col
    /// in a row this reference owns alone; the row moves when it must grow.
    /// The cell loses its exact value; the other cells keep theirs. A row of
    /// stored numbers becomes a row of texts first.
    void Set(std::int32_t Col, std::string_view Text);
    /// In a row of stored numbers, sets or (with an empty text) removes the
    /// cell of column Col, which lies after every other cell of the row, as a
    /// stored number whose text is Text itself and which keeps no exact value:
    /// a cell that shows, writes and reads exactly as the text would. The row
    /// stays compact: changed in place when this reference owns it alone and
    /// it has the room, else replaced by a new one. False, and nothing
    /// changed, when Text is no such number or Col is not the last column.
    bool SetLastNumber(std::int32_t Col, std::string_view Text);
    /// A private copy of the row, sized to its contents.
    RowRef Clone() const;
    /// The same cells as a row of texts.
    RowRef ToTexts() const;
    /// A row holding Cells (ascending columns, non-empty texts), sized to
    /// them, with the exact values of the cells that bring one.
    static RowRef Build(std::span<const CellRef> Cells);
    /// The same, with the value of every cell (one per cell: its exact value,
    /// else its text's as StrToFloat reads it with Separator), which the row
    /// keeps for the calculations.
    static RowRef Build(std::span<const CellRef> Cells, std::span<const long double> Numbers, char Separator);

    /// An empty row of stored numbers of Kind (Doubles or Extendeds) with
    /// room for Capacity cells, whose texts will be made with Separator; a
    /// reader fills it with Append in ascending column order. Carved from
    /// Arena when one is given and the row fits a block.
    static RowRef NumberRow(CellRow::Kind Kind, std::size_t Capacity, char Separator, RowArena* Arena = nullptr);
    /// Appends the cell of column Col holding V to a row from NumberRow
    /// (a double to Doubles, an 80-bit value to Extendeds). Columns ascend
    /// strictly within 1 … 65,535; another column raises std::invalid_argument.
    void Append(std::int32_t Col, double V) {
        CheckAppend(Col, 1);
        reinterpret_cast<std::uint16_t*>(row_ + 1)[row_->count_] = static_cast<std::uint16_t>(Col);
        std::memcpy(row_->MutableStoredBytes() + row_->count_ * sizeof(double), &V, sizeof V);
        ++row_->count_;
    }
    /// Appends Count doubles V for the columns from FirstCol on at once.
    void AppendRun(std::int32_t FirstCol, const double* V, std::size_t Count) {
        if (Count == 0) return;
        CheckAppend(FirstCol, Count);
        std::uint16_t* cols = reinterpret_cast<std::uint16_t*>(row_ + 1) + row_->count_;
        // in blocks of eight, which the compiler fills eight at a time
        std::size_t k = 0;
        for (; k + 8 <= Count; k += 8)
            for (std::size_t j = 0; j < 8; ++j) cols[k + j] = static_cast<std::uint16_t>(FirstCol + static_cast<std::int32_t>(k + j));
        for (; k < Count; ++k) cols[k] = static_cast<std::uint16_t>(FirstCol + static_cast<std::int32_t>(k));
        std::memcpy(row_->MutableStoredBytes() + row_->count_ * sizeof(double), V, Count * sizeof(double));
        row_->count_ += static_cast<std::uint32_t>(Count);
    }
    void Append(std::int32_t Col, long double V) {
        CheckAppend(Col, 1);
        reinterpret_cast<std::uint16_t*>(row_ + 1)[row_->count_] = static_cast<std::uint16_t>(Col);
        std::memcpy(row_->MutableStoredBytes() + row_->count_ * CellRow::kNumberBytes, &V, CellRow::kNumberBytes);
        ++row_->count_;
    }

private:
    /// Count more cells from column First on fit the row and ascend after its last.
    void CheckAppend(std::int32_t First, std::size_t Count) const {
        if (row_->count_ + Count > row_->slotCapacity_) throw std::length_error("number row full");
        const std::int32_t last = row_->count_ == 0 ? 0 : reinterpret_cast<const std::uint16_t*>(row_ + 1)[row_->count_ - 1];
        if (First <= last || First + static_cast<std::int64_t>(Count) - 1 > 65535)
            throw std::invalid_argument("number row cells out of order");
    }
    static CellRow* Allocate(std::uint32_t SlotCapacity, std::uint32_t CharCapacity);
    static RowRef BuildRow(std::span<const CellRef> Cells, const long double* Numbers, char Separator);
    /// Gives the row a block of one number per slot (contents undefined).
    void AllocateNumbers();
    void Reserve(std::size_t Slots, std::size_t Chars);
    /// Set on the texts alone.
    void SetText(std::int32_t Col, std::string_view Text);

    CellRow* row_ = nullptr;
};

/// A grid's rows, one slot a row: a large system's table comes in huge pages.
using RowRefs = LargeVector<RowRef>;

/// Texts of cells of stored numbers that SystemGrid::Cell or GridCopy::Cell
/// handed out, made on demand and kept so that the views stay valid: until
/// the owner changes, and for at least the next Generation texts made.
/// Copies start empty. Safe to use from several threads.
class TextCache {
public:
    static constexpr std::size_t Generation = 1 << 15;
    TextCache() = default;
    TextCache(const TextCache&) {}
    TextCache& operator=(const TextCache&) {
        Clear();
        return *this;
    }
    /// The text of cell (Row, Col) of Row's stored numbers, made now or before.
    std::string_view Text(std::int32_t Row, const CellRow& Cells, std::size_t K) const;
    void Clear();
    /// Drops the text of cell (Row, Col) alone, after that cell has changed.
    void Forget(std::int32_t Row, std::int32_t Col);

private:
    /// The key of cell (Row, Col) in the maps.
    static std::uint64_t Key(std::int32_t Row, std::int32_t Col) {
        return (static_cast<std::uint64_t>(Row) << 16) | static_cast<std::uint16_t>(Col);
    }
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::uint64_t, std::string> current_, previous_;
    // whether the maps may hold a text: a reader sets a row at a time, and
    // clearing empty maps under the lock costs it a millisecond on a large file
    mutable std::atomic<bool> holds_{false};
};

/// Label texts "1" … "65535", built once.
std::string_view NumberLabel(std::int32_t K);

} // namespace detail

/// The filled data cells of one row in ascending column order. A view into
/// the grid: valid until the grid's next change.
class RowView {
public:
    class iterator {
    public:
        using value_type = CellRef;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const detail::CellRow* Row, std::size_t K) : row_(Row), k_(K) {}
        CellRef operator*() const { return row_->Cell(k_); }
        /// The cell's column, without making its text.
        std::int32_t Col() const { return row_->Col(k_); }
        /// Whether the cell is a stored number (a binary file's row as read),
        /// which has no text until one is asked for.
        bool HoldsNumber() const { return row_->HoldsNumbers(); }
        /// The cell's number as the writers and a calculation take it (the
        /// Value of a known or exact CellRef, else its text read with
        /// Separator, which raises for a text that is no number), without
        /// making the text of a stored number (to which Separator is nothing).
        long double Number(char Separator) const;
        iterator& operator++() { ++k_; return *this; }
        iterator operator++(int) { iterator t = *this; ++k_; return t; }
        bool operator==(const iterator& o) const { return k_ == o.k_; }
        bool operator!=(const iterator& o) const { return k_ != o.k_; }
    private:
        const detail::CellRow* row_ = nullptr;
        std::size_t k_ = 0;
    };

    RowView() = default;
    explicit RowView(const detail::CellRow* Row) : row_(Row) {}
    std::size_t size() const { return row_ ? row_->Count() : 0; }
    bool empty() const { return size() == 0; }
    CellRef operator[](std::size_t K) const { return row_->Cell(K); }
    iterator begin() const { return iterator(row_, 0); }
    iterator end() const { return iterator(row_, size()); }

private:
    const detail::CellRow* row_ = nullptr;
};

/// The system editor's grid model, without any GUI.
class SystemGrid {
public:
    static constexpr std::int32_t MinOrder = 2;
    /// The column count n + 3 must stay within 16 bits.
    static constexpr std::int32_t MaxOrder = 65532;

    /// An empty system laid out for Order, with Order as the order text.
    explicit SystemGrid(std::int32_t Order = 2);

    std::int32_t RowCount() const { return order_ + 1; }
    std::int32_t ColCount() const { return order_ + 3; }
    /// The order the grid is laid out for (ColCount() - 3), not the order text.
    std::int32_t LayoutOrder() const { return order_; }

    /// Any cell's text, labels included; a cell outside the grid reads as empty.
    /// Valid until the grid's next change (and, for a cell of stored numbers,
    /// whose text is made now, for at least the next 32,768 such texts).
    std::string_view Cell(std::int32_t Row, std::int32_t Col) const;
    bool IsEmpty(std::int32_t Row, std::int32_t Col) const { return Cell(Row, Col).empty(); }
    /// Whether a data cell keeps the exact value a binary file gave it
    /// because its text does not read back to that value.
    bool HasExactValue(std::int32_t Row, std::int32_t Col) const;
    /// That exact value as the shortest text that reads back to it; empty
    /// for a cell without one.
    std::string ExactText(std::int32_t Row, std::int32_t Col, char Separator = '.') const;
    /// Sets a data cell (1 <= Row < RowCount(), 1 <= Col < ColCount()); an empty
    /// text empties it. The cell's exact value, if it kept one, is dropped. Labels and cells outside the grid raise std::out_of_range.
    /// Cells set in ascending column order within a row are appended cheaply.
    void SetCell(std::int32_t Row, std::int32_t Col, std::string_view Text);

    /// Replaces all data cells of a row at once (readers fill whole rows):
    /// Cells in strictly ascending column order within 1 … ColCount() − 1;
    /// empty texts are skipped. Raises std::out_of_range otherwise.
    void SetRow(std::int32_t Row, std::span<const CellRef> Cells);
    /// Installs a row a reader built (RowRef::Build), under the rules of SetRow.
    void SetBuiltRow(std::int32_t Row, detail::RowRef Built);

    /// The filled data cells of a row (none for row 0 or a row outside the grid).
    RowView Row(std::int32_t Row) const;
    /// Row Row itself, shared (an undo step keeps it; the grid copies it before
    /// it changes it); null for a row without filled cells. Put it back with SetBuiltRow.
    detail::RowRef SharedRow(std::int32_t Row) const;
    /// The number of filled data cells.
    std::size_t FilledCount() const;

    /// About what the cells of a grid take: Rows rows holding Cells filled
    /// cells with TextBytes characters of text in all, and with Numbers a
    /// number beside every cell (rows a file reader built from stored
    /// numbers). A reader asks the memory guard for it before it reads.
    static std::uint64_t MemoryFor(std::uint64_t Rows, std::uint64_t Cells, std::uint64_t TextBytes, bool Numbers);
    /// The same for Rows rows of stored numbers (NumberRow), Cells of them in
    /// all, each a double or (Extended) an 80-bit value.
    static std::uint64_t MemoryForNumbers(std::uint64_t Rows, std::uint64_t Cells, bool Extended);

    /// The text of the order field. SetOrder writes it; the user may type anything.
    const std::string& OrderText() const { return orderText_; }
    void SetOrderText(std::string Text) { orderText_ = std::move(Text); }
    /// The order text as a decimal integer; EConvertError when it is none.
    std::int32_t GetOrder() const;

    /// Lays the grid out for order N. For the rows r <= min(m, N) of the old
    /// order m, the coefficients of columns 1 … min(m, N) keep their texts and
    /// the "B" and "X" texts move to the new "B" and "X" columns; every other
    /// data cell is empty. The order text becomes N in decimal. An order
    /// outside 2 … 65,532 raises EOrderError and changes nothing.
    void SetOrder(std::int32_t N);

    /// Empties every data cell; the labels and the order text stay.
    void ClearCells();

    /// A snapshot of the cell texts and the column count for a calculation.
    std::shared_ptr<const GridCopy> Copy() const&;
    /// The same of a grid that is done with: its rows go to the snapshot as
    /// they are, without counting a reference to each, and its cells are left
    /// empty (as after ClearCells).
    std::shared_ptr<const GridCopy> Copy() &&;

    /// Cell texts, exact values, layout and order text all equal.
    bool operator==(const SystemGrid& Other) const;

private:
    detail::RowRef& MutableRow(std::int32_t Row);

    std::int32_t order_;
    std::string orderText_;
    // rows_[r] for r = 0 … order_; null for a row without filled cells (and for row 0)
    detail::RowRefs rows_;
    // the texts Cell made for cells of stored numbers
    detail::TextCache texts_;
};

} // namespace zynt
