// Runs both passes on database bytes with base name "guide", keeping the
// output, the batch file, the console streams and the last short entry's
// staged item lines.
#pragma once

#include <optional>
#include <string>

#include "util/run_error.h"
#include "guide/section_table.h"

namespace ng2orv::testing {

struct ConvertProbe {
  std::string out;    // standard output
  std::string echo;   // standard error
  std::string output;
  std::string batch;
  std::string itemLines;  // the last short entry's lines
  SectionTable table;
  std::optional<RunFailure> failure;
};

ConvertProbe convertOnly(const std::string& database, const std::string& baseName = "guide");

}  // namespace ng2orv::testing
