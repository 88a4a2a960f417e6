#include "run/real_io.h"

#include "run/names.h"
#include "util/terminal_text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

#include <fcntl.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include "util/ending_signals.h"

namespace ng2orv {

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

// A database is read ahead on threads only when it is larger than the
// blocks they keep ahead: a smaller one is read sooner than they start.
bool worthReadingAhead(std::int64_t size) {
  return size > 4 * static_cast<std::int64_t>(kDiskBlockBytes);
}

#ifdef _WIN32

bool isRegular(const struct _stat64& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }

// The volume and the index of a file, which together name it on Windows,
// where st_ino is always 0.
bool fileIdentity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) != 0;
}

// The database by its FILE. readAt seeks, reads and seeks back: the file's
// calls take turns, so that the two threads that read it ahead can call it
// at once.
class StdInputFile : public InputFile {
 public:
  explicit StdInputFile(std::FILE* f) : f_(f) {}
  ~StdInputFile() override { std::fclose(f_); }
  std::ptrdiff_t read(std::span<std::uint8_t> buf) override {
    const std::lock_guard<std::mutex> lock(m_);
    errno = 0;
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f_);
    if (n == 0 && std::ferror(f_)) {
      error_ = errno != 0 ? errno : EIO;
      return -1;
    }
    return static_cast<std::ptrdiff_t>(n);
  }
  std::ptrdiff_t readAt(std::int64_t offset, std::span<std::uint8_t> buf) override {
    const std::lock_guard<std::mutex> lock(m_);
    const __int64 here = _ftelli64(f_);
    if (here < 0 || _fseeki64(f_, offset, SEEK_SET) != 0) {
      error_ = errno;
      return -1;
    }
    errno = 0;
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f_);
    const bool failed = n == 0 && std::ferror(f_);
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(f_);
    if (_fseeki64(f_, here, SEEK_SET) != 0 || failed) {
      error_ = failed ? error : errno;
      return -1;
    }
    return static_cast<std::ptrdiff_t>(n);
  }
  bool rewind() override {
    const std::lock_guard<std::mutex> lock(m_);
    std::clearerr(f_);
    if (std::fseek(f_, 0, SEEK_SET) == 0) return true;
    error_ = errno;
    return false;
  }
  std::int64_t length() override {
    struct _stat64 st;
    if (_fstat64(_fileno(f_), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size);
  }
  std::string failure() const override { return reasonOf(error_); }
  ReadPlan readPlan() const override {
    struct _stat64 st;
    return _fstat64(_fileno(f_), &st) == 0 && worthReadingAhead(st.st_size)
               ? ReadPlan::aheadOnThreads(kDiskBlockBytes)
               : ReadPlan::inPlace();
  }
  bool isSameFileAs(const std::string& name) const override {
    BY_HANDLE_FILE_INFORMATION mine;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)));
    if (!fileIdentity(handle, mine)) return false;
    // Opened for no access at all: only to learn which file the name leads to.
    const HANDLE other = CreateFileA(name.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION theirs;
    const bool known = fileIdentity(other, theirs);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    return known && mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
           mine.nFileIndexHigh == theirs.nFileIndexHigh &&
           mine.nFileIndexLow == theirs.nFileIndexLow;
  }

 private:
  std::FILE* f_;
  std::mutex m_;
  std::atomic<int> error_{0};
};

#else

