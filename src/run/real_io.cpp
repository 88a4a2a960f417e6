#include "run/real_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace ng2orv {

namespace {

bool isDirectory(std::FILE* f) {
#ifdef _WIN32
  struct _stat64 st;
  return _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
#else
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

class StdInputFile : public InputFile {
 public:
  explicit StdInputFile(std::FILE* f) : f_(f) {}
  ~StdInputFile() override { std::fclose(f_); }
  std::ptrdiff_t read(std::span<std::uint8_t> buf) override {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f_);
    if (n == 0 && std::ferror(f_)) return -1;
    return static_cast<std::ptrdiff_t>(n);
  }
  bool rewind() override {
    std::clearerr(f_);
    return std::fseek(f_, 0, SEEK_SET) == 0;
  }
  std::int64_t length() override {
#ifdef _WIN32
    struct _stat64 st;
    if (_fstat64(_fileno(f_), &st) != 0) return 0;
#else
    struct stat st;
    if (fstat(fileno(f_), &st) != 0) return 0;
#endif
    return static_cast<std::int64_t>(st.st_size);
  }

 private:
  std::FILE* f_;
};

class StdOutputFile : public OutputFile {
 public:
  explicit StdOutputFile(std::FILE* f) : f_(f) {}
  ~StdOutputFile() override {
    if (f_) std::fclose(f_);
  }
  bool write(std::string_view bytes) override {
    return std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size();
  }
  bool close() override {
    const bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  std::FILE* f_;
};

}  // namespace

void StdConsole::out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void StdConsole::flushOut() { std::fflush(stdout); }

void StdConsole::echo(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

std::unique_ptr<InputFile> StdFileSystem::openRead(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return nullptr;
  if (isDirectory(f)) {
    std::fclose(f);
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);  // the reader has its own buffer
  return std::make_unique<StdInputFile>(f);
}

std::unique_ptr<OutputFile> StdFileSystem::openWrite(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return nullptr;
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
