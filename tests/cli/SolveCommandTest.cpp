// zynt-solve, run as a program on files made in a temporary folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "solvers/MethodRegistry.h"
#include "support/TempDir.h"
#include "text/NumberText.h"

namespace zynt {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::ProcessResult;
using test::RunProcess;

const std::string kRule(47, '-');

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class SolveCommandTest : public ::testing::Test {
protected:
    std::string Path(const std::string& Name) const { return (dir_ / Name).string(); }

    // Rows of n coefficients and the free term, written as the text format writes them.
    std::string WriteText(const std::string& Name, const std::vector<std::vector<std::string>>& Rows) const {
        std::ofstream out(Path(Name), std::ios::binary);
        for (const auto& row : Rows) {
            for (const auto& field : row) out << field << '\t';
            out << "\r\n";
        }
        return Path(Name);
    }

    std::string WriteDense(const std::string& Name, const std::vector<double>& Values) const {
        std::ofstream out(Path(Name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(Values.data()),
                  static_cast<std::streamsize>(Values.size() * sizeof(double)));
        return Path(Name);
    }

    // A sparse file of order n: a_ii = Diagonal, b_i = Free, and with Arrow
    // also a_0j = a_i0 = 1, which fills every row once column 0 is eliminated.
    std::string WriteSparse(const std::string& Name, std::uint16_t n, long double Diagonal, long double Free,
                            bool Arrow = false) const {
        std::ofstream out(Path(Name), std::ios::binary);
        const auto record = [&out](std::uint16_t Row, std::uint16_t Col, long double Value) {
            unsigned char bytes[24] = {};
            std::memcpy(bytes, &Row, 2);
            std::memcpy(bytes + 2, &Col, 2);
            std::memcpy(bytes + 8, &Value, 10);
            out.write(reinterpret_cast<const char*>(bytes), 24);
        };
        record(n, 0, 0);
        for (std::uint16_t i = 0; i < n; ++i) {
            if (Arrow && i > 0) record(i, 0, 1);
            record(i, i, Diagonal);
            if (Arrow && i == 0)
                for (std::uint16_t j = 1; j < n; ++j) record(0, j, 1);
            record(i, n, Free);
        }
        return Path(Name);
    }

    // A sparse file of order n whose band (half width w) fills up as it is
    // eliminated: a_ii = 8 with ones at i ± 1 and i ± w, b_i = −1. The
    // swap-file methods take seconds on it for n = 20,000 and w = 300.
    std::string WriteFillingBand(const std::string& Name, std::uint16_t n, std::uint16_t w) const {
        std::ofstream out(Path(Name), std::ios::binary);
        const auto record = [&out](std::uint16_t Row, std::uint16_t Col, long double Value) {
            unsigned char bytes[24] = {};
            std::memcpy(bytes, &Row, 2);
            std::memcpy(bytes + 2, &Col, 2);
            std::memcpy(bytes + 8, &Value, 10);
            out.write(reinterpret_cast<const char*>(bytes), 24);
        };
        record(n, 0, 0);
        for (std::uint16_t i = 0; i < n; ++i) {
            if (i >= w) record(i, static_cast<std::uint16_t>(i - w), 1);
            if (i >= 1) record(i, static_cast<std::uint16_t>(i - 1), 1);
            record(i, i, 8);
            if (i + 1 < n) record(i, static_cast<std::uint16_t>(i + 1), 1);
            if (i + w < n) record(i, static_cast<std::uint16_t>(i + w), 1);
            record(i, n, -1);
        }
        return Path(Name);
    }

    /// The swap files left in the test's folder.
    std::vector<std::string> SwapFilesLeft() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("matr", 0) == 0) names.push_back(name);
        }
        return names;
    }

    ProcessResult Solve(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {}) const {
        return RunProcess(ZYNT_SOLVE_PATH, Args, dir_.string(), Env);
    }

    test::TempDir folder_{"solve"};
    const fs::path dir_ = folder_.Path();
};

// 2·x_0 + 4 = 0, x_1 − 3 = 0
const std::vector<std::vector<std::string>> kExample = {{"2", "0", "4"}, {"0", "1", "-3"}};

