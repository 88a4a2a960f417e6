#include "run/names.h"

#include <map>
#include <vector>

namespace ng2orv {

namespace {

bool isDirectorySeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

Names formNames(const std::string& argument) {
  std::size_t fileStart = 0;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (isDirectorySeparator(argument[i])) fileStart = i + 1;
  }
  const std::string directory = argument.substr(0, fileStart);
  const std::string file = argument.substr(fileStart);
  Names n;
  n.directory = directory;
  n.baseName = file.substr(0, file.find('.'));
  n.databaseName = directory + n.baseName + ".ng";
  n.batchName = n.baseName + ".bat";
  n.outputName = n.baseName;
  return n;
}

std::string findDatabase(const Names& names, FileSystem& files) {
  if (files.hasEntry(names.databaseName)) return names.databaseName;
  const std::string wanted = names.baseName + ".ng";
  const std::string* best = nullptr;
  bool bestKeepsBase = false;
  const std::vector<std::string> entries = files.entryNames(names.directory);
  for (const std::string& name : entries) {
    if (!equalIgnoringAsciiCase(name, wanted)) continue;
    const bool keepsBase = name.compare(0, names.baseName.size(), names.baseName) == 0;
    if (!best || (keepsBase && !bestKeepsBase) || (keepsBase == bestKeepsBase && name < *best)) {
      best = &name;
      bestKeepsBase = keepsBase;
    }
  }
  return best ? names.directory + *best : names.databaseName;
}

bool batchSafe(const std::string& baseName) {
  if (baseName.empty()) return false;  // ".ng", "..", "dir/.x": no name to write
  if (baseName.front() == '-') return false;
  for (const char ch : baseName) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case ' ': case '"': case '%': case '&': case '<': case '>':
      case '^': case '|': case ';': case ',': case '=':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::optional<NameClash> findClash(const std::vector<std::string>& arguments) {
  // Base name in lower case -> the first argument with it, and the first
  // later one that repeats it.
  std::map<std::string, NameClash> seen;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string base = formNames(arguments[i]).baseName;
    if (!batchSafe(base)) continue;
    std::string folded = base;
    for (char& c : folded) c = lowerAscii(c);
    const auto [at, isNew] = seen.emplace(folded, NameClash{i, kNone});
    if (!isNew && at->second.later == kNone) at->second.later = i;
  }
  std::optional<NameClash> first;
  for (const auto& [base, clash] : seen) {
    if (clash.later != kNone && (!first || clash.earlier < first->earlier)) first = clash;
  }
  return first;
}

}  // namespace ng2orv
