// The files on POSIX: the database read by its descriptor, the outputs
// written without a name or under a hidden one and put in place by the
// commit's steps, and the queries of names and directories.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/hidden_names.h"
#include "platform/posix/ending_signals.h"
#include "platform/system.h"
#include "platform/write_all.h"

namespace ng2orv {

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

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
    return ::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kThreadWorthBytes
               ? diskReadPlan(usableProcessors())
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

bool renameIn(int dirfd, const char* from, const char* to, bool mayReplace) {
  return mayReplace ? ::renameat(dirfd, from, dirfd, to) == 0
                    : renameWithoutReplacing(dirfd, from, to);
}

// The path by which an open file without a name can be given one.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The permission bits of a new file, as the umask leaves them. Read once,
// before any helper thread runs: reading the umask sets it.
mode_t newFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// An output being written, under a name of its own until it is put in
// place. On Linux it is, where the file system allows, a file with no name
// at all (O_TMPFILE), which a process killed while it converts cannot
// leave behind; it gets a name only as it is put in place. Elsewhere it is
// a hidden file beside its name, made readable by its owner alone and
// given its final mode just before it takes its name.
class DiskOutput : public OutputFile {
 public:
  // `temporary` is "" for a file without a name; `directory` is the
  // directory part of the output's name, for messages.
  DiskOutput(int fd, int dirfd, int slot, std::string temporary, std::string directory,
             std::string name)
      : fd_(fd), dirfd_(dirfd), slot_(slot), temporary_(std::move(temporary)),
        directory_(std::move(directory)), name_(std::move(name)), unnamed_(temporary_.empty()) {}
  ~DiskOutput() override {
    closeFd();
    if (!placed_) {
      removeTemporary();
      // The earlier entry still has its own name: the hidden one goes.
      dropEarlier();
    }
    if (keptFd_ >= 0) ::close(keptFd_);
    if (earlierFd_ >= 0) ::close(earlierFd_);
    ::close(dirfd_);
  }
  bool write(std::string_view bytes) override {
    return writeAll(bytes, error_, [&](const char* p, std::size_t n) { return ::write(fd_, p, n); });
  }
  bool close() override {
    // A second descriptor outlives the close, which reports the file's
    // write errors as any close does: through it the file gets its mode,
    // one without a name gets its name, and the file is told apart from
    // another at its name. Above the standard streams, always.
    if (fd_ >= 0 && keptFd_ < 0) {
      keptFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
      if (keptFd_ < 0) {
        error_ = errno;
        closeFd();
        return false;
      }
    }
    if (closeFd()) return true;
    error_ = errno;
    return false;
  }
  bool prepare(bool keepEarlier) override {
    struct stat old;
    existed_ = ::fstatat(dirfd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed_ && S_ISREG(old.st_mode)) {
      keepModeOf(old);
    } else if (!unnamed_ && ::fchmod(keptFd_, newFileMode()) != 0) {
      errno = 0;  // it keeps the owner's bits alone
    }
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    // Replacing a file makes some file systems allocate the new one's
    // blocks inside the rename: started now, that is done before the
    // renames begin. Into an empty place nothing waits, and nothing is
    // started.
    if (existed_) ::sync_file_range(keptFd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (!existed_) return true;
    if (!keepEarlier) {
      // The file replaced is held open until it is let go of: its blocks
      // are then freed at that close, after both renames, and not inside
      // the rename over it, where the disk would be waited on between
      // the renames. Where it cannot be opened, the rename frees them.
#ifdef O_PATH
      earlierFd_ = ::openat(dirfd_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
      earlierFd_ = ::openat(dirfd_, name_.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
      errno = 0;
      return true;
    }
    earlier_ = takeHiddenName(name_, [&](const std::string& hidden) {
      return ::linkat(dirfd_, name_.c_str(), dirfd_, hidden.c_str(), 0) == 0;
    });
    if (!earlier_.empty()) return true;
    error_ = errno;
    return false;
  }
  bool putInPlace(bool mayReplace) override {
    const bool moved = unnamed_ ? giveName(mayReplace)
                                : renameIn(dirfd_, temporary_.c_str(), name_.c_str(), mayReplace);
    if (!moved) {
      error_ = errno;
      removeTemporary();
      return false;
    }
    placed_ = true;
    madeName_ = !existed_;
    removed_ = true;  // it is the name's now
    forgetTemporary(slot_);
    slot_ = -1;
    return true;
  }
  bool takeBack() override {
    if (!placed_) return true;
    if (!earlier_.empty() ? !putEarlierBack() : madeName_ && !removeOwnFile()) return false;
    placed_ = false;
    return true;
  }
  std::string earlierKeptAs() const override {
    return earlier_.empty() ? std::string() : pathIn(directory_, earlier_);
  }
  bool keepEarlierAs(const std::string& backup, bool mayReplace) override {
    const std::string file = backup.substr(fileNameStart(backup));
    // A backup that is another name for the earlier file already keeps
    // it: a rename between two names of one file would do nothing, and
    // leave the hidden one.
    struct stat kept;
    struct stat there;
    if (mayReplace && ::fstatat(dirfd_, earlier_.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstatat(dirfd_, file.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        kept.st_dev == there.st_dev && kept.st_ino == there.st_ino) {
      dropEarlier();
      return true;
    }
    if (!renameIn(dirfd_, earlier_.c_str(), file.c_str(), mayReplace)) {
      error_ = errno;
      return false;
    }
    earlier_.clear();
    return true;
  }
  void dropEarlier() override {
    if (earlierFd_ >= 0) ::close(earlierFd_);
    earlierFd_ = -1;
    if (earlier_.empty()) return;
    ::unlinkat(dirfd_, earlier_.c_str(), 0);
    earlier_.clear();
  }
  std::string failure() const override { return reasonOf(error_); }
  std::uint64_t writeBehindAfter() const override { return kThreadWorthBytes; }

 private:
  // True unless the close reports an error; the descriptor is gone either way.
  bool closeFd() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR;
  }
  void removeTemporary() {
    if (removed_) return;
    removed_ = true;
    if (temporary_.empty()) return;  // a file without a name goes with its descriptors
    ::unlinkat(dirfd_, temporary_.c_str(), 0);
    forgetTemporary(slot_);
    slot_ = -1;
  }

  // A file that replaces a regular one takes its owner and group, where the
  // process may set them, and then its permission bits.
  void keepModeOf(const struct stat& old) {
    // Either may be refused (an owner that is not the process's to give):
    // the file then keeps what it was made with.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(keptFd_, old.st_uid, old.st_gid) != 0) errno = 0;
    }
    if (::fchmod(keptFd_, old.st_mode & 0777) != 0) errno = 0;
  }

  // Gives a file without a name its name: straight, where nothing is to be
  // replaced, else through a hidden name renamed over it.
  bool giveName(bool mayReplace) {
    const std::string source = procPath(keptFd_);
    auto linkAs = [&](const char* name) {
      return ::linkat(AT_FDCWD, source.c_str(), dirfd_, name, AT_SYMLINK_FOLLOW) == 0;
    };
    if (!mayReplace || !existed_) {
      if (linkAs(name_.c_str())) return true;
      if (!mayReplace || errno != EEXIST) return false;
      existed_ = true;  // an entry that appeared meanwhile is replaced
    }
    temporary_ = takeHiddenName(name_, [&](const std::string& hidden) {
      if (!linkAs(hidden.c_str())) return false;
      slot_ = recordTemporary(dirfd_, hidden.c_str());
      return true;
    });
    if (temporary_.empty()) return false;
    removed_ = false;
    return ::renameat(dirfd_, temporary_.c_str(), dirfd_, name_.c_str()) == 0;
  }

  // Whether the entry `entry` of the directory is this output's file.
  bool isThisFile(const std::string& entry) const {
    struct stat mine;
    struct stat found;
    return ::fstat(keptFd_, &mine) == 0 &&
           ::fstatat(dirfd_, entry.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == found.st_dev && mine.st_ino == found.st_ino;
  }

  // Puts the earlier entry back at the name, only while the name still
  // leads to this output's file: another run's file that took the name
  // meanwhile stays, and the earlier entry then goes, as that run's own
  // replacing would have had it go. The two swap names at once where the
  // system can, so that the name always leads somewhere and nothing that
  // stands there is lost; else a look comes before the rename.
  bool putEarlierBack() {
#ifdef RENAME_EXCHANGE
    if (::renameat2(dirfd_, earlier_.c_str(), dirfd_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      // The hidden name now leads to what stood at the name.
      if (isThisFile(earlier_)) {
        ::unlinkat(dirfd_, earlier_.c_str(), 0);
        earlier_.clear();
        return true;
      }
      // Another run's file: back at the name, over the earlier entry.
      return moveEarlierOver();
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != ENOENT) {
      error_ = errno;
      return false;
    }
#endif
    struct stat there;
    if (::fstatat(dirfd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing stands at the name any more: the earlier entry goes back
      // unless something takes the name meanwhile.
      if (errno == ENOENT) {
        if (renameWithoutReplacing(dirfd_, earlier_.c_str(), name_.c_str())) {
          earlier_.clear();
          return true;
        }
        if (errno == EEXIST) {
          dropEarlier();
          return true;
        }
      }
      error_ = errno;
      return false;
    }
    if (!isThisFile(name_)) {
      dropEarlier();
      return true;
    }
    return moveEarlierOver();
  }

  // Renames what the hidden name of the earlier entry leads to over the
  // name.
  bool moveEarlierOver() {
    if (::renameat(dirfd_, earlier_.c_str(), dirfd_, name_.c_str()) != 0) {
      error_ = errno;
      return false;
    }
    earlier_.clear();
    return true;
  }

  // Removes the file this output put at its name, and only that: the name
  // is first moved to a hidden name of the output's own, and the file
  // found there is removed when it is this one; another run's file, which
  // took the name meanwhile, is moved back.
  bool removeOwnFile() {
    const std::string own = takeHiddenName(name_, [&](const std::string& hidden) {
      return renameWithoutReplacing(dirfd_, name_.c_str(), hidden.c_str());
    });
    if (own.empty()) {
      if (errno == ENOENT) return true;  // nothing stands there any more
      error_ = errno;
      return false;
    }
    if (isThisFile(own)) {
      if (::unlinkat(dirfd_, own.c_str(), 0) == 0) return true;
    } else if (renameWithoutReplacing(dirfd_, own.c_str(), name_.c_str())) {
      return true;
    }
    error_ = errno;
    ::renameat(dirfd_, own.c_str(), dirfd_, name_.c_str());
    return false;
  }

  int fd_;
  int dirfd_;        // the output's directory
  int keptFd_ = -1;  // the file, after close()
  int slot_;         // its record for the signal handler, -1 for none
  std::string temporary_;  // its hidden name in dirfd_, "" for none
  std::string directory_;  // the directory part of the output's name
  std::string name_;       // the file name in dirfd_
  bool unnamed_;           // made without a name
  std::string earlier_;    // a hidden link to what stood at the name, or ""
  int earlierFd_ = -1;     // else what stood there, held open, or -1
  bool existed_ = false;   // the name had an entry when the commit began
  bool placed_ = false;    // put in place of its name
  bool madeName_ = false;  // the name had no entry before
  bool removed_ = false;   // the temporary is gone
  int error_ = 0;
};

// True when the process has the capability to act on files of others as
// their owner (CAP_FOWNER), as root has.
bool overridesOwnership() {
  if (::geteuid() == 0) return true;
  std::FILE* status = std::fopen("/proc/self/status", "re");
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

// The signals held by holdSignals().
std::optional<EndingSignalsHeld>& heldSignals() {
  static std::optional<EndingSignalsHeld> held;
  return held;
}

}  // namespace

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

namespace {

// Why a file put in place by a rename may not replace the entry `name`;
// with `mustWrite`, a regular file the user may not write is refused too.
std::string replaceRefusal(const std::string& name, bool mustWrite) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT ? "" : reasonOf(errno);
  if (mayNotReplaceInStickyDirectory(name, st)) return reasonOf(EPERM);
  if (S_ISLNK(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return reasonOf(EISDIR);
  if (!S_ISREG(st.st_mode)) return kNotRegularFile;
  if (mustWrite && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return reasonOf(errno);
  }
  return "";
}

}  // namespace

std::string StdFileSystem::outputRefusal(const std::string& name) {
  return replaceRefusal(name, true);
}

std::string StdFileSystem::backupRefusal(const std::string& backup) {
  return replaceRefusal(backup, false);
}

std::unique_ptr<OutputFile> StdFileSystem::createOutput(const std::string& name,
                                                       std::string& reason) {
  const std::size_t fileStart = fileNameStart(name);
  const std::string directory = name.substr(0, fileStart);
  const std::string file = name.substr(fileStart);
  newFileMode();
  catchEndingSignals();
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
    return std::make_unique<DiskOutput>(fd, dirfd, -1, "", directory, file);
  }
  int fd = -1;
  int slot = -1;
  const std::string temporary = takeHiddenName(file, [&](const std::string& hidden) {
    // A signal finds the file created and recorded, or neither.
    const EndingSignalsHeld held;
    fd = ::openat(dirfd, hidden.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    slot = recordTemporary(dirfd, hidden.c_str());
    return true;
  });
  if (temporary.empty()) {
    reason = reasonOf(errno);
    ::close(dirfd);
    return nullptr;
  }
  return std::make_unique<DiskOutput>(fd, dirfd, slot, temporary, directory, file);
}

void StdFileSystem::holdSignals(bool hold) {
  if (hold) {
    heldSignals().emplace();
  } else {
    heldSignals().reset();
  }
}

std::string StdFileSystem::directoryRefusal(const std::string& directory) {
  if (directory.empty()) return reasonOf(ENOENT);
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) return reasonOf(errno);
  return S_ISDIR(st.st_mode) ? "" : reasonOf(ENOTDIR);
}

std::string StdFileSystem::makeDirectories(const std::string& directory, std::vector<std::string>& made) {
  if (directory.empty()) return reasonOf(ENOENT);
  // Each prefix that ends before a '/', then the whole: made where missing.
  for (std::size_t end = 1; end <= directory.size(); ++end) {
    if (end < directory.size() && directory[end] != '/') continue;
    if (directory[end - 1] == '/') continue;
    const std::string part = directory.substr(0, end);
    if (::mkdir(part.c_str(), 0777) == 0) {
      made.push_back(part);
      continue;
    }
    const int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // Something that is no directory stands where one is needed.
    return reasonOf(error == EEXIST && ::lstat(part.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)
                        ? ENOTDIR
                        : error);
  }
  return "";
}

void StdFileSystem::removeIfEmpty(const std::string& directory) { ::rmdir(directory.c_str()); }

EntryLookup StdFileSystem::lookUpEntry(const std::string& name) {
  struct stat st;
  EntryLookup found;
  if (::lstat(name.c_str(), &st) == 0) {
    found.exists = true;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    // ENOTDIR: a path through something that is no directory has no entry.
    found.failure = reasonOf(errno);
  }
  return found;
}

bool StdFileSystem::isSameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool StdFileSystem::isFile(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<std::string> StdFileSystem::entryNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

std::vector<std::string> StdFileSystem::namesMatching(const std::string& argument) {
  return {argument};  // the shell has expanded every pattern
}

}  // namespace ng2orv
