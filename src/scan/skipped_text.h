// Where the walk of a long entry's text stops when nothing of the text is
// kept: the scan's way of taking a whole text at once.
#pragma once

#include <cstddef>

#include "guide/layout.h"
#include "guide/reader.h"

namespace ng2orv {

// For a text of t >= 1 bytes in `b`: t, or t + 1 when the byte at t - 1 is
// a run marker, which takes the byte at t as its count. A byte 0xFF is a
// marker unless it is the count of the one before it, so in a stretch of
// 0xFF bytes that follows any other byte (or begins the text) the markers
// are the first, the third, and so on: the byte at t - 1 is one when the
// stretch that ends there is of odd length.
inline std::size_t skippedTextStop(StoredBytes b, std::size_t t) {
  std::size_t from = t;
  while (from > 0 && b.data[from - 1] == kStoredSpaceRun) --from;
  return (t - from) % 2 == 1 ? t + 1 : t;
}

}  // namespace ng2orv
