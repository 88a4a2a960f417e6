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
// fails with EBUSY, as at a mount point. The outputs that have no name yet
// (O_TMPFILE) are told by the order in which a run makes them, its batch
// file first; with NG2ORV_NO_TMPFILE set, none can be made, as on a file
// system that has none. With NG2ORV_EIO_PREAD set, every read of a
// database at an offset (pread) fails with EIO, while the reads in order
// go on. Everything else reads and writes as usual.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/types.h>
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

bool isFullOutput(int fd, const char* name) {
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

// A rename or a link that puts a file at NG2ORV_FAIL_RENAME's name fails
// with EBUSY, as at a mount point.
bool failsAt(const char* to) {
  const char* fail = std::getenv("NG2ORV_FAIL_RENAME");
  if (fail == nullptr || to == nullptr) return false;
  const char* slash = std::strrchr(to, '/');
  if (std::strcmp(slash ? slash + 1 : to, fail) != 0) return false;
  errno = EBUSY;
  return true;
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
  return failsAt(to) ? -1 : real(from, to);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
  using Fn = int (*)(int, const char*, int, const char*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "renameat"));
  return failsAt(to) ? -1 : real(fromDir, from, toDir, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned flags) {
  using Fn = int (*)(int, const char*, int, const char*, unsigned);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "renameat2"));
  return failsAt(to) ? -1 : real(fromDir, from, toDir, to, flags);
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  using Fn = int (*)(int, const char*, int, const char*, int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "linkat"));
  return failsAt(to) ? -1 : real(fromDir, from, toDir, to, flags);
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
  const char* full = std::getenv("NG2ORV_FULL");
  if (full != nullptr && isFullOutput(fd, full)) {
    errno = ENOSPC;
    return -1;
  }
  return realWrite()(fd, buf, count);
}
