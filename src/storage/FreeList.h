#pragma once
// TListItem, one supplied coefficient, and TFreeList, the list that owns them.
//
// A row supplier fills one TFreeList per call (ClearAndFree first, then one
// entry per present coefficient in ascending column order). The entries are
// held by value in one growing buffer, so a pass that reuses its list for
// every row allocates only while the longest row so far grows it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/Extended.h"

namespace zynt {

struct TListItem {
    std::int32_t Col = 0;   // column index j, from 0
    Extended Value = 0;     // the coefficient a_ij
};

class TFreeList {
public:
    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    const TListItem& operator[](std::size_t Index) const { return items_[Index]; }
    /// The first and last entries; an empty list raises EListError.
    const TListItem& First() const;
    const TListItem& Last() const;
    const TListItem* begin() const { return items_.data(); }
    const TListItem* end() const { return items_.data() + items_.size(); }

    void Add(std::int32_t Col, Extended Value) { items_.push_back(TListItem{Col, Value}); }
    /// Frees every entry, in index order, and empties the list; the buffer is kept.
    void Clear() { items_.clear(); }
    void Reserve(std::size_t N) { items_.reserve(N); }

private:
    std::vector<TListItem> items_;
};

/// Frees every entry the list holds and empties it; every row supplier calls it first.
inline void ClearAndFree(TFreeList& List) { List.Clear(); }

} // namespace zynt
