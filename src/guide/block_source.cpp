/*
 * Reads one byte at a file offset and returns it as an int, with negative values for none and
 * failure.
 */
#include "guide/block_source.h"

#include <span>

namespace ng2orv {

int readStoredByte(InputFile& file, std::int64_t offset, std::string& failure) {
  std::uint8_t byte = 0;
  const std::ptrdiff_t got = file.readAt(offset, std::span<std::uint8_t>(&byte, 1));
  if (got < 0) {
    failure = file.failure();
    return BlockSource::kFailedRead;
  }
  return got == 0 ? BlockSource::kNoStoredByte : byte;
}

}  // namespace ng2orv
