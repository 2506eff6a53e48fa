// TDAOGaus: the dump files "a.txt", "b.txt", "l.txt" in their formats; and,
// for every way a run can end, dump files exactly as rewriting them at every
// step leaves them. Its numbers (those of TOGaus at REAL and DOUBLE, of DOUBLE
// at EXTENDED) are held in tests/solvers/SolverIdentitiesTest.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "SwapTestSupport.h"
#include "solvers/ListArrayOptimalGauss.h"
#include "storage/DumpFormat.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

using test::RecordingProgress;
using test::SolverSystem;

// ---------------------------------------------------------------------------
// Dump files

const char* const kDumps[] = {kDumpMatrixFile, kDumpVectorFile, kDumpWorkFile};

std::string Sci13Lines(const std::vector<Extended>& Values) {
    std::string text;
    for (Extended v : Values) text += FormatSci13(v) + "\r\n";
    return text;
}

/// The three files after a run, "<none>" for a missing one, "<directory>" for a directory.
std::map<std::string, std::string> DumpFiles() {
    std::map<std::string, std::string> files;
    for (const char* name : kDumps) {
        if (std::filesystem::is_directory(name))
            files[name] = "<directory>";
        else if (std::filesystem::exists(name))
            files[name] = test::ReadFile(name);
        else
            files[name] = "<none>";
    }
    return files;
}

using ListArrayOptimalDumps = test::SwapTest;

TEST_F(ListArrayOptimalDumps, HoldTheFinishedRowsTheNormalisedFreeTermsAndTheLastWorkRow) {
    struct Shape {
        int N, W;
    };
    for (const Shape shape : {Shape{9, 2}, Shape{12, 4}, Shape{4, 0}, Shape{4, 3}}) {
        const int n = shape.N, w = shape.W;
        SCOPED_TRACE("n=" + std::to_string(n) + " w=" + std::to_string(w));
        for (const char* name : kDumps) std::filesystem::remove(name);
        const SolverSystem sys = test::RandomBand(n, w, static_cast<std::uint64_t>(n * 10 + w));
        const test::OptimalReference ref = test::SolveOptimal(sys, test::StoreAsDouble);
        RecordingProgress progress;
        test::SolveSystem(test::kListArrayOptimalGauss, sys, progress, test::kExtended);

        std::string a;
        for (int i = 0; i <= w; ++i) {
            for (int c = 0; c < w; ++c) a += FormatGeneral(ref.U[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)]) + "\t";
            a += "\r\n";
        }
        const std::map<std::string, std::string> files = DumpFiles();
        EXPECT_EQ(files.at(kDumpMatrixFile), a);
        EXPECT_EQ(files.at(kDumpVectorFile), Sci13Lines(ref.BPrime));
        // "l.txt" only when the forward pass made elimination steps.
        EXPECT_EQ(files.at(kDumpWorkFile), w >= 1 && w < n - 1 ? Sci13Lines(ref.LastWork) : "<none>");
    }
}

/// How a run is made to end, applied after the stale dumps are in place.
struct Ending {
    std::string Name;
    SolverSystem System;
    std::function<void(RecordingProgress&)> Setup = [](RecordingProgress&) {};
    int SupplierFailsAt = 0;  // the supplier's call that raises, 0 for none
    std::optional<TSwapOperation> SwapFault{};  // the swap file's operation that fails, none for none
};

struct Outcome {
    std::string Error;
    std::map<std::string, std::string> Files;
};

