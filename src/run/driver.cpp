#include "run/driver.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/caret_filter.h"
#include "convert/convert_pass.h"
#include "convert/parallel_conversion.h"
#include "guide/reader.h"
#include "run/arguments.h"
#include "run/error_report.h"
#include "platform/commit.h"
#include "run/names.h"
#include "util/file_writer.h"
#include "scan/scan_pass.h"
#include "guide/section_table.h"

namespace ng2orv {

namespace {

constexpr const char* kBanner[] = {
    "\nThis utility is for converting norton guides to Orvanta format",
    "\nng2orv " NG2ORV_VERSION " - Norton Guides to Orvanta help source",
    "\nWritten by the ng2orv developers",
    "\nFree to use: bring your old guides back to life\n\n",
    "This utility will take you most of the way there when converting from\n",
    "Norton Guides to Orvanta. You will still want to edit\n",
    "the autotype blocks (ie put ~1 around the areas you will want to type out)\n",
    "so it can autotype examples etc.\n\n",
};

void printBanner(Console& c) { c.out(bannerText()); }

// What the run of one name came to.
enum class Outcome { Converted, Failed, Skipped };

struct NameResult {
  Outcome outcome = Outcome::Failed;
  std::string reason;  // Failed: the first line of the message that told it
};

// How every name of the command line is converted.
struct RunSettings {
  bool test = false;       // nothing is written
  bool noClobber = false;  // existing outputs are kept
  std::string outputDirectory;  // "" for the current one
  Parallelism parallel;
};

// The first line of a message, without the line breaks before it.
std::string firstLine(std::string_view text) {
  const std::size_t from = text.find_first_not_of('\n');
  if (from == std::string_view::npos) return {};
  const std::size_t end = text.find('\n', from);
  return std::string(text.substr(from, end == std::string_view::npos ? end : end - from));
}

// The one form of a file that cannot be read or written: "cannot read
// 'NAME': WHY" or "cannot write to 'NAME': WHY", the name as it is shown.
enum class Access { Read, Write };
std::string cannot(Access access, const std::string& shownName, const std::string& why) {
  return (access == Access::Read ? "cannot read '" : "cannot write to '") + shownName + "': " + why;
}

// The console of one name's run: silent under --quiet, and it notes
// whether the menus were echoed.
class NameConsole : public Console {
 public:
  NameConsole(Console& console, bool silent) : console_(console), silent_(silent) {}
  void out(std::string_view text) override {
    if (!silent_) console_.out(text);
  }
  void flushOut() override {
    if (!silent_) console_.flushOut();
  }
  void echo(std::string_view text) override {
    if (text.empty()) return;
    echoed_ = true;
    if (!silent_) console_.echo(text);
  }
  void err(std::string_view text) override {
    if (!silent_) console_.err(text);
  }
  int streamsOnFile(const std::string& name) const override {
    return console_.streamsOnFile(name);
  }
  std::string shown(std::string_view name, int stream) const override {
    return console_.shown(name, stream);
  }
  bool echoed() const { return echoed_; }

 private:
  Console& console_;
  bool silent_;
  bool echoed_ = false;
};

// Where the outputs of a run under --test go: nowhere.
class NoFile : public OutputFile {
 public:
  bool write(std::string_view) override { return true; }
  bool close() override { return true; }
  bool prepare(bool) override { return true; }
  bool putInPlace(bool) override { return true; }
  bool takeBack() override { return true; }
  std::string earlierKeptAs() const override { return {}; }
  bool keepEarlierAs(const std::string&, bool) override { return true; }
  void dropEarlier() override {}
  std::string failure() const override { return {}; }
};

// One run: the three files, the table and the filter, from opening to finish.
class Run {
 public:
  Run(RunIo& io, Names names, const RunSettings& settings, RunCounts* counts)
      : io_(io), names_(std::move(names)), settings_(settings), counts_(counts) {}

