// The files on Windows: the database read by its FILE, the outputs written
// under a hidden name and put in place by the commit's steps, the queries
// of names and directories, and the patterns of the command line, which
// the command prompt leaves to the program.
#include <direct.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/hidden_names.h"
#include "platform/system.h"
#include "platform/write_all.h"
#include "platform/windows/windows.h"

namespace ng2orv {

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

bool isRegular(const struct _stat64& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }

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
    return _fstat64(_fileno(f_), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kThreadWorthBytes
               ? diskReadPlan(usableProcessors())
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
    return known && sameFile(mine, theirs);
  }

 private:
  std::FILE* f_;
  std::mutex m_;
  std::atomic<int> error_{0};
};


// The temporary outputs that exist, for the console's control handler to
// remove before the process ends.
struct Temporary {
  std::atomic<int> used{0};
  int fd = -1;  // closed first: an open file cannot be removed
  char path[4096] = {};
};
constexpr int kTemporaries = 8;
Temporary temporaries[kTemporaries];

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

// Records a temporary for the handler; the slot, or -1 when none is free
// or the path does not fit.
int recordTemporary(const std::string& path, int fd) {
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

// The errno of the last failed call of the system.
int lastErrno() {
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST
         : error == ERROR_ACCESS_DENIED                              ? EACCES
         : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                          : EIO;
}

// An output being written under a hidden name beside its name. The
// temporary is not given the hidden attribute, which the rename would
// carry into NAME.
class HiddenOutput : public OutputFile {
 public:
  HiddenOutput(int fd, int slot, std::string temporary, std::string name)
      : fd_(fd), slot_(slot), temporary_(std::move(temporary)), name_(std::move(name)) {}
  ~HiddenOutput() override {
    closeFd();
    if (!placed_) {
      removeTemporary();
      dropEarlier();
    }
  }
  bool write(std::string_view bytes) override {
    return writeAll(bytes, error_, [&](const char* p, std::size_t n) {
      return _write(fd_, p, static_cast<unsigned>(n));
    });
  }
  bool close() override {
    if (closeFd()) return true;
    error_ = errno;
    return false;
  }
  bool prepare(bool keepEarlier) override {
    existed_ = GetFileAttributesA(name_.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!keepEarlier || !existed_) return true;
    const std::size_t start = fileNameStart(name_);
    const std::string directory = name_.substr(0, start);
    const std::string hidden = takeHiddenName(name_.substr(start), [&](const std::string& h) {
      if (CreateHardLinkA((directory + h).c_str(), name_.c_str(), nullptr) != 0) return true;
      errno = lastErrno();
      return false;
    });
    if (hidden.empty()) {
      error_ = errno;
      return false;
    }
    earlier_ = directory + hidden;
    return true;
  }
  bool putInPlace(bool mayReplace) override {
    const DWORD flags = mayReplace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExA(temporary_.c_str(), name_.c_str(), flags) == 0) {
      error_ = lastErrno();
      removeTemporary();
      return false;
    }
    placed_ = true;
    madeName_ = !existed_;
    removed_ = true;  // it is the name's now
    releaseSlot();
    placedKnown_ = identityAt(name_, placedAs_);
    return true;
  }
  bool takeBack() override {
    if (!placed_) return true;
    // Only while the name still leads to this file: another run's file
    // that took the name meanwhile stays, and the earlier entry goes.
    BY_HANDLE_FILE_INFORMATION there;
    if (placedKnown_ && identityAt(name_, there) && !sameFile(there, placedAs_)) {
      dropEarlier();
    } else if (!earlier_.empty()) {
      if (MoveFileExA(earlier_.c_str(), name_.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        error_ = lastErrno();
        return false;
      }
      earlier_.clear();
    } else if (madeName_ && DeleteFileA(name_.c_str()) == 0) {
      error_ = lastErrno();
      return false;
    }
    placed_ = false;
    return true;
  }
  std::string earlierKeptAs() const override { return earlier_; }
  bool keepEarlierAs(const std::string& backup, bool mayReplace) override {
    const DWORD flags = mayReplace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExA(earlier_.c_str(), backup.c_str(), flags) == 0) {
      error_ = lastErrno();
      return false;
    }
    earlier_.clear();
    return true;
  }
  void dropEarlier() override {
    if (earlier_.empty()) return;
    DeleteFileA(earlier_.c_str());
    earlier_.clear();
  }
  std::string failure() const override { return reasonOf(error_); }
  std::uint64_t writeBehindAfter() const override { return kThreadWorthBytes; }

 private:
  bool closeFd() {
    if (fd_ < 0) return true;
    // The handler must not close it a second time.
    EnterCriticalSection(&renameLock());
    const int fd = fd_;
    fd_ = -1;
    if (slot_ >= 0) temporaries[slot_].fd = -1;
    LeaveCriticalSection(&renameLock());
    return _close(fd) == 0;
  }
  void removeTemporary() {
    if (removed_) return;
    removed_ = true;
    DeleteFileA(temporary_.c_str());
    releaseSlot();
  }
  void releaseSlot() {
    if (slot_ >= 0) temporaries[slot_].used.store(0, std::memory_order_release);
    slot_ = -1;
  }

  // Which file the entry `name` leads to.
  static bool identityAt(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool known = fileIdentity(h, info);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return known;
  }

  int fd_;
  int slot_;
  std::string temporary_;  // the path
  std::string name_;       // likewise
  std::string earlier_;    // a hidden link to what stood at the name, or ""
  BY_HANDLE_FILE_INFORMATION placedAs_{};  // the file, once at its name
  bool placedKnown_ = false;
  bool existed_ = false;
  bool placed_ = false;
  bool madeName_ = false;
  bool removed_ = false;
  int error_ = 0;
};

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

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `name` matches `pattern` ('*' any run, '?' any one byte), ignoring case.
bool matches(const std::string& pattern, const std::string& name) {
  std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

CRITICAL_SECTION& renameLock() {
  // Initialized in place: a critical section may not be copied.
  struct Lock {
    Lock() { InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
  };
  static Lock lock;
  return lock.section;
}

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

std::string StdFileSystem::outputRefusal(const std::string& name) {
  if (isDeviceName(name.substr(fileNameStart(name)))) return kNotRegularFile;
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "" : reasonOf(EACCES);
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return reasonOf(EISDIR);
  if (attributes & FILE_ATTRIBUTE_READONLY) return reasonOf(EACCES);
  return "";
}

std::string StdFileSystem::backupRefusal(const std::string& backup) {
  if (isDeviceName(backup.substr(fileNameStart(backup)))) return kNotRegularFile;
  const DWORD attributes = GetFileAttributesA(backup.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return reasonOf(EISDIR);
  return "";
}

std::unique_ptr<OutputFile> StdFileSystem::createOutput(const std::string& name,
                                                       std::string& reason) {
  removeTemporariesWhenStopped();
  const std::size_t fileStart = fileNameStart(name);
  const std::string directory = name.substr(0, fileStart);
  int fd = -1;
  int slot = -1;
  const std::string temporary = takeHiddenName(name.substr(fileStart), [&](const std::string& h) {
    // The handler finds the file created and recorded, or neither.
    EnterCriticalSection(&renameLock());
    const std::string path = directory + h;
    fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
    if (fd >= 0) slot = recordTemporary(path, fd);
    LeaveCriticalSection(&renameLock());
    return fd >= 0;
  });
  if (temporary.empty()) {
    reason = reasonOf(errno);
    return nullptr;
  }
  return std::make_unique<HiddenOutput>(fd, slot, directory + temporary, name);
}

void StdFileSystem::holdSignals(bool hold) {
  if (hold) {
    EnterCriticalSection(&renameLock());
  } else {
    LeaveCriticalSection(&renameLock());
  }
}

std::string StdFileSystem::directoryRefusal(const std::string& directory) {
  if (directory.empty()) return reasonOf(ENOENT);
  const DWORD attributes = GetFileAttributesA(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return reasonOf(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                            error == ERROR_INVALID_NAME
                        ? ENOENT
                        : EACCES);
  }
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? "" : reasonOf(ENOTDIR);
}

std::string StdFileSystem::makeDirectories(const std::string& directory, std::vector<std::string>& made) {
  if (directory.empty()) return reasonOf(ENOENT);
  for (std::size_t end = 1; end <= directory.size(); ++end) {
    if (end < directory.size() && !isDirectorySeparator(directory[end])) continue;
    if (isDirectorySeparator(directory[end - 1])) continue;
    const std::string part = directory.substr(0, end);
    if (_mkdir(part.c_str()) == 0) {
      made.push_back(part);
      continue;
    }
    const int error = errno;
    const DWORD attributes = GetFileAttributesA(part.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    return reasonOf(error == EEXIST && attributes != INVALID_FILE_ATTRIBUTES ? ENOTDIR : error);
  }
  return "";
}

void StdFileSystem::removeIfEmpty(const std::string& directory) { RemoveDirectoryA(directory.c_str()); }

EntryLookup StdFileSystem::lookUpEntry(const std::string& name) {
  EntryLookup found;
  struct _stat64 st;
  if (_stat64(name.c_str(), &st) == 0) {
    found.exists = true;
  } else if (errno != ENOENT) {
    found.failure = reasonOf(errno);
  }
  return found;
}

bool StdFileSystem::isSameFile(const std::string& a, const std::string& b) {
  auto identity = [](const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool known = fileIdentity(h, info);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return known;
  };
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return identity(a, first) && identity(b, second) && sameFile(first, second);
}

bool StdFileSystem::isFile(const std::string& name) {
  struct _stat64 st;
  return _stat64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFDIR;
}

std::vector<std::string> StdFileSystem::entryNames(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const std::string pattern = pathIn(directory, "*");
  const HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(data.cFileName);
  } while (FindNextFileA(find, &data) != 0);
  FindClose(find);
  return names;
}

std::vector<std::string> StdFileSystem::namesMatching(const std::string& argument) {
  const std::size_t start = fileNameStart(argument);
  const std::string file = argument.substr(start);
  if (file.find_first_of("*?") == std::string::npos) return {argument};
  std::vector<std::string> found;
  for (std::string& name : entryNames(argument.substr(0, start))) {
    if (name != "." && name != ".." && matches(file, name)) {
      found.push_back(argument.substr(0, start) + name);
    }
  }
  if (found.empty()) return {argument};
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) {
                                          return static_cast<unsigned char>(lowerAscii(x)) <
                                                 static_cast<unsigned char>(lowerAscii(y));
                                        });
  });
  return found;
}

}  // namespace ng2orv
