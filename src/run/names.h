// The names of a run, formed from its argument: the database to read and
// the two files to write; the rule a base name must meet; and the check
// that the names of one command line write files of their own.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace ng2orv {

// `s` with its ASCII letters in lower case: names compared as the file
// systems of DOS guides compare them.
std::string folded(std::string s);

struct Names {
  std::string argument;      // as it was given
  std::string baseName;      // the argument's file part up to its first '.'
  std::string directory;     // the argument's directory part, "" for none
  std::string databaseName;  // directory part + baseName + ".ng" (DatabaseFinder
                             // may take a name that differs in case)
  std::string batchName;     // baseName + ".bat", in the output directory
  std::string outputName;    // baseName, in the output directory
};

// Forms the names from the argument. Only the directory part (up to the
// last '/', and on Windows '\' or a drive letter) leads to the database;
// the outputs go into `outputDirectory`, "" for the current one.
Names formNames(const std::string& argument, const std::string& outputDirectory = "");

// Finds the database to open for each name of one command. Guides copied
// from DOS often have upper-case names:
// 1. An argument whose file part is baseName + ".ng" in any case ("X.NG")
//    and that names an existing file (not a directory) is that database,
//    even where "X.ng" or "x.NG" exist too.
// 2. Otherwise an entry named exactly baseName + ".ng" in the directory,
//    of any type.
// 3. Otherwise the entry whose name equals it ignoring ASCII case, those
//    that begin with baseName as typed first, then the first in byte
//    order; with no such entry, the exact name.
// Each directory is listed at most once, on the first name that needs the
// third rule, and its listing is kept for the later names. The command's
// own outputs (NAME, NAME.bat and their temporaries) never end in ".ng",
// so what it writes does not change what a kept listing finds.
class DatabaseFinder {
 public:
  explicit DatabaseFinder(FileSystem& files) : files_(files) {}
  std::string find(const Names& names);

 private:
  std::string lookUp(const Names& names);
  // The entries of one directory whose names end in ".ng" ignoring ASCII
  // case: the name in lower case -> the entries of that name, in byte order.
  using Listing = std::unordered_map<std::string, std::vector<std::string>>;
  const Listing& listing(const std::string& directory);

  FileSystem& files_;
  std::map<std::string, Listing> listings_;  // by the directory part as given
  // What each argument was found to be: the check of the console streams
  // and the run of the name both ask, and the file system is asked once.
  std::map<std::string, std::string> found_;
};

// The one rule for an argument's base name, which the batch file must
// carry safely. Why it is refused, the first reason that holds: "it has no
// file name" (nothing after its last directory separator), "nothing stands
// before its first '.'", "it begins with '-'" (the linker would take it for
// an option), or, for the first byte the batch file cannot carry, "it holds
// a control character", "it holds a space" or "it holds 'c'" for one of
// " % & < > ^ | ; , = \ : * ? (on Windows '\' and ':' separate the
// directory part, and so never stand in a base name). Empty for a name
// that is accepted.
std::string nameRefusal(const std::string& argument);

// Two arguments whose base names are equal ignoring ASCII case: their runs
// would write the same two files.
struct NameClash {
  std::size_t earlier;  // indexes into the arguments
  std::size_t later;
};

// For each argument whose base name another one repeats, the first two
// arguments of that base name; none for the others. Arguments whose base
// names are refused take no part.
std::vector<std::optional<NameClash>> findClashes(const std::vector<std::string>& arguments);

}  // namespace ng2orv
