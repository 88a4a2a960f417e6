#include "guide/block_source.h"

#include <new>
#include <span>

#include "guide/blocks_in_place.h"
#include "guide/blocks_read_ahead.h"
#include "platform/platform.h"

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

std::unique_ptr<BlockSource> makeBlockSource(InputFile& file, const ReadPlan& plan) {
  if (plan.way == ReadPlan::Way::AheadOnThreads) {
    // Without a thread, or the memory for the blocks and as much again
    // beside them, the blocks are read in place; what was had is given
    // back first.
    try {
      auto ahead = std::make_unique<BlocksReadAhead>(file, plan.blockBytes);
      if (ahead->start() && memoryLeft(ahead->memoryBytes())) return ahead;
    } catch (const std::bad_alloc&) {
    }
  }
  return std::make_unique<BlocksInPlace>(file);
}

}  // namespace ng2orv
