// The fuzz target: any bytes, taken as the database itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ng2orv::fuzzing::checkConversion(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
