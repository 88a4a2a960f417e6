// Starts a program as a separate process and waits for it, by the
// platform's own means: fork and exec on POSIX, CreateProcess on Windows.
// Whole-run tests use it to start the real ng2orv.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ng2orv::testing {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program could not be started
  std::string out;  // every byte the program wrote to standard output
  std::string err;  // every byte the program wrote to standard error
};

// Runs `program` with `args` in the directory `dir`, standard input empty,
// standard output and standard error caught in files beside `dir` (never
// inside it) and read back byte for byte.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir);

}  // namespace ng2orv::testing
