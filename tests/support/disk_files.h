// Reading and writing whole files on disk, for tests that run the real
// program in a scratch directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ng2orv::testing {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace ng2orv::testing