TEST_F(SolveCommandTest, SolvesAndLogsEveryLineOfTheProgressLog) {
    const std::string file = WriteText("example.txt", kExample);
    struct Case {
        std::vector<std::string> Args;
        std::string Method;
    };
    const std::vector<Case> cases = {
        {{file}, MethodNames[1]},
        {{"-m", "0", file}, MethodNames[0]},
        {{"--method", MethodNames[7], file}, MethodNames[7]},
        {{"--method=8", "-p", "EXTENDED", file}, MethodNames[8]},
        {{"-m5", "--precision=double", "--", file}, MethodNames[5]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        const ProcessResult r = Solve(c.Args);
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Out, "-2\n3\n");
        // Not a terminal: no live line, and stages under a second leave no line.
        const std::vector<std::string> log = {"Решение ZYNT: " + c.Method, "Порядок системы: 2",
                                              "Среднеквадратичная погрешность 0",
                                              "Общее время расчета: 00:00", kRule};
        EXPECT_EQ(Lines(r.Err), log);
        EXPECT_EQ(r.Err.find_first_of("\r\x1b"), std::string::npos);
    }
}

TEST_F(SolveCommandTest, PrintsZeroForAZeroUnknownAndReadsTheDenseFormat) {
    // 5·x_0 = 0, x_1 − 3 = 0, row by row with the free terms
    const std::string file = WriteDense("zero.mt", {5, 0, 0, 0, 1, -3});
    const ProcessResult r = Solve({"-m", "0", file});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "0\n3\n");
}

// 3·x_0 + 1 = 0, 7·x_1 − 2 = 0: unknowns that 15 digits do not hold. With
// --exact each is the shortest text that reads back to the value computed:
// a double where the method stores doubles, all 80 bits where it stores those.
TEST_F(SolveCommandTest, ExactPrintsEveryUnknownToTheLastBit) {
    const std::string file = WriteText("sevenths.txt", {{"3", "0", "1"}, {"0", "7", "-2"}});
    const std::string doubles = "-0.33333333333333331483\n0.28571428571428569843\n";
    const std::string extendeds = "-0.33333333333333333334\n0.28571428571428571428\n";
    struct Case {
        std::vector<std::string> Args;
        std::string Out;
    };
    const std::vector<Case> cases = {
        {{file}, "-0.333333333333333\n0.285714285714286\n"},
        {{"--exact", file}, doubles},
        // the band method hands out the doubles it keeps, the iterations their own
        {{"-m", "2", "--exact", file}, doubles},
        {{"-m", "8", "-p", "DOUBLE", "--exact", file}, doubles},
        {{"-m", "1", "-p", "EXTENDED", "--exact", file}, extendeds},
        {{"-m", "2", "-p", "EXTENDED", "--exact", file}, extendeds},
        // the array methods store doubles at every precision
        {{"-m", "7", "-p", "EXTENDED", "--exact", file}, doubles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        const ProcessResult r = Solve(c.Args);
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Out, c.Out);
    }
    // the texts are those values to the last bit
    const std::vector<std::string> lines = Lines(doubles + extendeds);
    const Extended values[] = {static_cast<double>(-1.0L / 3), static_cast<double>(2.0L / 7), -1.0L / 3, 2.0L / 7};
    for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(StrToFloat(lines[k]), values[k]) << lines[k];

    // a system read from a binary file whose numbers need 17 digits: x = (1, 3) exactly
    const std::string binary = WriteDense("two.mt", {1, 1, -4, 1, 1.0000000000011369, -4.000000000003411});
    const ProcessResult exact = Solve({"-p", "EXTENDED", "--exact", binary});
    EXPECT_EQ(exact.Status, 0) << exact.Err;
    EXPECT_EQ(exact.Out, "1\n3\n");
}

TEST_F(SolveCommandTest, ListsTheMethodsAndShowsHelp) {
    const ProcessResult list = Solve({"--list-methods"});
    EXPECT_EQ(list.Status, 0);
    std::string expected;
    for (int i = 0; i < MethodCount; ++i) expected += std::to_string(i) + "\t" + MethodNames[static_cast<std::size_t>(i)] + "\n";
    EXPECT_EQ(list.Out, expected);

    for (const char* option : {"-h", "--help"}) {
        const ProcessResult help = Solve({option});
        EXPECT_EQ(help.Status, 0);
        EXPECT_EQ(help.Out.rfind("Usage: zynt-solve [options] FILE\n", 0), 0u) << help.Out;
        EXPECT_NE(help.Out.find("--list-methods"), std::string::npos);
        EXPECT_TRUE(help.Err.empty());
    }
}

