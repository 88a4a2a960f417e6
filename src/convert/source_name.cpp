/*
 * Builds the extensionless names that batch lines and cross-file links share.
 */
#include "convert/source_name.h"

namespace ng2orv {

std::string sourceName(const std::string& baseName, int n) {
  std::string name = baseName.substr(0, 4);
  name += '_';
  if (n < 0) return name + "???";
  const std::string digits = std::to_string(n);
  // The test keeps the unsigned 3 - 4 from wrapping when n is 1000.
  if (digits.size() < 3) name.append(3 - digits.size(), '0');
  return name + digits;
}

}  // namespace ng2orv
