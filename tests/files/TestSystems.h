#pragma once
// Small systems and helpers shared by the format tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/SystemGrid.h"

namespace zynt::test {

/// A grid from its data rows: each row holds n coefficients, "B" and
/// optionally "X" ("" is an empty cell).
inline SystemGrid GridOf(const std::vector<std::vector<std::string>>& Rows) {
    SystemGrid grid(static_cast<std::int32_t>(Rows.size()));
    for (std::size_t r = 0; r < Rows.size(); ++r)
        for (std::size_t c = 0; c < Rows[r].size(); ++c)
            grid.SetCell(static_cast<std::int32_t>(r + 1), static_cast<std::int32_t>(c + 1), Rows[r][c]);
    return grid;
}

/// The data cells of a grid as rows of texts (n + 2 per row).
inline std::vector<std::vector<std::string>> CellsOf(const SystemGrid& Grid) {
    std::vector<std::vector<std::string>> rows;
    for (std::int32_t r = 1; r < Grid.RowCount(); ++r) {
        std::vector<std::string> row;
        for (std::int32_t c = 1; c < Grid.ColCount(); ++c) row.emplace_back(Grid.Cell(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::string Doubles(const std::vector<double>& Values) {
    std::string bytes(Values.size() * 8, '\0');
    std::memcpy(bytes.data(), Values.data(), bytes.size());
    return bytes;
}

inline std::vector<double> DoublesOf(const std::string& Bytes) {
    std::vector<double> values(Bytes.size() / 8);
    std::memcpy(values.data(), Bytes.data(), values.size() * 8);
    return values;
}

/// One 24-byte sparse record with an 80-bit value.
inline std::string SparseRecord(std::uint16_t Row, std::uint16_t Col, long double Value) {
    std::string bytes(24, '\0');
    std::memcpy(bytes.data(), &Row, 2);
    std::memcpy(bytes.data() + 2, &Col, 2);
    std::memcpy(bytes.data() + 8, &Value, 10);
    return bytes;
}

/// A sparse record with raw value bytes: significand and sign/exponent word.
inline std::string RawSparseRecord(std::uint16_t Row, std::uint16_t Col, std::uint64_t Significand,
                                   std::uint16_t SignExponent) {
    std::string bytes(24, '\0');
    std::memcpy(bytes.data(), &Row, 2);
    std::memcpy(bytes.data() + 2, &Col, 2);
    std::memcpy(bytes.data() + 8, &Significand, 8);
    std::memcpy(bytes.data() + 16, &SignExponent, 2);
    return bytes;
}

} // namespace zynt::test