TEST_F(SolveCommandTest, VersionIsOneLineAndSolvesNothing) {
    const std::string file = WriteText("example.txt", kExample);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"--version", file}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult r = Solve(args);
        EXPECT_EQ(r.Status, 0);
        EXPECT_EQ(r.Out, "zynt-solve " ZYNT_VERSION "\n");
        EXPECT_TRUE(r.Err.empty()) << r.Err;
    }
}

TEST_F(SolveCommandTest, UsageErrorsExitWithTwoAndSolveNothing) {
    const std::string file = WriteText("example.txt", kExample);
    const std::vector<std::vector<std::string>> cases = {
        {},                                 // no file
        {file, file},                       // two files
        {"-m"},                             // no value
        {"-m", "10", file},                 // no such index
        {"-m", "-1", file},
        {"-m", "Метод \u0413\u0430\u0443\u0441\u0441\u0430", file},  // all Cyrillic: not a method name
        {"-m", "метод Гауcса", file},       // names are exact
        {"-p", "QUAD", file},
        {"--precision", "", file},
        {"--bogus", file},
        {"-x", file},
        {"--help=yes"},
        {"--version=yes"},
        // the iteration settings: C notation, ω inside (0, 2), a positive tolerance, whole sweeps
        {"--omega", "2", file},
        {"--omega=0", file},
        {"--omega", "1,5", file},
        {"--omega", file},
        {"--tolerance", "0", file},
        {"--tolerance=-1e-5", file},
        {"--relative-tolerance", "x", file},
        {"--tolerance", "1e-5", "--relative-tolerance", "1e-5", file},
        {"--max-sweeps", "-1", file},
        {"--max-sweeps", "1.5", file},
        {"--max-sweeps", "99999999999999999999", file},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult r = Solve(args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_TRUE(r.Out.empty());
        EXPECT_NE(r.Err.find("zynt-solve: "), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("Решение ZYNT"), std::string::npos);
    }
}

TEST_F(SolveCommandTest, UnknownFormatIsRefusedByItsExtension) {
    for (const char* name : {"example.dat", "EXAMPLE.TXT", "example.Mt", "example", "dir.mt/example"}) {
        SCOPED_TRACE(name);
        const ProcessResult r = Solve({name});
        EXPECT_EQ(r.Status, 2);
        EXPECT_TRUE(r.Out.empty());
        EXPECT_EQ(r.Err, "Неизвестный формат\n");
    }
}

TEST_F(SolveCommandTest, UnreadableFileExitsWithTwoAndTheReason) {
    fs::create_directories(dir_ / "folder.mt");
    const std::vector<std::string> files = {
        Path("missing.txt"),
        Path("folder.mt"),
        WriteDense("short.mt", {1, 2, 3}),                  // three records: an order below 2
        WriteText("letters.txt", {{"2", "a", "4"}, {"0", "1", "-3"}}),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const ProcessResult r = Solve({file});
        EXPECT_EQ(r.Status, 2);
        EXPECT_TRUE(r.Out.empty());
        const std::vector<std::string> lines = Lines(r.Err);
        ASSERT_EQ(lines.size(), 1u) << r.Err;
        EXPECT_EQ(lines[0].rfind("Ошибка чтения файла: ", 0), 0u) << r.Err;
        EXPECT_GT(lines[0].size(), std::string("Ошибка чтения файла: ").size());
    }
}

TEST_F(SolveCommandTest, FailedRunExitsWithOneAfterItsClosingLine) {
    // A zero first pivot stops Gauss without pivoting; a bad cell stops every method.
    const std::string singular = WriteText("singular.txt", {{"0", "1", "1"}, {"1", "0", "1"}});
    for (const auto& args : std::vector<std::vector<std::string>>{{"-m", "0", singular}, {"-m", "7", singular}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult r = Solve(args);
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(r.Out.empty());
        // The log ends with its closing line; the cause follows it.
        const std::vector<std::string> lines = Lines(r.Err);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front().rfind("Решение ZYNT: ", 0), 0u);
        EXPECT_EQ(lines[lines.size() - 2], "Ошибка решения ZYNT");
        EXPECT_EQ(lines.back().rfind("zynt-solve: ", 0), 0u) << r.Err;
        EXPECT_GT(lines.back().size(), std::string("zynt-solve: ").size());
    }
    const ProcessResult pivoted = Solve({"-m", "1", singular});
    EXPECT_EQ(pivoted.Status, 0) << pivoted.Err;
    EXPECT_EQ(pivoted.Out, "-1\n-1\n");
}

TEST_F(SolveCommandTest, TheIterationSettingsReachTheRunAndALimitFailsItWithItsCause) {
    // x_0 + 0.99·x_1 − 1 = 0 twice over: between 300 and 400 sweeps at ω = 1, fewer at ω = 1.3
    const std::string slow = WriteText("slow.txt", {{"1", "0.99", "-1"}, {"0.99", "1", "-1"}});
    const ProcessResult limited = Solve({"-m", "9", "--max-sweeps", "300", slow});
    EXPECT_EQ(limited.Status, 1);
    EXPECT_TRUE(limited.Out.empty());
    const std::vector<std::string> lines = Lines(limited.Err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Ошибка решения ZYNT");
    EXPECT_EQ(lines.back().rfind("zynt-solve: Достигнут предел в 300 итераций: среднеквадратичная погрешность ", 0), 0u)
        << limited.Err;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-m", "9", "--omega", "1.3", "--max-sweeps=300", slow},
             {"-m", "9", "--max-sweeps", "400", slow},
             // relative to rms(b) = 1, so the same bound as the absolute default
             {"-m", "8", "--relative-tolerance", "1e-5", "--max-sweeps", "400", slow}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult r = Solve(args);
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(Lines(r.Out).size(), 2u);
    }
}

TEST_F(SolveCommandTest, StorageBeyondTheMachineExitsWithThree) {
    // The array method needs 8·n² bytes at once: 28.8 GB for order 60,000.
    const std::string file = WriteSparse("large.rmt", 60000, 1, -1);
    const ProcessResult r = Solve({"-m", "7", file});
    EXPECT_EQ(r.Status, 3) << r.Err;
    EXPECT_TRUE(r.Out.empty());
    const std::vector<std::string> lines = Lines(r.Err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Недостаточно памяти");
    EXPECT_EQ(lines.back().rfind("zynt-solve: ", 0), 0u) << r.Err;
}

TEST_F(SolveCommandTest, AFileWhoseSystemWillNotFitExitsWithThreeBeforeItIsRead) {
    // a dense file of order 60,000: 28.8 GB of zeros that take no disk, and a
    // grid of well over 100 GB
    const std::string file = Path("large.mt");
    std::ofstream(file, std::ios::binary).close();
    fs::resize_file(file, std::uint64_t{8} * 60000 * 60001);
    const ProcessResult r = Solve({"-m", "7", file});
    EXPECT_EQ(r.Status, 3) << r.Err;
    EXPECT_TRUE(r.Out.empty());
    EXPECT_EQ(r.Err, "Недостаточно памяти\n");
}

TEST_F(SolveCommandTest, CtrlCCancelsTheRunAndExitsWith130) {
    // Eliminating the first column fills every row: minutes of work.
    const std::string file = WriteSparse("long.rmt", 3000, 3000, -1, true);
    ChildProcess child(ZYNT_SOLVE_PATH, {"-m", "0", file}, dir_.string());
    ASSERT_TRUE(child.ReadUntil([](const std::string& Err) { return Err.find("Порядок системы: 3000\n") != std::string::npos; }))
        << "the run did not start";
    child.Signal(SIGINT);
    const ProcessResult r = child.Finish();
    EXPECT_EQ(r.Status, 130) << r.Err;
    EXPECT_TRUE(r.Out.empty());
    const std::vector<std::string> lines = Lines(r.Err);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Решение ZYNT: " + MethodNames[0]);
    EXPECT_EQ(lines.back(), "Расчет преран");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_NE(lines[i], "Расчет преран");
}

TEST_F(SolveCommandTest, LiveLineOnATerminalIsErasedBeforeEveryLogLine) {
    // Every log line repaints the live line, however short the run.
    const std::string file = WriteSparse("medium.rmt", 900, 2, -2);
    ChildProcess child(ZYNT_SOLVE_PATH, {"-m", "0", file}, dir_.string(), {}, true);
    const ProcessResult r = child.Finish();
    EXPECT_EQ(r.Status, 0) << r.Err;

    // The live line starts with a carriage return and an erase; a log line
    // never shares its screen line with a live line.
    EXPECT_NE(r.Err.find("\r\x1b[K"), std::string::npos) << "no live line was painted";
    std::vector<std::string> log;
    for (std::string line : Lines(r.Err)) {
        const std::size_t erased = line.rfind("\r\x1b[K");
        if (erased != std::string::npos) line.erase(0, erased + 4);
        if (!line.empty()) log.push_back(line);
    }
    ASSERT_GE(log.size(), 5u) << r.Err;
    EXPECT_EQ(log[0], "Решение ZYNT: " + MethodNames[0]);
    EXPECT_EQ(log[1], "Порядок системы: 900");
    EXPECT_EQ(log.back(), kRule);
    EXPECT_EQ(log[log.size() - 2].rfind("Общее время расчета: ", 0), 0u);
    EXPECT_EQ(r.Err.substr(r.Err.size() - kRule.size() - 2), kRule + "\r\n") << "the live line was not erased";
    // The stdout holds 900 unknowns of value 1.
    EXPECT_EQ(r.Out, [] { std::string s; for (int i = 0; i < 900; ++i) s += "1\n"; return s; }());
}

TEST_F(SolveCommandTest, DecimalSeparatorComesFromTheLocale) {
    // A locale whose only definition is a decimal comma, built into the test folder.
    {
        std::ofstream source(Path("comma.def"));
        source << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
    }
    const std::string build = "localedef -c -i " + Path("comma.def") + " -f ANSI_X3.4-1968 " + Path("xx_XX") +
                              " >/dev/null 2>&1";
    [[maybe_unused]] const int built = std::system(build.c_str());  // warns of the categories it lacks
    if (!fs::exists(dir_ / "xx_XX" / "LC_NUMERIC")) GTEST_SKIP() << "localedef is not available";
    const std::vector<std::string> comma = {"LOCPATH=" + dir_.string(), "LC_ALL=", "LANG=C", "LC_NUMERIC=xx_XX"};

    // 0,5·x_0 + 1,25 = 0 → x_0 = −2,5
    const std::string file = WriteText("comma.txt", {{"0,5", "0", "1,25"}, {"0", "1", "-3"}});
    const ProcessResult r = Solve({file}, comma);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "-2,5\n3\n");

    const ProcessResult point = Solve({file}, {"LC_ALL=C"});
    EXPECT_EQ(point.Status, 2) << point.Err;  // "0,5" is no number with a decimal point
}

TEST_F(SolveCommandTest, SwapFilesGoToTheCurrentDirectory) {
    const std::string file = WriteText("example.txt", kExample);
    const ProcessResult r = Solve({"-m", "6", file});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "-2\n3\n");
    EXPECT_TRUE(fs::exists(dir_ / "a.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "b.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "matr.tmp"));
}

