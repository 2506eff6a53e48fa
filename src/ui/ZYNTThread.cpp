/*
 * Starts the callback on its own thread at construction, flags its return and joins in the
 * destructor.
 */
#include "ui/ZYNTThread.h"

#include <utility>

namespace zynt {

TZYNTThread::TZYNTThread(std::function<void()> Callback)
    : Thread_([this, Callback = std::move(Callback)] {
          Callback();
          Finished_.store(true);
      }) {}

TZYNTThread::~TZYNTThread() {
    if (Thread_.joinable()) Thread_.join();
}

} // namespace zynt
