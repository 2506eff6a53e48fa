// A run that fails on a file (a full disk, a dump that cannot be written) says
// which file and why in the cause beside its closing line.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/CalculationRunner.h"
#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "progress/NullProgressChannel.h"
#include "solvers/MethodRegistry.h"
#include "solvers/SwapFile.h"
#include "storage/SafeWriter.h"
#include "support/TempDir.h"

namespace zynt {
namespace {

namespace fs = std::filesystem;

/// A tridiagonal system of order 40: a band the swap-file methods write out.
SystemGrid Tridiagonal() {
    SystemGrid grid(40);
    for (int r = 1; r <= 40; ++r) {
        grid.SetCell(r, r, "4");
        if (r > 1) grid.SetCell(r, r - 1, "1");
        if (r < 40) grid.SetCell(r, r + 1, "1");
        grid.SetCell(r, 41, "-1");
    }
    return grid;
}

struct FileFault {
    const char* Name;
    int Method;
    std::function<std::shared_ptr<void>()> Inject;  // the fault's guard, held for the run
    std::string CauseStart;  // the cause begins with this …
    std::string CauseEnd;    // … and ends with this
};

class InputOutputCause : public ::testing::TestWithParam<FileFault> {
protected:
    test::WorkInTempDir dir_{"io-cause"};  // the dumps and the swap file go to the current folder
};

TEST_P(InputOutputCause, NamesTheFileAndTheReason) {
    const FileFault& f = GetParam();
    const SystemGrid grid = Tridiagonal();
    const CalculationInput input{MethodNames[static_cast<std::size_t>(f.Method)], grid.OrderText(), grid.Copy(), '.', {}};
    TNullProgressChannel progress;
    RunFailure failure;
    const std::shared_ptr<void> fault = f.Inject();
    EXPECT_EQ(RunCalculation(input, progress, [](int, std::string_view) {}, &failure), RunOutcome::Failed);
    const std::string start = f.CauseStart;
    const std::string cause = failure.Cause;
    EXPECT_EQ(cause.substr(0, start.size()), start) << cause;
    ASSERT_GE(cause.size(), f.CauseEnd.size()) << cause;
    EXPECT_EQ(cause.substr(cause.size() - f.CauseEnd.size()), f.CauseEnd) << cause;
    for (const auto& e : fs::directory_iterator(dir_.Path()))
        EXPECT_NE(e.path().filename().string().rfind("matr", 0), 0u) << "a swap file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InputOutputCause,
    ::testing::Values(
        FileFault{"DumpOnAFullDisk", 6, [] { return std::make_shared<ScopedWriteFailure>(0); },
                  "Не удалось записать «a.txt»: No space left on device", ""},
        FileFault{"SwapFileOnAFullDisk", 3, [] { return std::make_shared<ScopedSwapFault>(TSwapOperation::Write); },
                  "Не удалось записать файл подкачки «" + (fs::temp_directory_path() / "zynt-io-cause-").string(),
                  ".tmp»: No space left on device"},
        FileFault{"SwapFileThatCannotBeCreated", 4, [] { return std::make_shared<ScopedSwapFault>(TSwapOperation::Create); },
                  "Не удалось создать файл подкачки «", ".tmp»: No space left on device"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zynt
