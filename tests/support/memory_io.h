// A console and a file system in memory, and runInMemory, the one way
// the tests, the fuzzer and the seed generator run the converter
// in-process. The file system can refuse an open, fail writes, fail reads
// (all of them, or from an offset on, like a bad sector), hand out reads
// in small pieces, give a file other names (links), let a file shrink
// between the passes and run out of memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "run/driver.h"
#include "platform/platform.h"
#include "platform/terminal_text.h"

namespace ng2orv::testing {

class MemoryConsole : public Console {
 public:
  void out(std::string_view text) override { stdout_ += text; }
  void flushOut() override { ++flushes_; }
  void echo(std::string_view text) override { stderr_ += text; }
  void err(std::string_view text) override { stderr_ += text; }
  int streamsOnFile(const std::string& name) const override {
    return (name == stdoutFile ? kOutStream : 0) | (name == stderrFile ? kErrStream : 0);
  }
  std::string shown(std::string_view name, int stream) const override {
    const bool terminal = stream == kErrStream ? stderrTerminal : stdoutTerminal;
    return terminal ? shownOnTerminal(name) : std::string(name);
  }
  // The files that the streams are, as a shell's redirection makes them.
  std::string stdoutFile = "<none>";
  std::string stderrFile = "<none>";
  // Whether the streams are terminals: names are then shown safely.
  bool stdoutTerminal = false;
  bool stderrTerminal = false;

  const std::string& stdoutText() const { return stdout_; }
  const std::string& stderrText() const { return stderr_; }
  int flushes() const { return flushes_; }

 private:
  std::string stdout_;
  std::string stderr_;
  int flushes_ = 0;
};

class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> refuseRead;   // openRead fails: no permission
  std::set<std::string> notRegular;   // openRead fails: a directory, FIFO or device;
                                      // no output may take its name
  std::set<std::string> directories;  // no output may take its name: a directory
  std::set<std::string> refuseWrite;  // an existing file that may not be written
  std::set<std::string> cannotCreate;  // no output can be created for the name
  std::set<std::string> failReplace;  // the output cannot be put in the name's place
  std::set<std::string> failTakeBack;  // once in place, the output cannot be taken back
  std::set<std::string> failBackup;    // no earlier output can be kept under these names
  std::set<std::string> failWrites;   // writes fail after opening
  std::set<std::string> failFirstWrite;  // the first write fails, later ones do not
  std::set<std::string> failClose;    // close reports an error
  std::set<std::string> failFirstRead;
  std::map<std::string, std::size_t> failReadsAt;  // reads fail from this offset on
  // Once rewound for the conversion reads fail from this offset on, as
  // they would where the medium went bad after the scan.
  std::map<std::string, std::size_t> failConversionReadsAt;
  // Once rewound for the conversion the file ends at this offset, as if it
  // had been cut between the two passes.
  std::map<std::string, std::size_t> shrinkAt;
  // {pass, offset}: in that pass (1 the scan, which reads on from the first
  // read of all, 2 the conversion, after a rewind) reads throw
  // std::bad_alloc from the offset on, as an allocation would that fails at
  // that point of the run; so do reads at an offset from there on.
  std::map<std::string, std::pair<int, std::size_t>> outOfMemoryAt;
  // Other names of a file, hard or symbolic links alike: name -> the name
  // of the file it leads to. Opening a link opens that file.
  std::map<std::string, std::string> links;
  std::size_t readPiece = 1 << 16;    // most bytes handed out per read
  // How the reader reads every file: in place, never ahead of what each
  // read hands out, or ahead on threads in blocks of a size (at least
  // 64 KiB), as a real file of more than 4 MiB is read.
  ReadPlan readPlan = ReadPlan::inPlace();
  // The writers pass the outputs on from threads of their own, as with
  // real files past their first 4 MiB.
  bool backgroundWrites = false;
  std::vector<std::string> opened;    // "r name" / "w name" (an output created), in order
  int signalHolds = 0;                // holdSignals(true) calls
  bool signalsHeld = false;
  std::uint64_t bytesWritten = 0;
  mutable std::uint64_t bytesRead = 0;  // by every file opened, in all

