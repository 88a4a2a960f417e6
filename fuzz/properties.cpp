// What every run must satisfy whatever the database's bytes, checked on
// whole conversions in memory with the bytes stored as guide.ng:
//
//  - the exit status is 0 or 1; 0 comes with the success message, and 1
//    with a numbered error report (the memory files never refuse an open)
//    or with a file that could not be closed in full, told in place of the
//    success message;
//  - no file but guide and guide.bat is opened for writing;
//  - the database's bytes are unchanged after every run, also when the
//    output file or the batch file is another name for the database, which
//    is then refused before anything is written;
//  - a run that fails leaves no file but the database; both passes number
//    the additional source files alike: the batch file of a run that
//    succeeds lists those the conversion announces, in order;
//  - the same bytes give the same run: a second run that is handed the file
//    in small pieces gives the same status, console, files and counts, and
//    so does a run whose reads are made ahead on two threads of the
//    reader's own and whose writes are passed on from threads of the
//    writers' own, also when its reads or writes fail;
//  - a run whose output file or batch file cannot be written (the one or
//    the other by the input's size) never ends as a success: where the
//    first run succeeded it ends with error 7, or, when the batch file has
//    nothing to write before its closing line, with the failure of that
//    line; where the first run failed it fails with the same report;
//  - a run whose database cannot be read from some offset on, like a bad
//    sector, stops at the failed read with "cannot read" and the reason,
//    with no report, having printed what the first run printed up to there
//    and left no file; where the first run never
//    needed the bytes from that offset, nothing changes;
//  - the parallel run equals the run on one thread: converted in chunks on
//    1 to 4 helper threads, with the walk cut at every point or every few
//    bytes, a run gives the same status, console, files and counts, also
//    when its reads fail in the conversion;
//  - under --test a run prints what the run prints, with its own success
//    message, and writes no file;
//  - the work of a run (bytes read, bytes written, console bytes and the
//    section table's steps) stays below a linear bound in the input's
//    size, and no operation of the table looks at more nodes than twice
//    the height that an AVL tree of its slots can have, and one
//    (work_bound.h);
//  - a long-entry text taken whole stops where the byte-by-byte walk that
//    defines it stops, as the scan takes it, and the conversion's writing
//    of it at once writes what that walk writes into the same writer, from
//    any state of the caret filter and the topic: the input's first two
//    bytes give the text's length, the third the state, the rest is text.
//
// A broken property prints what was seen and aborts, so libFuzzer keeps the
// input as a crash.
#include "properties.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "guide/long_text.h"
#include "scan/skipped_text.h"
#include "guide/reader.h"
#include "run/driver.h"
#include "support/bytes_reader.h"
#include "support/memory_io.h"
#include "support/text_writing.h"
#include "work_bound.h"