/// Runs the method in a fresh folder Dir, in which every dump file already
/// holds stale text, and returns how the run ended and the dump files.
Outcome RunIn(const std::filesystem::path& Dir, bool Literal, const Ending& E) {
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::create_directory(Dir);
    std::filesystem::current_path(Dir);
    for (const char* name : kDumps) test::WriteFile(name, std::string("stale ") + name);
    Outcome outcome;
    {
        test::ScopedPrecision precision(test::kDouble);
        RecordingProgress progress;
        std::optional<ScopedSwapFault> fault;
        if (E.SwapFault) fault.emplace(*E.SwapFault);
        if (E.Setup) E.Setup(progress);
        const TRowSupplier supplier =
            E.SupplierFailsAt > 0 ? test::FailingSupplier(E.System, E.SupplierFailsAt) : test::MakeSupplier(E.System);
        TDAOGaus solver(static_cast<std::uint16_t>(E.System.N), supplier, progress);
        solver.LiteralDumps = Literal;
        try {
            solver.Prepare();
            solver.Solve();
            outcome.Error = "none";
        } catch (const EBreakCalcule&) {
            outcome.Error = "cancel";
        } catch (const EInOutError&) {
            outcome.Error = "file";
        } catch (const EMathError&) {
            outcome.Error = "math";
        } catch (const EListError&) {
            outcome.Error = "list";
        } catch (const std::exception& e) {
            outcome.Error = std::string("other: ") + e.what();
        }
        fault.reset();  // the solver's own release must not meet the fault
    }
    outcome.Files = DumpFiles();
    EXPECT_TRUE(test::SwapFilesHere().empty());
    std::filesystem::current_path(home);
    return outcome;
}

void ExpectSameEnding(const Ending& E, const std::string& ExpectedError) {
    static int serial = 0;
    const std::string tag = std::to_string(serial++);
    const Outcome literal = RunIn("literal-" + tag, true, E);
    const Outcome deferred = RunIn("deferred-" + tag, false, E);
    EXPECT_EQ(literal.Error, ExpectedError) << E.Name;
    EXPECT_EQ(deferred.Error, literal.Error) << E.Name;
    for (const char* name : kDumps) EXPECT_EQ(deferred.Files.at(name), literal.Files.at(name)) << E.Name << ": " << name;
}

/// n = 9, w = 2: the rows in Special as given, every other row 2·x_i.
SolverSystem Trap(std::string Name, std::map<int, std::vector<std::pair<int, Extended>>> Special) {
    std::vector<std::vector<std::pair<int, Extended>>> rows(9);
    for (int i = 0; i < 9; ++i) rows[static_cast<std::size_t>(i)] = Special.count(i) ? Special[i] : std::vector<std::pair<int, Extended>>{{i, 2}};
    rows[8] = {{6, 0.5L}, {8, 2}};  // keeps w = 2 whatever the special rows hold
    return test::FromRows(std::move(Name), std::move(rows), std::vector<Extended>(9, 1));
}

