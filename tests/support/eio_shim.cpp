// Preloaded into the real program (LD_PRELOAD) to make the reads of a file
// fail like a bad sector: with NG2ORV_EIO_AT=N set, a read of a regular file
// whose name ends in ".ng", in order or at an offset (pread), returns the
// bytes before offset N, and every read from N on fails with EIO. With NG2ORV_FULL=NAME set, every write to the
// output NAME (under its temporary name or its own) fails with ENOSPC, as
// on a full disk. With NG2ORV_READ_DELAY_MS=N set, each read of a database
// waits N milliseconds first, as a slow medium would: a run lasts long
// enough to be stopped in the middle; with NG2ORV_READ_DELAY_FROM=M set
// too, only the reads at offset M and on wait, so that the reads before
// them are done at once and the run then stands still there. With
// NG2ORV_MAKE_AT=K:PATH set, the K-th read of a database that starts at
// its first byte (2: the first read of the conversion, after the scan's)
// first creates the file PATH, empty, as another program might: a file
// appears between two steps of a run without any timing. With
// NG2ORV_FAIL_RENAME=NAME set, every rename or link whose new name is NAME
// fails with EBUSY, as at a mount point. NAME may be a list, split by
// commas, of such names, of NAME@K (the K-th rename or link to NAME and
// every one after it fail, those before succeed) and of PREFIX* (every
// name that starts with PREFIX). The outputs that have no name yet
// (O_TMPFILE) are told by the order in which a run makes them, its batch
// file first; with NG2ORV_NO_TMPFILE set, none can be made, as on a file
// system that has none.
//
// The naming calls (every rename, link and unlink) are counted from the
// start of the process. With NG2ORV_NAMING_LOG=PATH set, each appends a
// line "CALL NAME" to the file PATH, NAME being the file name it gives or
// removes. With NG2ORV_SIGNAL_AT=K:SIG set, the process has a child of its
// own send it the signal SIG with kill, as a user's kill comes from
// another process, just before its K-th naming call, and with
// NG2ORV_SIGNAL_AFTER=K:SIG just after it: a signal lands between two
// given steps of a run. With NG2ORV_HOLD_NAMING=NAME:PATH set, the first
// rename or link whose new name is NAME first makes the file PATH and
// waits until PATH is gone (a minute at the most): another program can
// act between two steps, and the test says when the run goes on. With
// NG2ORV_HOLD_WRITE=NAME:PATH set, the first write to the output NAME
// holds so. With NG2ORV_NO_EXCHANGE set, no two names can swap their
// files (renameat2's RENAME_EXCHANGE fails with EINVAL), as on a file
// system that cannot. With NG2ORV_EIO_PREAD set, every read of a database at an
// offset (pread) fails with EIO, while the reads in order go on.
// Everything else reads and writes as usual.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);

WriteFn realWrite() {
  static const WriteFn fn = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  return fn;
}

// The path of an open regular file, or false.
bool pathOf(int fd, char* path, std::size_t size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, size - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return true;
}

// Outputs made without a name (O_TMPFILE) have none to tell them by: /proc
// shows "#N (deleted)". Each run makes its batch file first and its output
// second, so they are told apart by the order in which they are made.
constexpr int kTrackedFds = 4096;
char unnamedKind[kTrackedFds];  // 'b' batch file, 'o' output, 0 none

bool endsWithBat(const char* name) {
  const std::size_t n = std::strlen(name);
  return n >= 4 && std::strcmp(name + n - 4, ".bat") == 0;
}

bool isOutputNamed(int fd, const char* name) {
  char path[4096];
  if (!pathOf(fd, path, sizeof path)) return false;
  const std::size_t length = std::strlen(path);
  if (fd >= 0 && fd < kTrackedFds && unnamedKind[fd] != 0 && length > 10 &&
      std::strcmp(path + length - 10, " (deleted)") == 0) {
    return (unnamedKind[fd] == 'b') == endsWithBat(name);
  }
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  if (std::strcmp(base, name) == 0) return true;
  const std::size_t n = std::strlen(name);
  return base[0] == '.' && std::strncmp(base + 1, name, n) == 0 &&
         std::strncmp(base + 1 + n, ".ng2orv-", 8) == 0;
}

ReadFn realRead() {
  static const ReadFn fn = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
  return fn;
}

bool isDatabase(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 3) return false;
  path[n] = '\0';
  return std::strcmp(path + n - 3, ".ng") == 0;
}

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

PreadFn realPread() {
  static const PreadFn fn = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread64"));
  return fn;
}

