#pragma once
// The worker thread of a calculation started from the main window.

#include <atomic>
#include <functional>
#include <thread>

namespace zynt {

/// Runs one callback on a thread of its own. The owner destroys it (which
/// waits for the callback) once the callback has reported its end.
class TZYNTThread {
public:
    explicit TZYNTThread(std::function<void()> Callback);
    ~TZYNTThread();
    TZYNTThread(const TZYNTThread&) = delete;
    TZYNTThread& operator=(const TZYNTThread&) = delete;

    /// true once the callback has returned.
    bool Finished() const { return Finished_.load(); }

private:
    std::atomic<bool> Finished_{false};
    std::thread Thread_;
};

} // namespace zynt
