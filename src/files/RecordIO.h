#pragma once
// Buffered record input and output shared by the four formats (internal).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/ByteStreams.h"
#include "model/SystemGrid.h"
#include "solvers/WorkTeam.h"
#include "storage/MemoryGuard.h"
#include "storage/PageBlocks.h"
#include "text/Extended.h"
#include "text/NumberText.h"

namespace zynt::detail {

static_assert(std::endian::native == std::endian::little,
              "the file formats are little-endian and so is the only host we build for");

inline constexpr std::size_t IoChunk = 1 << 20;

[[noreturn]] inline void RaiseShortFile() { throw EInOutError("Read beyond end of file"); }
[[noreturn]] inline void RaiseBadValue() { throw EInOutError("Invalid numeric value in file"); }

/// Whether bytes copied to To from the place From within a page of their
/// source (ByteSource::PagePlace) are copied at full speed. Some processors
/// (AMD's Zen among them) copy four to five times slower, in the kernel's
/// reads as in memcpy, where the destination lies 1 to 31 bytes further into
/// its page than the source: they take the two for an overlap. A large block
/// of the C heap begins 16 bytes into a page, so a file read into one from a
/// page's start is slowed so; the same place within a page is always fast.
inline bool CopiesAtFullSpeed(const void* To, std::size_t From) {
    const std::size_t ahead = (reinterpret_cast<std::uintptr_t>(To) - From) % kPageBytes;
    return ahead == 0 || ahead >= 32;
}

/// Bytes aligned to a page (a large buffer in huge pages).
using PageAlignedBytes = LargeArray<char>;
inline PageAlignedBytes NewPageAligned(std::size_t Bytes) { return MakeLargeArray<char>(std::max(Bytes, kPageBytes)); }

/// Reads a source sequentially through a buffer. What it reads lies at the
/// same place within a page of the buffer as in the source, so that the
/// kernel copies it at full speed (CopiesAtFullSpeed).
class BufferedReader {
public:
    // a small file gets a small buffer: no large allocation for a few bytes;
    // a page to spare for the place within a page
    explicit BufferedReader(ByteSource& Source)
        : source_(Source),
          size_(static_cast<std::size_t>(std::clamp<std::uint64_t>(Source.Size(), 1, IoChunk))),
          buffer_(NewPageAligned(size_ + kPageBytes)) {}

    /// Copies the next Count bytes; raises "Read beyond end of file" when the source ends first.
    void ReadExact(char* Out, std::size_t Count) {
        while (Count > 0) {
            if (pos_ == len_ && Count >= size_ && CopiesAtFullSpeed(Out, source_.PagePlace())) {
                // a large piece goes straight to its place, not through the buffer
                const std::size_t got = source_.Read(Out, Count);
                if (got == 0) RaiseShortFile();
                Out += got;
                Count -= got;
                continue;
            }
            if (pos_ == len_ && !Fill()) RaiseShortFile();
            const std::size_t take = std::min(Count, len_ - pos_);
            std::memcpy(Out, buffer_.get() + pos_, take);
            pos_ += take;
            Out += take;
            Count -= take;
        }
    }
    double ReadDouble() {
        double v;
        ReadExact(reinterpret_cast<char*>(&v), sizeof v);
        return v;
    }
    /// The next byte, or -1 at the end.
    int Get() {
        if (pos_ == len_ && !Fill()) return -1;
        return static_cast<unsigned char>(buffer_[pos_++]);
    }
    /// The next line without its LF and without one CR before it; false at the end.
    bool GetLine(std::string& Line) {
        Line.clear();
        if (pos_ == len_ && !Fill()) return false;
        for (;;) {
            const char* begin = buffer_.get() + pos_;
            const void* lf = std::memchr(begin, '\n', len_ - pos_);
            if (lf) {
                const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
                Line.append(begin, n);
                pos_ += n + 1;
                break;
            }
            Line.append(begin, len_ - pos_);
            pos_ = len_;
            if (!Fill()) break;
        }
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        return true;
    }
    void Rewind() {
        source_.Rewind();
        pos_ = len_ = 0;
    }
    /// Where the next byte lies within a page of the source (PagePlace).
    std::size_t NextPagePlace() const { return pos_ < len_ ? pos_ % kPageBytes : source_.PagePlace(); }

private:
    bool Fill() {
        const std::size_t at = source_.PagePlace();
        pos_ = at;
        len_ = at + source_.Read(buffer_.get() + at, size_);
        return len_ > at;
    }