// The database by its descriptor: plain reads, so nothing stands between
// the converter and what the system reports.
class FdInputFile : public InputFile {
 public:
  explicit FdInputFile(int fd) : fd_(fd) {}
  ~FdInputFile() override { ::close(fd_); }
  std::ptrdiff_t read(std::span<std::uint8_t> buf) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<std::ptrdiff_t>(n);
      if (errno != EINTR) break;
    }
    error_ = errno;
    return -1;
  }
  std::ptrdiff_t readAt(std::int64_t offset, std::span<std::uint8_t> buf) override {
    for (;;) {
      const ssize_t n = ::pread(fd_, buf.data(), buf.size(), static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::ptrdiff_t>(n);
      if (errno != EINTR) break;
    }
    error_ = errno;
    return -1;
  }
  bool rewind() override {
    if (::lseek(fd_, 0, SEEK_SET) == 0) return true;
    error_ = errno;
    return false;
  }
  std::int64_t length() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size);
  }
  std::string failure() const override { return reasonOf(error_); }
  // pread from two threads at once: the system's copies run side by side.
  ReadPlan readPlan() const override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 && worthReadingAhead(st.st_size)
               ? ReadPlan::aheadOnThreads(kDiskBlockBytes)
               : ReadPlan::inPlace();
  }
  bool isSameFileAs(const std::string& name) const override {
    struct stat mine;
    struct stat theirs;
    return ::fstat(fd_, &mine) == 0 && ::stat(name.c_str(), &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
  }

 private:
  int fd_;
  std::atomic<int> error_{0};  // set by the threads that read blocks, too
};

#endif

// The temporary outputs that exist, for the handler of a signal (or, on
// Windows, of Ctrl-C) to remove before the process ends. On POSIX each is
// known by its directory's descriptor and its file name, so that an output
// directory of any length the system accepts is no matter.
struct Temporary {
  // Set last, once the rest is written, and read first: a crash on another
  // thread finds the record whole or unused.
  std::atomic<int> used{0};
  int fd = -1;  // closed first where an open file cannot be removed
#ifdef _WIN32
  char path[4096] = {};
#else
  int dirfd = -1;
  char name[256] = {};
#endif
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");
constexpr int kTemporaries = 8;
Temporary temporaries[kTemporaries];

#ifdef _WIN32
CRITICAL_SECTION& renameLock() {
  // Initialized in place: a critical section may not be copied.
  struct Lock {
    Lock() { InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
  };
  static Lock lock;
  return lock.section;
}

BOOL WINAPI removeTemporariesOnCtrl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  // Each event arrives on a thread of its own: it waits for the renames,
  // and the process then ends as the default handler ends it (or, for the
  // console's close, a logoff or a shutdown, as the system ends it once
  // the handler returns).
  EnterCriticalSection(&renameLock());
  for (Temporary& t : temporaries) {
    if (!t.used.load()) continue;
    if (t.fd >= 0) _close(t.fd);
    DeleteFileA(t.path);
    t.used.store(0);
  }
  return FALSE;
}

void removeTemporariesWhenStopped() {
  static const bool installed = SetConsoleCtrlHandler(removeTemporariesOnCtrl, TRUE) != 0;
  (void)installed;
}
#else
// The handler of every ending signal, on whichever thread takes it: the
// main thread for a signal sent to the process, the thread itself for a
// fault. Async-signal-safe: it reads the table of temporaries, removes
// each with one system call, and calls signal and raise, nothing else.
extern "C" void removeTemporariesAndDie(int sig) {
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
  sa.sa_handler = removeTemporariesAndDie;
  sa.sa_mask = asyncEndingSignals();
  ::sigaction(sig, &sa, nullptr);
}

void removeTemporariesWhenStopped() {
  static const bool installed = [] {
    forEachAsyncEndingSignal(catchEndingSignal);
    forEachCrashSignal(catchEndingSignal);
    return true;
  }();
  (void)installed;
}
#endif

// Holds the signals that end a run for as long as it lives: on POSIX the
// asynchronous ones, on the calling thread (the helper threads block them
// always). A crash signal cannot wait and is not held.
class SignalsHeld {
 public:
#ifdef _WIN32
  SignalsHeld() { EnterCriticalSection(&renameLock()); }
  ~SignalsHeld() { LeaveCriticalSection(&renameLock()); }
#else
  SignalsHeld() : held_(SIG_BLOCK, asyncEndingSignals()) {}

