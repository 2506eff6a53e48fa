// Reading and writing systems in the four formats, and the grid snapshot.
//
// Each format is timed against a peer measured in the same run: the same
// number of bytes written with plain write + fdatasync, or read with plain
// read into a page-aligned array of doubles as large as the file, so the
// printed ratio is the cost of the format over the bare I/O.
// Systems: tridiagonal of order 65,532 (band and sparse; the dense and text
// forms of that system would be 34 GB and 8.6 GB), and a full order-2000
// system (4 million cells, 32 MB as ".mt").

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "files/FileFormats.h"
#include "files/RecordIO.h"
#include "model/GridCopy.h"
#include "model/SystemGrid.h"
#include "storage/PageBlocks.h"

namespace {

using namespace zynt;

const std::string& Folder() {
    static const std::string folder = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("zynt-bench-files-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir.string();
    }();
    return folder;
}

SystemGrid Tridiagonal(int N) {
    SystemGrid grid(N);
    for (int r = 1; r <= N; ++r) {
        if (r > 1) grid.SetCell(r, r - 1, "-1");
        grid.SetCell(r, r, "2.5");
        if (r < N) grid.SetCell(r, r + 1, "-1");
        grid.SetCell(r, N + 1, std::to_string(r % 97) + ".125");
    }
    return grid;
}

SystemGrid Full(int N) {
    SystemGrid grid(N);
    for (int r = 1; r <= N; ++r)
        for (int c = 1; c <= N + 1; ++c)
            grid.SetCell(r, c, std::to_string((r * 7919 + c * 104729) % 100003) + "." + std::to_string(c % 1000));
    return grid;
}

/// Full order N of random doubles in (−1, 1): most need 16 or 17 digits, so
/// nearly every cell keeps its stored number as exact value.
std::string RandomDense(int N) {
    std::mt19937_64 random(2000);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::vector<double> values(static_cast<std::size_t>(N) * (N + 1));
    for (double& v : values) v = unit(random);
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
}

const SystemGrid& System(int Kind) {
    static const SystemGrid tri = Tridiagonal(SystemGrid::MaxOrder);
    static const SystemGrid full = Full(2000);
    static const SystemGrid random = [] {
        const std::string bytes = RandomDense(2000);
        MemorySource in(bytes);
        return ReadSystem(FileFormat::Dense, in);
    }();
    return Kind == 0 ? tri : Kind == 1 ? full : random;
}

std::string NameFor(FileFormat F, int Kind) {
    return Folder() + "/" + (Kind == 0 ? "tri." : Kind == 1 ? "full." : "random.") + std::string(ExtensionOf(F));
}

void Label(benchmark::State& State, FileFormat F, int Kind) {
    State.SetLabel(std::string(Kind == 0 ? "tridiagonal 65532 " : Kind == 1 ? "full 2000 " : "random 2000 ") +
                   std::string(ExtensionOf(F)));
}

void BM_Write(benchmark::State& State, FileFormat F, int Kind) {
    const SystemGrid& grid = System(Kind);
    const std::string name = NameFor(F, Kind);
    for (auto _ : State) WriteSystemFile(F, name, grid);
    const auto bytes = std::filesystem::file_size(name);
    State.SetBytesProcessed(static_cast<std::int64_t>(bytes) * State.iterations());
    Label(State, F, Kind);
}

void BM_Read(benchmark::State& State, FileFormat F, int Kind) {
    const std::string name = NameFor(F, Kind);
    if (!std::filesystem::exists(name)) WriteSystemFile(F, name, System(Kind));
    for (auto _ : State) {
        SystemGrid grid = ReadSystemFile(F, name);
        benchmark::DoNotOptimize(grid);
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(name)) * State.iterations());
    Label(State, F, Kind);
}

/// The peer: the same bytes with bare write + fdatasync, or bare read.
void BM_PlainWrite(benchmark::State& State, FileFormat F, int Kind) {
    const std::string name = NameFor(F, Kind);
    if (!std::filesystem::exists(name)) WriteSystemFile(F, name, System(Kind));
    const std::vector<char> bytes(std::filesystem::file_size(name), 'z');
    const std::string peer = name + ".peer";
    for (auto _ : State) {
        const int fd = ::open(peer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t k = 0; k < bytes.size(); k += 1 << 20)
            if (::write(fd, bytes.data() + k, std::min<std::size_t>(1 << 20, bytes.size() - k)) < 0) State.SkipWithError("write");
        ::fdatasync(fd);
        ::close(fd);
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * State.iterations());
    Label(State, F, Kind);
}

void BM_PlainRead(benchmark::State& State, FileFormat F, int Kind) {
    const std::string name = NameFor(F, Kind);
    if (!std::filesystem::exists(name)) WriteSystemFile(F, name, System(Kind));
    const std::size_t size = std::filesystem::file_size(name);
    // a plain array of doubles as large as the file, its memory reused from
    // read to read as the readers' row arenas reuse theirs; page-aligned, as
    // the readers' buffers are, since a block of the C heap starts 16 bytes
    // into a page, where some processors copy a file several times slower
    const std::size_t bytes = (size + sizeof(double) - 1) / sizeof(double) * sizeof(double);
    const detail::PageAlignedBytes values = detail::NewPageAligned(bytes);
    for (auto _ : State) {
        char* at = values.get();
        const int fd = ::open(name.c_str(), O_RDONLY);
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::read(fd, at + done, std::min<std::size_t>(1 << 20, size - done));
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(values.get());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(name)) * State.iterations());
    Label(State, F, Kind);
}

