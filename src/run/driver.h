// The frame of every run: the command line, the banner, opening the files,
// the two passes, the error report and the finish.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

namespace ng2orv {

// The banner that opens every conversion run: its eight writes, as the
// console shows them.
const std::string& bannerText();

// The work a run did, in counts that do not depend on the machine: bytes
// the reader was asked for (both passes, reads past the end included);
// nodes and slots compared by the section lookups (the scan's inserts,
// items that point back, see-also links); and the section table's whole
// work (SectionTable::steps() and operations()) with its final number of
// slots. Summed over the names of the command line; left at 0 by a run
// that opens no database.
struct RunCounts {
  std::uint64_t bytesRead = 0;
  std::uint64_t tableProbes = 0;
  std::uint64_t tableSteps = 0;
  std::uint64_t tableOperations = 0;
  std::uint64_t tableSlots = 0;
};

// How the conversion pass is spread over threads: `workers` helper threads
// convert chunks of about `cutBytes` of the database each, while the main
// one writes them in order; with none, the pass runs on the main thread
// alone. The output is the same either way.
struct Parallelism {
  unsigned workers = 0;
  std::int64_t cutBytes = std::int64_t{1} << 20;
  // Up to this many workers, one for each processor the process may use
  // beyond the first.
  static constexpr unsigned kMostWorkers = 4;
  // As many workers as the processors allow: none on one processor.
  static Parallelism ofSystem();
};

// Runs the converter on args (args[0] is the program name): every name in
// order, each as the run of that name alone would go, when the options
// and the names allow it; with more than one name each run has a heading.
// The failures and the warnings come last, then, with more than one name,
// a count. Returns the exit status: 0
// after --help or --version, or when every name was converted (or passed
// --test, or was skipped under --no-clobber); 1 otherwise.
// When `counts` is given the runs' counts are added to it. The conversion
// is spread as `parallel` says, else as the system allows.
int runConverter(std::span<char* const> args, RunIo& io, RunCounts* counts = nullptr,
                 const Parallelism* parallel = nullptr);

}  // namespace ng2orv