  NameResult execute() {
    bool succeeded = false;
    try {
      succeeded = convert();
    } catch (const std::bad_alloc&) {
      // Printed in pieces: nothing more is allocated for it.
      Console& con = io_.console;
      con.out("\n\ncannot convert '");
      con.out(con.shown(names_.databaseName, Console::kOutStream));
      con.out("': out of memory\n");
      try {
        reason_ = "cannot convert '" + names_.databaseName + "': out of memory";
      } catch (const std::bad_alloc&) {
        reason_ = {};
      }
    }
    finish();
    NameResult result;
    result.outcome = succeeded ? Outcome::Converted : skipped_ ? Outcome::Skipped : Outcome::Failed;
    if (result.outcome == Outcome::Failed) result.reason = std::move(reason_);
    return result;
  }

 private:
  // Prints a message that tells the run's failure, `compose(shown)` with
  // each name in it passed through `shown`: as standard output shows it.
  // Its first line, with the names as they are, is the reason the run
  // failed.
  template <class Compose>
  void tell(Compose compose) {
    Console& con = io_.console;
    con.out(compose([&](const std::string& name) { return con.shown(name, Console::kOutStream); }));
    if (reason_.empty()) reason_ = firstLine(compose([](const std::string& name) { return name; }));
  }

  // Opens the files and runs both passes; true after the success message.
  // Every failure but running out of memory is printed here.
  bool convert() {
    Console& con = io_.console;
    std::string why;
    database_ = io_.files.openRead(names_.databaseName, why);
    if (!database_) {
      tell([&](auto shown) { return cannot(Access::Read, shown(names_.databaseName), why) + "\n"; });
      return false;
    }
    reader_.emplace(*database_);
    try {
      reader_->prime();
    } catch (const ReadFailure& failure) {
      reader_.reset();
      tell([&](auto shown) {
        return cannot(Access::Read, shown(names_.databaseName), failure.reason) + "\n";
      });
      return false;
    }
    if (settings_.test) {
      batch_.emplace(std::make_unique<NoFile>());
      output_.emplace(std::make_unique<NoFile>());
    } else {
      if (settings_.noClobber && (existingOutput() || !reason_.empty())) return false;
      if (!mayWrite(names_.batchName) || !mayWrite(names_.outputName)) return false;
      if (!create(names_.batchName, batch_)) return false;
      if (!create(names_.outputName, output_)) return false;
    }

    const std::int64_t length = database_->length();
    try {
      const unsigned workers = settings_.parallel.workers;
      CutPoints cuts;
      cuts.every = settings_.parallel.cutBytes;
      if (workers == 0) {
        scanPass(*reader_, table_, length, con);
      } else {
        scanPass(*reader_, table_, length, con, cuts);
      }
      ConvertTarget target{*reader_, table_, length, names_.baseName, *output_, *batch_, con,
                           filter_};
      // In parallel when there are chunks to share and the memory for them;
      // else, or without a thread, on this thread alone.
      if (cuts.points.empty() ||
          !memoryLeft(parallelMemoryBytes(workers, settings_.parallel.cutBytes)) ||
          !convertInParallel(target, *database_, cuts.points, cuts.every, workers, parallel_)) {
        convertPass(target);
      }
      // A failed write must never be reported as success. Writes that
      // failed while the sections were converted are RunError 7; the
      // closing line and the closes come before the success message, and a
      // file that did not reach the disk in full is told in its place.
      const bool outputOk = output_->flush();
      const bool batchOk = batch_->flush();
      if (!outputOk || !batchOk) raise(RunError::WriteError, table_.count(), 0);
      if (!closeFiles() || !putFilesInPlace()) return false;
      const std::string count = std::to_string(table_.count());
      con.out(settings_.test ? "\n\nSUCCESSFUL - " + count + " source files found, nothing written !\n"
                             : "\n\nSUCCESSFUL - Created " + count + " source files !\n");
      return true;
    } catch (const RunFailure& failure) {
      const std::int64_t at = parallel_.endedAt.value_or(reader_->position());
      printErrorReport(con, failure, at, table_, length);
      reason_ = "ERROR " + std::to_string(static_cast<int>(failure.code)) + " !  " +
                errorMessage(failure, at, table_, length);
    } catch (const ReadFailure& failure) {
      tell([&](auto shown) {
        return "\n\n" + cannot(Access::Read, shown(names_.databaseName), failure.reason) + "\n";
      });
    }
    return false;
  }

