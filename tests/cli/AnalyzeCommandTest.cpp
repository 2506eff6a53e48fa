// zynt-solve --analyze: the analysis as "key: value" lines on stdout, the
// log on stderr, the exit statuses of a run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "solvers/MethodRegistry.h"

namespace zynt {
namespace {

namespace fs = std::filesystem;

class AnalyzeCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zynt-analyze-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& Name, const std::string& Text) const {
        const fs::path path = dir_ / Name;
        std::ofstream(path) << Text;
        return path.string();
    }
    test::ProcessResult Run(const std::vector<std::string>& Args) const {
        return test::RunProcess(ZYNT_SOLVE_PATH, Args, dir_.string(), {"LC_ALL=C"});
    }
    static std::map<std::string, std::string> Keys(const std::string& Out) {
        std::map<std::string, std::string> keys;
        std::istringstream in(Out);
        for (std::string line; std::getline(in, line);) {
            const auto colon = line.find(": ");
            EXPECT_NE(colon, std::string::npos) << line;
            if (colon != std::string::npos) keys[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return keys;
    }

    fs::path dir_;
};

TEST_F(AnalyzeCommandTest, PrintsTheAnalysisAsKeyValueLines) {
    // tridiagonal, symmetric, weakly dominant: the band method
    std::string text;
    const int n = 40;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) text += (j == i ? "2" : (j == i - 1 || j == i + 1) ? "-1" : "0") + std::string("\t");
        text += i == 0 ? "-1\n" : "0\n";
    }
    const test::ProcessResult r = Run({"--analyze", Write("poisson.txt", text)});
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::map<std::string, std::string> keys = Keys(r.Out);
    EXPECT_EQ(keys["order"], "40");
    EXPECT_EQ(keys["nonzero_coefficients"], "118");
    EXPECT_EQ(keys["nonzero_free_terms"], "1");
    EXPECT_EQ(keys["half_band"], "1");
    EXPECT_EQ(keys["symmetric"], "да");
    EXPECT_EQ(keys["diagonally_dominant"], "да");
    EXPECT_EQ(keys["zero_rows"], "нет");
    EXPECT_EQ(keys["method"], MethodNames[2]);
    EXPECT_EQ(keys["method_index"], "2");
    // κ₁ of this matrix is (n + 1)²/2 = 840.5, the estimate to three digits
    EXPECT_EQ(keys["condition_1"], "840");
    EXPECT_NE(r.Err.find("Анализ системы"), std::string::npos);
    EXPECT_NE(r.Err.find("Рекомендуемый метод: " + MethodNames[2]), std::string::npos);
}

TEST_F(AnalyzeCommandTest, ExitStatusesAreThoseOfARun) {
    // a zero row: the analysis finishes and says the system is singular
    const test::ProcessResult singular = Run({"--analyze", Write("zero.txt", "1\t2\t1\n0\t0\t1\n")});
    EXPECT_EQ(singular.Status, 0) << singular.Err;
    EXPECT_NE(singular.Out.find("zero_rows: 2\n"), std::string::npos) << singular.Out;
    EXPECT_NE(singular.Out.find("method_index: -1\n"), std::string::npos) << singular.Out;
    // a file that is no system: refused before any analysis, as before a run
    const test::ProcessResult bad = Run({"--analyze", Write("bad.txt", "1\tx\t1\n0\t1\t1\n")});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_TRUE(bad.Out.empty());
    // no file: a usage error
    EXPECT_EQ(Run({"--analyze"}).Status, 2);
}

} // namespace
} // namespace zynt
