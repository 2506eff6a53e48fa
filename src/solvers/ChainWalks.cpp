#include "solvers/ChainWalks.h"

#include <cstddef>
#include <type_traits>

namespace zynt::walks {

namespace {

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

void SubtractGeneral(TFloatItem* R, const TFloatItem* P, Extended m, int Count) {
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

Extended DotGeneral(const TFloatItem* A, const TFloatItem* X, Extended S, int Count) {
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

} // namespace zynt::walks
