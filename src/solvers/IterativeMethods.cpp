#include "solvers/IterativeMethods.h"

#include <cmath>
#include <string>
#include <vector>

#include "solvers/MethodRegistry.h"
#include "storage/FreeList.h"
#include "storage/Rows.h"
#include "text/NumberText.h"

namespace zynt {

namespace {
constexpr int kZejdelIndex = 8;
constexpr int kSecRelaxIndex = 9;
}

TZejdel::TZejdel(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress)
    : TZYNT(Order, std::move(Supplier), Progress), Tolerance(0.00001L) {
    Vector = std::make_unique<TDLineItem>(Order, nullptr, 0);
}

std::string TZejdel::GetName() const { return MethodNames[kZejdelIndex]; }

void TZejdel::SetUnknown(TFloatItem* Entry, Extended X) { Entry->SetValue(X); }

void TZejdel::Solve() {
    TProgressChannel& progress = Progress();
    progress.SetProgressMax(100);
    progress.BeginStage("Итерационный процесс");
    const int n = Order;

    // The unknowns by column, taken once from the chain: a row then costs its
    // supplied entries, not a walk along the whole solution.
    std::vector<TFloatItem*> unknowns(static_cast<std::size_t>(n));
    TFloatItem* e = static_cast<TDLineItem&>(*Vector).Head;
    for (int j = 0; j < n; ++j, e = e->Next) unknowns[static_cast<std::size_t>(j)] = e;

    TFreeList list;
    std::uint64_t k = 0;
    Extended rms;
    // the bound a sweep's rms must meet: Tolerance, or Tolerance · rms(b) once
    // the first sweep has seen every free term
    Extended bound = Tolerance;
    Extended freeSum = 0;
    do {
        ++k;
        Extended sum = 0;
        for (int i = 0; i < n; ++i) {
            Extended b = 0;
            Supplier(i, list, b);
            if (RelativeTolerance && k == 1) freeSum = CheckExtended(freeSum + b * b);
            Extended r = b;
            Extended s = b;
            Extended d = 0;
            TFloatItem* diagonal = nullptr;
            for (const TListItem& item : list) {
                if (item.Col < 0 || item.Col >= n)
                    throw EListError("List index out of bounds (" + std::to_string(item.Col) + ")");
                TFloatItem* x = unknowns[static_cast<std::size_t>(item.Col)];
                const Extended p = x->GetValue() * item.Value;
                r += p;
                if (item.Col == i) {
                    diagonal = x;
                    d = item.Value;
                } else {
                    s += p;
                }
            }
            // An overflow anywhere in the row leaves r (and so sum) or the
            // quotient infinite or NaN; both are checked before the store.
            sum = CheckExtended(sum + r * r);
            const Extended x = Divide(-s, d);
            SetUnknown(diagonal, x);
        }
        rms = std::sqrt(Divide(sum, n));
        Sweeps = k;
        if (RelativeTolerance && k == 1) bound = Tolerance * std::sqrt(Divide(freeSum, n));
        // the point first: a queued channel sends it along with the stage text that follows
        progress.ReportSweep(k, rms);
        progress.SetStageText("Итерационный процесс: " + std::to_string(k) + ": " + FormatGeneral(rms, Separator));
        progress.StepProgress(static_cast<int>(k % 100));
        if (MaxSweeps != 0 && k >= MaxSweeps && !(rms <= bound))
            throw ESweepLimit("Достигнут предел в " + std::to_string(MaxSweeps) +
                              " итераций: среднеквадратичная погрешность " + FormatGeneral(rms, Separator) +
                              " больше допустимой " + FormatGeneral(bound, Separator));
    } while (!(rms <= bound));
}

TSecRelax::TSecRelax(std::uint16_t Order, TRowSupplier Supplier, TProgressChannel& Progress)
    : TZejdel(Order, std::move(Supplier), Progress), RelaxFactor(1.0) {}

std::string TSecRelax::GetName() const { return MethodNames[kSecRelaxIndex]; }

void TSecRelax::SetUnknown(TFloatItem* Entry, Extended X) {
    Entry->AddValue((X - Entry->GetValue()) * static_cast<Extended>(RelaxFactor));
}

} // namespace zynt
