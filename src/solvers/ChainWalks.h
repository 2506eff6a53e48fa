#pragma once
// The two walks every linked-row elimination is made of: subtracting a
// multiple of one chain's tail from another's, and the dot product of two
// chain tails, each product and sum formed in 80 bits.
//
// The common case is inline: two chains of doubles whose entries ascend in
// memory, as the entry pool lays rows out. A band row makes the walks short,
// and there the general walk's set-up (the class of each chain, the stride
// of its links) costs as much as the arithmetic. Every link is still
// compared with the neighbour's address; at the first that differs, and for
// 80-bit entries, the general walk takes over.

#include "storage/Items.h"
#include "text/Extended.h"

namespace zynt {

namespace walks {
/// SubtractScaled and DotTail for chains of any classes and any layout.
void SubtractGeneral(TFloatItem* R, const TFloatItem* P, Extended m, int Count);
Extended DotGeneral(const TFloatItem* A, const TFloatItem* X, Extended S, int Count);
} // namespace walks

/// R_j := R_j − m·P_j for the Count entries that follow R and P, walked in
/// step; each difference formed in 80 bits and rounded to R_j's class.
inline void SubtractScaled(TFloatItem* R, const TFloatItem* P, Extended m, int Count) {
    if (Count <= 0) return;
    if (R->Next->Is64() && P->Next->Is64()) {
        auto* x = static_cast<T64BitItem*>(R->Next);
        auto* y = static_cast<const T64BitItem*>(P->Next);
        int done = 0;
        for (;;) {
            x->Value = StoreDouble(x->Value - m * static_cast<Extended>(y->Value));
            if (++done == Count) return;
            if (x->Next != x + 1 || y->Next != y + 1) break;
            ++x;
            ++y;
        }
        walks::SubtractGeneral(x, y, m, Count - done);
        return;
    }
    walks::SubtractGeneral(R, P, m, Count);
}

/// S + a_1·x_1 + a_2·x_2 + … over the Count entries that follow A and X,
/// summed in ascending order in 80 bits.
inline Extended DotTail(const TFloatItem* A, const TFloatItem* X, Extended S, int Count) {
    if (Count <= 0) return S;
    if (A->Next->Is64() && X->Next->Is64()) {
        auto* a = static_cast<const T64BitItem*>(A->Next);
        auto* x = static_cast<const T64BitItem*>(X->Next);
        int done = 0;
        for (;;) {
            S = S + static_cast<Extended>(a->Value) * static_cast<Extended>(x->Value);
            if (++done == Count) return S;
            if (a->Next != a + 1 || x->Next != x + 1) break;
            ++a;
            ++x;
        }
        return walks::DotGeneral(a, x, S, Count - done);
    }
    return walks::DotGeneral(A, X, S, Count);
}

} // namespace zynt
