// The properties that the fuzz targets check on every database.
#pragma once

#include <string>

namespace ng2orv::fuzzing {

// Converts the database three times in memory (whole, in small pieces, and
// with a file whose writes fail) and aborts with a message when any
// property is broken.
void checkConversion(const std::string& database);

}  // namespace ng2orv::fuzzing
