#include "solvers/LinkedGauss.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "solvers/MethodRegistry.h"
#include "storage/MemoryGuard.h"

namespace zynt {

namespace {

TDLineItem* NextRow(TLineItem* Row) { return static_cast<TDLineItem*>(Row->Next); }

// Walking two chains in step is bound by the latency of following Next. The
// entries of a row are mostly neighbours in memory (the pool hands them out
// in order), so the walks below predict the next entry from the stride of
// the first link and only check the link, which takes the loads off the
// critical path. Neighbours lie in one slab, hence are of one class; any other
// link ends the run and the walk goes on from the entry the link names.
struct Entry64 {
    using Item = TDoubleItem;  // TRealItem has the same layout
    static Extended Get(const TFloatItem* e) { return static_cast<const TDoubleItem*>(e)->Value; }
    static void Set(TFloatItem* e, Extended v) { static_cast<TDoubleItem*>(e)->Value = StoreDouble(v); }
};
struct Entry80 {
    using Item = TExtendedItem;
    static Extended Get(const TFloatItem* e) { return static_cast<const TExtendedItem*>(e)->GetValue(); }
    static void Set(TFloatItem* e, Extended v) { static_cast<TExtendedItem*>(e)->SetValue(v); }
};

/// The byte distance to the next entry when it is a neighbour in memory, else 0.
template <class K>
std::ptrdiff_t NeighbourStride(const TFloatItem* e) {
    const std::ptrdiff_t d = reinterpret_cast<const char*>(e->Next) - reinterpret_cast<const char*>(e);
    constexpr auto size = static_cast<std::ptrdiff_t>(sizeof(typename K::Item));
    return d == size || d == -size ? d : 0;
}

template <class T>
T* Offset(T* e, std::ptrdiff_t Bytes) {
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(e) + Bytes);
}

/// r := r − m·p from the pair (r, p) on while both chains keep their stride;
/// returns the pairs done, r and p left on the last pair.
template <class KR, class KP>
int SubtractRun(TFloatItem*& r, const TFloatItem*& p, Extended m, int Count) {
    const std::ptrdiff_t sr = NeighbourStride<KR>(r), sp = NeighbourStride<KP>(p);
    TFloatItem* a = r;
    const TFloatItem* b = p;
    int done = 0;
    for (;;) {
        KR::Set(a, KR::Get(a) - m * KP::Get(b));
        if (++done == Count || sr == 0 || sp == 0) break;
        TFloatItem* na = Offset(a, sr);
        const TFloatItem* nb = Offset(b, sp);
        if (a->Next != na || b->Next != nb) break;
        a = na;
        b = nb;
    }
    r = a;
    p = b;
    return done;
}

/// s + Σ a·x from the pair (a, x) on while both chains keep their stride.
template <class KA, class KX>
int DotRun(const TFloatItem*& a, const TFloatItem*& x, Extended& s, int Count) {
    const std::ptrdiff_t sa = NeighbourStride<KA>(a), sx = NeighbourStride<KX>(x);
    const TFloatItem* u = a;
    const TFloatItem* v = x;
    Extended sum = s;
    int done = 0;
    for (;;) {
        sum = sum + KA::Get(u) * KX::Get(v);
        if (++done == Count || sa == 0 || sx == 0) break;
        const TFloatItem* nu = Offset(u, sa);
        const TFloatItem* nv = Offset(v, sx);
        if (u->Next != nu || v->Next != nv) break;
        u = nu;
        v = nv;
    }
    a = u;
    x = v;
    s = sum;
    return done;
}

} // namespace

void TDGaus::SubtractScaled(TFloatItem* R, const TFloatItem* P, Extended m, int Count) {
    while (Count > 0) {
        TFloatItem* r = R->Next;
        const TFloatItem* p = P->Next;
        int done;
        if (r->Is64())
            done = p->Is64() ? SubtractRun<Entry64, Entry64>(r, p, m, Count) : SubtractRun<Entry64, Entry80>(r, p, m, Count);
        else
            done = p->Is64() ? SubtractRun<Entry80, Entry64>(r, p, m, Count) : SubtractRun<Entry80, Entry80>(r, p, m, Count);
        Count -= done;
        R = r;
        P = p;
    }
}