// Attacks of a hostile user or a careless script ------------------------------

struct SignalCase {
    const char* Name;
    int Signal;
    bool Cancels;  // the run ends with "Расчет преран"; else the process is killed
};

class SolveSignals : public SolveCommandTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SolveSignals, DuringASwapFileRunLeaveNoSwapFileBehind) {
    const SignalCase c = GetParam();
    const std::string file = WriteFillingBand("band.rmt", 20000, 300);
    ChildProcess child(ZYNT_SOLVE_PATH, {"-m", "3", file}, dir_.string());
    ASSERT_TRUE(child.ReadUntil([](const std::string& Err) { return Err.find("Ширина ленты: 601\n") != std::string::npos; }))
        << "the run did not start";
    // the swap file is made right after the band is measured; let the forward pass fill it
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.Signal(c.Signal);
    const ProcessResult r = child.Finish();
    EXPECT_EQ(r.Status, 128 + c.Signal) << r.Err;
    EXPECT_TRUE(r.Out.empty());
    if (c.Cancels) {
        const std::vector<std::string> lines = Lines(r.Err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Расчет преран") << r.Err;
    }
    EXPECT_EQ(SwapFilesLeft(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Attacks, SolveSignals,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, true}, SignalCase{"Terminate", SIGTERM, true},
                                           SignalCase{"HangUp", SIGHUP, true}, SignalCase{"Kill", SIGKILL, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SolveCommandTest, AFifoAsTheFileIsRefusedAtOnce) {
    const std::string fifo = Path("pipe.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChildProcess child(ZYNT_SOLVE_PATH, {fifo}, dir_.string());
    const bool ended = child.ReadUntil([](const std::string& Err) { return Err.find('\n') != std::string::npos; },
                                       std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "zynt-solve waits for a writer of the FIFO";
    const ProcessResult r = child.Finish();
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "Ошибка чтения файла: Не удалось открыть «" + fifo + "»: это не обычный файл\n");
}

TEST_F(SolveCommandTest, AnOutputThatCannotBeWrittenIsReportedWithOne) {
    const std::string file = WriteText("example.txt", kExample);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--list-methods"}, {file}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult r = test::RunWithStdout(ZYNT_SOLVE_PATH, args, dir_.string(), full);
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find("zynt-solve: cannot write to the standard output: No space left on device\n"),
                  std::string::npos) << r.Err;
    }
    close(full);

    // A pipe whose reader has gone, as in `zynt-solve … | head -0`: no death by SIGPIPE.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    const ProcessResult r = test::RunWithStdout(ZYNT_SOLVE_PATH, {file}, dir_.string(), pipeEnds[1]);
    close(pipeEnds[1]);
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("zynt-solve: cannot write to the standard output: Broken pipe\n"), std::string::npos) << r.Err;
}

TEST_F(SolveCommandTest, TwoDumpingRunsInOneFolderBothSucceed) {
    // A long vector dump (b.txt) written by both runs at about the same time.
    const std::string file = WriteFillingBand("band.rmt", 60000, 5);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ChildProcess first(ZYNT_SOLVE_PATH, {"-m", "6", file}, dir_.string());
        ChildProcess second(ZYNT_SOLVE_PATH, {"-m", "6", file}, dir_.string());
        const ProcessResult a = first.Finish();
        const ProcessResult b = second.Finish();
        ASSERT_EQ(a.Status, 0) << a.Err;
        ASSERT_EQ(b.Status, 0) << b.Err;
        EXPECT_EQ(a.Out, b.Out);
    }
    for (const char* dump : {"a.txt", "b.txt", "l.txt"}) EXPECT_TRUE(fs::is_regular_file(dir_ / dump)) << dump;
    EXPECT_EQ(SwapFilesLeft(), std::vector<std::string>{});
}