  // Under --no-clobber: true, after saying so, when either output name is
  // taken already, by any kind of entry; the batch file is looked at first.
  // A name that cannot be looked at fails the run, told with its reason.
  bool existingOutput() {
    for (const std::string* name : {&names_.batchName, &names_.outputName}) {
      const EntryLookup found = io_.files.lookUpEntry(*name);
      if (!found.failure.empty()) {
        tell([&](auto shown) { return cannot(Access::Write, shown(*name), found.failure) + "\n"; });
        return false;
      }
      if (!found.exists) continue;
      io_.console.out("skipped: '" + io_.console.shown(*name, Console::kOutStream) + "' exists\n");
      skipped_ = true;
      return true;
    }
    return false;
  }

  // Whether a new file may take the place of an output name, checked for
  // both before anything is created. A name that leads to the database
  // itself is refused first.
  bool mayWrite(const std::string& name) {
    if (database_->isSameFileAs(name)) {
      tell([&](auto shown) { return cannot(Access::Write, shown(name), "it is the database") + "\n"; });
      return false;
    }
    const std::string why = io_.files.outputRefusal(name);
    if (!why.empty()) {
      tell([&](auto shown) { return cannot(Access::Write, shown(name), why) + "\n"; });
      return false;
    }
    return true;
  }

  // The output is written under a temporary name, and takes its own name
  // only once the run has succeeded.
  bool create(const std::string& name, std::optional<FileWriter>& writer) {
    std::string why;
    auto file = io_.files.createOutput(name, why);
    if (!file) {
      tell([&](auto shown) { return cannot(Access::Write, shown(name), why) + "\n"; });
      return false;
    }
    writer.emplace(std::move(file));
    return true;
  }

  // The closing line and the closes of a conversion that succeeded, before
  // its success message: a file that did not reach the disk in full is
  // told in its place, the batch file first when both fail.
  bool closeFiles() {
    batch_->put("ngml ");
    batch_->put(names_.baseName);
    batch_->put("\r\n");
    const bool batchOk = batch_->close();
    const bool outputOk = output_->close();
    if (batchOk && outputOk) return true;
    const FileWriter& failed = batchOk ? *output_ : *batch_;
    const std::string& name = batchOk ? names_.outputName : names_.batchName;
    tell([&](auto shown) {
      return "\n\n" + cannot(Access::Write, shown(name), failed.failure()) + "\n";
    });
    return false;
  }

  // Puts both files in place of their names together, the batch file
  // first; one that cannot be put in place is told in place of the
  // success message. The reader's threads are done first, and the signals
  // stay held until the run has told its outcome (finish()).
  bool putFilesInPlace() {
    if (settings_.test) return true;
    releaseReader();
    commit_.emplace(io_.files);
    const CommitFailure result =
        commit_->run(batch_->file(), names_.batchName, Backup{}, output_->file(),
                     names_.outputName, Backup{}, !settings_.noClobber);
    if (!result.failed) return true;
    Console& con = io_.console;
    if (result.placed) {
      // The new files are in place, an earlier one is not where it was to go.
      con.out("\n\n" + con.shown(result.also, Console::kOutStream) + "\n");
      reason_ = result.also;
      return false;
    }
    const std::string& name =
        result.failed == &batch_->file() ? names_.batchName : names_.outputName;
    tell([&](auto shown) {
      return "\n\n" + cannot(Access::Write, shown(name), result.reason) + "\n";
    });
    if (!result.also.empty()) con.out(con.shown(result.also, Console::kOutStream) + "\n");
    return false;
  }

