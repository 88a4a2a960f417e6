#include "run/real_io.h"

#include <cerrno>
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
  bool isSameFileAs(const std::string& name) const override {
    struct stat mine;
    struct stat theirs;
    return ::fstat(fd_, &mine) == 0 && ::stat(name.c_str(), &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
  }

 private:
  int fd_;
  int error_ = 0;
};

#endif

class StdOutputFile : public OutputFile {
 public:
  explicit StdOutputFile(std::FILE* f) : f_(f) {}
  ~StdOutputFile() override {
    if (f_) std::fclose(f_);
  }
  bool write(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size()) return true;
    error_ = errno;
    return false;
  }
  bool close() override {
    const bool ok = std::fclose(f_) == 0;
    if (!ok) error_ = errno;
    f_ = nullptr;
    return ok;
  }
  std::string failure() const override { return reasonOf(error_); }

 private:
  std::FILE* f_;
  int error_ = 0;
};

}  // namespace

void StdConsole::out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void StdConsole::flushOut() { std::fflush(stdout); }

void StdConsole::echo(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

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

std::unique_ptr<OutputFile> StdFileSystem::openWrite(const std::string& name, std::string& reason) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) {
    reason = reasonOf(errno);
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);  // the writer has its own buffer
  return std::make_unique<StdOutputFile>(f);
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
