#pragma once
// The matrices the methods own: the storage layouts with a logged freeing.
//
// TDZYNTMatrix (linked rows) and TDAZYNTMatrix (list-array rows) hold the
// progress channel; FreeLogged() is the stage "Освобождение памяти": LastRow
// steps, each after freeing the head row, the last row freed without a step.
// A step may raise EBreakCalcule, which leaves the matrix consistent: the rows
// not yet freed stay in the chain and the destructor frees them silently,
// without touching the channel. TAZYNTMatrix, the flat array, frees silently.

#include <cstdint>

#include "progress/ProgressChannel.h"
#include "storage/Matrices.h"

namespace zynt {

inline constexpr const char* kFreeMemoryStage = "Освобождение памяти";

/// The linked matrix of the linked methods; freeing it is a logged stage.
class TDZYNTMatrix : public TDMatrix {
public:
    explicit TDZYNTMatrix(TProgressChannel& Progress) : progress_(Progress) {}
    TDZYNTMatrix(std::uint16_t Rows, std::uint16_t Cols, TProgressChannel& Progress)
        : TDMatrix(Rows, Cols), progress_(Progress) {}
    /// Frees whatever rows are left, silently.
    ~TDZYNTMatrix() override = default;

    /// BeginStage("Освобождение памяти"), LastRow steps, frees every row.
    void FreeLogged() override {
        progress_.BeginStage(kFreeMemoryStage);
        FreeRowsStepping([this] { progress_.StepProgress(); });
    }

private:
    TProgressChannel& progress_;
};

/// The list-array matrix of the list-array methods; freeing it is a logged stage.
class TDAZYNTMatrix : public TDAMatrix {
public:
    explicit TDAZYNTMatrix(TProgressChannel& Progress) : progress_(Progress) {}
    TDAZYNTMatrix(std::uint16_t Rows, std::uint16_t Cols, TProgressChannel& Progress)
        : TDAMatrix(Rows, Cols), progress_(Progress) {}
    ~TDAZYNTMatrix() override = default;

    void FreeLogged() override {
        progress_.BeginStage(kFreeMemoryStage);
        FreeRowsStepping([this] { progress_.StepProgress(); });
    }

private:
    TProgressChannel& progress_;
};

/// The flat matrix of the array method; its freeing is not logged.
class TAZYNTMatrix : public TAMatrix {
public:
    using TAMatrix::TAMatrix;
};

} // namespace zynt
