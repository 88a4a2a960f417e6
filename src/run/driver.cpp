#include "run/driver.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "convert/caret_filter.h"
#include "convert/convert_pass.h"
#include "guide/reader.h"
#include "run/arguments.h"
#include "run/error_report.h"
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

void printBanner(Console& c) {
  for (const char* write : kBanner) c.out(write);
}

// One run: the three files, the table and the filter, from opening to finish.
class Run {
 public:
  Run(RunIo& io, Names names, RunCounts* counts)
      : io_(io), names_(std::move(names)), counts_(counts) {}

  int execute() {
    bool succeeded = false;
    try {
      succeeded = convert();
    } catch (const std::bad_alloc&) {
      // Printed in pieces: nothing more is allocated for it.
      Console& con = io_.console;
      con.out("\n\ncannot convert '");
      con.out(names_.databaseName);
      con.out("': out of memory\n");
    }
    return finish(succeeded);
  }

 private:
  // Opens the files and runs both passes; true after the success message.
  // Every failure but running out of memory is printed here.
  bool convert() {
    Console& con = io_.console;
    std::string why;
    database_ = io_.files.openRead(names_.databaseName, why);
    if (!database_) {
      con.out("cannot read '" + names_.databaseName + "': " + why + "\n");
      return false;
    }
    reader_.emplace(*database_);
    try {
      reader_->prime();
    } catch (const ReadFailure& failure) {
      reader_.reset();
      con.out("cannot read '" + names_.databaseName + "': " + failure.reason + "\n");
      return false;
    }
    if (!mayWrite(names_.batchName) || !mayWrite(names_.outputName)) return false;
    if (!create(names_.batchName, batch_)) return false;
    if (!create(names_.outputName, output_)) return false;

    const std::int64_t length = database_->length();
    try {
      scanPass(*reader_, table_, length, con);
      ConvertTarget target{*reader_, table_, length, names_.baseName, *output_, *batch_, con,
                           filter_};
      convertPass(target);
      // A failed write must never be reported as success. Writes that
      // failed while the sections were converted are RunError 7; the
      // closing line and the closes come before the success message, and a
      // file that did not reach the disk in full is told in its place.
      const bool outputOk = output_->flush();
      const bool batchOk = batch_->flush();
      if (!outputOk || !batchOk) raise(RunError::WriteError, table_.count(), 0);
      if (!closeFiles() || !replaceFiles(true)) return false;
      con.out("\n\nSUCCESSFUL - Created " + std::to_string(table_.count()) +
              " source files !\n");
      return true;
    } catch (const RunFailure& failure) {
      printErrorReport(con, failure, reader_->position(), table_, length);
    } catch (const ReadFailure& failure) {
      con.out("\n\ncannot read '" + names_.databaseName + "': " + failure.reason + "\n");
    }
    return false;
  }

  // Whether a new file may take the place of an output name, checked for
  // both before anything is created. A name that leads to the database
  // itself is refused first.
  bool mayWrite(const std::string& name) {
    Console& con = io_.console;
    if (database_->isSameFileAs(name)) {
      con.out("cannot write to '" + name + "': it is the database\n");
      return false;
    }
    const std::string why = io_.files.outputRefusal(name);
    if (!why.empty()) {
      con.out("cannot write to '" + name + "': " + why + "\n");
      return false;
    }
    return true;
  }

  // The output is written under a temporary name, and takes its own name
  // only once the run is done.
  bool create(const std::string& name, std::optional<FileWriter>& writer) {
    Console& con = io_.console;
    std::string why;
    auto file = io_.files.createOutput(name, why);
    if (!file) {
      con.out("cannot write to '" + name + "': " + why + "\n");
      return false;
    }
    writer.emplace(std::move(file));
    return true;
  }

  void putClosingLine() {
    batch_->put("ngml ");
    batch_->put(names_.baseName);
    batch_->put("\r\n");
  }

  // The closing line and the closes of a conversion that succeeded, before
  // its success message: a file that did not reach the disk in full is
  // told in its place, the batch file first when both fail.
  bool closeFiles() {
    putClosingLine();
    const bool batchOk = batch_->close();
    const bool outputOk = output_->close();
    if (batchOk && outputOk) return true;
    const FileWriter& failed = batchOk ? *output_ : *batch_;
    const std::string& name = batchOk ? names_.outputName : names_.batchName;
    io_.console.out("\n\ncannot write to '" + name + "': " + failed.failure() + "\n");
    return false;
  }

