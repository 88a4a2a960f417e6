// The console on POSIX: standard output and standard error.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system.h"

namespace ng2orv {

StdConsole::StdConsole() {
  echoOnTerminal_ = ::isatty(2) == 1;
  outOnTerminal_ = ::isatty(1) == 1;
}

int StdConsole::streamsOnFile(const std::string& name) const {
  struct stat theirs;
  // Symbolic links are followed, so a link to a stream's file counts as that file; a missing name,
  // terminal or pipe gives 0.
  if (::stat(name.c_str(), &theirs) != 0 || !S_ISREG(theirs.st_mode)) return 0;
  auto leadsThere = [&](int fd) {
    struct stat mine;
    // Inode numbers repeat across devices, so both must match; a closed descriptor fails fstat and
    // matches nothing.
    return ::fstat(fd, &mine) == 0 && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
  };
  return (leadsThere(1) ? kOutStream : 0) | (leadsThere(2) ? kErrStream : 0);
}

}  // namespace ng2orv
