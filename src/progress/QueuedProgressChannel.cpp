/*
 * Carries a worker's progress calls to the thread that owns the model. Operations become posted
 * closures; each one first replays the last step and the sweeps saved for it, then acts on the
 * model and records its epoch. Steps go through one atomic word, which the next closure or PollBar
 * turns into a bar position. The worker's bar copy, epoch and pending sweeps stay on the calling
 * side, AppliedEpoch_ and ShownWord_ on the window's side.
 */
#include "progress/QueuedProgressChannel.h"

#include <future>
#include <memory>
#include <utility>

namespace zynt {

namespace {

constexpr std::uint64_t Pack(std::uint32_t Epoch, int Position) {
    // The cast to 32 bits keeps a negative position from sign-extending over the epoch. Epoch 3
    // and position 5 give 0x0000000300000005.
    return (std::uint64_t{Epoch} << 32) | static_cast<std::uint32_t>(Position);
}
constexpr std::uint32_t EpochOf(std::uint64_t Word) { return static_cast<std::uint32_t>(Word >> 32); }
constexpr int PositionOf(std::uint64_t Word) { return static_cast<int>(static_cast<std::uint32_t>(Word)); }

} // namespace

QueuedProgressChannel::QueuedProgressChannel(ProgressModel& Model, Executor Post)
    : Model_(Model), Post_(std::move(Post)), Position_(Model.BarPosition()), Max_(Model.BarMax()) {}

void QueuedProgressChannel::ApplySteps(std::uint64_t Word) {
    // One word can arrive both from PollBar and from the next operation. The epoch takes part in
    // the comparison, so position 5 reached again after a stage has reset the bar still counts as
    // new.
    if (Word == ShownWord_) return;
    ShownWord_ = Word;
    Model_.ShowPosition(PositionOf(Word));
}

std::function<void()> QueuedProgressChannel::Wrap(std::function<void(ProgressModel&)> Apply) {
    // The last position stepped since the previous operation, if any, is shown first.
    const std::uint64_t Word = Published_.load(std::memory_order_relaxed);
    // Epoch_ starts at 1 and Published_ at 0, so an operation posted before the first step carries
    // none. When Epoch_ is 4, a word of epoch 3 was already handed to an earlier operation.
    const bool Stepped = EpochOf(Word) == Epoch_;
    const std::uint32_t Epoch = ++Epoch_;
    // the sweeps reported since the previous operation go along, as copies
    std::vector<SweepPoint> Sweeps;
    Sweeps.swap(Sweeps_);
    return [this, Word, Stepped, Epoch, Sweeps = std::move(Sweeps), Apply = std::move(Apply)] {
        if (Stepped) ApplySteps(Word);
        for (const SweepPoint& Point : Sweeps) Model_.ReportSweep(Point.Sweep, Point.Rms);
        Apply(Model_);
        AppliedEpoch_ = Epoch;
    };
}

void QueuedProgressChannel::PostOperation(std::function<void(ProgressModel&)> Apply) {
    OpenText_.reset();
    Post_(Wrap(std::move(Apply)));
}

void QueuedProgressChannel::StartRun(std::uint16_t N) {
    auto Shown = std::make_shared<std::promise<int>>();
    std::future<int> Position = Shown->get_future();
    std::function<void()> Run = Wrap([N, Shown](ProgressModel& M) {
        M.StartRun(N);
        Shown->set_value(M.BarPosition());
    });
    OpenText_.reset();
    Post_(std::move(Run));
    // The window is shown and Running set once this returns; the bar keeps its
    // position from the previous run, which the worker adopts.
    Position_ = Position.get();
    Max_ = N;
}

void QueuedProgressChannel::BeginStage(const std::string& Name) {
    PostOperation([Name](ProgressModel& M) { M.BeginStage(Name); });
    // Follows the model's reset of its bar, so a plain step after this publishes position 1.
    Position_ = 0;
}

void QueuedProgressChannel::StepProgress(int Value) {
    if (!Model_.Running.load(std::memory_order_acquire)) throw EBreakCalcule();
    Position_ = ProgressModel::NextPosition(Position_, Max_, Value);
    Published_.store(Pack(Epoch_, Position_), std::memory_order_release);
}

void QueuedProgressChannel::SetProgressMax(int M) {
    PostOperation([M](ProgressModel& Model) { Model.SetProgressMax(M); });
    Max_ = M;
}

void QueuedProgressChannel::SetStageText(const std::string& Text) {
    if (OpenText_) {
        std::lock_guard Lock(OpenText_->Mutex);
        if (!OpenText_->Taken) {
            // still queued: the new text replaces the old one there, after
            // the steps and sweeps made since
            OpenText_->Text = Text;
            const std::uint64_t Word = Published_.load(std::memory_order_relaxed);
            if (EpochOf(Word) == Epoch_) {
                OpenText_->Word = Word;
                OpenText_->Stepped = true;
            }
            OpenText_->Sweeps.insert(OpenText_->Sweeps.end(), Sweeps_.begin(), Sweeps_.end());
            // Emptied so the next Wrap does not report these sweeps again. The step may be carried
            // twice, since ApplySteps drops a repeated word.
            Sweeps_.clear();
            return;
        }
    }
    auto Open = std::make_shared<OpenText>();
    Open->Text = Text;
    PostOperation([this, Open](ProgressModel& M) {
        std::string Shown;
        std::vector<SweepPoint> Sweeps;
        std::uint64_t Word = 0;
        bool Stepped = false;
        {
            // The lock covers only the hand-over; the model and its observer run after it is
            // released, so the worker does not wait for them.
            std::lock_guard Lock(Open->Mutex);
            Open->Taken = true;
            Shown.swap(Open->Text);
            Sweeps.swap(Open->Sweeps);
            Word = Open->Word;
            Stepped = Open->Stepped;
        }
        if (Stepped) ApplySteps(Word);
        for (const SweepPoint& Point : Sweeps) M.ReportSweep(Point.Sweep, Point.Rms);
        M.SetStageText(Shown);
    });
    // Must follow the post, because PostOperation resets OpenText_. If Post ran the operation at
    // once, Taken is already set and the next text is posted anew.
    OpenText_ = std::move(Open);
}

void QueuedProgressChannel::AddLine(const std::string& Text) {
    PostOperation([Text](ProgressModel& M) { M.AddLine(Text); });
}

void QueuedProgressChannel::FinishRun(const std::string& Text) {
    PostOperation([Text](ProgressModel& M) { M.FinishRun(Text); });
    // The model's FinishRun begins a stage, which puts its bar at 0.
    Position_ = 0;
}

void QueuedProgressChannel::EndRun(const std::string& Text) {
    PostOperation([Text](ProgressModel& M) { M.EndRun(Text); });
}

void QueuedProgressChannel::ReportSweep(std::uint64_t Sweep, Extended Rms) { Sweeps_.push_back({Sweep, Rms}); }

bool QueuedProgressChannel::PollBar() {
    const std::uint64_t Word = Published_.load(std::memory_order_acquire);
    // A position stepped after an operation that is still queued waits for it.
    if (EpochOf(Word) != AppliedEpoch_ || Word == ShownWord_) return false;
    ApplySteps(Word);
    return true;
}

} // namespace zynt
