#include "platform/platform.h"

namespace ng2orv {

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

}  // namespace ng2orv
