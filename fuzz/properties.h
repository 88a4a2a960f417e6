// The properties that the fuzz targets check on every database.
#pragma once

#include <string>

namespace ng2orv::fuzzing {

// Converts the database five times in memory (whole, in small pieces, with
// a file whose writes fail, with reads that fail from an offset on, and
// with an output name that is another name for the database) and aborts
// with a message when any property is broken.
void checkConversion(const std::string& database);

}  // namespace ng2orv::fuzzing
