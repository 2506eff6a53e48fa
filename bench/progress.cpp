// StepProgress per call on the queued channel while nothing is displayed (the
// window's thread never polls), against the direct channel, which formats the
// percentage on every call, measured in the same run.

#include "progress/DirectProgressChannel.h"
#include "progress/QueuedProgressChannel.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

// Through the interface, as a solver calls it.
void Steps(benchmark::State& State, zynt::TProgressChannel& Channel) {
    Channel.StartRun(1000);
    Channel.BeginStage("Прямой ход");
    zynt::TProgressChannel* Target = &Channel;
    for (auto _ : State) {
        benchmark::DoNotOptimize(Target);
        Target->StepProgress();
    }
    State.SetItemsProcessed(State.iterations());
}

void Queued(benchmark::State& State) {
    zynt::ProgressModel Model;
    // Posted operations run at once: this thread stands for the window's too.
    zynt::QueuedProgressChannel Channel(Model, [](std::function<void()> F) { F(); });
    Steps(State, Channel);
}

void Direct(benchmark::State& State) {
    zynt::ProgressModel Model;
    zynt::DirectProgressChannel Channel(Model);
    Steps(State, Channel);
}

BENCHMARK(Queued)->Name("StepProgress/queued");
BENCHMARK(Direct)->Name("StepProgress/direct");

} // namespace

BENCHMARK_MAIN();
