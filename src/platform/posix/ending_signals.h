// The signals that end the process unless it handles them, and that a
// handler can catch. The run removes its temporary outputs on each of them
// before the process ends by it; the threads' masks and the signals held
// are made from the same lists. Signals that the program ignores on
// purpose (SIGPIPE, SIGXFSZ) are in neither list.
#pragma once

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

// The ending signals that a mask can hold back: the asynchronous ones.
inline sigset_t asyncEndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  forEachAsyncEndingSignal([&](int sig) { sigaddset(&set, sig); });
  return set;
}

// Every ending signal, the crash signals too: those that the handler
// blocks while it runs.
inline sigset_t endingSignals() {
  sigset_t set = asyncEndingSignals();
  forEachCrashSignal([&](int sig) { sigaddset(&set, sig); });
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

// Installs the handler of the ending signals, once: each signal at its
// default action then removes the recorded temporaries and ends the
// process by that signal.
void catchEndingSignals();

// While on, a crash signal that another process sends (kill) waits as a
// held signal does, and takes effect when it is turned off; a crash of the
// process itself is never held, and the handler runs at once. A crash
// signal cannot wait in a mask: a fault while it is blocked ends the
// process with no handler run.
void holdSentCrashSignals(bool hold);

// Holds every ending signal that can wait for as long as it lives: the
// asynchronous ones in the calling thread's mask, the crash signals that
// another process sends by holdSentCrashSignals. They take effect once it
// ends, in the order the system gives. The helper threads must be done, or
// block them: a signal sent to the process would reach them.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() : held_(SIG_BLOCK, asyncEndingSignals()) { holdSentCrashSignals(true); }
  ~EndingSignalsHeld() { holdSentCrashSignals(false); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  ThreadSignalMask held_;
};

// The temporary outputs that exist, which the handler of every ending
// signal removes before the process ends by it: each known by its
// directory's descriptor and its file name, so that an output directory of
// any length the system accepts is no matter. Only a run's own files are
// recorded: never a hidden name of an earlier file, which may be its only
// name.
//
// Records `name` in the directory; the slot, or -1 when none is free or
// the name does not fit (the file is then not removed by a signal).
int recordTemporary(int dirfd, const char* name);
// The file of the slot is gone, or is no temporary any more; -1 is none.
void forgetTemporary(int slot);

}  // namespace ng2orv