 private:
  ThreadSignalMask held_;
#endif
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// A temporary name beside the file name `file`: hidden, with the name in it
// as far as a file name's length allows, and a part that differs from try
// to try.
std::string temporaryName(const std::string& file) {
  static std::uint64_t counter = 0;
#ifdef _WIN32
  const std::uint64_t pid = GetCurrentProcessId();
#else
  const std::uint64_t pid = static_cast<std::uint64_t>(::getpid());
#endif
  std::uint64_t x = pid * 0x9E3779B97F4A7C15ULL ^
                    static_cast<std::uint64_t>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (++counter << 40);
  // splitmix64's finish, so that each bit of the seed reaches every digit.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix = ".ng2orv-";
  for (int i = 0; i < 6; ++i) {
    suffix += kDigits[x % 36];
    x /= 36;
  }
  constexpr std::size_t kLongestName = 255;
  const std::size_t room = kLongestName - 1 - suffix.size();
  return "." + file.substr(0, room) + suffix;
}

// Records a temporary for the handler of the ending signals; the slot, or
// -1 when none is free or the name does not fit.
#ifdef _WIN32
int takeTemporarySlot(const std::string& path, int fd) {
  if (path.size() >= sizeof(Temporary::path)) return -1;
  for (int i = 0; i < kTemporaries; ++i) {
    Temporary& t = temporaries[i];
    if (t.used.load()) continue;
    std::memcpy(t.path, path.c_str(), path.size() + 1);
    t.fd = fd;
    t.used.store(1, std::memory_order_release);
    return i;
  }
  return -1;
}
#else
int takeTemporarySlot(int dirfd, const std::string& name, int fd) {
  if (name.size() >= sizeof(Temporary::name)) return -1;
  for (int i = 0; i < kTemporaries; ++i) {
    Temporary& t = temporaries[i];
    if (t.used.load()) continue;
    std::memcpy(t.name, name.c_str(), name.size() + 1);
    t.dirfd = dirfd;
    t.fd = fd;
    t.used.store(1, std::memory_order_release);
    return i;
  }
  return -1;
}

// Renames `from` to `to` in the directory unless `to` exists, as one step
// where the file system can, else by a link and an unlink; errno EEXIST
// when `to` exists.
bool renameWithoutReplacing(int dirfd, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  if (::linkat(dirfd, from, dirfd, to, 0) == 0) {
    ::unlinkat(dirfd, from, 0);
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) return false;
  // A file system without hard links: only a look before the rename is left.
  struct stat st;
  if (::fstatat(dirfd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::renameat(dirfd, from, dirfd, to) == 0;
}

// The path by which an open file without a name can be given one.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Links what `link` does to a new hidden name beside `file` in the
// directory; the name, or "" when no link can be made.
template <class Link>
std::string linkToHiddenName(const std::string& file, Link link) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string hidden = temporaryName(file);
    if (link(hidden.c_str())) return hidden;
    if (errno != EEXIST) break;
  }
  return {};
}
#endif

// An output being written, under a name of its own until it is put in
// place. On Linux it is, where the file system allows, a file with no name
// at all (O_TMPFILE), which a process killed while it converts cannot
// leave behind; it gets a name only as it is put in place. Elsewhere it is
// a hidden file beside its name.
class TemporaryOutputFile : public OutputFile {
 public:
#ifdef _WIN32
  TemporaryOutputFile(int fd, int slot, std::string temporary, std::string name)
      : fd_(fd), slot_(slot), temporary_(std::move(temporary)), name_(std::move(name)) {}
#else
  // `temporary` is "" for a file without a name.
  TemporaryOutputFile(int fd, int dirfd, int slot, std::string temporary, std::string name)
      : fd_(fd), dirfd_(dirfd), slot_(slot), temporary_(std::move(temporary)),
        name_(std::move(name)), unnamed_(temporary_.empty()) {}
#endif
  ~TemporaryOutputFile() override {
    closeFd();
    if (!placed_) removeTemporary();
    dropEarlier();
#ifndef _WIN32
    if (keptFd_ >= 0) ::close(keptFd_);
    ::close(dirfd_);
#endif
  }
  bool write(std::string_view bytes) override {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30));
#ifdef _WIN32
      const int n = _write(fd_, p, chunk);
#else
      const ssize_t n = ::write(fd_, p, chunk);
#endif
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool close() override {
#ifndef _WIN32
    // A second descriptor outlives the close, which reports the file's
    // write errors as any close does: through it the file keeps the mode
    // of the one it replaces, and one without a name gets its name.
    if (fd_ >= 0 && keptFd_ < 0) keptFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
#endif
    if (closeFd()) return true;
    error_ = errno;
    return false;
  }
  bool putInPlace(bool mayReplace) override {
    SignalsHeld held;
#ifdef _WIN32
    const bool existed = GetFileAttributesA(name_.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (mayReplace && existed) keepEarlier();
    const DWORD flags = mayReplace ? MOVEFILE_REPLACE_EXISTING : 0;
    const bool moved = MoveFileExA(temporary_.c_str(), name_.c_str(), flags) != 0;
    if (!moved) {
      const DWORD error = GetLastError();
      errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST
              : error == ERROR_ACCESS_DENIED                              ? EACCES
                                                                          : EIO;
    }
#else
    struct stat old;
    const bool existed = ::fstatat(dirfd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (mayReplace && existed) {
      if (S_ISREG(old.st_mode)) keepModeOf(old);
      keepEarlier();
    }
    const bool moved = unnamed_ ? giveName(mayReplace) : moveNamed(mayReplace);
#endif
    if (!moved) {
      error_ = errno;
      dropEarlier();
      removeTemporary();
      return false;
    }
    placed_ = true;
    removed_ = true;  // it is the name's now
    madeName_ = !existed;
    releaseSlot();
    return true;
  }
  bool takeBack() override {
    if (!placed_) return false;
    SignalsHeld held;
    bool undone = false;
    if (!earlier_.empty()) {
#ifdef _WIN32
      undone = MoveFileExA(earlier_.c_str(), name_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
      undone = ::renameat(dirfd_, earlier_.c_str(), dirfd_, name_.c_str()) == 0;
#endif
      if (undone) earlier_.clear();
    } else if (madeName_) {
#ifdef _WIN32
      undone = DeleteFileA(name_.c_str()) != 0;
#else
      undone = ::unlinkat(dirfd_, name_.c_str(), 0) == 0;
#endif
    }
    if (undone) placed_ = false;
    return undone;
  }
  void settle() override { dropEarlier(); }
  std::string failure() const override { return reasonOf(error_); }
  // A small output is written sooner than a thread starts.
  std::uint64_t writeBehindAfter() const override { return 4 * std::uint64_t{kDiskBlockBytes}; }

 private:
  // True unless the close reports an error; the descriptor is gone either way.
  bool closeFd() {
    if (fd_ < 0) return true;
    SignalsHeld held;  // the handler must not close it a second time
    const int fd = fd_;
    fd_ = -1;
    if (slot_ >= 0) temporaries[slot_].fd = -1;
#ifdef _WIN32
    return _close(fd) == 0;
#else
    return ::close(fd) == 0 || errno == EINTR;
#endif
  }
  void removeTemporary() {
    if (removed_) return;
    removed_ = true;
    if (temporary_.empty()) return;  // a file without a name goes with its descriptors
    SignalsHeld held;
#ifdef _WIN32
    DeleteFileA(temporary_.c_str());
#else
    ::unlinkat(dirfd_, temporary_.c_str(), 0);
#endif
    releaseSlot();
  }
  void releaseSlot() {
    if (slot_ >= 0) temporaries[slot_].used.store(0, std::memory_order_release);
    slot_ = -1;
  }

  // Keeps what stands at the name under a hidden name of its own (a hard
  // link, which the file system may not offer), so that takeBack() can put
  // it back. It is no temporary of the run: a run that cannot remove it
  // leaves it rather than lose it.
  void keepEarlier() {
#ifdef _WIN32
    const std::size_t start = fileNameStart(name_);
    const std::string directory = name_.substr(0, start);
    for (int attempt = 0; attempt < 100 && earlier_.empty(); ++attempt) {
      const std::string hidden = directory + temporaryName(name_.substr(start));
      if (CreateHardLinkA(hidden.c_str(), name_.c_str(), nullptr) != 0) earlier_ = hidden;
      else if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
#else
    earlier_ = linkToHiddenName(name_, [&](const char* hidden) {
      return ::linkat(dirfd_, name_.c_str(), dirfd_, hidden, 0) == 0;
    });
#endif
  }
  void dropEarlier() {
    if (earlier_.empty()) return;
#ifdef _WIN32
    DeleteFileA(earlier_.c_str());
#else
    ::unlinkat(dirfd_, earlier_.c_str(), 0);
#endif
    earlier_.clear();
  }

#ifndef _WIN32
  // A file that replaces a regular one takes its owner and group, where the
  // process may set them, and then its permission bits.
  void keepModeOf(const struct stat& old) {
    if (keptFd_ < 0) return;
    // Either may be refused (an owner that is not the process's to give):
    // the file then keeps what it was made with.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(keptFd_, old.st_uid, old.st_gid) != 0) errno = 0;
    }
    if (::fchmod(keptFd_, old.st_mode & 0777) != 0) errno = 0;
  }

  bool moveNamed(bool mayReplace) {
    return mayReplace ? ::renameat(dirfd_, temporary_.c_str(), dirfd_, name_.c_str()) == 0
                      : renameWithoutReplacing(dirfd_, temporary_.c_str(), name_.c_str());
  }

  // Gives a file without a name its name: straight, where nothing may be
  // replaced, else through a hidden name renamed over it.
  bool giveName(bool mayReplace) {
    if (keptFd_ < 0) {
      errno = EBADF;
      return false;
    }
    const std::string source = procPath(keptFd_);
    if (!mayReplace) {
      return ::linkat(AT_FDCWD, source.c_str(), dirfd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    temporary_ = linkToHiddenName(name_, [&](const char* hidden) {
      return ::linkat(AT_FDCWD, source.c_str(), dirfd_, hidden, AT_SYMLINK_FOLLOW) == 0;
    });
    if (temporary_.empty()) return false;
    removed_ = false;
    slot_ = takeTemporarySlot(dirfd_, temporary_, -1);
    return ::renameat(dirfd_, temporary_.c_str(), dirfd_, name_.c_str()) == 0;
  }
#endif

  int fd_;
#ifndef _WIN32
  int dirfd_;        // the output's directory
  int keptFd_ = -1;  // the file, after close()
#endif
  int slot_;
  std::string temporary_;  // Windows: the path; POSIX: the name in dirfd_, "" for none
  std::string name_;       // likewise
#ifndef _WIN32
  bool unnamed_;           // made without a name
#endif
  std::string earlier_;    // a hidden link to what stood at the name, or ""
  bool placed_ = false;    // put in place of its name
  bool madeName_ = false;  // the name had no entry before
  bool removed_ = false;   // the temporary is gone
  int error_ = 0;
};

#ifdef _WIN32
// Names that lead to a device in every directory, whatever their extension.
bool isDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && (stem.back() == ' ')) stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$") {
    return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}
#endif

}  // namespace

StdConsole::StdConsole() {
#ifdef _WIN32
  DWORD mode = 0;
  echoOnTerminal_ = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  outOnTerminal_ = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
  echoOnTerminal_ = ::isatty(2) == 1;
  outOnTerminal_ = ::isatty(1) == 1;
#endif
}

std::string StdConsole::shown(std::string_view name, int stream) const {
  const bool terminal = stream == kErrStream ? echoOnTerminal_ : outOnTerminal_;
  return terminal ? shownOnTerminal(name) : std::string(name);
}

void StdConsole::out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void StdConsole::flushOut() { std::fflush(stdout); }

void StdConsole::echo(std::string_view text) {
  if (!echoOnTerminal_) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    return;
  }
  // C0 and C1 controls and DEL would be taken by the terminal as commands:
  // a title could set the window's title, write to the clipboard or clear
  // the screen.
  char shown[512];
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), sizeof shown);
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      shown[i] = c < 0x20 || (c >= 0x7F && c <= 0x9F) ? '?' : text[i];
    }
    std::fwrite(shown, 1, n, stderr);
    text.remove_prefix(n);
  }
}

