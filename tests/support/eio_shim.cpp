// Preloaded into the real program (LD_PRELOAD) to make the reads of a file
// fail like a bad sector: with NG2ORV_EIO_AT=N set, a read of a regular file
// whose name ends in ".ng", in order or at an offset (pread), returns the
// bytes before offset N, and every read from N on fails with EIO. With NG2ORV_FULL=NAME set, every write to the
// output NAME (under its temporary name or its own) fails with ENOSPC, as
// on a full disk. With NG2ORV_READ_DELAY_MS=N set, each read of a database
// waits N milliseconds first, as a slow medium would: a run lasts long
// enough to be stopped in the middle; with NG2ORV_READ_DELAY_FROM=M set
// too, only the reads at offset M and on wait, so that the reads before
// them are done at once and the run then stands still there. Everything
// else reads and writes as usual.
#include <dlfcn.h>
#include <errno.h>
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

bool isFullOutput(int fd, const char* name) {
  char path[4096];
  if (!pathOf(fd, path, sizeof path)) return false;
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

// The delay, and the count of a read of a database at `offset` that
// stops before the failing offset; false when the read fails.
bool beforeFailure(int fd, off_t offset, size_t& count) {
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

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  if (!beforeFailure(fd, lseek(fd, 0, SEEK_CUR), count)) return -1;
  return realRead()(fd, buf, count);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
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