struct DumpAttack {
    const char* Name;
    std::function<void(const fs::path& Dir)> Plant;
    int Status;
    std::string CauseLine;  // the last line of stderr after a failed run
};

class SolveDumpAttacks : public SolveCommandTest, public ::testing::WithParamInterface<DumpAttack> {};

TEST_P(SolveDumpAttacks, NeitherOverwriteAnotherFileNorFailWithoutACause) {
    const std::string file = WriteText("example.txt", kExample);
    std::ofstream(dir_ / "victim") << "precious";
    GetParam().Plant(dir_);
    const ProcessResult r = Solve({"-m", "6", file});
    EXPECT_EQ(r.Status, GetParam().Status) << r.Err;
    if (!GetParam().CauseLine.empty()) {
        const std::vector<std::string> lines = Lines(r.Err);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "Ошибка решения ZYNT");
        EXPECT_EQ(lines.back(), GetParam().CauseLine);
    }
    std::ifstream victim(dir_ / "victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "precious");
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, SolveDumpAttacks,
    ::testing::Values(
        DumpAttack{"LinksAtTheOldTemporaryNames",
                   [](const fs::path& Dir) {
                       for (const char* name : {"a.txt.~tmp", "b.txt.~tmp", "l.txt.~tmp"})
                           fs::create_symlink(Dir / "victim", Dir / name);
                   },
                   0, ""},
        DumpAttack{"ReadOnlyDump",
                   [](const fs::path& Dir) {
                       std::ofstream(Dir / "a.txt") << "the user's own";
                       fs::permissions(Dir / "a.txt", fs::perms::owner_read | fs::perms::group_read);
                   },
                   1, "zynt-solve: Не удалось записать «a.txt»: файл только для чтения"},
        DumpAttack{"DirectoryInPlaceOfADump", [](const fs::path& Dir) { fs::create_directory(Dir / "b.txt"); }, 1,
                   "zynt-solve: Не удалось записать «b.txt»: Is a directory"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zynt
