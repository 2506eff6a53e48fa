#pragma once
// TWorkTeam: the calling thread and a few helper threads running one job
// together: the elimination loops that share the rows below a pivot, and
// ForEachRowInParallel for the rows of a grid or a file.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zynt {

/// The most threads a team has, the calling thread included.
inline constexpr unsigned kMaxThreads = 8;

/// The threads a team has by default: the machine's, at most kMaxThreads.
unsigned DefaultSolverThreads();

class TWorkTeam {
public:
    /// Starts Helpers threads that wait for jobs (fewer when the system
    /// refuses more: the team then has the members that started).
    explicit TWorkTeam(unsigned Helpers);
    ~TWorkTeam();
    TWorkTeam(const TWorkTeam&) = delete;
    TWorkTeam& operator=(const TWorkTeam&) = delete;

    /// The members: the helpers and the calling thread.
    unsigned Size() const { return static_cast<unsigned>(threads_.size()) + 1; }

    /// Runs Job(w) on every member, w = 0 being the caller, and returns when
    /// all have finished. A member that throws sets Abort, so the others stop
    /// at their next unit of work; the caller's exception, else the first
    /// helper's, is rethrown here.
    void Run(const std::function<void(unsigned)>& Job, std::atomic<bool>& Abort);

    /// Runs Row(i, w) for i = 0 … Count − 1, the members taking chunks of
    /// Chunk rows in ascending order (w is the member that runs the row, 0
    /// being the caller). A failure stops the members at their next chunk,
    /// and the error of the lowest failing row is rethrown: the one a plain
    /// loop over the rows would have stopped at, since every chunk before it
    /// was taken earlier and is finished.
    void ShareRows(int Count, int Chunk, const std::function<void(int Row, unsigned Member)>& Row);

private:
    void Serve(unsigned w);
    /// Waits for Ready, first by watching it for a short while (a job often
    /// follows the last one within microseconds, and waking a sleeping thread
    /// takes longer on a virtual machine than many a job), then asleep on Cv.
    template <class Ready>
    void Await(std::condition_variable& Cv, Ready ready);

    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    const std::function<void(unsigned)>* job_ = nullptr;
    std::atomic<bool>* abort_ = nullptr;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<unsigned> pending_{0};
    std::atomic<bool> stop_{false};
    std::exception_ptr error_;
    struct TRowFailure {
        int Row;
        std::exception_ptr Error;
    };
    std::vector<TRowFailure> failures_;  // one per member, for ShareRows
};

/// Work a run may do on a core that its method leaves idle: it returns once
/// Stop is set or nothing is left, and it leaves alone what the method reads.
using TIdleWork = std::function<void(const std::atomic<bool>& Stop)>;

/// Runs Work on a thread of its own while this object lives: the
/// destructor sets Stop and waits for Work to return. Nothing is started
/// without Work or on one core. The work is a help, never a duty: a failure
/// in it (no thread to be had, no memory) ends it quietly.
class TIdleCoreWork {
public:
    explicit TIdleCoreWork(const TIdleWork& Work);
    ~TIdleCoreWork();
    TIdleCoreWork(const TIdleCoreWork&) = delete;
    TIdleCoreWork& operator=(const TIdleCoreWork&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/// The team of an elimination that shares its large steps out by rows:
/// started on first use, with the threads SetThreads asks for.
class TSharedSteps {
public:
    /// Rows handed to a member at a time.
    static constexpr int kChunkRows = 8;

    /// 0 (the default) the machine's threads, 1 none.
    void SetThreads(unsigned Threads) { threads_ = Threads; }
    /// The threads a shared step has: SetThreads's, else the machine's.
    unsigned Threads() const { return threads_ != 0 ? threads_ : DefaultSolverThreads(); }
    /// The team for a step over Rows rows of about Width entries each, or
    /// nullptr when one thread does the step better.
    TWorkTeam* For(int Rows, int Width);

private:
    unsigned threads_ = 0;
    std::unique_ptr<TWorkTeam> team_;
};

/// Runs Body(i, Member) for i = 0 … Count − 1 on a team of up to
/// DefaultSolverThreads() members (numbered from 0, the calling thread being 0)
/// when Work, about the cells in all, makes it worth starting threads; else on
/// the calling thread, as member 0. Bodies must touch disjoint data. After a
/// failure the remaining rows are skipped and the error of the lowest failing
/// row is rethrown once every member has stopped.
void ForEachRowInParallel(std::int32_t Count, std::uint64_t Work,
                          const std::function<void(std::int32_t Row, unsigned Member)>& Body);

} // namespace zynt