namespace {

using ng2orv::testing::MemoryFileSystem;
using ng2orv::testing::RunSetup;
using ng2orv::testing::runInMemory;
using Run = ng2orv::testing::RunOutcome;

[[noreturn]] void broken(const char* property, const Run& r) {
  std::fprintf(stderr,
               "\nPROPERTY BROKEN: %s\n  status %d, %llu bytes read, %llu written, %llu table "
               "steps in %llu operations on %llu slots\n",
               property, r.status, static_cast<unsigned long long>(r.counts.bytesRead),
               static_cast<unsigned long long>(r.files.bytesWritten),
               static_cast<unsigned long long>(r.counts.tableSteps),
               static_cast<unsigned long long>(r.counts.tableOperations),
               static_cast<unsigned long long>(r.counts.tableSlots));
  const std::size_t shown = r.out.size() < 4000 ? r.out.size() : 4000;
  std::fprintf(stderr, "  standard output (first %zu of %zu bytes):\n%.*s\n", shown, r.out.size(),
               static_cast<int>(shown), r.out.data());
  std::abort();
}

ng2orv::fuzzing::Work workOf(const Run& r) {
  return {.bytesRead = r.counts.bytesRead,
          .bytesWritten = r.files.bytesWritten,
          .consoleBytes = r.out.size() + r.echo.size(),
          .tableSteps = r.counts.tableSteps,
          .tableOperations = r.counts.tableOperations,
          .tableSlots = r.counts.tableSlots};
}

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool startsWith(const std::string& s, const std::string& head) {
  return s.compare(0, head.size(), head) == 0;
}

// What the memory files give as the system's reasons.
const std::string kReadReason = std::strerror(EIO);
const std::string kWriteReason = std::strerror(ENOSPC);

// Every run, whatever it meets, leaves the database's bytes as they were.
void checkDatabaseKept(const Run& r, const std::string& database) {
  if (r.file("guide.ng") != database) broken("the database's bytes are unchanged", r);
}

// The name of additional source file n of base name "guide".
std::string sourceFile(int n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "guid_" + digits;
}

// A run that fails leaves no file but the database. Both passes number the
// additional source files alike: the conversion announces the M + K files
// the scan found, and the batch file of a run that succeeds then lists
// files M, M + 1, ... in order, all K of them, and ends with its "ngml"
// line.
void checkFiles(const Run& r, bool success) {
  if (!success) {
    if (r.files.files.size() != 1) broken("a run that fails leaves no file behind", r);
    return;
  }
  const std::string batch = r.file("guide.bat");
  const std::size_t at = r.out.find("\nVORSPAL detected ");
  if (at == std::string::npos) broken("the conversion announces its source files", r);
  int menuFiles = -1;
  int additional = -1;
  if (std::sscanf(r.out.c_str() + at, "\nVORSPAL detected %d + %d", &menuFiles, &additional) != 2) {
    broken("the conversion announces its source files", r);
  }
  std::string expected;
  int listed = 0;
  while (listed < additional && batch.compare(0, expected.size(), expected) == 0 &&
         expected.size() < batch.size() && batch.compare(expected.size(), 4, "ngc ") == 0) {
    expected += "ngc " + sourceFile(menuFiles + listed) + "\r\n";
    ++listed;
  }
  expected += "ngml guide\r\n";
  if (batch != expected || listed != additional) {
    broken("the batch file lists the additional source files in order", r);
  }
}

void checkOne(const Run& r, const std::string& database, const char* failing) {
  if (r.status != 0 && r.status != 1) broken("exit status 0 or 1", r);

  // A conversion that succeeded can still fail at its closing writes, when
  // the closing line of the batch file cannot be written: the failure is
  // told in place of the success message.
  const bool success = contains(r.out, "\n\nSUCCESSFUL - Created ");
  const int error = r.error().code;
  const bool lateFailure =
      failing != nullptr && !success && error == 0 &&
      endsWith(r.out, "\n\ncannot write to '" + std::string(failing) + "': " + kWriteReason +
                          "\n\n");
  if (r.status == 0 && (!success || error != 0)) broken("exit 0 comes with the success message", r);
  if (r.status == 0 && !endsWith(r.out, " source files !\n\n")) broken("success ends the run", r);
  if (r.status == 1 && !(error != 0 && !success) && !lateFailure) {
    broken("exit 1 comes with an error report or a failed write", r);
  }

  const std::vector<std::string> opened{"r guide.ng", "w guide.bat", "w guide"};
  if (r.files.opened != opened) broken("only guide.ng is read and guide.bat, guide written", r);
  if (r.files.files.size() != (r.status == 0 ? 3u : 1u)) {
    broken("no other file is created or removed", r);
  }
  checkDatabaseKept(r, database);
  checkFiles(r, r.status == 0);

  const ng2orv::fuzzing::Work w = workOf(r);
  namespace f = ng2orv::fuzzing;
  if (!f::readsWithinBound(w, database.size())) broken("reads grow linearly", r);
  if (!f::writesWithinBound(w, database.size())) broken("file writes grow linearly", r);
  if (!f::consoleWithinBound(w)) broken("console output grows with the reads", r);
  if (!f::tableWithinBound(w)) broken("the section table stays shallow", r);
  if (!f::workWithinBound(w, database.size())) broken("work grows linearly", r);
}

bool sameRun(const Run& a, const Run& b) { return ng2orv::testing::runDifference(a, b).empty(); }

void checkSame(const Run& a, const Run& b) {
  if (!sameRun(a, b)) broken("the same input gives the same run", b);
}

// The run on one thread, and the same run converted in chunks on 1 to 4
// helper threads, cut finely: at every point of the walk on one thread,
// every few bytes on more.
void checkParallel(const std::string& database, const RunSetup& setup) {
  RunSetup alone = setup;
  alone.parallel = ng2orv::Parallelism{0, 0};
  const Run one = runInMemory(database, std::move(alone));
  for (unsigned workers = 1; workers <= 4; ++workers) {
    RunSetup cut = setup;
    const auto every = static_cast<std::int64_t>(workers == 1 ? 1 : 1 + database.size() % (16 * workers));
    cut.parallel = ng2orv::Parallelism{workers, every};
    const Run many = runInMemory(database, std::move(cut));
    if (!sameRun(one, many)) {
      std::fprintf(stderr, "on %u threads, cut every %lld bytes: %s\n", workers,
                   static_cast<long long>(every), ng2orv::testing::runDifference(one, many).c_str());
      broken("the parallel run equals the run on one thread", many);
    }
  }
}

// The writes of one file fail; the passes read and decide as before, and
// neither file is put in place.
void checkFailedWrites(const Run& a, const Run& c, const std::string& failing) {
  if (c.status != 1) broken("a failed write is never reported as success", c);
  if (c.files.files.size() != 1) broken("a run whose writes fail leaves no file", c);
  if (a.status == 0) {
    // Error 7 at the end of the conversion; or, for a batch file that has
    // no "ngc" line to write before, the failure of its closing line.
    const std::string before = a.out.substr(0, a.out.find("\n\nSUCCESSFUL - Created "));
    const bool error7 = c.out.compare(0, before.size(), before) == 0 && c.error().code == 7;
    const bool late = failing == "guide.bat" && a.file("guide.bat") == "ngml guide\r\n" &&
                      c.out == before + "\n\ncannot write to 'guide.bat': " + kWriteReason +
                                   "\n\n";
    if (!error7 && !late) broken("a run that cannot write a file ends with error 7", c);
  } else if (c.out != a.out) {
    broken("a failed run fails alike when its output cannot be written", c);
  }
}

// The database cannot be read from an offset on, like a bad sector. A run
// that needs a byte from there stops at that read: "cannot read" with the
// reason, before any file is opened when it is the first read, else after
// what the first run printed up to that point, with no report and no file
// left (a scan that succeeds reads every byte, so the failure always comes
// in the scan). A run that never needs those
// bytes is not changed at all.
void checkFailedRead(const Run& a, const Run& d, const std::string& database, std::size_t at) {
  checkDatabaseKept(d, database);
  if (sameRun(a, d)) {
    if (a.counts.bytesRead > at) broken("a run that reads past a failing offset stops there", d);
    return;
  }
  if (d.status != 1) broken("a run that cannot read its database fails", d);
  const std::string banner = ng2orv::bannerText();
  if (at == 0) {
    if (d.out != banner + "cannot read 'guide.ng': " + kReadReason + "\n\n" ||
        d.files.opened != std::vector<std::string>{"r guide.ng"} || d.files.files.size() != 1) {
      broken("a database whose first read fails is told and nothing is written", d);
    }
    return;
  }
  const std::string tail = "\n\ncannot read 'guide.ng': " + kReadReason + "\n\n";
  if (!endsWith(d.out, tail) || d.error().code != 0 ||
      contains(d.out, "\n\nSUCCESSFUL - Created ") ||
      !startsWith(a.out, d.out.substr(0, d.out.size() - tail.size()))) {
    broken("a read that fails stops the run at once with its reason", d);
  }
  const std::vector<std::string> opened{"r guide.ng", "w guide.bat", "w guide"};
  if (d.files.opened != opened || d.files.files.size() != 1) {
    broken("a failed read leaves no file", d);
  }
  namespace f = ng2orv::fuzzing;
  const f::Work w = workOf(d);
  if (!f::readsWithinBound(w, database.size())) broken("reads grow linearly", d);
  if (!f::consoleWithinBound(w)) broken("console output grows with the reads", d);
  if (!f::tableWithinBound(w)) broken("the section table stays shallow", d);
}

// The output file or the batch file is another name for the database (a
// hard or a symbolic link): the name is refused before it is opened for
// writing, so the database is never emptied.
void checkLinkToDatabase(const Run& e, const std::string& database, const std::string& link) {
  checkDatabaseKept(e, database);
  // Both names are checked before either output is made: nothing is.
  if (e.status != 1 ||
      e.out != ng2orv::bannerText() + "cannot write to '" + link + "': it is the database\n\n" ||
      e.files.opened != std::vector<std::string>{"r guide.ng"} ||
      e.file(link == "guide" ? "guide.bat" : "guide") != "<absent>") {
    broken("an output name that is the database is refused", e);
  }
}

// Hooks that ignore text, and take whole texts as the scan does: only
// where the walk stops tells.
struct SkippedTextLog {
  void textChar(int) {}
  void textSpaces(int) {}
  void lineEnd() {}
  std::size_t wholeText(ng2orv::StoredBytes b, std::size_t t) const {
    return ng2orv::skippedTextStop(b, t);
  }
};
static_assert(ng2orv::TakesWholeTexts<SkippedTextLog>);

std::string walkText(const std::string& bytes, std::int16_t t, bool byByte) {
  ng2orv::testing::BytesReader reader(bytes);
  ng2orv::GuideReader& r = *reader;
  SkippedTextLog h;
  const int next = byByte ? ng2orv::consumeLongTextByByte(r, h, t) : ng2orv::consumeLongText(r, h, t);
  return "=" + std::to_string(next) + "@" + std::to_string(r.position()) +
         (r.atEnd() ? " end" : "");
}

// The input's first two bytes give a text's length, the third the state it
// begins in, the rest is the text: the scan's taking of a whole text stops
// where the definition stops, and the conversion's writing of it at once
// writes what the definition writes.
void checkTextWalks(const std::string& input) {
  if (input.size() < 3) return;
  const auto lo = static_cast<std::uint8_t>(input[0]);
  const auto hi = static_cast<std::uint8_t>(input[1]);
  const auto t = static_cast<std::int16_t>(lo | (hi << 8));
  const auto state = static_cast<std::uint8_t>(input[2]);
  const std::string text = input.substr(3);
  // The length as a count of what the input holds, so that most texts are
  // walked whole.
  const auto whole = static_cast<std::int16_t>(text.empty() ? 0 : t % static_cast<int>(text.size()));
  for (const std::int16_t length : {t, whole}) {
    const std::string definition = walkText(text, length, true);
    const std::string skipped = walkText(text, length, false);
    if (definition != skipped) {
      std::fprintf(stderr, "property broken: a skipped whole text (t = %d) stops elsewhere\n"
                   "  byte by byte: %s\n  whole:        %s\n",
                   length, definition.c_str(), skipped.c_str());
      std::abort();
    }
  }
  if (whole < 1 || static_cast<std::size_t>(whole) + 2 > text.size()) return;
  static const std::vector<ng2orv::testing::TextStart> starts = ng2orv::testing::textStarts();
  const ng2orv::testing::TextStart& start = starts[state % starts.size()];
  const auto definition = ng2orv::testing::writtenByDefinition(text, whole, start);
  static const std::vector<ng2orv::TextWriter::Way> ways = ng2orv::testing::usableWays();
  for (const ng2orv::TextWriter::Way way : ways) {
    const auto atOnce = ng2orv::testing::writtenAtOnce(text, static_cast<std::size_t>(whole), start, way);
    if (!(definition == atOnce)) {
      std::fprintf(stderr, "property broken: a text written at once (t = %d, %s, the %s way) differs\n"
                   "  byte by byte: %s\n  at once:      %s\n",
                   whole, ng2orv::testing::describe(start).c_str(), ng2orv::testing::describe(way).c_str(),
                   definition.bytes.c_str(), atOnce.bytes.c_str());
      std::abort();
    }
  }
}

}  // namespace

