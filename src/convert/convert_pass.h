// The second pass: the header block, the menu echo and announcement, and the
// walk over the finished section table that writes the topic blocks and the
// "ngc" lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/caret_filter.h"
#include "guide/reader.h"
#include "util/file_writer.h"
#include "platform/platform.h"
#include "guide/section_table.h"
#include "guide/section_walk.h"

namespace ng2orv {

struct ConvertTarget {
  GuideReader& reader;
  const SectionTable& table;  // final and frozen
  std::int64_t length;        // the database length
  const std::string& baseName;
  FileWriter& output;
  FileWriter& batch;
  Console& console;
  CaretFilter& filter;  // run-wide
};

// What a conversion that completed found for the user to mend.
struct ConvertResult {
  // See-also links whose targets lie in no section: each is written with
  // the source name of file -1 in front ("guid_???.ngo:").
  std::uint64_t linksToNoSection = 0;
};

// Writes the header block, echoes the menus, and walks the sections of the
// final table: topic blocks into the output file, "ngc" lines into the
// batch file. Stops the run with RunError 1 to 6.
ConvertResult convertPass(ConvertTarget& target);

// The pass in its two steps. The head: the header block and the menu echo,
// with the announcement; returns the point where the walk starts.
WalkPoint convertHead(ConvertTarget& target);
// The base name as the progress lines show it.
std::string shownBaseName(const ConvertTarget& target);

// What a stretch of the walk, a chunk, converts with and into: its topic
// blocks go to `text`, its "ngc" lines to `batch`, its progress lines and
// warnings to `console`. With `output` and `batchFile` the chunk is written
// straight into their buffers (text and batch are theirs) and passed on as
// they grow; without, it stays in the buffers, and a text that grows past
// `keepAtMost` bytes stops the chunk with ChunkTooLong.
struct ChunkTarget {
  GuideReader& reader;  // standing at the chunk's start
  const SectionTable& table;
  std::int64_t length;
  const std::string& baseName;
  const std::string& shownBaseName;
  TextBuffer& text;
  FileWriter* output;
  TextBuffer& batch;
  FileWriter* batchFile;
  Console& console;
  CaretFilter& filter;
  std::size_t keepAtMost = 0;
  // See-also links written as file -1's, added to by each chunk converted.
  std::uint64_t linksToNoSection = 0;
};
struct ChunkTooLong {};

// The one definition of converting a chunk: the walk from `from` (with
// `sectionStarts`, the walk's own start) up to the first point that
// reaches `until`, which it returns. The pass on one thread is this over a
// single chunk, from the head's point to kWalkEnd; a chunk of a pass cut
// into several gives the same bytes when it starts where the chunk before
// it stopped, with the filter as that one left it. Stops the run with
// RunError 2 to 6.
WalkPoint convertChunk(ChunkTarget& chunk, const WalkPoint& from, bool sectionStarts,
                       const WalkPoint& until);

}  // namespace ng2orv
