// Threads of the program's own beside the main one: the reader's two,
// which read the database ahead of the passes, and a writer's, which
// passes an output on while the next part is converted.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "util/ending_signals.h"

namespace ng2orv {

// The stack of a helper thread. The deepest of their work, as measured (a
// read that fails, with the text of its reason), takes 12 KiB of it,
// 10 KiB under the sanitizers, and a crash signal's frame and handler on
// top of it 4 KiB more; the system's usual 8 MiB would count against a
// limit on the process's data.
inline constexpr std::size_t kHelperStackBytes = std::size_t{64} << 10;

// A thread that takes no signal but those of its own faults: every signal
// sent to the process reaches the main thread, which holds the ending ones
// back while the outputs are put in place, and a crash on the thread runs
// the handler there, which removes the temporary outputs before the
// process ends.
class HelperThread {
 public:
  HelperThread() = default;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  // Waits for the work to end, when it was started: its owner must have
  // told it to end.
  ~HelperThread() { join(); }

  // Starts `work` on the thread. False, with no thread started, when the
  // system has none to give (a limit on threads or on memory): the caller
  // then does the work itself.
  template <class Work>
  bool start(Work work);

  bool joinable() const { return task_ != nullptr; }
  void join() {
    if (!task_) return;
    pthread_join(thread_, nullptr);
    task_.reset();
  }

 private:
  // The work, held by the thread that starts it and freed there once it
  // has ended: the helper thread needs no memory of the heap but for the
  // text of a failure's reason (a thread's first allocation takes an
  // arena of its own).
  struct Task {
    virtual ~Task() = default;
    virtual void run() = 0;
  };
  template <class Work>
  struct WorkTask final : Task {
    explicit WorkTask(Work w) : work(std::move(w)) {}
    void run() override { work(); }
    Work work;
  };
  static void* runTask(void* task) noexcept {
    static_cast<Task*>(task)->run();
    return nullptr;
  }

  pthread_t thread_{};
  std::unique_ptr<Task> task_;
};

template <class Work>
bool HelperThread::start(Work work) {
  if (task_) return false;
  std::unique_ptr<Task> task(new (std::nothrow) WorkTask<Work>(std::move(work)));
  pthread_attr_t attr;
  if (!task || pthread_attr_init(&attr) != 0) return false;
  std::size_t stack = kHelperStackBytes;
#ifdef PTHREAD_STACK_MIN
  stack = std::max(stack, static_cast<std::size_t>(PTHREAD_STACK_MIN));
#endif
  int error = pthread_attr_setstacksize(&attr, stack);
  if (error == 0) {
#ifndef _WIN32
    // A thread starts with the mask of the thread that starts it.
    const ThreadSignalMask mask(SIG_SETMASK, helperThreadMask());
#endif
    error = pthread_create(&thread_, &attr, &HelperThread::runTask, task.get());
  }
  pthread_attr_destroy(&attr);
  if (error != 0) return false;
  task_ = std::move(task);
  return true;
}

}  // namespace ng2orv
