#include "run/names.h"

#include <algorithm>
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

std::string folded(std::string s) {
  for (char& c : s) c = lowerAscii(c);
  return s;
}

bool endsWithNgIgnoringCase(const std::string& name) {
  const std::size_t n = name.size();
  return n >= 3 && name[n - 3] == '.' && lowerAscii(name[n - 2]) == 'n' &&
         lowerAscii(name[n - 1]) == 'g';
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
  n.argument = argument;
  n.directory = directory;
  n.baseName = file.substr(0, file.find('.'));
  n.databaseName = directory + n.baseName + ".ng";
  n.batchName = n.baseName + ".bat";
  n.outputName = n.baseName;
  return n;
}

std::string DatabaseFinder::find(const Names& names) {
  // The file part of the argument is baseName + the rest as typed.
  const std::string typedExtension =
      names.argument.substr(names.directory.size() + names.baseName.size());
  if (folded(typedExtension) == ".ng" && files_.isFile(names.argument)) return names.argument;
  if (files_.hasEntry(names.databaseName)) return names.databaseName;
  const Listing& entries = listing(names.directory);
  const auto found = entries.find(folded(names.baseName + ".ng"));
  if (found == entries.end()) return names.databaseName;
  const std::vector<std::string>& candidates = found->second;
  const auto keepsBase = std::find_if(candidates.begin(), candidates.end(), [&](const std::string& c) {
    return c.compare(0, names.baseName.size(), names.baseName) == 0;
  });
  return names.directory + (keepsBase != candidates.end() ? *keepsBase : candidates.front());
}

const DatabaseFinder::Listing& DatabaseFinder::listing(const std::string& directory) {
  const auto [at, isNew] = listings_.try_emplace(directory);
  Listing& entries = at->second;
  if (!isNew) return entries;
  for (std::string& name : files_.entryNames(directory)) {
    if (endsWithNgIgnoringCase(name)) entries[folded(name)].push_back(std::move(name));
  }
  for (auto& [key, candidates] : entries) std::sort(candidates.begin(), candidates.end());
  return entries;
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
    const auto [at, isNew] = seen.emplace(folded(base), NameClash{i, kNone});
    if (!isNew && at->second.later == kNone) at->second.later = i;
  }
  std::optional<NameClash> first;
  for (const auto& [base, clash] : seen) {
    if (clash.later != kNone && (!first || clash.earlier < first->earlier)) first = clash;
  }
  return first;
}

}  // namespace ng2orv
