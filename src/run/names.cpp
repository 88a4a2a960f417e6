#include "run/names.h"

#include <algorithm>
#include <map>
#include <vector>

namespace ng2orv {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string folded(std::string s) {
  for (char& c : s) c = lowerAscii(c);
  return s;
}

namespace {

bool endsWithNgIgnoringCase(const std::string& name) {
  const std::size_t n = name.size();
  return n >= 3 && name[n - 3] == '.' && lowerAscii(name[n - 2]) == 'n' &&
         lowerAscii(name[n - 1]) == 'g';
}

// Why a byte cannot stand in a base name that a batch file carries; null
// for one that can. Besides what the command prompt takes for its own
// syntax, '\' and ':' would make the name a path or a drive, and '*'
// and '?' a wildcard, for the tools the batch file runs.
const char* unsafeByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c < 0x20 || c == 0x7F) return "it holds a control character";
  switch (c) {
    case ' ': return "it holds a space";
    case '"': return "it holds '\"'";
    case '%': return "it holds '%'";
    case '&': return "it holds '&'";
    case '<': return "it holds '<'";
    case '>': return "it holds '>'";
    case '^': return "it holds '^'";
    case '|': return "it holds '|'";
    case ';': return "it holds ';'";
    case ',': return "it holds ','";
    case '=': return "it holds '='";
    case '\\': return "it holds '\\'";
    case ':': return "it holds ':'";
    case '*': return "it holds '*'";
    case '?': return "it holds '?'";
    default: return nullptr;
  }
}

}  // namespace

Names formNames(const std::string& argument, const std::string& outputDirectory) {
  const std::size_t start = fileNameStart(argument);
  const std::string directory = argument.substr(0, start);
  const std::string file = argument.substr(start);
  Names n;
  n.argument = argument;
  n.directory = directory;
  // "dir/GUIDE.v2.ng" gives "GUIDE", and so the database "dir/GUIDE.ng". Without a dot, find
  // returns npos and substr takes the whole file part.
  n.baseName = file.substr(0, file.find('.'));
  n.databaseName = directory + n.baseName + ".ng";
  n.batchName = pathIn(outputDirectory, n.baseName + ".bat");
  n.outputName = pathIn(outputDirectory, n.baseName);
  return n;
}

std::string DatabaseFinder::find(const Names& names) {
  const auto known = found_.find(names.argument);
  if (known != found_.end()) return known->second;
  return found_.emplace(names.argument, lookUp(names)).first->second;
}

std::string DatabaseFinder::lookUp(const Names& names) {
  // The file part of the argument is baseName + the rest as typed.
  const std::string typedExtension =
      names.argument.substr(names.directory.size() + names.baseName.size());
  // Only the whole rest counts as the extension: "X.NG" passes, while "X.v2.ng" leaves ".v2.ng"
  // and goes on to the exact name.
  if (folded(typedExtension) == ".ng" && files_.isFile(names.argument)) return names.argument;
  if (files_.hasEntry(names.databaseName)) return names.databaseName;
  const Listing& entries = listing(names.directory);
  const auto found = entries.find(folded(names.baseName + ".ng"));
  if (found == entries.end()) return names.databaseName;
  const std::vector<std::string>& candidates = found->second;
  // For "Guide" with entries "GUIDE.NG" and "Guide.NG", byte order puts "GUIDE.NG" first, but this
  // picks "Guide.NG". front() below is valid because a key is only made together with its first
  // entry.
  const auto keepsBase = std::find_if(candidates.begin(), candidates.end(), [&](const std::string& c) {
    return c.compare(0, names.baseName.size(), names.baseName) == 0;
  });
  return names.directory + (keepsBase != candidates.end() ? *keepsBase : candidates.front());
}

const DatabaseFinder::Listing& DatabaseFinder::listing(const std::string& directory) {
  // The entry is made before the directory is read, so one that yields no names is not listed
  // again. References into a std::map stay valid as later directories are added.
  const auto [at, isNew] = listings_.try_emplace(directory);
  Listing& entries = at->second;
  if (!isNew) return entries;
  for (std::string& name : files_.entryNames(directory)) {
    if (endsWithNgIgnoringCase(name)) entries[folded(name)].push_back(std::move(name));
  }
  // A directory's entries come in no fixed order; sorting makes the choice among them repeatable.
  for (auto& [key, candidates] : entries) std::sort(candidates.begin(), candidates.end());
  return entries;
}

std::string nameRefusal(const std::string& argument) {
  const std::size_t start = fileNameStart(argument);
  // Must come before the base name is tested: "dir/" has an empty base name too and would get the
  // next reason instead.
  if (start == argument.size()) return "it has no file name";
  const std::string baseName = formNames(argument).baseName;
  // ".ng", "..", "dir/.x": no name to write
  if (baseName.empty()) return "nothing stands before its first '.'";
  if (baseName.front() == '-') return "it begins with '-'";
  for (const char ch : baseName) {
    if (const char* why = unsafeByte(ch)) return why;
  }
  return {};
}

std::vector<std::optional<NameClash>> findClashes(const std::vector<std::string>& arguments) {
  // Base name in lower case -> the first argument with it, and the first
  // later one that repeats it.
  std::map<std::string, NameClash> seen;
  std::vector<std::string> keys(arguments.size());  // "" for a name refused
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (!nameRefusal(arguments[i]).empty()) continue;
    keys[i] = folded(formNames(arguments[i]).baseName);
    const auto [at, isNew] = seen.emplace(keys[i], NameClash{i, kNone});
    if (!isNew && at->second.later == kNone) at->second.later = i;
  }
  std::vector<std::optional<NameClash>> clashes(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (keys[i].empty()) continue;
    const NameClash& group = seen.at(keys[i]);
    if (group.later != kNone) clashes[i] = group;
  }
  return clashes;
}

}  // namespace ng2orv
