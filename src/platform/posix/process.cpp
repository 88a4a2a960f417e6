// The process on POSIX: the helper threads, the memory left, the handler of
// the ending signals with its record of temporaries, and the standard
// streams.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hidden_names.h"
#include "platform/platform.h"
#include "platform/posix/ending_signals.h"
#include "platform/system.h"

namespace ng2orv {

bool isDirectorySeparator(char c) { return c == '/'; }

std::uint64_t processNumber() { return static_cast<std::uint64_t>(::getpid()); }

void HelperThread::runTask(void* task) noexcept { static_cast<Task*>(task)->run(); }

namespace {

extern "C" void* startHelper(void* task) {
  HelperThread::runTask(task);
  return nullptr;
}

}  // namespace

bool HelperThread::startTask(Task& task, std::size_t stackBytes) {
  static_assert(sizeof(pthread_t) <= sizeof(handle_), "the handle holds a pthread_t");
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  std::size_t stack = stackBytes;
#ifdef PTHREAD_STACK_MIN
  stack = std::max(stack, static_cast<std::size_t>(PTHREAD_STACK_MIN));
#endif
  int error = pthread_attr_setstacksize(&attr, stack);
  pthread_t thread{};
  if (error == 0) {
    // A thread starts with the mask of the thread that starts it.
    const ThreadSignalMask mask(SIG_SETMASK, helperThreadMask());
    error = pthread_create(&thread, &attr, &startHelper, &task);
  }
  pthread_attr_destroy(&attr);
  if (error != 0) return false;
  std::memcpy(&handle_, &thread, sizeof thread);
  return true;
}

void HelperThread::join() {
  if (!task_) return;
  pthread_t thread{};
  std::memcpy(&thread, &handle_, sizeof thread);
  pthread_join(thread, nullptr);
  task_.reset();
}

bool memoryLeft(std::size_t bytes) {
  // Mapped by the system, not the allocator: freed, a block that large
  // would make the allocator keep later ones in its heap, where what is
  // freed stays resident.
  void* probe = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, bytes);
  return true;
}

unsigned usableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 1U;
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1U;
}

namespace {

struct Temporary {
  // Set last, once the rest is written, and read first: a crash on another
  // thread finds the record whole or unused.
  std::atomic<int> used{0};
  int dirfd = -1;
  char name[256] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");
constexpr int kTemporaries = 8;
Temporary temporaries[kTemporaries];

// A crash signal sent by another process while they are held, and whether
// they are.
std::atomic<int> holdingSentCrashes{0};
std::atomic<int> heldCrash{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets it");

// Whether the signal came from another process (kill, sigqueue, tgkill)
// rather than from a fault or from the process itself.
bool sentByAnotherProcess(const siginfo_t* info) {
  return info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid();
}

// The handler of every ending signal, on whichever thread takes it: the
// main thread for a signal sent to the process, the thread itself for a
// fault. Async-signal-safe: it reads the record of temporaries, removes
// each with one system call, and calls signal and raise, nothing else. A
// crash signal sent while they are held is noted, for the end of the hold.
extern "C" void removeTemporariesAndDie(int sig, siginfo_t* info, void*) {
  if (holdingSentCrashes.load() != 0 && sentByAnotherProcess(info)) {
    int none = 0;
    heldCrash.compare_exchange_strong(none, sig);
    return;
  }
  for (Temporary& t : temporaries) {
    if (t.used.load(std::memory_order_acquire)) ::unlinkat(t.dirfd, t.name, 0);
  }
  ::signal(sig, SIG_DFL);
  // Blocked while the handler runs, the signal is delivered as it returns,
  // on this thread: the process dies by it, a fault's too.
  ::raise(sig);
}

// Only a signal at its default action gets the handler: one that the
// caller ignores (nohup, a background job) stays ignored, and one that a
// runtime loaded before the program handles (a sanitizer's) stays its.
void catchEndingSignal(int sig) {
  struct sigaction old = {};
  if (::sigaction(sig, nullptr, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction sa = {};
  sa.sa_sigaction = removeTemporariesAndDie;
  sa.sa_flags = SA_SIGINFO;
  sa.sa_mask = endingSignals();
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void catchEndingSignals() {
  static const bool installed = [] {
    forEachAsyncEndingSignal(catchEndingSignal);
    forEachCrashSignal(catchEndingSignal);
    return true;
  }();
  (void)installed;
}

void holdSentCrashSignals(bool hold) {
  if (hold) {
    catchEndingSignals();
    heldCrash.store(0);
    holdingSentCrashes.store(1);
    return;
  }
  holdingSentCrashes.store(0);
  // Raised as it would have been delivered: the handler runs, and the
  // process ends by it.
  if (const int sig = heldCrash.exchange(0); sig != 0) ::raise(sig);
}

int recordTemporary(int dirfd, const char* name) {
  catchEndingSignals();
  const std::size_t length = std::strlen(name);
  if (length >= sizeof(Temporary::name)) return -1;
  for (int i = 0; i < kTemporaries; ++i) {
    Temporary& t = temporaries[i];
    if (t.used.load()) continue;
    std::memcpy(t.name, name, length + 1);
    t.dirfd = dirfd;
    t.used.store(1, std::memory_order_release);
    return i;
  }
  return -1;
}

void forgetTemporary(int slot) {
  if (slot >= 0) temporaries[slot].used.store(0, std::memory_order_release);
}

void prepareStdStreams() {
  // A closed standard stream would hand its descriptor to the next file
  // opened, and console text would land in the batch or output file. Each
  // is taken by /dev/null, or, where that cannot be opened, by a pipe's
  // read end, on which every write fails.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int taken = ::open("/dev/null", O_RDWR);
    if (taken < 0) {
      int ends[2];
      if (::pipe(ends) != 0) continue;
      // The lower of the two is the closed stream itself; keep the read end.
      taken = ends[0];
      ::close(ends[1]);
    }
    if (taken != fd) {
      ::dup2(taken, fd);
      ::close(taken);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
  // Past a file-size limit a write then fails with EFBIG, which the run
  // reports, instead of the signal ending it without a word.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace ng2orv
