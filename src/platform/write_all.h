// Every byte written, by as many writes as it takes: the one loop of the
// systems' outputs.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>

namespace ng2orv {

// Writes `bytes` by `write(data, count)`, which returns the count written
// or -1 with errno, in pieces of at most 1 GiB; a write interrupted is
// made again. False, with `error` the system's reason (ENOSPC for a write
// that writes nothing), when one fails.
template <class Write>
bool writeAll(std::string_view bytes, int& error, Write write) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const auto n = write(p, std::min<std::size_t>(left, std::size_t{1} << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace ng2orv