// NG2ORV_MAKE_AT: makes its file at its read from the start.
void makeFileAtRead(int fd, off_t offset) {
  static int readsFromStart = 0;
  const char* make = std::getenv("NG2ORV_MAKE_AT");
  if (make == nullptr || offset != 0 || !isDatabase(fd)) return;
  char* rest = nullptr;
  const long k = std::strtol(make, &rest, 10);
  if (rest == nullptr || *rest != ':' || ++readsFromStart != k) return;
  const int made = open(rest + 1, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (made >= 0) close(made);
}

// The delay, and the count of a read of a database at `offset` that
// stops before the failing offset; false when the read fails.
bool beforeFailure(int fd, off_t offset, size_t& count) {
  makeFileAtRead(fd, offset);
  const char* delay = std::getenv("NG2ORV_READ_DELAY_MS");
  const char* from = std::getenv("NG2ORV_READ_DELAY_FROM");
  if (delay != nullptr && (from == nullptr || offset >= std::atoll(from)) && isDatabase(fd)) {
    const long ms = std::atol(delay);
    timespec wait{ms / 1000, ms % 1000 * 1000000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
  const char* at = std::getenv("NG2ORV_EIO_AT");
  if (at != nullptr && isDatabase(fd)) {
    const off_t failAt = static_cast<off_t>(std::strtoll(at, nullptr, 10));
    if (offset >= failAt) {
      errno = EIO;
      return false;
    }
    const auto before = static_cast<size_t>(failAt - offset);
    if (count > before) count = before;
  }
  return true;
}

using OpenatFn = int (*)(int, const char*, int, ...);

OpenatFn realOpenat() {
  static const OpenatFn fn = reinterpret_cast<OpenatFn>(dlsym(RTLD_NEXT, "openat"));
  return fn;
}

// The file name part of a path.
const char* fileNameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The '@' of the entry of a list that starts at `entry` and ends at
// `end`; `end` when it has none.
const char* countMark(const char* entry, const char* end) {
  const void* at = std::memchr(entry, '@', static_cast<size_t>(end - entry));
  return at != nullptr ? static_cast<const char*>(at) : end;
}

// Whether `name` is the entry of a list split by commas that starts at
// `entry` and ends at `end`: the name itself, or, for PREFIX*, a name that
// starts with PREFIX. `@K` after the entry is no part of the name.
bool matchesEntry(const char* entry, const char* end, const char* name) {
  end = countMark(entry, end);
  const auto length = static_cast<size_t>(end - entry);
  if (length > 0 && entry[length - 1] == '*') {
    return std::strncmp(name, entry, length - 1) == 0;
  }
  return std::strlen(name) == length && std::strncmp(name, entry, length) == 0;
}

// A rename or a link that puts a file at a name of NG2ORV_FAIL_RENAME's
// list fails with EBUSY, as at a mount point.
bool failsAt(const char* to) {
  const char* fail = std::getenv("NG2ORV_FAIL_RENAME");
  if (fail == nullptr || to == nullptr) return false;
  constexpr int kEntries = 16;
  static int seen[kEntries];  // the calls to each entry's name so far
  const char* name = fileNameOf(to);
  bool fails = false;
  int i = 0;
  for (const char* entry = fail; i < kEntries; ++i) {
    const char* comma = std::strchr(entry, ',');
    const char* end = comma ? comma : entry + std::strlen(entry);
    if (matchesEntry(entry, end, name)) {
      const char* at = countMark(entry, end);
      const long from = at != end ? std::atol(at + 1) : 1;
      if (++seen[i] >= from) fails = true;
    }
    if (comma == nullptr) break;
    entry = comma + 1;
  }
  if (fails) errno = EBUSY;
  return fails;
}

// "K:REST" of a variable: K, and REST in `rest`; 0 when it is not set or
// not of that form.
long countBefore(const char* variable, const char*& rest) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return 0;
  char* colon = nullptr;
  const long k = std::strtol(value, &colon, 10);
  if (colon == nullptr || *colon != ':') return 0;
  rest = colon + 1;
  return k;
}

// Makes the file `path` and waits until it is gone, a minute at the most.
void holdUntilRemoved(const char* path) {
  const int made = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (made >= 0) close(made);
  for (int waited = 0; waited < 60000 && access(path, F_OK) == 0; ++waited) {
    timespec wait{0, 1000000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
}

// Holds once, the first time `name` is NAME of the variable's NAME:PATH.
void holdOnceAt(const char* variable, const char* name, bool& held) {
  const char* value = std::getenv(variable);
  if (held || value == nullptr) return;
  const char* colon = std::strchr(value, ':');
  if (colon == nullptr) return;
  const auto length = static_cast<size_t>(colon - value);
  if (std::strlen(name) != length || std::strncmp(name, value, length) != 0) return;
  held = true;
  holdUntilRemoved(colon + 1);
}

// Has the process sent the signal of `variable` (K:SIG) when this is
// naming call K, by a child that it waits for: the signal is delivered, or
// waits where it is held, before the call goes on.
void signalAtCall(const char* variable, long call) {
  const char* sig = nullptr;
  if (countBefore(variable, sig) != call || call <= 0) return;
  const int number = std::atoi(sig);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    kill(parent, number);
    _exit(0);
  }
  if (child < 0) {
    kill(parent, number);
    return;
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

int namingCalls = 0;  // on the main thread: the commit's calls are made there

// Before a rename, link or unlink that gives or removes the name `path`:
// the log, the hold and the signal before it. The call's number.
int beforeNaming(const char* call, const char* path) {
  const int n = ++namingCalls;
  const char* name = fileNameOf(path);
  if (const char* log = std::getenv("NG2ORV_NAMING_LOG")) {
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char line[512];
      const int length = std::snprintf(line, sizeof line, "%s %s\n", call, name);
      if (length > 0) realWrite()(fd, line, static_cast<size_t>(length));
      close(fd);
    }
  }
  static bool held = false;
  if (std::strcmp(call, "unlinkat") != 0) holdOnceAt("NG2ORV_HOLD_NAMING", name, held);
  signalAtCall("NG2ORV_SIGNAL_AT", n);
  return n;
}

// After naming call `n`: the signal after it. `result` is passed through,
// errno as the call left it.
int afterNaming(int n, int result) {
  const int error = errno;
  signalAtCall("NG2ORV_SIGNAL_AFTER", n);
  errno = error;
  return result;
}

// A naming call: the failure of NG2ORV_FAIL_RENAME where `to` is on its
// list, else `real()`, with all that comes before and after it.
template <class Real>
int naming(const char* call, const char* to, bool mayFail, Real real) {
  const int n = beforeNaming(call, to);
  return afterNaming(n, mayFail && failsAt(to) ? -1 : real());
}

}  // namespace

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("NG2ORV_NO_TMPFILE") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = realOpenat()(dirfd, path, flags, mode);
  if (fd >= 0 && fd < kTrackedFds) {
    static int unnamed = 0;
    unnamedKind[fd] = (flags & O_TMPFILE) == O_TMPFILE ? (unnamed++ % 2 == 0 ? 'b' : 'o') : 0;
  }
  return fd;
}

extern "C" int openat64(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return openat(dirfd, path, flags, mode);
}

extern "C" int rename(const char* from, const char* to) {
  using Fn = int (*)(const char*, const char*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
  return naming("rename", to, true, [&] { return real(from, to); });
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
  using Fn = int (*)(int, const char*, int, const char*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "renameat"));
  return naming("renameat", to, true, [&] { return real(fromDir, from, toDir, to); });
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned flags) {
  using Fn = int (*)(int, const char*, int, const char*, unsigned);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "renameat2"));
  return naming("renameat2", to, true, [&] {
    if ((flags & RENAME_EXCHANGE) != 0 && std::getenv("NG2ORV_NO_EXCHANGE") != nullptr) {
      errno = EINVAL;
      return -1;
    }
    return real(fromDir, from, toDir, to, flags);
  });
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  using Fn = int (*)(int, const char*, int, const char*, int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "linkat"));
  return naming("linkat", to, true, [&] { return real(fromDir, from, toDir, to, flags); });
}

