// zynt-solve end to end against its own solver stages.
//
// A dense system of order 2000 is written as a ".mt" file. The harness times
//   solver:  Prepare and Solve of the array method over rows held as numbers
//            (the stages the method itself logs: storage, forming, elimination,
//            back substitution), in a fresh process as zynt-solve runs them:
//            the matrix's memory is as new to it as to zynt-solve;
//   e2e:     the zynt-solve program on the file, from start to exit (reading,
//            the values of the stored numbers, the residual, the output included);
// and, to show where the rest goes, the solver stages repeated in this
// process (memory the previous run freed is reused), reading the file into a
// grid and the first conversion of every row. It prints the best of three
// wall times, the mean CPU times (the array method shares its work among
// threads) and the ratio e2e / solver.
//
// With --band it times instead zynt-solve -m 2 end to end on band systems of
// order 65,532 with half bands 10 and 100 (full-precision numbers in ".lmt"
// files) against the textbook band loop on a compact array in this process.
//
// Beside it, the least the end-to-end time can be: the elimination, plus
// the fresh memory that the grid and the linked rows of the band method take,
// faulted in by a new process on two threads (measured between the runs of
// zynt-solve, so the host's memory is in the same state); and the same
// work in this process, where memory freed by the run before is reused: the
// file read into a grid, and the shared run itself as zynt-solve asks for it
// (the cells' values, band width, forming, forward and back pass, residual,
// the unknowns' texts, freeing), which is what zynt-solve does but for
// starting and fresh memory.
//
// Usage: bench_cli [ORDER [PATH-TO-zynt-solve]]
//        bench_cli --band [PATH-TO-zynt-solve]
//        bench_cli --solver-stages ORDER   (the child: prints the seconds)
//        bench_cli --fault-in BYTES        (the child: prints the seconds)

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BandLoop.h"
#include "app/CalculationRunner.h"
#include "files/FileFormats.h"
#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "progress/DirectProgressChannel.h"
#include "progress/ProgressModel.h"
#include "solvers/Framework.h"
#include "solvers/MethodRegistry.h"
#include "storage/FreeList.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(const std::function<void()>& Work) {
    const auto start = Clock::now();
    Work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Best(int Runs, const std::function<void()>& Work) {
    double best = 1e300;
    for (int i = 0; i < Runs; ++i) best = std::min(best, Seconds(Work));
    return best;
}

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of this process (all its threads) and of its waited-for children.
double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double ChildrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::string SolvePath(int argc, char** argv) {
    if (argc > 2) return argv[2];
    // bench/bench_cli next to src/zynt-solve in the build tree
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "zynt-solve").string();
}

/// Program started with Args, its streams as Actions set them: spawned, not
/// forked, for a fork copies the page tables of this process's large systems
/// first, which is no part of the program's time. Actions is destroyed; -1
/// when the program could not start.
pid_t Spawn(const std::string& Program, const std::vector<std::string>& Args, posix_spawn_file_actions_t& Actions) {
    std::vector<char*> argv{const_cast<char*>(Program.c_str())};
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &Actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    return spawned == 0 ? pid : -1;
}

int RunProgram(const std::string& Program, const std::vector<std::string>& Args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = Spawn(Program, Args, actions);
    if (pid < 0) return 127;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// A dense, diagonally dominant system with numbers of full precision: row i
/// holds a_i0 … a_i,n−1 and b_i.
std::vector<double> MakeSystem(int n) {
    std::vector<double> a(static_cast<std::size_t>(n) * (n + 1));
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= n; ++j) a[static_cast<std::size_t>(i) * (n + 1) + j] = value(random);
        a[static_cast<std::size_t>(i) * (n + 1) + i] += n;
    }
    return a;
}

/// The solver over rows already held as numbers.
zynt::TRowSupplier NumbersOf(const std::vector<double>& a, int n) {
    return [&a, n](std::int32_t Row, zynt::TFreeList& List, zynt::Extended& B) {
        zynt::ClearAndFree(List);
        const double* row = a.data() + static_cast<std::size_t>(Row) * (n + 1);
        for (int j = 0; j < n; ++j) List.Add(j, row[j]);
        B = row[n];
    };
}

