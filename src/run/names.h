// The names of a run, formed from its argument: the database to read and
// the two files to write; the rule a base name must meet; and the check
// that the names of one command line write files of their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "util/run_io.h"

namespace ng2orv {

struct Names {
  std::string baseName;      // the argument's file part up to its first '.'
  std::string directory;     // the argument's directory part, "" for none
  std::string databaseName;  // directory part + baseName + ".ng" (findDatabase may
                             // take a name that differs in case)
  std::string batchName;     // baseName + ".bat", in the current directory
  std::string outputName;    // baseName, in the current directory
};

// Forms the names from the argument. Only the directory part (up to the
// last '/', and on Windows '\' or a drive letter) leads to the database.
Names formNames(const std::string& argument);

// The database to open. Guides copied from DOS often have upper-case
// names: when the directory has no entry named exactly baseName + ".ng",
// the entry whose name equals it ignoring ASCII case is taken, those that
// begin with baseName as typed first, then the first in byte order. With no
// such entry it is the exact name.
std::string findDatabase(const Names& names, FileSystem& files);

// False for a base name the batch file cannot carry safely: an empty one,
// one that begins with '-' (the linker would take it for an option), or
// one with a space, a control character, or one of " % & < > ^ | ; , =
bool batchSafe(const std::string& baseName);

// Two arguments whose base names are equal ignoring ASCII case: their runs
// would write the same two files.
struct NameClash {
  std::size_t earlier;  // indexes into the arguments
  std::size_t later;
};

// The first argument whose base name a later one repeats, with the first
// later one that repeats it. Arguments whose base names are refused take
// no part.
std::optional<NameClash> findClash(const std::vector<std::string>& arguments);

}  // namespace ng2orv
