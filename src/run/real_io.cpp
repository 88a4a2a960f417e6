#include "run/real_io.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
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

class StdInputFile : public InputFile {
 public:
  explicit StdInputFile(std::FILE* f) : f_(f) {}
  ~StdInputFile() override { std::fclose(f_); }
  std::ptrdiff_t read(std::span<std::uint8_t> buf) override {
    errno = 0;
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f_);
    if (n == 0 && std::ferror(f_)) {
      error_ = errno != 0 ? errno : EIO;
      return -1;
    }
    return static_cast<std::ptrdiff_t>(n);
  }
  std::ptrdiff_t readAt(std::int64_t offset, std::span<std::uint8_t> buf) override {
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
  std::size_t backgroundBlockBytes() const override {
    struct _stat64 st;
    return _fstat64(_fileno(f_), &st) == 0 && worthReadingAhead(st.st_size) ? kDiskBlockBytes : 0;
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
  int error_ = 0;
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
  std::size_t backgroundBlockBytes() const override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 && worthReadingAhead(st.st_size) ? kDiskBlockBytes : 0;
  }
  // pread from two threads at once: the system's copies run side by side.
  int backgroundReaders() const override { return 2; }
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

// The signals that end a run: they wait while the outputs are created and
// while they are put in place.
#ifndef _WIN32
sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}
#endif

// The temporary outputs that exist, for the handler of a signal (or, on
// Windows, of Ctrl-C) to remove before the process ends.
struct Temporary {
  volatile std::sig_atomic_t used = 0;
  int fd = -1;  // closed first where an open file cannot be removed
  char path[256] = {};
};
constexpr int kTemporaries = 4;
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

BOOL WINAPI removeTemporariesOnCtrl(DWORD) {
  // Ctrl-C arrives on a thread of its own: it waits for the renames, and
  // the process then ends as the default handler ends it.
  EnterCriticalSection(&renameLock());
  for (Temporary& t : temporaries) {
    if (!t.used) continue;
    if (t.fd >= 0) _close(t.fd);
    DeleteFileA(t.path);
    t.used = 0;
  }
  return FALSE;
}

void removeTemporariesWhenStopped() {
  static const bool installed = SetConsoleCtrlHandler(removeTemporariesOnCtrl, TRUE) != 0;
  (void)installed;
}
#else
extern "C" void removeTemporariesAndDie(int sig) {
  for (Temporary& t : temporaries) {
    if (t.used) ::unlink(t.path);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered as the handler returns: the process dies by it
}

// Signals that the caller ignores (nohup, a background job) stay ignored.
void removeTemporariesWhenStopped() {
  static const bool installed = [] {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old = {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction sa = {};
      sa.sa_handler = removeTemporariesAndDie;
      sa.sa_mask = endingSignals();
      ::sigaction(sig, &sa, nullptr);
    }
    return true;
  }();
  (void)installed;
}
#endif

// Holds the signals that end a run for as long as it lives.
class SignalsHeld {
 public:
#ifdef _WIN32
  SignalsHeld() { EnterCriticalSection(&renameLock()); }
  ~SignalsHeld() { LeaveCriticalSection(&renameLock()); }
#else
  SignalsHeld() {
    const sigset_t set = endingSignals();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
#endif
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// A temporary name beside `name`: hidden, with the name in it as far as a
// file name's length allows, and a part that differs from try to try.
std::string temporaryName(const std::string& name) {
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
  return "." + name.substr(0, room) + suffix;
}

int takeTemporarySlot(const std::string& path, int fd) {
  if (path.size() >= sizeof(Temporary::path)) return -1;
  for (int i = 0; i < kTemporaries; ++i) {
    Temporary& t = temporaries[i];
    if (t.used) continue;
    std::memcpy(t.path, path.c_str(), path.size() + 1);
    t.fd = fd;
    t.used = 1;
    return i;
  }
  return -1;
}

class TemporaryOutputFile : public OutputFile {
 public:
  TemporaryOutputFile(int fd, int slot, std::string temporary, std::string name)
      : fd_(fd), slot_(slot), temporary_(std::move(temporary)), name_(std::move(name)) {}
  ~TemporaryOutputFile() override {
    closeFd();
    if (!replaced_) removeTemporary();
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
    if (closeFd()) return true;
    error_ = errno;
    return false;
  }
  bool replace() override {
    SignalsHeld held;
#ifdef _WIN32
    const bool moved = MoveFileExA(temporary_.c_str(), name_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!moved) errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
#else
    const bool moved = ::rename(temporary_.c_str(), name_.c_str()) == 0;
#endif
    if (!moved) {
      error_ = errno;
      removeTemporary();
      return false;
    }
    replaced_ = true;
    releaseSlot();
    return true;
  }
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
    SignalsHeld held;
#ifdef _WIN32
    DeleteFileA(temporary_.c_str());
#else
    ::unlink(temporary_.c_str());
#endif
    releaseSlot();
  }
  void releaseSlot() {
    if (slot_ >= 0) temporaries[slot_].used = 0;
    slot_ = -1;
  }

  int fd_;
  int slot_;
  std::string temporary_;
  std::string name_;
  bool replaced_ = false;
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
#else
  echoOnTerminal_ = ::isatty(2) == 1;
#endif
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
  if (S_ISLNK(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return reasonOf(EISDIR);
  if (!S_ISREG(st.st_mode)) return kNotRegularFile;
  if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return reasonOf(errno);
  return "";
#endif
}

std::unique_ptr<OutputFile> StdFileSystem::createOutput(const std::string& name,
                                                       std::string& reason) {
  removeTemporariesWhenStopped();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = temporaryName(name);
    SignalsHeld held;  // a signal finds the file created and known, or neither
#ifdef _WIN32
    const int fd = _open(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
#endif
    if (fd < 0) {
      if (errno == EEXIST) continue;
      reason = reasonOf(errno);
      return nullptr;
    }
    const int slot = takeTemporarySlot(temporary, fd);
    return std::make_unique<TemporaryOutputFile>(fd, slot, temporary, name);
  }
  reason = reasonOf(EEXIST);
  return nullptr;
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
