// The properties that the fuzz targets check on every database.
#pragma once

#include <string>

namespace ng2orv::fuzzing {

// Converts the database four times in memory (whole, in small pieces, with
// a file whose writes fail, and with reads that fail from an offset on) and
// aborts with a message when any property is broken.
void checkConversion(const std::string& database);

}  // namespace ng2orv::fuzzing
