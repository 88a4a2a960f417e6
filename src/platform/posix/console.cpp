// The console on POSIX: standard output and standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/system.h"
#include "platform/terminal_text.h"

namespace ng2orv {

StdConsole::StdConsole() {
  echoOnTerminal_ = ::isatty(2) == 1;
  outOnTerminal_ = ::isatty(1) == 1;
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
  char shown[512];
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), sizeof shown);
    std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), shown,
                   echoedOnTerminal);
    std::fwrite(shown, 1, n, stderr);
    text.remove_prefix(n);
  }
}

void StdConsole::err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int StdConsole::streamsOnFile(const std::string& name) const {
  struct stat theirs;
  if (::stat(name.c_str(), &theirs) != 0 || !S_ISREG(theirs.st_mode)) return 0;
  auto leadsThere = [&](int fd) {
    struct stat mine;
    return ::fstat(fd, &mine) == 0 && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
  };
  return (leadsThere(1) ? kOutStream : 0) | (leadsThere(2) ? kErrStream : 0);
}

}  // namespace ng2orv