void StdConsole::err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int StdConsole::streamsOnFile(const std::string& name) const {
#ifdef _WIN32
  const HANDLE file = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION theirs;
  const bool known = fileIdentity(file, theirs);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!known) return 0;
  auto leadsThere = [&](DWORD stream) {
    BY_HANDLE_FILE_INFORMATION mine;
    return fileIdentity(GetStdHandle(stream), mine) &&
           mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
           mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
  };
  return (leadsThere(STD_OUTPUT_HANDLE) ? kOutStream : 0) |
         (leadsThere(STD_ERROR_HANDLE) ? kErrStream : 0);
#else
  struct stat theirs;
  if (::stat(name.c_str(), &theirs) != 0 || !S_ISREG(theirs.st_mode)) return 0;
  auto leadsThere = [&](int fd) {
    struct stat mine;
    return ::fstat(fd, &mine) == 0 && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
  };
  return (leadsThere(1) ? kOutStream : 0) | (leadsThere(2) ? kErrStream : 0);
#endif
}

#ifdef _WIN32

std::unique_ptr<InputFile> StdFileSystem::openRead(const std::string& name, std::string& reason) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  struct _stat64 st;
  if (!f) {
    // Windows refuses to open a directory at all; it is still no regular
    // file rather than a matter of permission.
    const int error = errno;
    const bool exists = _stat64(name.c_str(), &st) == 0;
    reason = exists && !isRegular(st) ? kNotRegularFile : reasonOf(error);
    return nullptr;
  }
  if (_fstat64(_fileno(f), &st) != 0 || !isRegular(st)) {
    std::fclose(f);
    reason = kNotRegularFile;
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);  // the reader has its own buffer
  return std::make_unique<StdInputFile>(f);
}