namespace ng2orv::fuzzing {

void checkConversion(const std::string& database) {
  checkTextWalks(database);
  const std::size_t size = database.size();
  const Run a = runInMemory(database);
  checkOne(a, database, nullptr);
  // Pieces of 1 to 13 bytes, so every field of the layout meets a refill.
  RunSetup inPieces;
  inPieces.files.readPiece = 1 + size % 13;
  const Run b = runInMemory(database, std::move(inPieces));
  checkSame(a, b);
  // One byte per read and no reading ahead: the whole run goes by the
  // byte-by-byte definition of every walk, and must write the same.
  RunSetup byteByByte;
  byteByByte.files.readPiece = 1;
  byteByByte.files.readPlan = ng2orv::ReadPlan::asHandedOut();
  const Run f = runInMemory(database, std::move(byteByByte));
  checkSame(a, f);
  // Reads ahead and writes behind, on threads: the same run.
  auto onThreads = [](RunSetup setup) {
    setup.files.readPlan = ng2orv::ReadPlan::aheadOnThreads(std::size_t{1} << 16);
    setup.files.backgroundWrites = true;
    return setup;
  };
  checkSame(a, runInMemory(database, onThreads({})));
  checkParallel(database, {});
  const char* failing = size % 2 == 0 ? "guide" : "guide.bat";
  RunSetup failingWrites;
  failingWrites.files.failWrites.insert(failing);
  const Run c = runInMemory(database, failingWrites);
  checkOne(c, database, failing);
  checkFailedWrites(a, c, failing);
  checkSame(c, runInMemory(database, onThreads(failingWrites)));
  checkParallel(database, failingWrites);
  checkDatabaseKept(b, database);
  if (size > 0) {
    // Past the header for most sizes, five eighths into the entries.
    const std::size_t at = size > 378 ? 378 + (size - 378) * 5 / 8 : size / 2;
    RunSetup failingReads;
    failingReads.files.failReadsAt["guide.ng"] = at;
    const Run d = runInMemory(database, failingReads);
    checkFailedRead(a, d, database, at);
    checkSame(d, runInMemory(database, onThreads(failingReads)));
    RunSetup failingLater;
    failingLater.files.failConversionReadsAt["guide.ng"] = at;
    checkParallel(database, failingLater);
  }
  // Under --test the same run, with no file written and its own success
  // message.
  const Run t = runInMemory(database, {.args = {"-t", "guide"}});
  std::string testOut = a.out;
  const std::string created = "\n\nSUCCESSFUL - Created ";
  if (const std::size_t at = testOut.rfind(created); a.status == 0 && at != std::string::npos) {
    const std::size_t count = at + created.size();
    const std::size_t end = testOut.find(' ', count);
    testOut = testOut.substr(0, at) + "\n\nSUCCESSFUL - " + testOut.substr(count, end - count) +
              " source files found, nothing written !\n\n";
  }
  if (t.status != a.status || t.out != testOut || t.echo != a.echo || t.files.files.size() != 1 ||
      t.files.opened != std::vector<std::string>{"r guide.ng"}) {
    broken("a run under --test is the run, with nothing written", t);
  }
  const char* link = size / 2 % 2 == 0 ? "guide.bat" : "guide";
  RunSetup linked;
  linked.files.links[link] = "guide.ng";
  const Run e = runInMemory(database, std::move(linked));
  checkLinkToDatabase(e, database, link);
}

}  // namespace ng2orv::fuzzing
