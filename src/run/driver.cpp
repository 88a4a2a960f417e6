#include "run/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/caret_filter.h"
#include "convert/convert_pass.h"
#include "convert/parallel_conversion.h"
#include "convert/source_name.h"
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
  std::uint64_t linksToNoSection = 0;  // Converted: see-also links written as file -1's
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

// Every file that the command reads or writes, which no backup may take:
// by its name, ignoring ASCII case, and, for the databases, which exist,
// also by the file that a name leads to, however it is spelled.
struct CommandFiles {
  std::set<std::string> folded;
  std::vector<std::string> databases;
};

// One run: the three files, the table and the filter, from opening to finish.
class Run {
 public:
  // `commandFiles`: every database and output of the command's names,
  // which no backup may take.
  Run(RunIo& io, Names names, const RunSettings& settings,
      const CommandFiles& commandFiles, const Parallelism& parallel, RunCounts* counts)
      : io_(io), names_(std::move(names)), settings_(settings), commandFiles_(commandFiles),
        parallelism_(parallel), counts_(counts) {}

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
    if (result.outcome == Outcome::Converted) result.linksToNoSection = linksToNoSection_;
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
      if (!chooseBackups()) return false;
      if (!create(names_.batchName, batch_)) return false;
      if (!create(names_.outputName, output_)) return false;
    }

    const std::int64_t length = database_->length();
    try {
      const unsigned workers = parallelism_.workers;
      CutPoints cuts;
      cuts.every = parallelism_.cutBytes;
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
          !memoryLeft(parallelMemoryBytes(workers, parallelism_.cutBytes)) ||
          !convertInParallel(target, *database_, cuts.points, cuts.every, workers, parallel_)) {
        linksToNoSection_ = convertPass(target).linksToNoSection;
      } else {
        linksToNoSection_ = parallel_.linksToNoSection;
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

  // Under a backup setting: the name under which each earlier output is to
  // be kept, chosen and checked before anything is made; an entry that
  // does not exist has none. A numbered name taken meanwhile gives way to
  // the next number when the files are put in place.
  bool chooseBackups() {
    const BackupSetting& setting = settings_.backup;
    if (setting.kind == BackupSetting::Kind::None) return true;
    std::optional<std::vector<std::string>> listing;  // both names share a directory
    for (const auto& [entry, backup] : {std::pair{&names_.batchName, &batchBackup_},
                                        std::pair{&names_.outputName, &outputBackup_}}) {
      if (!io_.files.hasEntry(*entry)) continue;
      backup->numbered = setting.kind == BackupSetting::Kind::Numbered;
      if (setting.kind != BackupSetting::Kind::Simple) {
        if (!listing) listing = io_.files.entryNames(entry->substr(0, fileNameStart(*entry)));
        backup->name = OutputCommit::nextNumbered(*entry, *listing);
        // Existing: numbered where the entry has numbered backups already.
        if (backup->name != *entry + ".~1~") backup->numbered = true;
      }
      if (!backup->numbered) backup->name = *entry + setting.suffix;
      if (!mayKeepAs(backup->name)) return false;
    }
    return true;
  }

  // Whether an earlier output may be kept under `backup`: never the
  // database, nor any other file of the command, nor what the file system
  // refuses to replace.
  bool mayKeepAs(const std::string& backup) {
    std::string why;
    if (database_->isSameFileAs(backup) || folded(backup) == folded(names_.databaseName)) {
      why = "it is the database";
    } else if (commandFiles_.folded.count(folded(backup)) > 0 ||
               std::any_of(commandFiles_.databases.begin(), commandFiles_.databases.end(),
                           [&](const std::string& database) {
                             return io_.files.isSameFile(backup, database);
                           })) {
      why = "it is a file of this command";
    } else {
      why = io_.files.backupRefusal(backup);
    }
    if (why.empty()) return true;
    tell([&](auto shown) { return cannot(Access::Write, shown(backup), why) + "\n"; });
    return false;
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
        commit_->run(batch_->file(), names_.batchName, batchBackup_, output_->file(),
                     names_.outputName, outputBackup_, !settings_.noClobber);
    if (!result.failed) return true;
    Console& con = io_.console;
    if (result.placed) {
      // The new files are in place, an earlier one is not where it was to go.
      con.out("\n\n");
      for (const std::string& line : result.also) con.out(con.shown(line, Console::kOutStream) + "\n");
      reason_ = result.also.front();
      return false;
    }
    const std::string& name =
        result.failed == &batch_->file() ? names_.batchName : names_.outputName;
    tell([&](auto shown) {
      return "\n\n" + cannot(Access::Write, shown(name), result.reason) + "\n";
    });
    for (const std::string& line : result.also) con.out(con.shown(line, Console::kOutStream) + "\n");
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
  const CommandFiles& commandFiles_;
  const Parallelism& parallelism_;
  RunCounts* counts_;
  Backup batchBackup_;  // the names the earlier outputs are kept under
  Backup outputBackup_;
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
  std::uint64_t linksToNoSection_ = 0;  // as the conversion counted them
};

// True, after saying so on the other stream, when standard output or
// standard error is one of the databases named: every message would grow
// the file being read, the banner first. When both are, nothing can be
// said. Names that are refused take no part: they open nothing.
bool consoleOnADatabase(const std::vector<std::string>& arguments, RunIo& io,
                        DatabaseFinder& finder) {
  Console& con = io.console;
  for (const std::string& argument : arguments) {
    if (!nameRefusal(argument).empty()) continue;
    const int streams = con.streamsOnFile(finder.find(formNames(argument)));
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
                       const CommandFiles& commandFiles,
                       const Parallelism& parallel, RunCounts* counts) {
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
  Names names = formNames(argument, settings.outputDir.value_or(""));
  names.databaseName = finder.find(names);
  Run run(io, std::move(names), settings, commandFiles, parallel, counts);
  return run.execute();
}

// What is told of a name once the runs are done, none for nothing: the
// reason it failed, or the warning of a name that converted.
std::optional<std::string> toldOf(const NameResult& result, const std::string& argument) {
  if (result.outcome == Outcome::Failed) return result.reason;
  const std::uint64_t links = result.linksToNoSection;
  if (result.outcome != Outcome::Converted || links == 0) return std::nullopt;
  return "warning: " + std::to_string(links) +
         (links == 1 ? " see-also link leads" : " see-also links lead") +
         " to no section, written as '" + sourceName(formNames(argument).baseName, -1) + ".ngo:'";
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
  const CommandLine line = readCommandLine(args, io.environment);
  switch (line.action) {
    case CommandLine::Action::Help:
      con.out(usageText());
      return 0;
    case CommandLine::Action::Version:
      con.out(versionText());
      return 0;
    case CommandLine::Action::Refuse:
      // The option as given is a name from the command line too.
      con.err(refusalText(con.shown(line.refusal, Console::kErrStream), line.refusalList));
      return 1;
    case CommandLine::Action::Convert:
      break;
  }
  const RunSettings& settings = line.settings;
  const Parallelism parallelism = parallel ? *parallel : Parallelism::ofSystem();
  // Under --test nothing is written: the directory is neither looked at
  // nor made.
  const bool madeDirectory = settings.outputDir && !settings.test;
  bool makeDirectory = false;
  if (madeDirectory) {
    const std::string& dir = *settings.outputDir;
    const std::string why = io.files.directoryRefusal(dir);
    // A directory that does not exist is made once nothing else refuses
    // the command; an empty name, or one that leads through or to
    // something else, is refused.
    makeDirectory = !dir.empty() && why == std::strerror(ENOENT);
    if (!why.empty() && !makeDirectory) {
      con.err("ng2orv: " + cannot(Access::Write, con.shown(dir, Console::kErrStream), why) + "\n");
      return 1;
    }
  }
  // The patterns that the system's shell leaves to the program.
  std::vector<std::string> arguments;
  for (const std::string& name : line.names) {
    for (std::string& match : io.files.namesMatching(name)) arguments.push_back(std::move(match));
  }
  if (arguments.empty()) {
    if (!settings.quiet) {
      printBanner(con);
      con.out("You must supply a database name !\n");
      con.flushOut();  // the line below comes last on a terminal too
    }
    con.err("ng2orv: You must supply a database name !\n");
    return 1;
  }
  DatabaseFinder finder(io.files);  // one listing of each directory for all names
  if (consoleOnADatabase(arguments, io, finder)) return 1;
  // The directories made for -d go again at the end where nothing was put
  // in them: a command that converts nothing leaves no trace.
  std::vector<std::string> made;
  const auto removeMade = [&] {
    for (auto d = made.rbegin(); d != made.rend(); ++d) io.files.removeIfEmpty(*d);
  };
  if (makeDirectory) {
    const std::string& dir = *settings.outputDir;
    const std::string why = io.files.makeDirectories(dir, made);
    if (!why.empty()) {
      removeMade();
      con.err("ng2orv: " + cannot(Access::Write, con.shown(dir, Console::kErrStream), why) + "\n");
      return 1;
    }
  }
  // Every file the command reads or writes, which no backup may take.
  CommandFiles commandFiles;
  if (settings.backup.kind != BackupSetting::Kind::None) {
    for (const std::string& argument : arguments) {
      if (!nameRefusal(argument).empty()) continue;
      Names names = formNames(argument, settings.outputDir.value_or(""));
      const std::string database = finder.find(names);
      commandFiles.databases.push_back(database);
      for (const std::string& file : {database, names.batchName, names.outputName}) {
        commandFiles.folded.insert(folded(file));
      }
    }
  }

  const std::vector<std::optional<NameClash>> clashes = findClashes(arguments);
  const bool many = arguments.size() > 1;
  std::size_t converted = 0;
  std::size_t warned = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::vector<std::string> lines;  // the line of each name that has one, in order
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (many && !settings.quiet) {
      con.out("==> " + con.shown(arguments[i], Console::kOutStream) + " <==\n");
    }
    NameConsole nameConsole(con, settings.quiet);
    RunIo nameIo{nameConsole, io.files, io.environment};
    const NameResult result =
        convertName(arguments, i, clashes[i], nameIo, settings, finder, commandFiles,
                    parallelism, counts);
    const std::optional<std::string> tells = toldOf(result, arguments[i]);
    if (tells) lines.push_back("ng2orv: " + arguments[i] + ": " + *tells);
    // An echo is closed by a line break before whatever follows it on
    // standard error: the next run's echo, or the lines below.
    if (!settings.quiet && nameConsole.echoed() && (many || tells)) {
      con.flushOut();  // after the run's messages on a terminal too
      con.err("\n");
    }
    switch (result.outcome) {
      case Outcome::Converted:
        ++converted;
        if (result.linksToNoSection > 0) ++warned;
        break;
      case Outcome::Skipped:
        ++skipped;
        break;
      case Outcome::Failed:
        ++failed;
        break;
    }
  }
  if (!lines.empty() || many) con.flushOut();  // the lines below come last on a terminal too
  // The program's own words are safe on a terminal: the whole line goes
  // as its names would.
  for (const std::string& told : lines) con.err(con.shown(told, Console::kErrStream) + "\n");
  if (many) {
    std::string tally = "ng2orv: " + std::to_string(converted) +
                        (settings.test ? " passed" : " converted");
    if (warned > 0) tally += " (" + std::to_string(warned) + " with warnings)";
    tally += ", " + std::to_string(failed) + " failed";
    if (settings.noClobber && !settings.test) tally += ", " + std::to_string(skipped) + " skipped";
    con.err(tally + "\n");
  }
  removeMade();
  return failed == 0 ? 0 : 1;
}

}  // namespace ng2orv