#else

std::unique_ptr<InputFile> StdFileSystem::openRead(const std::string& name, std::string& reason) {
  // Without blocking: a FIFO would wait for a writer in open. What is no
  // regular file is closed again unread.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = reasonOf(errno);
    return nullptr;
  }
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    reason = known ? kNotRegularFile : reasonOf(errno);
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<FdInputFile>(fd);
}

#endif

#ifndef _WIN32
namespace {

// True when the process has the capability to act on files of others as
// their owner (CAP_FOWNER), as root has.
bool overridesOwnership() {
  if (::geteuid() == 0) return true;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return false;
  char line[256];
  unsigned long long effective = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "CapEff: %llx", &effective) == 1) break;
  }
  std::fclose(status);
  constexpr unsigned kFowner = 3;
  return (effective >> kFowner & 1) != 0;
}

// In a sticky directory (such as /tmp) only the owner of an entry, of the
// directory, or a process with the capability may replace the entry: a
// rename over it would fail after everything was made.
bool mayNotReplaceInStickyDirectory(const std::string& name, const struct stat& entry) {
  if (entry.st_uid == ::geteuid()) return false;
  const std::string directory = name.substr(0, fileNameStart(name));
  struct stat dir;
  if (::stat(directory.empty() ? "." : directory.c_str(), &dir) != 0) return false;
  if ((dir.st_mode & S_ISVTX) == 0 || dir.st_uid == ::geteuid()) return false;
  return !overridesOwnership();
}

}  // namespace
#endif

