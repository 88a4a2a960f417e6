// The signals that end the process unless it handles them, and that a
// handler can catch. The run removes its temporary outputs on each of them
// before the process ends by it; the threads' masks and the signals held
// are made from the same lists. Signals that the program ignores on
// purpose (SIGPIPE, SIGXFSZ) are in neither list.
#pragma once

#ifndef _WIN32
#include <signal.h>

namespace ng2orv {

// The ending signals that come from outside the thread that takes them: a
// user, a terminal, a timer, another process. They can wait: the main
// thread holds them while the outputs are created and put in place, and
// the helper threads block them always, so that they reach the main thread.
template <class F>
void forEachAsyncEndingSignal(F f) {
  f(SIGHUP);
  f(SIGINT);
  f(SIGQUIT);
  f(SIGTERM);
  f(SIGALRM);
  f(SIGUSR1);
  f(SIGUSR2);
#ifdef SIGVTALRM
  f(SIGVTALRM);
#endif
#ifdef SIGPROF
  f(SIGPROF);
#endif
#ifdef SIGXCPU
  f(SIGXCPU);
#endif
#ifdef SIGPWR
  f(SIGPWR);
#endif
  // SIGIO too on Linux, where the two names are one signal. Where SIGIO is
  // a signal of its own (the BSDs, macOS) it is ignored by default, and
  // not in this list.
#ifdef SIGPOLL
  f(SIGPOLL);
#endif
#ifdef SIGSTKFLT
  f(SIGSTKFLT);
#endif
#ifdef SIGLOST
  f(SIGLOST);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
#endif
}

// The signals of a fault of the thread itself, and of abort(). They cannot
// wait: raised by a fault on a thread that blocks them, they end the
// process at once, with no handler run. Every thread leaves them unblocked.
template <class F>
void forEachCrashSignal(F f) {
  f(SIGSEGV);
  f(SIGBUS);
  f(SIGILL);
  f(SIGFPE);
  f(SIGABRT);
#ifdef SIGTRAP
  f(SIGTRAP);
#endif
#ifdef SIGSYS
  f(SIGSYS);
#endif
#ifdef SIGEMT
  f(SIGEMT);
#endif
}

// The signals that SignalsHeld holds back: the asynchronous ending ones.
inline sigset_t asyncEndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  forEachAsyncEndingSignal([&](int sig) { sigaddset(&set, sig); });
  return set;
}

// The mask of a helper thread: every signal but the crash signals.
inline sigset_t helperThreadMask() {
  sigset_t set;
  sigfillset(&set);
  forEachCrashSignal([&](int sig) { sigdelset(&set, sig); });
  return set;
}

// Changes the calling thread's signal mask for as long as it lives, by
// pthread_sigmask's `how` (SIG_BLOCK: those signals too; SIG_SETMASK:
// those alone), and then gives the thread back the mask it had.
class ThreadSignalMask {
 public:
  ThreadSignalMask(int how, const sigset_t& set) { pthread_sigmask(how, &set, &previous_); }
  ~ThreadSignalMask() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  ThreadSignalMask(const ThreadSignalMask&) = delete;
  ThreadSignalMask& operator=(const ThreadSignalMask&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace ng2orv
#endif
