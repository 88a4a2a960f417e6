// The console on every system: standard output for the messages, standard
// error, unbuffered, for the echo and the program's own words. What differs
// by system (whether a stream is a terminal, which file it is) is in
// posix/console.cpp and windows/console.cpp.
#include <algorithm>
#include <cstdio>

#include "platform/system.h"
#include "platform/terminal_text.h"

namespace ng2orv {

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

}  // namespace ng2orv
