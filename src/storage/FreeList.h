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
    std::size_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    const TListItem& operator[](std::size_t Index) const { return items_[Index]; }
    /// The first and last entries; an empty list raises EListError.
    const TListItem& First() const;
    const TListItem& Last() const;
    const TListItem* begin() const { return items_.data(); }
    const TListItem* end() const { return items_.data() + count_; }

    // A supplier adds every coefficient of every row here: the common case
    // is a store and an increment, the growth is out of line.
    void Add(std::int32_t Col, Extended Value) {
        if (count_ == items_.size()) [[unlikely]]
            Grow();
        items_[count_++] = TListItem{Col, Value};
    }
    /// Frees every entry, in index order, and empties the list; the buffer is kept.
    void Clear() { count_ = 0; }
    void Reserve(std::size_t N) {
        if (items_.size() < N) items_.resize(N);
    }

private:
    void Grow();

    // items_[0 … count_ − 1] are the entries; the rest is room
    std::vector<TListItem> items_;
    std::size_t count_ = 0;
};

/// Frees every entry the list holds and empties it; every row supplier calls it first.
inline void ClearAndFree(TFreeList& List) { List.Clear(); }

} // namespace zynt
