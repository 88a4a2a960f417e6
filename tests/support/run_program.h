// Starts a program as a separate process and waits for it, by the
// platform's own means: fork and exec on POSIX, CreateProcess on Windows.
// Whole-run tests use it to start the real ng2orv.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ng2orv::testing {

struct ProgramRun {
  // The exit status; 128 + the signal's number for a program that a signal
  // ended; -1 when the program could not be started as asked.
  int status = -1;
  std::string out;  // every byte the program wrote to standard output
  std::string err;  // every byte the program wrote to standard error
};

// Where the program's standard output goes. All but File are POSIX only.
enum class StdoutTo {
  File,        // a file, read back into ProgramRun::out
  DevFull,     // /dev/full: every write fails with ENOSPC
  ClosedPipe,  // a pipe whose reader goes away after one byte, like `| head -c1`
  Closed,      // standard input, output and error all closed
};

struct ResourceLimit {
  int resource;  // RLIMIT_...
  std::uint64_t value;
};

// What a test may change about the process. On Windows only the defaults
// can be had: a run that asks for more is not started.
struct ProgramOptions {
  StdoutTo stdoutTo = StdoutTo::File;
  // Run as user and group nobody (65534) without supplementary groups. The
  // console files and the working directory are opened before.
  bool dropPrivileges = false;
  std::vector<std::string> env;          // NAME=value, added to the environment
  std::vector<ResourceLimit> limits;     // set just before the program starts
  // A file in the program's directory that standard output, or standard
  // error, is instead, opened for appending as `>>` opens it; its bytes are
  // not read back.
  std::string appendStdoutTo;
  std::string appendStderrTo;
  int stderrFd = -1;  // a descriptor that standard error is instead, such as a terminal's
  int stdoutFd = -1;  // and standard output; neither is read back
  // Signals that the program starts with ignored, as nohup leaves SIGHUP.
  // Every other signal starts at its default action and unblocked,
  // whatever the test runner's are.
  std::vector<int> ignoredSignals;
};

// A program that was started and has not been waited for.
class StartedProgram {
 public:
  StartedProgram(StartedProgram&&) noexcept;
  StartedProgram& operator=(StartedProgram&&) = delete;
  ~StartedProgram();
  // Waits for the program to end and reads back what it wrote. Once only.
  ProgramRun wait();
#ifndef _WIN32
  void signal(int sig) const;
  int pid() const { return pid_; }
#endif
#ifdef __linux__
  // How many outputs the program holds open under a temporary name or
  // none at all (/proc shows those as "(deleted)"): 2 once a run has made
  // both of its outputs.
  int openOutputs() const;
#endif

 private:
  friend StartedProgram startProgram(const std::filesystem::path&, const std::vector<std::string>&,
                                     const std::filesystem::path&, const ProgramOptions&);
  StartedProgram() = default;
  std::filesystem::path outPath_;
  std::filesystem::path errPath_;
  bool started_ = false;
  bool waited_ = false;
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pid_ = -1;
  int pipeRead_ = -1;
#endif
};

// Starts `program` with `args` in the directory `dir`, standard input
// empty, standard output and standard error caught in files beside `dir`
// (never inside it), of names of their own for each program started. On
// POSIX it has no other descriptor open: none of the test program's.
StartedProgram startProgram(const std::filesystem::path& program,
                            const std::vector<std::string>& args, const std::filesystem::path& dir,
                            const ProgramOptions& options = {});

// Starts the program and waits for it: what it wrote, byte for byte.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, const ProgramOptions& options = {});

}  // namespace ng2orv::testing
