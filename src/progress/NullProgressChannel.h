#pragma once
// A progress channel that shows nothing: for benchmarks and tests that need a
// channel but not its window. Subclasses override only what they watch.

#include "progress/ProgressChannel.h"

namespace zynt {

class TNullProgressChannel : public TProgressChannel {
public:
    void StartRun(std::uint16_t) override {}
    void BeginStage(const std::string&) override {}
    void StepProgress(int) override {}
    void SetProgressMax(int) override {}
    void SetStageText(const std::string&) override {}
    void AddLine(const std::string&) override {}
    void FinishRun(const std::string&) override {}
};

} // namespace zynt
