#pragma once
// The five system file formats and the choice between them by extension.
//
//   dense  ".mt"  n·(n+1) little-endian doubles, row by row, no header
//   band   ".lmt" the half band width m as a double, then per row its band
//                 clipped to the matrix and its free term
//   sparse ".rmt" 24-byte records: a header holding the order, then one
//                 record (row, column, 80-bit value) per nonzero cell
//   text   ".txt" one line per row, n + 1 fields each followed by TAB, CR LF
//   Matrix Market ".mtx" the exchange format of other programs: an
//                 n × (n+1) matrix [A | B] (see files/MatrixMarketFormat.h)
//
// Readers build a fresh SystemGrid and return it only when the whole file was
// read, so a failed read never touches the system in the editor. They check
// the file's length before they trust anything it says about its size, never
// read past its end, and reject non-finite numbers. Writers write a
// SystemGrid; the file versions go through AtomicFile, so a failed write
// leaves the old file as it was. Every failure is an exception.

#include <stdexcept>
#include <string>
#include <string_view>

#include "files/ByteStreams.h"
#include "model/SystemGrid.h"

namespace zynt {

/// The format number is the one the program has always used.
enum class FileFormat { Dense = 1, Band = 2, Sparse = 3, Text = 4, MatrixMarket = 5 };

inline constexpr const char* UnknownFormatText = "Неизвестный формат";

/// A file name whose extension is none of "mt", "lmt", "rmt", "txt", "mtx".
class EUnknownFormat : public std::runtime_error {
public:
    EUnknownFormat() : std::runtime_error(UnknownFormatText) {}
};

/// The format of a file name by its extension, exactly and case-sensitively.
FileFormat FileFormatOf(std::string_view FileName);
/// "mt", "lmt", "rmt", "txt" or "mtx".
std::string_view ExtensionOf(FileFormat Format);

SystemGrid ReadDense(ByteSource& In, char Separator = '.');
SystemGrid ReadBand(ByteSource& In, char Separator = '.');
SystemGrid ReadSparse(ByteSource& In, char Separator = '.');
SystemGrid ReadText(ByteSource& In, char Separator = '.');
/// Without the free terms of an n × n matrix (ReadSystemFile reads them from beside the file).
SystemGrid ReadMatrixMarket(ByteSource& In, char Separator = '.');
SystemGrid ReadSystem(FileFormat Format, ByteSource& In, char Separator = '.');

/// Dense, band and text write the grid's present size; sparse writes the
/// order text as its header (GetOrder) with the cells of the present size.
void WriteDense(const SystemGrid& Grid, ByteSink& Out, char Separator = '.');
void WriteBand(const SystemGrid& Grid, ByteSink& Out, char Separator = '.');
void WriteSparse(const SystemGrid& Grid, ByteSink& Out, char Separator = '.');
void WriteText(const SystemGrid& Grid, ByteSink& Out, char Separator = '.');
void WriteMatrixMarket(const SystemGrid& Grid, ByteSink& Out, char Separator = '.');
void WriteSystem(FileFormat Format, const SystemGrid& Grid, ByteSink& Out, char Separator = '.');

/// The file versions.
SystemGrid ReadSystemFile(FileFormat Format, const std::string& FileName, char Separator = '.');
void WriteSystemFile(FileFormat Format, const std::string& FileName, const SystemGrid& Grid,
                     char Separator = '.');
/// By the file name's extension (EUnknownFormat for any other).
SystemGrid ReadSystemFile(const std::string& FileName, char Separator = '.');
void WriteSystemFile(const std::string& FileName, const SystemGrid& Grid, char Separator = '.');

} // namespace zynt