extern "C" int unlinkat(int dir, const char* path, int flags) {
  using Fn = int (*)(int, const char*, int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "unlinkat"));
  return naming("unlinkat", path, false, [&] { return real(dir, path, flags); });
}

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  if (!beforeFailure(fd, lseek(fd, 0, SEEK_CUR), count)) return -1;
  return realRead()(fd, buf, count);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  if (std::getenv("NG2ORV_EIO_PREAD") != nullptr && isDatabase(fd)) {
    errno = EIO;
    return -1;
  }
  if (!beforeFailure(fd, offset, count)) return -1;
  return realPread()(fd, buf, count, offset);
}

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  return pread64(fd, buf, count, offset);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static bool held = false;
  if (const char* hold = std::getenv("NG2ORV_HOLD_WRITE"); hold != nullptr && !held) {
    char name[256];
    const char* colon = std::strchr(hold, ':');
    const auto length = colon ? static_cast<size_t>(colon - hold) : 0;
    if (length > 0 && length < sizeof name) {
      std::memcpy(name, hold, length);
      name[length] = '\0';
      if (isOutputNamed(fd, name)) {
        held = true;
        holdUntilRemoved(colon + 1);
      }
    }
  }
  const char* full = std::getenv("NG2ORV_FULL");
  if (full != nullptr && isOutputNamed(fd, full)) {
    errno = ENOSPC;
    return -1;
  }
  return realWrite()(fd, buf, count);
}
