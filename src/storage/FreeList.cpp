#include "storage/FreeList.h"

namespace zynt {

namespace {
[[noreturn]] void ThrowIndexError() { throw EListError("List index out of bounds (0)"); }
} // namespace

const TListItem& TFreeList::First() const {
    if (items_.empty()) ThrowIndexError();
    return items_.front();
}

const TListItem& TFreeList::Last() const {
    if (items_.empty()) ThrowIndexError();
    return items_.back();
}

} // namespace zynt
