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

}  // namespace ng2orv
