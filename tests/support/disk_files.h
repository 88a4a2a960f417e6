// Reading and writing whole files on disk, for tests that run the real
// program in a scratch directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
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

// Every entry of a directory: a file with its bytes, a symbolic link as
// "-> target", a directory as "<dir>", anything else (a FIFO, a device) as
// "<special>", unopened.
inline std::map<std::string, std::string> listing(const std::filesystem::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink()) {
      m[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      m[name] = "<dir>";
    } else if (!e.is_regular_file()) {
      m[name] = "<special>";
    } else {
      m[name] = slurp(e.path());
    }
  }
  return m;
}

}  // namespace ng2orv::testing
