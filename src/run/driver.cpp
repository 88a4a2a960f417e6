#include "run/driver.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "convert/caret_filter.h"
#include "convert/convert_pass.h"
#include "guide/reader.h"
#include "run/error_report.h"
#include "util/file_writer.h"
#include "scan/scan_pass.h"
#include "guide/section_table.h"

namespace ng2orv {

namespace {

const char kUsage[] =
    "Usage: ng2orv NAME[.ng]\n"
    "       ng2orv --help | --version\n"
    "\n"
    "Converts the Norton Guides database NAME.ng into Orvanta help source.\n"
    "Run it in the directory where the results should go, for example:\n"
    "  ng2orv guides/help.ng   reads guides/help.ng, writes help and help.bat\n"
    "\n"
    "Writes, in the current directory, replacing files of the same names:\n"
    "  NAME      the help source: a header from the guide's title and credits,\n"
    "            then one topic block per item or long entry\n"
    "  NAME.bat  an \"ngc\" line per additional source file and a closing\n"
    "            \"ngml NAME\" line, to be run where ngc and ngml are at hand\n"
    "\n"
    "NAME is the file name up to its first '.': an extension is dropped\n"
    "(help.txt reads help.ng), and a directory part only says where the\n"
    "database is"
#ifdef _WIN32
    " (/ and \\ both separate, C: names a drive)"
#endif
    ".\n"
    "A name with a space, a control character or one of \" % & < > ^ | ; , =\n"
    "is refused.\n"
    "\n"
    "Progress goes to standard output, the echo of the menus to standard\n"
    "error. A damaged database stops the run with \"ERROR n !\" and a dump\n"
    "of the section table; the manual page ng2orv(1) and the README explain\n"
    "every message.\n"
    "\n"
    "Then edit NAME by hand: bold text has become ~1...~1, the autotype\n"
    "marker; keep ~1 around what should be typed out, such as examples.\n"
    "\n"
    "Exit status: 0 when both files were written in full, 1 otherwise.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n";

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

bool isDirectorySeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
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
    if (!openForWriting(names_.batchName, batch_)) return false;
    if (!openForWriting(names_.outputName, output_)) return false;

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
      if (!closeFiles()) return false;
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

  // Refuses a name that leads to the database itself: opening it would
  // empty the database before it is read.
  bool openForWriting(const std::string& name, std::optional<FileWriter>& writer) {
    Console& con = io_.console;
    if (database_->isSameFileAs(name)) {
      con.out("cannot write to '" + name + "': it is the database\n");
      return false;
    }
    std::string why;
    auto file = io_.files.openWrite(name, why);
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

  // The common end of a run that opened anything. The files that are still
  // open get the closing line and are closed; after a failure, whether that
  // works adds nothing to tell.
  int finish(bool succeeded) {
    io_.console.out("\n");
    if (batch_ && !batch_->closed()) {
      putClosingLine();
      batch_->close();
    }
    if (output_) output_->close();
    if (counts_ && reader_) {
      counts_->bytesRead = reader_->steps();
      counts_->tableProbes = table_.probes();
      counts_->tableSteps = table_.steps();
      counts_->tableOperations = table_.operations();
      counts_->tableSlots = static_cast<std::uint64_t>(table_.count());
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
};

}  // namespace

std::string bannerText() {
  std::string s;
  for (const char* write : kBanner) s += write;
  return s;
}

Names formNames(const std::string& argument) {
  std::size_t fileStart = 0;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (isDirectorySeparator(argument[i])) fileStart = i + 1;
  }
  const std::string directory = argument.substr(0, fileStart);
  const std::string file = argument.substr(fileStart);
  Names n;
  n.directory = directory;
  n.baseName = file.substr(0, file.find('.'));
  n.databaseName = directory + n.baseName + ".ng";
  n.batchName = n.baseName + ".bat";
  n.outputName = n.baseName;
  return n;
}

namespace {
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}
}  // namespace

std::string findDatabase(const Names& names, FileSystem& files) {
  if (files.hasEntry(names.databaseName)) return names.databaseName;
  const std::string wanted = names.baseName + ".ng";
  const std::string* best = nullptr;
  bool bestKeepsBase = false;
  const std::vector<std::string> entries = files.entryNames(names.directory);
  for (const std::string& name : entries) {
    if (!equalIgnoringAsciiCase(name, wanted)) continue;
    const bool keepsBase = name.compare(0, names.baseName.size(), names.baseName) == 0;
    if (!best || (keepsBase && !bestKeepsBase) || (keepsBase == bestKeepsBase && name < *best)) {
      best = &name;
      bestKeepsBase = keepsBase;
    }
  }
  return best ? names.directory + *best : names.databaseName;
}

bool batchSafe(const std::string& baseName) {
  if (baseName.empty()) return false;  // ".ng", "..", "dir/.x": no name to write
  for (const char ch : baseName) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case ' ': case '"': case '%': case '&': case '<': case '>':
      case '^': case '|': case ';': case ',': case '=':
        return false;
      default:
        break;
    }
  }
  return true;
}

int runConverter(std::span<char* const> args, RunIo& io, RunCounts* counts) {
  Console& con = io.console;
  if (args.size() > 1) {
    const std::string first = args[1];
    if (first == "-h" || first == "--help") {
      con.out(kUsage);
      return 0;
    }
    if (first == "-V" || first == "--version") {
      con.out("ng2orv " NG2ORV_VERSION "\n");
      return 0;
    }
  }
  printBanner(con);
  if (args.size() < 2) {
    con.out("You must supply a database name !\n");
    return 1;
  }
  const std::string argument = args[1];
  Names names = formNames(argument);
  if (!batchSafe(names.baseName)) {
    con.out("invalid database name '" + argument + "'\n");
    return 1;
  }
  names.databaseName = findDatabase(names, io.files);
  Run run(io, std::move(names), counts);
  return run.execute();
}

}  // namespace ng2orv
