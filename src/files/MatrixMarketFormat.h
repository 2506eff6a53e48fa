#pragma once
// Matrix Market files (".mtx"), the exchange format of finite-element codes,
// circuit simulators and the shared collections of test matrices.
//
// Read: "%%MatrixMarket matrix coordinate|array real|double|integer|pattern
// general|symmetric|skew-symmetric", "%" comment lines, 1-based indices.
// An n × (n+1) matrix is the system [A | B] as this program keeps it (row i
// is a_i1·x_1 + … + a_in·x_n + b_i = 0, so A·x = −B); an n × n matrix is A,
// and its free terms come from an n × 1 file "<name>_b.mtx" beside it, the
// right-hand side r of A·x = r, so that B = −r; without one they stay empty.
// Cells keep the file's own number texts, with the decimal point turned into
// the separator in use; a pattern entry is "1"; a zero entry leaves its cell
// empty. A symmetric file's entry fills its mirror cell too, a
// skew-symmetric one's the mirror cell with the opposite sign.
//
// Refused with EInOutError saying what and where: complex and Hermitian
// files, a matrix neither n × n nor n × (n+1), an index outside the matrix,
// an entry given twice, a count the entries do not match, a line longer
// than the format's 1,024 characters, a field that is no number of its kind.
// An order outside 2 … 65,532 is EOrderError; a file announcing more than
// the memory left holds is std::bad_alloc before its entries are read.
//
// Written: coordinate real general, n × (n+1) [A | B], each nonzero cell's
// number as the shortest text that reads back to it exactly, and a comment
// line saying which column holds the free terms and with which sign.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "files/ByteStreams.h"
#include "model/SystemGrid.h"

namespace zynt {

/// Opens the free-terms file of an n × n matrix; null when there is none.
using FreeTermsOpener = std::function<std::unique_ptr<ByteSource>()>;

/// Reads a Matrix Market file; OpenFreeTerms is asked only for an n × n matrix.
SystemGrid ReadMatrixMarket(ByteSource& In, char Separator, const FreeTermsOpener& OpenFreeTerms);

/// "<dir>/<name>_b.mtx" for the matrix file "<dir>/<name>.mtx": the file
/// the free terms of an n × n matrix are read from.
std::string FreeTermsFileName(std::string_view MatrixFileName);

/// The file version: the free terms from FreeTermsFileName(FileName) when
/// the matrix is n × n and that file exists.
SystemGrid ReadMatrixMarketFile(const std::string& FileName, char Separator = '.');

} // namespace zynt