  // Lets go of the database, adding the reader's work to the counts; its
  // threads are done once it returns.
  void releaseReader() {
    if (counts_ && reader_) {
      counts_->bytesRead += reader_->steps() + parallel_.bytesRead;
      counts_->tableProbes += table_.probes() + parallel_.tableProbes;
      counts_->tableSteps += table_.steps() + parallel_.tableSteps;
      counts_->tableOperations += table_.operations() + parallel_.tableOperations;
      parallel_ = ParallelWork{};
      counts_->tableSlots += static_cast<std::uint64_t>(table_.count());
    }
    reader_.reset();
    database_.reset();
  }

  // The common end of a run that opened anything: the closing line break.
  // Outputs that were not put in place are removed, so that a run that
  // fails leaves every file as it was.
  // A signal held by the commit takes effect once the outcome is told and
  // flushed.
  void finish() {
    io_.console.out("\n");
    if (commit_) {
      io_.console.flushOut();
      commit_.reset();
    }
    batch_.reset();
    output_.reset();
    releaseReader();
  }

  RunIo& io_;
  Names names_;
  const RunSettings& settings_;
  RunCounts* counts_;
  std::unique_ptr<InputFile> database_;
  std::optional<GuideReader> reader_;
  std::optional<FileWriter> batch_;
  std::optional<FileWriter> output_;
  std::optional<OutputCommit> commit_;  // from the commit's start to the run's end
  SectionTable table_;
  CaretFilter filter_;
  ParallelWork parallel_;  // what the chunks' threads read and looked up
  bool skipped_ = false;  // --no-clobber found an output name taken
  std::string reason_;
};

// True, after saying so on the other stream, when standard output or
// standard error is one of the databases named: every message would grow
// the file being read, the banner first. When both are, nothing can be
// said. Names that are refused take no part: they open nothing.
bool consoleOnADatabase(const std::vector<std::string>& arguments, RunIo& io,
                        DatabaseFinder& finder) {
  Console& con = io.console;
  for (const std::string& argument : arguments) {
    const Names names = formNames(argument);
    if (!batchSafe(names.baseName)) continue;
    const int streams = con.streamsOnFile(finder.find(names));
    if (streams == 0) continue;
    if (streams == Console::kOutStream) {
      con.err("cannot convert '" + con.shown(argument, Console::kErrStream) +
              "': standard output is the database\n");
    } else if (streams == Console::kErrStream) {
      con.out("cannot convert '" + con.shown(argument, Console::kOutStream) +
              "': standard error is the database\n");
    }
    return true;
  }
  return false;
}

// The run of one name, as it goes when that name is the only one: the
// banner, the name's rules, then the conversion. `clash` names the first
// two arguments of the same base name, when there are such.
NameResult convertName(const std::vector<std::string>& arguments, std::size_t index,
                       const std::optional<NameClash>& clash, RunIo& io,
                       const RunSettings& settings, DatabaseFinder& finder,
                       RunCounts* counts) {
  Console& con = io.console;
  const std::string& argument = arguments[index];
  printBanner(con);
  // The refusal, with each name passed through `shown`.
  auto refusal = [&](auto shown) -> std::string {
    if (const std::string why = nameRefusal(argument); !why.empty()) {
      return "invalid database name '" + shown(argument) + "': " + why;
    }
    if (!clash) return {};
    const std::string& earlier = arguments[clash->earlier];
    return "cannot convert '" + shown(earlier) + "' and '" + shown(arguments[clash->later]) +
           "' in one run: both write '" + shown(formNames(earlier).baseName) + "'";
  };
  NameResult refused;
  refused.reason = refusal([](const std::string& name) { return name; });
  if (!refused.reason.empty()) {
    con.out(refusal([&](const std::string& name) { return con.shown(name, Console::kOutStream); }) +
            "\n");
    return refused;
  }
  Names names = formNames(argument, settings.outputDirectory);
  names.databaseName = finder.find(names);
  Run run(io, std::move(names), settings, counts);
  return run.execute();
}

}  // namespace

const std::string& bannerText() {
  // The eight writes, as one text.
  static const std::string text = [] {
    std::string s;
    for (const char* write : kBanner) s += write;
    return s;
  }();
  return text;
}

Parallelism Parallelism::ofSystem() {
  Parallelism p;
  const unsigned processors = usableProcessors();
  p.workers = std::min(processors - 1, kMostWorkers);
  return p;
}

int runConverter(std::span<char* const> args, RunIo& io, RunCounts* counts,
                 const Parallelism* parallel) {
  Console& con = io.console;
  const CommandLine line = readCommandLine(args);
  switch (line.action) {
    case CommandLine::Action::Help:
      con.out(usageText());
      return 0;
    case CommandLine::Action::Version:
      con.out(versionText());
      return 0;
    case CommandLine::Action::Refuse:
      // The option as given is a name from the command line too.
      con.err(refusalText(con.shown(line.refusal, Console::kErrStream)));
      return 1;
    case CommandLine::Action::Convert:
      break;
  }
  RunSettings settings;
  settings.test = line.test;
  settings.noClobber = line.noClobber && !line.test;
  settings.parallel = parallel ? *parallel : Parallelism::ofSystem();
  if (line.outputDir) {
    settings.outputDirectory = *line.outputDir;
    const std::string why = io.files.directoryRefusal(settings.outputDirectory);
    if (!why.empty()) {
      con.err("ng2orv: " +
              cannot(Access::Write, con.shown(settings.outputDirectory, Console::kErrStream), why) +
              "\n");
      return 1;
    }
  }
  if (line.names.empty()) {
    if (line.quiet) {
      con.err("ng2orv: You must supply a database name !\n");
    } else {
      printBanner(con);
      con.out("You must supply a database name !\n");
    }
    return 1;
  }
  DatabaseFinder finder(io.files);  // one listing of each directory for all names
  if (consoleOnADatabase(line.names, io, finder)) return 1;

  const std::vector<std::optional<NameClash>> clashes = findClashes(line.names);
  const bool many = line.names.size() > 1;
  std::size_t converted = 0;
  std::size_t skipped = 0;
  std::vector<std::pair<std::size_t, std::string>> failures;  // argument, reason
  for (std::size_t i = 0; i < line.names.size(); ++i) {
    if (many && !line.quiet) {
      con.out("==> " + con.shown(line.names[i], Console::kOutStream) + " <==\n");
    }
    NameConsole nameConsole(con, line.quiet);
    RunIo nameIo{nameConsole, io.files};
    NameResult result =
        convertName(line.names, i, clashes[i], nameIo, settings, finder, counts);
    if (many && !line.quiet && nameConsole.echoed()) {
      con.flushOut();  // after the run's messages on a terminal too
      con.err("\n");
    }
    switch (result.outcome) {
      case Outcome::Converted:
        ++converted;
        break;
      case Outcome::Skipped:
        ++skipped;
        break;
      case Outcome::Failed:
        failures.emplace_back(i, std::move(result.reason));
        break;
    }
  }
  if (many || line.quiet) {
    con.flushOut();  // the lines below come last on a terminal too
    // The program's own words are safe on a terminal: the whole line goes
    // as its names would.
    for (const auto& [index, reason] : failures) {
      con.err(con.shown("ng2orv: " + line.names[index] + ": " + reason, Console::kErrStream) + "\n");
    }
  }
  if (many) {
    std::string tally = "ng2orv: " + std::to_string(converted) +
                        (settings.test ? " passed, " : " converted, ") +
                        std::to_string(failures.size()) + " failed";
    if (settings.noClobber) tally += ", " + std::to_string(skipped) + " skipped";
    con.err(tally + "\n");
  }
  return failures.empty() ? 0 : 1;
}

}  // namespace ng2orv