    ByteSource& source_;
    std::size_t size_;
    PageAlignedBytes buffer_;  // page-aligned: byte k lies at place k % kPageBytes
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

/// Room for records of 8 bytes read in large pieces, each piece put at its
/// place within a page of the source, so that it is copied at full speed.
class RecordRoom {
public:
    /// Room for pieces of up to Count records.
    explicit RecordRoom(std::size_t Count) : bytes_(NewPageAligned(Count * sizeof(double) + kPageBytes)) {}
    /// Reads the next Count records from In; where they lie, valid until the next Read.
    const double* Read(BufferedReader& In, std::size_t Count) {
        // a record that does not begin on 8 bytes: a little before its place, still fast
        std::size_t at = In.NextPagePlace();
        at -= at % sizeof(double);
        char* const place = bytes_.get() + at;
        In.ReadExact(place, Count * sizeof(double));
        return reinterpret_cast<const double*>(place);
    }

private:
    PageAlignedBytes bytes_;
};

/// Collects output in a buffer and hands it to the sink in large pieces.
class BufferedWriter {
public:
    explicit BufferedWriter(ByteSink& Sink) : sink_(Sink) {}

    void Put(const char* Data, std::size_t Count) {
        if (buffer_.size() + Count > IoChunk) Flush();
        if (Count > IoChunk) {
            sink_.Write(Data, Count);
            return;
        }
        buffer_.append(Data, Count);
    }
    void Put(std::string_view Text) { Put(Text.data(), Text.size()); }
    void PutDouble(double V) { Put(reinterpret_cast<const char*>(&V), sizeof V); }
    void Flush() {
        if (!buffer_.empty()) sink_.Write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    ByteSink& sink_;
    std::string buffer_;
};

/// Writes the text of rows 1 … N in row order. MakeRow(Row, Text) appends
/// row Row's text. The rows are made on all cores a batch at a time, a batch
/// holding some 256 K fields by Fields(Row), a row's count of them; the texts
/// of a batch are then written in order. A failure raises that of the lowest
/// failing row, as writing row by row would.
inline void WriteRowsInParallel(BufferedWriter& Out, std::int32_t N,
                                const std::function<std::uint64_t(std::int32_t Row)>& Fields,
                                const std::function<void(std::int32_t Row, std::string& Text)>& MakeRow) {
    constexpr std::uint64_t kBatchFields = std::uint64_t{1} << 18;
    // below this many fields in all a second thread costs more than it saves
    constexpr std::uint64_t kThreadedFields = std::uint64_t{1} << 16;
    std::uint64_t total = 0;
    for (std::int32_t r = 1; r <= N && total < kThreadedFields; ++r) total += Fields(r);
    std::unique_ptr<TWorkTeam> team;
    if (total >= kThreadedFields && DefaultSolverThreads() > 1)
        team = std::make_unique<TWorkTeam>(DefaultSolverThreads() - 1);

    std::vector<std::string> texts;
    for (std::int32_t first = 1; first <= N;) {
        std::int32_t count = 0;
        std::uint64_t fields = 0;
        while (first + count <= N && (count == 0 || fields < kBatchFields)) fields += Fields(first + count++);
        if (texts.size() < static_cast<std::size_t>(count)) texts.resize(static_cast<std::size_t>(count));
        const auto make = [&](int I, unsigned) {
            std::string& text = texts[static_cast<std::size_t>(I)];
            text.clear();
            MakeRow(first + I, text);
        };
        if (team && count > 1) {
            // a take of rows is some 256 fields or more
            const std::uint64_t rows = 256 * static_cast<std::uint64_t>(count) / std::max<std::uint64_t>(fields, 1);
            const auto take = static_cast<int>(std::clamp<std::uint64_t>(rows, 1, 64));
            team->ShareRows(count, take, make);
        } else {
            for (std::int32_t i = 0; i < count; ++i) make(i, 0);
        }
        for (std::int32_t i = 0; i < count; ++i) Out.Put(texts[static_cast<std::size_t>(i)]);
        first += count;
    }
}

/// The characters the general format gives a stored number, about: most
/// take 15 digits, a sign and a separator, some an exponent instead.
inline constexpr std::uint64_t kNumberTextBytes = 18;

/// Raises std::bad_alloc ("Недостаточно памяти") before anything is read
/// when a grid of about Bytes will not fit in the memory left. A small file
/// is read without asking: the guard reads the system's figures each time.
inline void EnsureMemoryForGrid(std::uint64_t Bytes) {
    constexpr std::uint64_t kAskFrom = std::uint64_t{1} << 20;
    if (Bytes >= kAskFrom) EnsureMemoryFor(Bytes);
}

/// The same for Rows rows of stored numbers, Cells of them in all, doubles
/// or (Extended) 80-bit values, with Extra bytes for the reader's own buffers.
inline void EnsureMemoryForNumbers(std::uint64_t Rows, std::uint64_t Cells, std::uint64_t Extra = 0,
                                   bool Extended = false) {
    EnsureMemoryForGrid(SystemGrid::MemoryForNumbers(Rows, Cells, Extended) + Extra);
}

/// Whether a double record of the dense or band format fills its cell: any
/// value but +0, so that −0 survives an open and a save.
inline bool IsStored(double V) { return std::bit_cast<std::uint64_t>(V) != 0; }

/// How many of the Count double records at Records are stored cells
/// (IsStored); raises "Invalid numeric value in file" when one is no finite
/// number. On the bits, without a branch per record: an exponent field of
/// all ones plus its lowest bit carries into the sign bit.
inline std::size_t CountStored(const double* Records, std::size_t Count) {
    constexpr std::uint64_t kExponent = 0x7FF0000000000000;
    constexpr std::uint64_t kExponentUnit = 0x0010000000000000;
    std::size_t filled = 0;
    std::uint64_t exponents = 0;
    for (std::size_t k = 0; k < Count; ++k) {
        const auto bits = std::bit_cast<std::uint64_t>(Records[k]);
        exponents |= (bits & kExponent) + kExponentUnit;
        filled += bits != 0 ? 1 : 0;
    }
    if ((exponents >> 63) != 0) RaiseBadValue();
    return filled;
}

/// Whether the text a stored number was given reads back (StrToFloat gives
/// TextValue) to the number as its format stores it: a double rounds to the
/// same bits, an 80-bit value is the same bits, the sign of zero included.
inline bool ReadsBack(Extended TextValue, double Stored) {
    const double back = static_cast<double>(TextValue);
    return std::memcmp(&back, &Stored, sizeof back) == 0;
}
inline bool ReadsBack(Extended TextValue, Extended Stored) { return std::memcmp(&TextValue, &Stored, 10) == 0; }

/// Gathers one grid row's cells in ascending column order and hands them to
/// the grid in one piece, so a long row is allocated once. Cells of stored
/// numbers (AddNumber) bring their values along, so that a calculation need
/// not read the texts back.
class RowCollector {
public:
    void Add(std::int32_t Col, std::string_view Text) {
        if (Text.empty()) return;
        chars_.append(Text);
        ends_.emplace_back(Col, chars_.size());
        numbers_.push_back(0);
        exact_.push_back(false);
        mixed_ = true;
    }
    /// The cell of a stored finite number (a double or an 80-bit value): its
    /// text in the general format. Where that text does not read back to the
    /// number, the cell keeps the number itself as its exact value.
    template <class Number>
    void AddNumber(std::int32_t Col, Number V, char Separator) {
        char text[kGeneralTextMax];
        Extended value = 0;
        chars_.append(text, FormatGeneralWithValue(V, Separator, text, value));
        ends_.emplace_back(Col, chars_.size());
        const bool exact = !ReadsBack(value, V);
        numbers_.push_back(exact ? static_cast<Extended>(V) : value);
        exact_.push_back(exact);
        separator_ = Separator;
    }
    /// The row gathered so far, built for SystemGrid::SetRow; the collector starts afresh.
    RowRef Take() {
        cells_.clear();
        std::size_t begin = 0;
        for (std::size_t k = 0; k < ends_.size(); ++k) {
            const auto [col, end] = ends_[k];
            CellRef cell{col, std::string_view(chars_.data() + begin, end - begin)};
            if (exact_[k]) {
                cell.Exact = true;
                cell.Value = numbers_[k];
            }
            cells_.push_back(cell);
            begin = end;
        }
        RowRef row = !mixed_ && !numbers_.empty() ? RowRef::Build(cells_, numbers_, separator_) : RowRef::Build(cells_);
        chars_.clear();
        ends_.clear();
        numbers_.clear();
        exact_.clear();
        mixed_ = false;
        return row;
    }
    void Flush(SystemGrid& Grid, std::int32_t Row) { Grid.SetBuiltRow(Row, Take()); }

private:
    std::string chars_;
    std::vector<std::pair<std::int32_t, std::size_t>> ends_;
    std::vector<CellRef> cells_;
    std::vector<Extended> numbers_;
    std::vector<bool> exact_;
    char separator_ = '.';
    bool mixed_ = false;  // a cell without its value: the row keeps texts only
};

/// Gathers the stored numbers of one grid row in ascending column order, as
/// the file holds them (doubles or 80-bit values), and hands them to the grid
/// as one row of stored numbers: no text is made until a cell is shown.
template <class Number>
class NumberCollector {
public:
    /// For a grid of about GridBytes in all: a large one takes its rows from
    /// an arena of its own (RowArena::Worth).
    explicit NumberCollector(std::uint64_t GridBytes = 0)
        : arena_(RowArena::Worth(GridBytes) ? std::make_unique<RowArena>() : nullptr) {}