std::string StdFileSystem::outputRefusal(const std::string& name) {
#ifdef _WIN32
  if (isDeviceName(name)) return kNotRegularFile;
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "" : reasonOf(EACCES);
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return reasonOf(EISDIR);
  if (attributes & FILE_ATTRIBUTE_READONLY) return reasonOf(EACCES);
  return "";
#else
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT ? "" : reasonOf(errno);
  if (mayNotReplaceInStickyDirectory(name, st)) return reasonOf(EPERM);
  if (S_ISLNK(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return reasonOf(EISDIR);
  if (!S_ISREG(st.st_mode)) return kNotRegularFile;
  if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return reasonOf(errno);
  return "";
#endif
}

#ifndef _WIN32
namespace {

// A file without a name in the directory, for an output: -1 where the file
// system or the system offers none, or where /proc cannot give it a name.
int createUnnamed(int dirfd) {
#ifdef O_TMPFILE
  const int fd = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // The umask applies as to any new file; /proc must show the file.
  if (::access(procPath(fd).c_str(), F_OK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
#else
  (void)dirfd;
  return -1;
#endif
}

}  // namespace
#endif

std::unique_ptr<OutputFile> StdFileSystem::createOutput(const std::string& name,
                                                       std::string& reason) {
  removeTemporariesWhenStopped();
  const std::size_t fileStart = fileNameStart(name);
  const std::string directory = name.substr(0, fileStart);
  const std::string file = name.substr(fileStart);
#ifndef _WIN32
#ifdef O_PATH
  const int dirfd = ::open(directory.empty() ? "." : directory.c_str(),
                           O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  const int dirfd = ::open(directory.empty() ? "." : directory.c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (dirfd < 0) {
    reason = reasonOf(errno);
    return nullptr;
  }
  if (const int fd = createUnnamed(dirfd); fd >= 0) {
    return std::make_unique<TemporaryOutputFile>(fd, dirfd, -1, "", file);
  }
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = temporaryName(file);
    SignalsHeld held;  // a signal finds the file created and known, or neither
#ifdef _WIN32
    const std::string path = directory + temporary;
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
#else
    const int fd = ::openat(dirfd, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
#endif
    if (fd < 0) {
      if (errno == EEXIST) continue;
      reason = reasonOf(errno);
#ifndef _WIN32
      ::close(dirfd);
#endif
      return nullptr;
    }
#ifdef _WIN32
    const int slot = takeTemporarySlot(path, fd);
    return std::make_unique<TemporaryOutputFile>(fd, slot, path, name);
#else
    const int slot = takeTemporarySlot(dirfd, temporary, fd);
    return std::make_unique<TemporaryOutputFile>(fd, dirfd, slot, temporary, file);
#endif
  }
  reason = reasonOf(EEXIST);
#ifndef _WIN32
  ::close(dirfd);
#endif
  return nullptr;
}

std::string StdFileSystem::directoryRefusal(const std::string& directory) {
  if (directory.empty()) return reasonOf(ENOENT);
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return reasonOf(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                            error == ERROR_INVALID_NAME
                        ? ENOENT
                        : EACCES);
  }
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? "" : reasonOf(ENOTDIR);
#else
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) return reasonOf(errno);
  return S_ISDIR(st.st_mode) ? "" : reasonOf(ENOTDIR);
#endif
}

void StdFileSystem::holdSignals(bool hold) {
  static std::optional<SignalsHeld> held;
  if (hold) {
    held.emplace();
  } else {
    held.reset();
  }
}

bool StdFileSystem::hasEntry(const std::string& name) {
#ifdef _WIN32
  struct _stat64 st;
  return _stat64(name.c_str(), &st) == 0 || errno != ENOENT;
#else
  struct stat st;
  return lstat(name.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
#endif
}

bool StdFileSystem::isFile(const std::string& name) {
#ifdef _WIN32
  struct _stat64 st;
  return _stat64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFDIR;
#else
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
#endif
}

std::vector<std::string> StdFileSystem::entryNames(const std::string& directory) {
  std::vector<std::string> names;
#ifndef _WIN32
  // Windows names ignore case already: nothing is listed there.
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return names;
  while (const dirent* e = readdir(dir)) names.emplace_back(e->d_name);
  closedir(dir);
#else
  (void)directory;
#endif
  return names;
}

void prepareStdStreams() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#else
  std::signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
  // Past a file-size limit a write then fails with EFBIG, which the run
  // reports, instead of the signal ending it without a word.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // A closed standard stream would hand its descriptor to the next file
  // opened, and console text would land in the batch or output file.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
#endif
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace ng2orv
