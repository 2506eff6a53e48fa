#pragma once
// Rows of numbers: the abstract TLineItem, the chained row
// TDLineItem and the array row TALineItem.
//
// A row owns its entries (TDLineItem) or its array (TALineItem); it does not
// own the row in its Next field (a matrix owns the rows of its chain). Rows are
// made and freed with `new`, `delete`, std::unique_ptr; a TDLineItem's memory
// comes from the entry pool (NewRowPlace, Items.h), that of the others from
// the C heap.
//
// 16-bit rule: Count and indexes are 16-bit unsigned. Loops over a row go by
// `for (int i = 0; i < row.Count; ++i)` or up to LastIndex(...) of Matrices.h;
// never with a uint16 counter compared with `<=` to a last index.
//
// Hot paths: a TDLineItem* or TALineItem* (not TLineItem*) makes GetValue,
// SetValue, AddValue and ItemAt inline calls without virtual dispatch (the
// overrides are `final`). Solvers that walk a chain take `Head` or
// `ItemAt(k)` once and then follow `Next`, reading and writing through the
// entry accessors of Items.h. TALineItem::Items is a plain array of doubles.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "storage/Items.h"
#include "text/Extended.h"

namespace zynt {

/// One row of numbers. Abstract.
class TLineItem {
public:
    std::uint16_t Count = 0;    // entries the row was created or last initialised with
    TLineItem* Next = nullptr;  // the following row of a matrix chain; not owned

    virtual ~TLineItem() = default;
    TLineItem(const TLineItem&) = delete;
    TLineItem& operator=(const TLineItem&) = delete;

    /// Frees all entries; Count := 0.
    virtual void Clear() = 0;
    /// Replaces all entries by Count new ones, all Value.
    virtual void Init(std::uint16_t Count, Extended Value) = 0;
    virtual void SetValue(std::uint16_t Index, Extended Value) = 0;
    virtual void AddValue(std::uint16_t Index, Extended X) = 0;
    virtual Extended GetValue(std::uint16_t Index) = 0;

    /// Every entry 0 (by Count).
    void ZeroAll();
    /// Writes the Count values, one per line in the 13-character format
    /// " 1.5000E+0000", CR LF line ends. Raises EInOutError.
    void SaveToFile(const std::string& FileName);

protected:
    TLineItem() = default;
    TLineItem(std::uint16_t count, TLineItem* next) : Count(count), Next(next) {}
};

/// A row held as a chain of entries, with a cursor.
class TDLineItem : public TLineItem {
public:
    TFloatItem* Head = nullptr;    // first entry; nullptr for an empty row
    TFloatItem* Cursor = nullptr;  // entry reached by the last walk
    std::int32_t CursorIndex = 0;  // index of Cursor (0 for Head)
    std::uint64_t LinkSteps = 0;   // link steps made by ItemAt so far (for tests and statistics)

    /// Count entries of Value (NewItem), linked before Next.
    TDLineItem(std::uint16_t Count, TLineItem* Next, Extended Value);
    /// A row without entries.
    TDLineItem() = default;
    ~TDLineItem() override;

    /// Its place from the entry pool (NewRowPlace).
    static void* operator new(std::size_t Bytes);
    static void operator delete(void* Place, std::size_t Bytes) noexcept;

    void Clear() final;
    void Init(std::uint16_t Count, Extended Value) final;
    void SetValue(std::uint16_t Index, Extended Value) final { ItemAt(Index)->SetValue(Value); }
    void AddValue(std::uint16_t Index, Extended X) final { ItemAt(Index)->AddValue(X); }
    Extended GetValue(std::uint16_t Index) final { return ItemAt(Index)->GetValue(); }

    /// The entry at Index through the cursor: a lower index than the cursor's
    /// restarts from Head; ascending indexes cost one link step each.
    TFloatItem* ItemAt(std::uint16_t Index) {
        const std::int32_t target = Index;
        if (target < CursorIndex) {
            CursorIndex = 0;
            Cursor = Head;
        }
        LinkSteps += static_cast<std::uint64_t>(target - CursorIndex);
        TFloatItem* c = Cursor;
        for (std::int32_t i = CursorIndex; i < target; ++i) c = c->Next;
        Cursor = c;
        CursorIndex = target;
        return c;
    }
    /// Chain becomes the row's content (the row takes it over; the previous
    /// content is NOT freed). Cursor to Head. Count unchanged.
    void Attach(TFloatItem* Chain) {
        Head = Chain;
        CursorIndex = 0;
        Cursor = Head;
    }
    /// Unlinks and frees the first entry; the cursor stays on its entry (index
    /// one less) or, if it stood on the removed one, moves to the new Head.
    /// Count unchanged. Nothing happens on an empty row.
    void DeleteFirst();
    /// Gives up the chain without freeing it: returns Head; the row is left
    /// without entries (Count unchanged). For solvers that move chains.
    TFloatItem* Detach() {
        TFloatItem* chain = Head;
        Attach(nullptr);
        return chain;
    }
};

/// A row held as one array of 64-bit doubles, whatever Precision says.
class TALineItem : public TLineItem {
public:
    std::unique_ptr<double[]> Items;  // Count doubles; nullptr for an empty row

    /// Count doubles of Value, linked before Next.
    TALineItem(std::uint16_t Count, TLineItem* Next, Extended Value);
    /// A row without an array.
    TALineItem() = default;
    ~TALineItem() override = default;

    void Clear() final;
    void Init(std::uint16_t Count, Extended Value) final;
    void SetValue(std::uint16_t Index, Extended Value) final { Items[Index] = StoreDouble(Value); }
    void AddValue(std::uint16_t Index, Extended X) final {
        Items[Index] = StoreDouble(static_cast<Extended>(Items[Index]) + X);
    }
    Extended GetValue(std::uint16_t Index) final { return Items[Index]; }

    double* Data() { return Items.get(); }
    const double* Data() const { return Items.get(); }
};

} // namespace zynt