void SolverStages(const std::vector<double>& a, int n) {
    zynt::ProgressModel model;
    zynt::DirectProgressChannel channel(model);
    auto s = zynt::CreateSolver(zynt::MethodNames[7], static_cast<std::uint16_t>(n), NumbersOf(a, n), channel);
    s->Prepare();
    s->Solve();
}

/// Maps Bytes of fresh memory in huge pages where the system allows them and
/// writes to every page of it on two threads; the seconds that took.
double FaultIn(std::size_t Bytes) {
    const auto begin = std::chrono::steady_clock::now();
    void* memory = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return -1;
    madvise(memory, Bytes, MADV_HUGEPAGE);
    auto* bytes = static_cast<volatile char*>(memory);
    const auto touch = [bytes](std::size_t From, std::size_t To) {
        for (std::size_t at = From; at < To; at += 4096) bytes[at] = 1;
    };
    std::thread other(touch, Bytes / 2, Bytes);
    touch(0, Bytes / 2);
    other.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    munmap(memory, Bytes);
    return seconds;
}

/// This program again, in a fresh child process, with Args; what it prints
/// as seconds, and in Cpu its CPU seconds when it prints them too.
double SecondsFromChild(const std::vector<std::string>& Args, double& Cpu) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const pid_t pid = Spawn(fs::read_symlink("/proc/self/exe").string(), Args, actions);
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return -1;
    }
    char text[64] = {};
    const ssize_t got = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double wall = -1;
    if (got <= 0 || std::sscanf(text, "%lf %lf", &wall, &Cpu) != 2) return -1;
    return wall;
}

/// A band system of order N and half band W with numbers of full precision,
/// diagonally dominant, in the compact form of the band loop (row i: columns
/// i − W … i + W, 0 outside the matrix) and its free terms.
struct BandSystem {
    int N, W;
    std::vector<double> A, B;
};

BandSystem MakeBand(int N, int W) {
    BandSystem s{N, W, std::vector<double>(static_cast<std::size_t>(N) * (2 * W + 1), 0.0), std::vector<double>(N)};
    std::mt19937_64 random(65532);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int i = 0; i < N; ++i) {
        for (int j = std::max(0, i - W); j <= std::min(N - 1, i + W); ++j)
            s.A[static_cast<std::size_t>(i) * (2 * W + 1) + (j - i + W)] = value(random) + (i == j ? 2.0 * W + 1 : 0.0);
        s.B[i] = value(random);
    }
    return s;
}

/// The band file of S: the half band, then per row its clipped band and free term.
void WriteBand(const BandSystem& S, const std::string& File) {
    std::vector<double> records{static_cast<double>(S.W)};
    for (int i = 0; i < S.N; ++i) {
        for (int j = std::max(0, i - S.W); j <= std::min(S.N - 1, i + S.W); ++j)
            records.push_back(S.A[static_cast<std::size_t>(i) * (2 * S.W + 1) + (j - i + S.W)]);
        records.push_back(S.B[i]);
    }
    std::ofstream out(File, std::ios::binary);
    out.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size() * sizeof(double)));
}

