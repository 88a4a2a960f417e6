// The hidden names beside an output's name: its temporary while it is
// written, and the earlier file's while the outputs are put in place.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace ng2orv {

// How many hidden names are tried before a file system that has them all
// taken is given up on.
inline constexpr int kHiddenNameTries = 100;

// A hidden name beside the file name `file`, ".FILE.ng2orv-XXXXXX": the
// name in it as far as a file name's length allows, and a part that
// differs from call to call and from process to process.
std::string hiddenName(const std::string& file);

// The first hidden name beside `file` for which `take(name)` succeeds,
// trying a new name while it fails with EEXIST; "" when none is taken
// (errno then says why).
template <class Take>
std::string takeHiddenName(const std::string& file, Take take) {
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    std::string hidden = hiddenName(file);
    if (take(hidden)) return hidden;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

// This process's number, which the hidden names are made from.
std::uint64_t processNumber();

}  // namespace ng2orv