  // Puts both files in place of their names, the batch file first, with
  // the signals held so that a run ends with both or neither. A file that
  // cannot be put in place is told (`tell`) in place of the success
  // message, the batch file first when both fail.
  bool replaceFiles(bool tell) {
    replaced_ = true;
    io_.files.holdSignals(true);
    const bool batchOk = batch_->replace();
    const bool outputOk = output_->replace();
    io_.files.holdSignals(false);
    if (batchOk && outputOk) return true;
    if (tell) {
      const FileWriter& failed = batchOk ? *output_ : *batch_;
      const std::string& name = batchOk ? names_.outputName : names_.batchName;
      io_.console.out("\n\ncannot write to '" + name + "': " + failed.replaceFailure() + "\n");
    }
    return false;
  }

  // The common end of a run that opened anything. The files that are still
  // open get the closing line and are closed, and once both were created
  // they are put in place, whatever the run's outcome; after a failure,
  // whether that works adds nothing to tell. A batch file made without its
  // output file is removed: the one already there stays as it was.
  int finish(bool succeeded) {
    io_.console.out("\n");
    if (batch_ && !batch_->closed()) {
      putClosingLine();
      batch_->close();
    }
    if (output_) output_->close();
    if (batch_ && output_ && !replaced_) replaceFiles(false);
    batch_.reset();
    output_.reset();
    if (counts_ && reader_) {
      counts_->bytesRead += reader_->steps();
      counts_->tableProbes += table_.probes();
      counts_->tableSteps += table_.steps();
      counts_->tableOperations += table_.operations();
      counts_->tableSlots += static_cast<std::uint64_t>(table_.count());
    }
    reader_.reset();
    database_.reset();
    return succeeded ? 0 : 1;
  }

  RunIo& io_;
  Names names_;
  RunCounts* counts_;
  std::unique_ptr<InputFile> database_;
  std::optional<GuideReader> reader_;
  std::optional<FileWriter> batch_;
  std::optional<FileWriter> output_;
  SectionTable table_;
  CaretFilter filter_;
  bool replaced_ = false;  // the outputs have been put in place, or tried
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
      con.err("cannot convert '" + argument + "': standard output is the database\n");
    } else if (streams == Console::kErrStream) {
      con.out("cannot convert '" + argument + "': standard error is the database\n");
    }
    return true;
  }
  return false;
}

// The run of one name, as it goes when that name is the only one: the
// banner, the name's rule, then the conversion.
int convertName(const std::string& argument, RunIo& io, RunCounts* counts,
                DatabaseFinder& finder) {
  Console& con = io.console;
  printBanner(con);
  Names names = formNames(argument);
  if (!batchSafe(names.baseName)) {
    con.out("invalid database name '" + argument + "'\n");
    return 1;
  }
  names.databaseName = finder.find(names);
  Run run(io, std::move(names), counts);
  return run.execute();
}

}  // namespace

std::string bannerText() {
  std::string s;
  for (const char* write : kBanner) s += write;
  return s;
}

int runConverter(std::span<char* const> args, RunIo& io, RunCounts* counts) {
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
      con.err(refusalText(line.refused));
      return 1;
    case CommandLine::Action::Convert:
      break;
  }
  if (line.names.empty()) {
    printBanner(con);
    con.out("You must supply a database name !\n");
    return 1;
  }
  DatabaseFinder finder(io.files);  // one listing of each directory for all names
  if (consoleOnADatabase(line.names, io, finder)) return 1;
  if (const std::optional<NameClash> clash = findClash(line.names)) {
    const std::string& earlier = line.names[clash->earlier];
    printBanner(con);
    con.out("cannot convert '" + earlier + "' and '" + line.names[clash->later] +
            "' in one run: both write '" + formNames(earlier).baseName + "'\n");
    return 1;
  }
  int status = 0;
  for (const std::string& argument : line.names) {
    if (convertName(argument, io, counts, finder) != 0) status = 1;
  }
  return status;
}

}  // namespace ng2orv
