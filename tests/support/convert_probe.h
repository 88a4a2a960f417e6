// Runs the converter whole, in memory, on database bytes stored as
// BASENAME.ng, and keeps what it leaves: the console streams, the output
// file, and the batch file's "ngc" lines.
#pragma once

#include <optional>
#include <string>

namespace ng2orv::testing {

struct ConvertProbe {
  std::string out;     // standard output after the banner
  std::string echo;    // standard error
  std::string output;  // the output file
  std::string batch;   // the batch file without its closing "ngml" line
  std::optional<int> failure;  // the number of the error report, if any
};

ConvertProbe convertWhole(const std::string& database, const std::string& baseName = "guide");

}  // namespace ng2orv::testing
