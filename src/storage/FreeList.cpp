/*
 * Guards end access against empty lists and doubles the buffer when Add fills it.
 */
#include "storage/FreeList.h"

namespace zynt {

namespace {
[[noreturn]] void ThrowIndexError() { throw EListError("List index out of bounds (0)"); }
} // namespace

const TListItem& TFreeList::First() const {
    // Clear leaves stale items_, so only count_ shows emptiness.
    if (count_ == 0) ThrowIndexError();
    return items_[0];
}

const TListItem& TFreeList::Last() const {
    if (count_ == 0) ThrowIndexError();
    return items_[count_ - 1];
}

// Starting at 16 matters: doubling zero would leave Add no room.
void TFreeList::Grow() { items_.resize(items_.empty() ? 16 : 2 * items_.size()); }

} // namespace zynt
