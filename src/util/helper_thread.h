// Threads of the program's own beside the main one: the reader's, which
// reads the database ahead of the passes, and the writers', which pass the
// outputs on while the next part is converted.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "util/ending_signals.h"

namespace ng2orv {

// Starts `work` on a thread that takes no signal but those of its own
// faults: every signal sent to the process reaches the main thread, which
// holds the ending ones back while the outputs are put in place, and a
// crash on the thread runs the handler there, which removes the temporary
// outputs before the process ends. False, with no thread started, when the
// system has none to give (a limit on threads or on memory): the caller
// then does the work itself.
template <class Work>
bool startHelperThread(std::thread& thread, Work&& work) {
#ifndef _WIN32
  // A thread starts with the mask of the thread that starts it.
  const sigset_t mask = helperThreadMask();
  sigset_t previous;
  pthread_sigmask(SIG_SETMASK, &mask, &previous);
#endif
  bool started = true;
  try {
    thread = std::thread(std::forward<Work>(work));
  } catch (const std::system_error&) {
    started = false;
  } catch (const std::bad_alloc&) {
    started = false;
  }
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
  return started;
}

}  // namespace ng2orv