/// zynt-solve -m 2 on a band file from start to exit against the textbook
/// band loop solving the same system in this process; prints the ratio.
bool CompareBand(const std::string& Solve, const fs::path& Dir, int W, double Target) {
    const int n = 65532;
    const BandSystem s = MakeBand(n, W);
    const std::string file = (Dir / ("band" + std::to_string(W) + ".lmt")).string();
    WriteBand(s, file);
    std::vector<double> a, v;
    const double loop = Best(3, [&] {
        a = s.A;
        v = s.B;
        zynt::bench::EliminateBand(n, W, a, v);
    });
    // the band method's own elimination (forward and back pass) on the same
    // system, its rows supplied as numbers, in this process
    const zynt::TRowSupplier rows = [&s](std::int32_t Row, zynt::TFreeList& List, zynt::Extended& B) {
        zynt::ClearAndFree(List);
        const double* band = s.A.data() + static_cast<std::size_t>(Row) * (2 * s.W + 1);
        for (int j = std::max(0, Row - s.W); j <= std::min(s.N - 1, Row + s.W); ++j) List.Add(j, band[j - Row + s.W]);
        B = s.B[static_cast<std::size_t>(Row)];
    };
    double elimination = 1e300;
    for (int run = 0; run < 3; ++run) {
        zynt::ProgressModel model;
        zynt::DirectProgressChannel channel(model);
        auto solver = zynt::CreateSolver(zynt::MethodNames[2], static_cast<std::uint16_t>(n), rows, channel);
        auto* gauss = dynamic_cast<zynt::TGaus*>(solver.get());
        if (gauss == nullptr) return false;
        gauss->Prepare();
        gauss->FormMatrix();
        elimination = std::min(elimination, Seconds([&] {
            gauss->ForwardPass();
            gauss->BackPass();
        }));
    }
    // the fresh memory of the grid (the file's numbers) and of the linked rows
    std::uint64_t cells = 0;
    for (int i = 0; i < n; ++i) cells += static_cast<std::uint64_t>(std::min(n - 1, i + W) - std::max(0, i - W) + 2);
    const std::uint64_t fresh = zynt::SystemGrid::MemoryForNumbers(static_cast<std::uint64_t>(n), cells, false) +
                                zynt::LinkedStorageBytes(static_cast<std::uint64_t>(n) * (2 * W + 1),
                                                         static_cast<std::uint64_t>(n));
    int status = 0;
    double e2e = 1e300, faultIn = 1e300;
    for (int run = 0; run < 3 && status == 0; ++run) {
        e2e = std::min(e2e, Seconds([&] { status = RunProgram(Solve, {"-m", "2", file}); }));
        double cpu = 0;
        const double t = SecondsFromChild({"--fault-in", std::to_string(fresh)}, cpu);
        if (t >= 0) faultIn = std::min(faultIn, t);
    }
    if (status != 0) {
        std::fprintf(stderr, "%s exited with %d\n", Solve.c_str(), status);
        return false;
    }
    // the same in this process, where the memory of the previous run is
    // reused: the file read into the grid, and the run itself as zynt-solve
    // asks for it (the cells' values, band width, forming, forward and back
    // pass, residual, the unknowns' texts, freeing)
    double warmRead = 1e300, warmRun = 1e300;
    for (int run = 0; run < 3 && status == 0; ++run) {
        std::shared_ptr<const zynt::GridCopy> grid;
        std::string orderText;
        warmRead = std::min(warmRead, Seconds([&] {
            zynt::SystemGrid system = zynt::ReadSystemFile(zynt::FileFormat::Band, file, '.');
            orderText = system.OrderText();
            grid = std::move(system).Copy();
        }));
        zynt::ProgressModel model;
        zynt::DirectProgressChannel channel(model);
        std::string text;
        const zynt::XSink sink = [&text](int, std::string_view Text) {
            text += Text;
            text += '\n';
        };
        // the values worked out as zynt-solve asks for them
        const zynt::CalculationInput input{zynt::MethodNames[2], orderText, std::move(grid), '.', {}, true};
        zynt::RunOutcome outcome = zynt::RunOutcome::Failed;
        warmRun = std::min(warmRun, Seconds([&] { outcome = zynt::RunCalculation(input, channel, sink); }));
        if (outcome != zynt::RunOutcome::Finished) status = -1;
    }
    if (status != 0) {
        std::fprintf(stderr, "the band run in this process failed\n");
        return false;
    }
    std::printf("band order %d, half band %d: zynt-solve -m 2 end to end %.3f s, textbook band loop %.3f s: "
                "ratio %.2f (target at most %.1f)\n",
                n, W, e2e, loop, e2e / loop, Target);
    std::printf("band order %d, half band %d: band method's elimination %.3f s: ratio %.2f to the loop (target at most 1.3)\n",
                n, W, elimination, elimination / loop);
    std::printf("band order %d, half band %d: fresh memory of the grid and the linked rows (%.0f MB) faulted in "
                "by a new process %.3f s; with the elimination: ratio %.2f to the loop\n",
                n, W, static_cast<double>(fresh) / 1e6, faultIn, (elimination + faultIn) / loop);
    std::printf("band order %d, half band %d: in this process, memory reused: reading %.3f s, "
                "the run (values, width, forming, forward and back pass, residual, texts, freeing) %.3f s: "
                "ratio %.2f and %.2f to the loop\n",
                n, W, warmRead, warmRun, warmRun / loop, (warmRead + warmRun) / loop);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--fault-in") {
        const double seconds = FaultIn(static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10)));
        std::printf("%.6f %.6f\n", seconds, 0.0);
        return seconds >= 0 ? 0 : 1;
    }
    if (argc > 2 && std::string(argv[1]) == "--solver-stages") {
        const int order = std::atoi(argv[2]);
        const std::vector<double> a = MakeSystem(order);
        const double cpu = ProcessCpu();
        const double wall = Seconds([&] { SolverStages(a, order); });
        std::printf("%.6f %.6f\n", wall, ProcessCpu() - cpu);
        return 0;
    }
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::string solve = SolvePath(argc, argv);
    const std::string method = zynt::MethodNames[7];
    const fs::path dir = fs::temp_directory_path() / ("zynt-bench-cli-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "dense.mt").string();

    if (argc > 1 && std::string(argv[1]) == "--band") {
        // zynt-solve on the long band systems; the path of zynt-solve may follow
        const std::string bandSolve = argc > 2 ? argv[2] : SolvePath(1, argv);
        const bool ok = CompareBand(bandSolve, dir, 10, 3.0) && CompareBand(bandSolve, dir, 100, 1.5);
        fs::remove_all(dir);
        return ok ? 0 : 1;
    }

    const std::vector<double> a = MakeSystem(n);
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size() * sizeof(double)));
    }

    double solver = 1e300, solverCpu = 0;
    for (int run = 0; run < 3; ++run) {
        double cpu = 0;
        const double t = SecondsFromChild({"--solver-stages", std::to_string(n)}, cpu);
        if (t <= 0) {
            std::fprintf(stderr, "the solver child failed\n");
            return 1;
        }
        solver = std::min(solver, t);
        solverCpu += cpu / 3;
    }
    const double warmCpuStart = ProcessCpu();
    const double warm = Best(3, [&] { SolverStages(a, n); });
    const double warmCpu = (ProcessCpu() - warmCpuStart) / 3;

    // Where the rest of a run goes.
    std::shared_ptr<const zynt::GridCopy> copy;
    double readCpu = ThreadCpu();
    const double read = Best(1, [&] { copy = zynt::ReadSystemFile(file, '.').Copy(); });
    readCpu = ThreadCpu() - readCpu;
    double convertCpu = ThreadCpu();
    const double convert = Best(1, [&] {
        const auto supplier = zynt::MakeRowSupplier(copy, static_cast<std::uint16_t>(n), '.');
        zynt::TFreeList list;
        zynt::Extended b = 0;
        for (int i = 0; i < n; ++i) supplier(i, list, b);
    });
    convertCpu = ThreadCpu() - convertCpu;
    const double cached = Best(1, [&] {
        const auto supplier = zynt::MakeRowSupplier(copy, static_cast<std::uint16_t>(n), '.');
        zynt::TFreeList list;
        zynt::Extended b = 0;
        for (int i = 0; i < n; ++i) supplier(i, list, b);
    });
    copy.reset();

    int status = 0;
    const double childrenCpuStart = ChildrenCpu();
    const double e2e = Best(3, [&] { status = RunProgram(solve, {"-m", "7", file}); });
    const double e2eCpu = (ChildrenCpu() - childrenCpuStart) / 3;
    fs::remove_all(dir);
    if (status != 0) {
        std::fprintf(stderr, "%s exited with %d\n", solve.c_str(), status);
        return 1;
    }

    std::printf("dense order %d, method 7 (%s)\n", n, method.c_str());
    std::printf("  solver stages alone      %8.3f s  (CPU %.3f s, mean of 3; in a fresh process)\n", solver, solverCpu);
    std::printf("    the same, repeated     %8.3f s  (CPU %.3f s; memory of the previous run reused)\n", warm, warmCpu);
    std::printf("  zynt-solve end to end    %8.3f s  (CPU %.3f s, mean of 3)\n", e2e, e2eCpu);
    std::printf("    read .mt into the grid %8.3f s  (CPU %.3f s)\n", read, readCpu);
    std::printf("    first pass over rows   %8.3f s  (CPU %.3f s; the cells' values, one thread)\n", convert,
                convertCpu);
    std::printf("    later pass over rows   %8.3f s (cached)\n", cached);
    std::printf("  ratio end to end / solver %.2f (target at most 1.15); in CPU time %.2f\n", e2e / solver,
                e2eCpu / solverCpu);
    return 0;
}