  std::unique_ptr<InputFile> openRead(const std::string& name, std::string& reason) override;
  std::string outputRefusal(const std::string& name) override;
  std::string backupRefusal(const std::string& backup) override;
  // An output's bytes go into `files` under its name when it is put in
  // place; a link of that name is then replaced, its file left alone.
  std::unique_ptr<OutputFile> createOutput(const std::string& name, std::string& reason) override;
  void holdSignals(bool hold) override;
  // An output directory is one of `directories`, with or without its '/'.
  std::string directoryRefusal(const std::string& directory) override;
  // The same, for test code that needs no reason.
  std::unique_ptr<InputFile> openRead(const std::string& name);
  // The file a name leads to, through the links.
  std::string resolve(const std::string& name) const;
  EntryLookup lookUpEntry(const std::string& name) override;
  // Names that cannot be looked at, with the reason.
  std::map<std::string, std::string> lookUpFailures;
  // Made into `directories`, each part of the path; a part that is a file
  // stops it with "Not a directory".
  std::string makeDirectories(const std::string& directory, std::vector<std::string>& made) override;
  void removeIfEmpty(const std::string& directory) override;
  // A file, a link to one, or a name in notRegular that is not in
  // directories.
  bool isSameFile(const std::string& a, const std::string& b) override;
  bool isFile(const std::string& name) override;
  // Names are paths with '/' between the directory and the entry. The
  // entries come in reverse byte order: a caller must make any order it needs.
  std::vector<std::string> entryNames(const std::string& directory) override;
  std::map<std::string, int> listings;  // entryNames calls, by directory
};

// The line of a numbered error report, "ERROR n !  message".
struct ReportedError {
  int code = 0;      // n; 0 when there is no report
  std::string line;  // without its line break; "" when there is no report
  explicit operator bool() const { return code != 0; }
};

struct RunOutcome {
  int status = -1;
  std::string out;    // standard output
  std::string echo;   // standard error
  MemoryFileSystem files;
  RunCounts counts;   // the work of the run, summed over its names
  std::string file(const std::string& name) const {
    auto it = files.files.find(name);
    return it == files.files.end() ? std::string("<absent>") : it->second;
  }
  // The first error report on standard output.
  ReportedError error() const;
};

// What a run in memory finds: its arguments, and the files with the
// database among them.
struct RunSetup {
  std::vector<std::string> args{"guide"};  // the arguments after the program name
  std::string databaseName = "guide.ng";   // where the database is stored; "" for nowhere
  MemoryFileSystem files{};                // the other files, and the faults of all of them
  std::string stdoutFile = "<none>";       // the file that standard output is, if any
  std::string stderrFile = "<none>";       // and standard error
  bool terminals = false;                  // both streams are terminals
  std::map<std::string, std::string> environment{};  // the variables that are set
  // How the conversion is spread over threads; by default as the machine
  // allows.
  std::optional<Parallelism> parallel{};
};

// Runs the converter as "ng2orv" with setup.args, on setup.files with
// `database` added to them as setup.databaseName.
RunOutcome runInMemory(const std::string& database, RunSetup setup = {});

// The one way to hold two runs equal: "" when they are the same run (status,
// both streams, every file left, the files opened, the work counted, and,
// where both succeeded, the bytes written: a run that fails drops what its
// writers still held, which depends on how they passed their buffers on);
// otherwise what differs first.
std::string runDifference(const RunOutcome& a, const RunOutcome& b);

// What one run of several names must come to, made of runs of each name
// alone, one after the other on the same files, with `options` before
// "--" and the name: on standard output each name's heading "==> NAME <=="
// and its run; on standard error each run's echo, closed by a line break
// when there was one, then for each name that failed or has a warning the
// line that a quiet run of it alone prints, and the count of the names
// converted (or passed, under `test`) with those of them that have
// warnings, failed and, under `noClobber`, skipped. The status and the
// counts are those of all runs together.
RunOutcome runEachAlone(const std::vector<std::string>& options,
                        const std::vector<std::string>& names, MemoryFileSystem files,
                        bool test = false, bool noClobber = false);

}  // namespace ng2orv::testing
