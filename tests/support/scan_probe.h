// Runs the scan pass alone on database bytes, keeping the table, the
// console and the failure for inspection.
#pragma once

#include <optional>
#include <string>

#include "util/run_error.h"
#include "guide/section_table.h"

namespace ng2orv::testing {

struct ScanProbe {
  std::string console;
  SectionTable table;
  std::optional<RunFailure> failure;
  std::string report;  // the error report, when the scan failed
  std::int64_t position = 0;
  bool atEnd = false;
};

ScanProbe scanOnly(const std::string& database);

// Slots 0 to count - 1 and then the sentinel.
std::vector<std::int64_t> slots(const SectionTable& t);

}  // namespace ng2orv::testing
