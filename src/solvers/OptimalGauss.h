#pragma once
// Optimal Gauss: TOGaus, the swap-file band method with row-by-row
// elimination and normalised rows.

#include <cstdint>
#include <string>

#include "solvers/SwapGauss.h"

namespace zynt {

/// The swap-file band method of TLGaus, eliminating each row as soon as it is
/// read against the w finished rows above it and then dividing it by its
/// pivot: a finished row keeps only its w entries right of the diagonal (the
/// diagonal being 1), the swap file takes w records per row and the back pass
/// needs no division. A zero pivot fails when its own row is normalised.
/// Agrees with TDGaus to rounding, not bit for bit (the rows are stored
/// already divided); TDAOGaus gives the same numbers at REAL and DOUBLE.
class TOGaus : public TLGaus {
public:
    using TLGaus::TLGaus;

    std::string GetName() const override;

    void FormMatrix() override;
    void ForwardPass() override;
    void BackPass() override;

protected:
    std::uint32_t SwapGroupRecords() const override { return HalfBand; }

    /// Eliminates row R (free term at BR) against Count finished rows from P
    /// on, whose free terms follow each other from BP; every step removes R's
    /// first entry, skipped or not.
    void EliminateRow(TDLineItem& R, TFloatItem* BR, TLineItem* P, const TFloatItem* BP, std::int32_t Count);
    /// Divides R and BR by R's first entry (the pivot) and removes that entry.
    void NormaliseRow(TDLineItem& R, TFloatItem* BR);
};

} // namespace zynt
