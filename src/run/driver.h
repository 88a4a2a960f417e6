// The frame of every run: banner, argument, names, opening the files, the
// two passes, the error report and the finish.
#pragma once

#include <cstdint>
#include <span>
#include <string>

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

// The eight writes of the banner that opens every conversion run.
std::string bannerText();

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
// or one with a space, a control character, or one of " % & < > ^ | ; , =
bool batchSafe(const std::string& baseName);

// The work a run did, in counts that do not depend on the machine: bytes
// the reader was asked for (both passes, reads past the end included);
// nodes and slots compared by the section lookups (the scan's inserts,
// items that point back, see-also links); and the section table's whole
// work (SectionTable::steps() and operations()) with its final number of
// slots. Left at 0 by a run that opens no database.
struct RunCounts {
  std::uint64_t bytesRead = 0;
  std::uint64_t tableProbes = 0;
  std::uint64_t tableSteps = 0;
  std::uint64_t tableOperations = 0;
  std::uint64_t tableSlots = 0;
};

// Runs the converter on args (args[0] is the program name). Returns the
// exit status: 0 only after a successful conversion, --help or --version.
// When `counts` is given it receives the run's counts.
int runConverter(std::span<char* const> args, RunIo& io, RunCounts* counts = nullptr);

}  // namespace ng2orv