void BM_CopyTridiagonal(benchmark::State& State) {
    const SystemGrid& grid = System(0);
    for (auto _ : State) benchmark::DoNotOptimize(grid.Copy());
}

/// One pass of SupplyRow over all rows: the first converts the texts, later ones read kept values.
void BM_SupplyPass(benchmark::State& State) {
    const SystemGrid& grid = System(State.range(0));
    const auto n = static_cast<std::uint16_t>(grid.LayoutOrder());
    const bool first = State.range(1) == 0;
    TFreeList list;
    Extended b = 0;
    std::shared_ptr<const GridCopy> copy = grid.Copy();
    for (auto _ : State) {
        if (first) {
            State.PauseTiming();
            copy = grid.Copy();
            State.ResumeTiming();
        }
        for (int i = 0; i < n; ++i) copy->SupplyRow(i, n, list, b, '.');
        benchmark::DoNotOptimize(b);
    }
    State.SetLabel(std::string(State.range(0) == 0 ? "tridiagonal 65532" : "full 2000") +
                   (first ? ", first pass" : ", later pass"));
}

void Register() {
    struct Case { FileFormat F; int Kind; };
    const Case cases[] = {{FileFormat::Band, 0}, {FileFormat::Sparse, 0}, {FileFormat::Dense, 1},
                          {FileFormat::Text, 1}, {FileFormat::Band, 1}, {FileFormat::Sparse, 1},
                          {FileFormat::Dense, 2}, {FileFormat::Text, 2}};
    for (const Case& c : cases) {
        const std::string tag =
            std::string(ExtensionOf(c.F)) + (c.Kind == 0 ? "/tri65532" : c.Kind == 1 ? "/full2000" : "/random2000");
        benchmark::RegisterBenchmark(("Write/" + tag).c_str(), BM_Write, c.F, c.Kind)->Unit(benchmark::kMillisecond)->MinTime(0.5);
        benchmark::RegisterBenchmark(("PlainWrite/" + tag).c_str(), BM_PlainWrite, c.F, c.Kind)->Unit(benchmark::kMillisecond)->MinTime(0.5);
        benchmark::RegisterBenchmark(("Read/" + tag).c_str(), BM_Read, c.F, c.Kind)->Unit(benchmark::kMillisecond)->MinTime(0.5);
        benchmark::RegisterBenchmark(("PlainRead/" + tag).c_str(), BM_PlainRead, c.F, c.Kind)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    }
    benchmark::RegisterBenchmark("Copy/tri65532", BM_CopyTridiagonal)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("SupplyPass", BM_SupplyPass)
        ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
}

} // namespace

/// Prints each format's time over its plain I/O peer after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& run : Runs)
            if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(Runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, time] : times_) {
            for (const char* kind : {"Write/", "Read/"}) {
                if (name.rfind(kind, 0) != 0) continue;
                const auto peer = times_.find("Plain" + name);
                if (peer != times_.end() && peer->second > 0)
                    std::printf("%-28s %8.1f ms  %6.2f x plain I/O\n", name.c_str(), time, time / peer->second);
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

/// Bytes per filled cell of a grid, layout included: glibc's count of heap
/// bytes in use, the blocks of the readers' row arenas and the large arrays
/// (a large grid's table of rows).
void PrintGridMemory() {
    const auto inUse = [] { return ::mallinfo2().uordblks + detail::RowArena::BytesInUse() + LargeArrayBytesInUse(); };
    const auto measure = [&inUse](const char* What, auto Build) {
        const std::size_t before = inUse();
        SystemGrid grid = Build();
        const std::size_t after = inUse();
        std::printf("grid memory, %-34s %6.1f bytes per filled cell (%zu cells)\n", What,
                    static_cast<double>(after - before) / static_cast<double>(grid.FilledCount()), grid.FilledCount());
    };
    measure("tridiagonal 65532 with B:", [] { return Tridiagonal(SystemGrid::MaxOrder); });
    measure("one cell per row, order 65532:", [] {
        SystemGrid grid(SystemGrid::MaxOrder);
        for (int r = 1; r <= SystemGrid::MaxOrder; ++r) grid.SetCell(r, r, "1");
        return grid;
    });
    measure("full 2000:", [] { return Full(2000); });
    // read from a dense file: every cell a stored double, its text made when shown
    const std::string bytes = RandomDense(2000);
    measure("random 2000 read from .mt:", [&bytes] {
        MemorySource in(bytes);
        return ReadSystem(FileFormat::Dense, in);
    });
    // short rows of stored numbers: the row's own costs weigh more
    StringSink band;
    WriteSystem(FileFormat::Band, Tridiagonal(SystemGrid::MaxOrder), band);
    measure("tridiagonal 65532 read from .lmt:", [&band] {
        MemorySource in(band.Bytes);
        return ReadSystem(FileFormat::Band, in);
    });
}

int main(int argc, char** argv) {
    PrintGridMemory();
    Register();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
