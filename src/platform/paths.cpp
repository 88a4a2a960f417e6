/*
 * Splits and joins paths as plain text, and copies environment values into strings of their own.
 */
#include <cstdlib>

#include "platform/platform.h"
#include "platform/system.h"

namespace ng2orv {

// "out/a" gives 4; "out/" also gives 4, its whole length, so the file part is empty.
std::size_t fileNameStart(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (isDirectorySeparator(path[i])) start = i + 1;
  }
  return start;
}

std::string pathIn(const std::string& directory, const std::string& file) {
  if (directory.empty() || isDirectorySeparator(directory.back())) return directory + file;
  return directory + '/' + file;
}

std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // A variable set to empty text still counts as set.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace ng2orv
