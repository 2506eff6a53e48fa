#include "solvers/WorkTeam.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <immintrin.h>

namespace zynt {

namespace {
// How long a member watches for its next job (or the caller for the end of
// one) before it goes to sleep.
constexpr std::chrono::microseconds kSpin{200};
// A step is shared when it updates this many entries: below it, waking the
// helpers costs more than they save.
constexpr std::int64_t kSharedWork = std::int64_t{1} << 17;
// ForEachRowInParallel: below this many cells a second thread costs more than
// it saves; the fewest rows handed to a member at a time.
constexpr std::uint64_t kThreadedCells = 1 << 16;
constexpr int kRowsPerTake = 4;
} // namespace

unsigned DefaultSolverThreads() {
    const unsigned hw = std::thread::hardware_concurrency();
    return std::clamp(hw, 1u, kMaxThreads);
}

TWorkTeam::TWorkTeam(unsigned Helpers) {
    threads_.reserve(Helpers);
    try {
        for (unsigned w = 1; w <= Helpers; ++w) threads_.emplace_back([this, w] { Serve(w); });
    } catch (const std::system_error&) {
        // fewer helpers, or none: the members that started share the work
    }
}

template <class Ready>
void TWorkTeam::Await(std::condition_variable& Cv, Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (unsigned spins = 1;; ++spins) {
        if (ready()) return;
        _mm_pause();
        if (spins % 256 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    std::unique_lock<std::mutex> lock(m_);
    Cv.wait(lock, ready);
}

TWorkTeam::~TWorkTeam() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void TWorkTeam::Run(const std::function<void(unsigned)>& Job, std::atomic<bool>& Abort) {
    job_ = &Job;
    abort_ = &Abort;
    error_ = nullptr;
    pending_.store(static_cast<unsigned>(threads_.size()), std::memory_order_relaxed);
    {
        // Under the lock, so that a member about to sleep sees it.
        std::lock_guard<std::mutex> lock(m_);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    std::exception_ptr own;
    try {
        Job(0);
    } catch (...) {
        Abort.store(true, std::memory_order_relaxed);
        own = std::current_exception();
    }
    Await(done_, [this] { return pending_.load(std::memory_order_acquire) == 0; });
    job_ = nullptr;
    if (own) std::rethrow_exception(own);
    if (error_) std::rethrow_exception(error_);
}

void TWorkTeam::ShareRows(int Count, int Chunk, const std::function<void(int Row, unsigned Member)>& Row) {
    failures_.assign(Size(), TRowFailure{Count, nullptr});
    const int chunks = (Count + Chunk - 1) / Chunk;
    std::atomic<int> nextChunk{0};
    std::atomic<bool> abort{false};
    Run(
        [&](unsigned w) {
            for (int c; !abort.load(std::memory_order_relaxed) &&
                        (c = nextChunk.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
                const int end = std::min(Count, (c + 1) * Chunk);
                for (int i = c * Chunk; i < end; ++i) {
                    try {
                        Row(i, w);
                    } catch (...) {
                        failures_[w] = TRowFailure{i, std::current_exception()};
                        abort.store(true, std::memory_order_relaxed);
                        return;
                    }
                }
            }
        },
        abort);
    const TRowFailure* first = nullptr;
    for (const TRowFailure& f : failures_)
        if (f.Error && (first == nullptr || f.Row < first->Row)) first = &f;
    if (first != nullptr) std::rethrow_exception(first->Error);
}

void TWorkTeam::Serve(unsigned w) {
    std::uint64_t seen = 0;
    for (;;) {
        Await(wake_, [&] {
            return stop_.load(std::memory_order_acquire) || generation_.load(std::memory_order_acquire) != seen;
        });
        if (stop_.load(std::memory_order_acquire)) return;
        seen = generation_.load(std::memory_order_acquire);
        std::exception_ptr error;
        try {
            (*job_)(w);
        } catch (...) {
            abort_->store(true, std::memory_order_relaxed);
            error = std::current_exception();
        }
        if (error) {
            std::lock_guard<std::mutex> lock(m_);
            if (!error_) error_ = error;
        }
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Under the lock, so that a caller about to sleep sees it.
            std::lock_guard<std::mutex> lock(m_);
            done_.notify_one();
        }
    }
}

void ForEachRowInParallel(std::int32_t Count, std::uint64_t Work,
                          const std::function<void(std::int32_t Row, unsigned Member)>& Body) {
    const unsigned threads = DefaultSolverThreads();
    if (threads < 2 || Work < kThreadedCells || Count < 2 * kRowsPerTake) {
        for (std::int32_t i = 0; i < Count; ++i) Body(i, 0);
        return;
    }
    TWorkTeam team(threads - 1);
    // some 16 takes a member: each member's rows lie together, and a member
    // left with a slow take waits for little
    const int take = std::max(kRowsPerTake, Count / static_cast<std::int32_t>(16 * team.Size()));
    team.ShareRows(Count, take, Body);
}

TIdleCoreWork::TIdleCoreWork(const TIdleWork& Work) {
    if (!Work || DefaultSolverThreads() < 2) return;
    try {
        thread_ = std::thread([this, Work] {
            try {
                Work(stop_);
            } catch (...) {
                // the work is a help: what it leaves is done where it is needed
            }
        });
    } catch (const std::system_error&) {
        // no thread to be had: nothing is done beside the method
    }
}

TIdleCoreWork::~TIdleCoreWork() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

TWorkTeam* TSharedSteps::For(int Rows, int Width) {
    if (Rows < 2 * kChunkRows || static_cast<std::int64_t>(Rows) * Width < kSharedWork) return nullptr;
    if (!team_) {
        const unsigned threads = threads_ != 0 ? threads_ : DefaultSolverThreads();
        if (threads <= 1) return nullptr;
        team_ = std::make_unique<TWorkTeam>(threads - 1);
    }
    return team_.get();
}

} // namespace zynt
