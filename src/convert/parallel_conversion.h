// The conversion pass on several threads: an accelerator beside the pass on
// one, as reading ahead is a source beside reading in place. The walk is
// cut into chunks at the points that the scan recorded (CutPoints); helper
// threads convert the chunks, each with a reader of its own, into buffers
// of their own, and the main thread takes them in order: their progress
// lines to the console, their "ngc" lines to the batch file, their text to
// the output. Each chunk is converted by the one definition (convertChunk).
//
// A chunk is converted as if the one before it had stopped at its cut with
// no caret pending. It is taken only when the chunk before it did stop
// there, in that state; else, and when its conversion threw, the main
// thread converts it again itself, from where the one before stopped,
// straight into the files and the console: the failures of a run, and
// their place, are then those of the pass on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "convert/convert_pass.h"
#include "guide/section_walk.h"
#include "platform/platform.h"

namespace ng2orv {

// The work of the chunks' readers and tables, for the run's counts, and
// where the pass stopped.
struct ParallelWork {
  std::uint64_t bytesRead = 0;
  std::uint64_t tableProbes = 0;
  std::uint64_t tableSteps = 0;
  std::uint64_t tableOperations = 0;
  // See-also links written as file -1's, in the chunks taken and those
  // converted again.
  std::uint64_t linksToNoSection = 0;
  // Where the pass's reader stood when it ended or threw.
  std::optional<std::int64_t> endedAt;
};

// The memory that converting on `workers` threads takes beside the pass
// on one, with chunks of about `cutBytes` of the database.
std::size_t parallelMemoryBytes(unsigned workers, std::int64_t cutBytes);

// Converts as convertPass does, on `workers` helper threads (at least 1)
// beside the main one, reading the database with readAt, in chunks between
// the cut points, which lie about `cutBytes` apart. False, with nothing
// done, when not one thread can be had: the caller then converts on one
// thread. Every thread is done once it returns or throws.
bool convertInParallel(ConvertTarget& target, InputFile& database,
                       std::span<const WalkPoint> cuts, std::int64_t cutBytes, unsigned workers,
                       ParallelWork& work);

}  // namespace ng2orv
