// The numbered error report: the error line, then the reading position, the
// database length and every section start, so that the author can locate
// the damage.
#pragma once

#include <cstdint>
#include <string>

#include "guide/section_table.h"
#include "util/run_error.h"
#include "platform/platform.h"

namespace ng2orv {

// The message of a code, without a line break.
std::string errorMessage(const RunFailure& failure, std::int64_t position,
                         const SectionTable& table, std::int64_t length);

// Prints the whole report to standard output, in pieces of bounded size.
void printErrorReport(Console& console, const RunFailure& failure, std::int64_t position,
                      const SectionTable& table, std::int64_t length);

}  // namespace ng2orv