    void Add(std::int32_t Col, Number V) {
        cols_.push_back(Col);
        values_.push_back(V);
    }
    void Flush(SystemGrid& Grid, std::int32_t Row, char Separator) {
        if (!cols_.empty()) Grid.SetBuiltRow(Row, Take(Grid.LayoutOrder(), Separator));
    }
    /// The row gathered so far, for a grid of layout order Order (null when
    /// nothing was gathered); the collector starts a new one.
    RowRef Take(std::int32_t Order, char Separator) {
        RowRef row;
        if (!cols_.empty()) {
            constexpr auto kind = sizeof(Number) == sizeof(double) ? CellRow::Kind::Doubles : CellRow::Kind::Extendeds;
            // with room for the "X" column, where a run's unknowns go (SystemGrid::SetCell)
            const bool roomForX = cols_.back() < Order + 2;
            row = RowRef::NumberRow(kind, cols_.size() + (roomForX ? 1 : 0), Separator, arena_.get());
            for (std::size_t k = 0; k < cols_.size(); ++k) row.Append(cols_[k], values_[k]);
        }
        cols_.clear();
        values_.clear();
        return row;
    }

private:
    std::unique_ptr<RowArena> arena_;
    std::vector<std::int32_t> cols_;
    std::vector<Number> values_;
};

} // namespace zynt::detail