Extended TDGaus::DotTail(const TFloatItem* A, const TFloatItem* X, Extended S, int Count) {
    while (Count > 0) {
        const TFloatItem* a = A->Next;
        const TFloatItem* x = X->Next;
        int done;
        if (a->Is64())
            done = x->Is64() ? DotRun<Entry64, Entry64>(a, x, S, Count) : DotRun<Entry64, Entry80>(a, x, S, Count);
        else
            done = x->Is64() ? DotRun<Entry80, Entry64>(a, x, S, Count) : DotRun<Entry80, Entry80>(a, x, S, Count);
        Count -= done;
        A = a;
        X = x;
    }
    return S;
}

// ---- TDGaus ----

TDGaus::TDGaus(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress)
    : TGaus(Order, std::move(Supplier), Progress) {
    Vector = std::make_unique<TDLineItem>(Order, nullptr, 0);
}

std::string TDGaus::GetName() const { return MethodNames[0]; }

void TDGaus::PrepareLinked() {
    TGaus::Prepare();
    Matrix = std::make_unique<TDZYNTMatrix>(Progress());
}

void TDGaus::Prepare() {
    PrepareLinked();
    const std::uint64_t n = Order;
    EnsureMemoryFor(LinkedStorageBytes(n * n, n));
}

void TDGaus::FormMatrix() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Формирование матрицы");
    TFreeList list;
    TDZYNTMatrix& matrix = DMatrix();
    const std::int32_t n = Order;

    TDLineItem* row = new TDLineItem(1, nullptr, 0);
    matrix.SetHead(row);
    TFloatItem* v = DVector().Head;
    for (std::int32_t i = 0; i < n; ++i) {
        Extended b = 0;
        Supplier(i, list, b);
        if (i > 0) {
            row->Next = new TDLineItem(1, nullptr, 0);
            row = NextRow(row);
            v = v->Next;
        }
        // Entries arrive in ascending column order, so the row only grows at its end.
        std::int32_t position = 0;
        TFloatItem* e = row->Head;
        for (const TListItem& item : list) {
            WalkAppend(position, e, item.Col);
            e->SetValue(item.Value);
        }
        WalkAppend(position, e, n - 1);
        v->SetValue(b);
        progress.StepProgress();
    }
    matrix.LastRow = static_cast<std::uint16_t>(n - 1);
    matrix.LastCol = static_cast<std::uint16_t>(n - 1);
}

void TDGaus::ForwardPass() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Прямой ход");
    TDLineItem* P = static_cast<TDLineItem*>(DMatrix().Head);
    TFloatItem* V = DVector().Head;
    const int last = LastIndex(Matrix->LastRow);
    for (int k = 0; k < last; ++k) {
        EliminateBelow(P, V, static_cast<std::uint16_t>(k));
        P = NextRow(P);
        V = V->Next;
        progress.StepProgress();
    }
}

void TDGaus::EliminateBelow(TDLineItem* P, TFloatItem* V, std::uint16_t k) {
    TFloatItem* const pivot = P->ItemAt(k);
    const Extended p = pivot->GetValue();
    const Extended bk = V->GetValue();
    const int last = LastIndex(Matrix->LastRow);
    if (last < k + 1) return;
    // LastRow bounds both the rows below and the columns right of the pivot.
    const int right = last - k;
    TDLineItem* R = P;
    TFloatItem* W = V;
    for (int t = k + 1; t <= last; ++t) {
        R = NextRow(R);
        W = W->Next;
        TFloatItem* const e = R->ItemAt(k);
        const Extended a = e->GetValue();
        if (a == 0) continue;
        const Extended m = Divide(a, p);
        W->SetValue(W->GetValue() - m * bk);
        // e keeps its value: nothing reads column k of this row again.
        SubtractScaled(e, pivot, m, right);
    }
}

void TDGaus::ForwardPassWithPivot() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Прямой ход");
    const int last = LastIndex(Matrix->LastRow);
    if (last < 0) return;
    TFloatItem* V = DVector().Head;
    SelectPivot(nullptr, V, 0);
    TDLineItem* P = static_cast<TDLineItem*>(DMatrix().Head);
    EliminateBelow(P, V, 0);
    V = V->Next;
    // Column 0 makes no progress step.
    for (int k = 1; k < last; ++k) {
        SelectPivot(P, V, static_cast<std::uint16_t>(k));
        P = NextRow(P);
        EliminateBelow(P, V, static_cast<std::uint16_t>(k));
        V = V->Next;
        progress.StepProgress();
    }
}

