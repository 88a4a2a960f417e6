#include "guide/block_source.h"

#include <new>

#include "guide/blocks_in_place.h"
#include "guide/blocks_read_ahead.h"
#include "util/spare_memory.h"

namespace ng2orv {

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
