// Chained and array rows.

#include "storage/Rows.h"

#include <algorithm>

#include "storage/DumpFormat.h"
#include "storage/SafeWriter.h"

namespace zynt {

namespace {
/// Count entries of Value, ascending in memory; nothing leaks on failure.
TFloatItem* BuildChain(std::uint16_t Count, Extended Value) {
    TFloatItem* chain = NewChain(Count, nullptr);
    // SetValue may raise partway through. The whole chain is linked by then, so freeing it from
    // its first entry gives back every entry, filled or not.
    try {
        for (TFloatItem* e = chain; e != nullptr; e = e->Next) e->SetValue(Value);
    } catch (...) {
        FreeChain(chain);
        throw;
    }
    return chain;
}

std::unique_ptr<double[]> BuildArray(std::uint16_t Count, Extended Value) {
    if (Count == 0) return nullptr;
    // Converted once, before the allocation: a value that StoreDouble refuses raises with nothing
    // allocated.
    const double d = StoreDouble(Value);
    auto items = std::make_unique_for_overwrite<double[]>(Count);
    std::fill_n(items.get(), Count, d);
    return items;
}
} // namespace

// ---- TLineItem ----

void TLineItem::ZeroAll() {
    for (int i = 0; i < Count; ++i) SetValue(static_cast<std::uint16_t>(i), 0);
}

// An exception before Commit leaves the old file as it was, since the writer's destructor removes
// the temporary one. On a chained row the ascending indexes cost one link step each.
void TLineItem::SaveToFile(const std::string& FileName) {
    SafeWriter file(FileName);
    for (int i = 0; i < Count; ++i) {
        file.Write(FormatSci13(GetValue(static_cast<std::uint16_t>(i))));
        file.Write("\r\n");
    }
    file.Commit();
}

// ---- TDLineItem ----

TDLineItem::TDLineItem(std::uint16_t count, TLineItem* next, Extended Value) : TLineItem(count, next) {
    Attach(BuildChain(count, Value));
}

TDLineItem::~TDLineItem() { FreeChain(Head); }

static_assert(sizeof(TDLineItem) <= kRowPlaceBytes, "a row fits in a place of the entry pool");

void* TDLineItem::operator new(std::size_t Bytes) {
    // a class made bigger than a place gets its memory from the C heap
    return Bytes <= kRowPlaceBytes ? NewRowPlace() : ::operator new(Bytes);
}

void TDLineItem::operator delete(void* Place, std::size_t Bytes) noexcept {
    // The same size test as in operator new, so a place returns to where it came from; the virtual
    // destructor makes Bytes the size of the real class.
    if (Bytes <= kRowPlaceBytes)
        FreeRowPlace(Place);
    else
        ::operator delete(Place);
}

void TDLineItem::Clear() {
    TFloatItem* chain = Head;
    Attach(nullptr);
    Count = 0;
    FreeChain(chain);
}

void TDLineItem::Init(std::uint16_t count, Extended Value) {
    Clear();
    // If this raises, the row stays empty with Count 0, as Clear left it; Count is set only once
    // the entries exist.
    Attach(BuildChain(count, Value));
    Count = count;
}

void TDLineItem::DeleteFirst() {
    TFloatItem* old = Head;
    if (old == nullptr) return;
    Head = old->Next;
    // With the cursor at index 3, its entry becomes index 2 and Cursor stays. At index 0 it points
    // to the entry about to be freed, so it must move on first.
    if (CursorIndex > 0) {
        --CursorIndex;
    } else {
        Cursor = Head;
    }
    FreeItem(old);
}

// ---- TALineItem ----

TALineItem::TALineItem(std::uint16_t count, TLineItem* next, Extended Value)
    : TLineItem(count, next), Items(BuildArray(count, Value)) {}

void TALineItem::Clear() {
    Items.reset();
    Count = 0;
}

void TALineItem::Init(std::uint16_t count, Extended Value) {
    Clear();
    Items = BuildArray(count, Value);
    Count = count;
}

} // namespace zynt