void TDGaus::SelectPivot(TDLineItem* Prev, TFloatItem* V, std::uint16_t k) {
    TDZYNTMatrix& matrix = DMatrix();
    TDLineItem* const C = Prev == nullptr ? static_cast<TDLineItem*>(matrix.Head) : NextRow(Prev);
    Extended best = std::fabs(C->ItemAt(k)->GetValue());
    TDLineItem* B = nullptr;  // the row before the best candidate
    int bi = k;
    TDLineItem* before = C;
    const int last = LastIndex(matrix.LastRow);
    for (int idx = k + 1; idx <= last; ++idx) {
        TDLineItem* const cand = NextRow(before);
        const Extended a = std::fabs(cand->GetValue(k));
        // Strictly larger only: among equal magnitudes the topmost row stays.
        if (a > best) {
            best = a;
            B = before;
            bi = idx;
        }
        before = cand;
    }
    if (B == nullptr) return;

    // Relink: T goes to position k, C to position bi; no entry is copied.
    TDLineItem* const T = NextRow(B);
    TLineItem* const CN = C->Next;
    if (C == matrix.Head)
        matrix.SetHead(T);
    else
        Prev->Next = T;
    C->Next = T->Next;
    if (B == C) {
        T->Next = C;
    } else {
        T->Next = CN;
        B->Next = C;
    }

    const Extended t = V->GetValue();
    TFloatItem* Vb = V;
    for (int s = k; s < bi; ++s) Vb = Vb->Next;
    V->SetValue(Vb->GetValue());
    Vb->SetValue(t);
}

void TDGaus::BackPass() {
    TProgressChannel& progress = Progress();
    progress.BeginStage("Обратный ход");
    BackPassIndex index(*this);
    for (int i = LastIndex(Matrix->LastRow); i >= 0; --i) {
        SolveRow(static_cast<std::uint16_t>(i));
        progress.StepProgress();
    }
}

void TDGaus::SolveRow(std::uint16_t i) {
    TFloatItem* const E = BackRow(i)->ItemAt(i);
    const Extended d = E->GetValue();
    TFloatItem* const X = BackEntry(i);
    // The entries of Vector after i already hold x_{i+1} … x_{n−1}.
    const Extended s = DotTail(E, X, X->GetValue(), LastIndex(Matrix->LastRow) - i);
    X->SetValue(Divide(-s, d));
}

TDGaus::BackPassIndex::BackPassIndex(TDGaus& Solver) : solver_(Solver) {
    const int rows = LastIndex(Solver.Matrix->LastRow) + 1;
    const std::size_t notes = static_cast<std::size_t>(rows / kBlock + 1);
    rowNotes_.reserve(notes);
    entryNotes_.reserve(notes);
    TLineItem* row = Solver.DMatrix().Head;
    TFloatItem* entry = Solver.DVector().Head;
    int i = 0;
    for (; i < rows && row != nullptr && entry != nullptr; ++i) {
        if (i % kBlock == 0) {
            rowNotes_.push_back(row);
            entryNotes_.push_back(entry);
        }
        row = row->Next;
        entry = entry->Next;
    }
    count_ = i;
    // Fewer rows than LastRow says: the walks are left to the cursors.
    if (count_ == rows) Solver.backIndex_ = this;
}

TDGaus::BackPassIndex::~BackPassIndex() {
    if (solver_.backIndex_ == this) solver_.backIndex_ = nullptr;
}

void TDGaus::BackPassIndex::Fill(int i) {
    const int block = i / kBlock;
    base_ = block * kBlock;
    TLineItem* row = rowNotes_[static_cast<std::size_t>(block)];
    TFloatItem* entry = entryNotes_[static_cast<std::size_t>(block)];
    const int size = std::min(kBlock, count_ - base_);
    for (int k = 0; k < size; ++k) {
        rows_[k] = static_cast<TDLineItem*>(row);
        entries_[k] = entry;
        row = row->Next;
        entry = entry->Next;
    }
}

// ---- TDMainGaus ----

std::string TDMainGaus::GetName() const { return MethodNames[1]; }

void TDMainGaus::Solve() {
    FormMatrix();
    ForwardPassWithPivot();
    BackPass();
    Solved = true;
}

} // namespace zynt