TEST_F(ListArrayOptimalDumps, EveryEndingLeavesTheFilesOfTheStepByStepRewrite) {
    const SolverSystem band = test::RandomBand(12, 3, 41);
    const int bandSteps = 12, formSteps = 4;
    std::vector<std::pair<Ending, std::string>> endings = {
        {{"success", band}, "none"},
        {{"diagonal success", test::RandomBand(6, 0, 3)}, "none"},
        {{"dense success", test::RandomBand(5, 4, 3)}, "none"},
        // Row 5: its first step overflows (1e10·1e300) right after b_5 was
        // stored, in its second entry, the first one already formed.
        {{"overflow in a first step",
          Trap("first step", {{3, {{3, 1e-200L}, {4, 1e-190L}, {5, 1e100L}}}, {5, {{3, 1e10L}, {5, 1}}}})},
         "math"},
        // Row 6: the same in its second step, after the first one was dumped.
        {{"overflow in a second step",
          Trap("second step",
               {{4, {{4, 1}}}, {5, {{5, 1e-200L}, {6, 1e-190L}, {7, 1e100L}}}, {6, {{4, 1}, {5, 1e10L}, {6, 1}}}})},
         "math"},
        // Row 5 reduces to a zero pivot in the forward pass.
        {{"zero pivot in the forward pass",
          test::FromRows("late zero pivot",
                         {{{0, 2}}, {{1, 2}}, {{2, 2}}, {{3, 2}}, {{4, 1}, {5, 1}}, {{4, 1}, {5, 1}, {6, 1}},
                          {{5, 1}, {6, 2}}, {{7, 2}}, {{8, 2}}},
                         {1, 1, 1, 1, 1, 1, 1, 1, 1})},
         "math"},
        {{"zero pivot in the filling pass", test::FromRows("first zero", {{{1, 1}}, {{0, 1}, {1, 1}}}, {1, 1})}, "math"},
        {{"row without coefficients", test::FromRows("empty", {{{0, 1}}, {}, {{2, 1}}}, {1, 1, 1})}, "list"},
        {{"supplier fails in the forward pass", band, {}, bandSteps + formSteps + 4}, "other: supplier failed"},
        {{"swap file cannot be emptied", band, {}, 0, TSwapOperation::Truncate}, "file"},
        {{"swap file cannot be written", band, {}, 0, TSwapOperation::Write}, "file"},
        {{"swap file cannot be read", band, {}, 0, TSwapOperation::Read}, "file"},
        {{"work dump is a directory", band,
          [](RecordingProgress&) {
              std::filesystem::remove(kDumpWorkFile);
              std::filesystem::create_directory(kDumpWorkFile);
          }},
         "file"},
        {{"vector dump is a directory", band,
          [](RecordingProgress&) {
              std::filesystem::remove(kDumpVectorFile);
              std::filesystem::create_directory(kDumpVectorFile);
          }},
         "file"},
        {{"matrix dump is a directory", band,
          [](RecordingProgress&) {
              std::filesystem::remove(kDumpMatrixFile);
              std::filesystem::create_directory(kDumpMatrixFile);
          }},
         "file"},
    };
    for (const auto& [ending, error] : endings) ExpectSameEnding(ending, error);
}

TEST_F(ListArrayOptimalDumps, ACancelAtAnyStepLeavesTheFilesOfTheStepByStepRewrite) {
    for (const SolverSystem& sys : {test::RandomBand(10, 2, 17), test::RandomBand(7, 0, 2), test::RandomBand(9, 1, 4)}) {
        RecordingProgress counting;
        {
            test::ScopedPrecision precision(test::kDouble);
            TDAOGaus solver(static_cast<std::uint16_t>(sys.N), test::MakeSupplier(sys), counting);
            solver.Prepare();
            solver.Solve();
        }
        for (long k = 0; k < counting.TotalSteps; ++k) {
            Ending e{sys.Name + " cancelled after " + std::to_string(k), sys,
                     [k](RecordingProgress& p) { p.CancelAfter(k); }};
            ExpectSameEnding(e, "cancel");
        }
    }
}

/// Turns a dump file into a directory once the run has made Steps steps,
/// as a file that stops being writable in the middle of a run.
class BlockingProgress : public RecordingProgress {
public:
    BlockingProgress(long Steps, const char* File) : steps_(Steps), file_(File) {}
    void StepProgress(int Value = 0) override {
        if (TotalSteps == steps_) {
            std::filesystem::remove(file_);
            std::filesystem::create_directory(file_);
        }
        RecordingProgress::StepProgress(Value);
    }

private:
    long steps_;
    const char* file_;
};

TEST_F(ListArrayOptimalDumps, ADumpThatCannotBeWrittenLaterStillEndsTheRunWithAnError) {
    const SolverSystem sys = test::RandomBand(12, 3, 41);
    const long forwardStart = 12 + 4;
    for (const char* file : {kDumpVectorFile, kDumpWorkFile}) {
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(std::string(file) + (cancel ? " then cancel" : ""));
            test::ScopedPrecision precision(test::kDouble);
            BlockingProgress progress(forwardStart + 2, file);
            if (cancel) progress.CancelAfter(forwardStart + 5);
            TDAOGaus solver(12, test::MakeSupplier(sys), progress);
            solver.Prepare();
            // The failing write came before the cancel, so it is what ends the run.
            EXPECT_THROW(solver.Solve(), EInOutError);
            EXPECT_FALSE(solver.Solved);
            std::filesystem::remove(file);
        }
    }
}

} // namespace
} // namespace zynt
