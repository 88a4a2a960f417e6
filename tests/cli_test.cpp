// Whole runs of the real program, each in a scratch directory of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <sstream>

#include "run/driver.h"
#include "support/book_guide.h"
#include "support/disk_files.h"
#include "support/guide_builder.h"
#include "support/index_guide.h"
#include "support/memory_io.h"
#include "support/run_program.h"
#include "support/scratch_runs.h"

namespace ng2orv::testing {
namespace {

namespace fs = std::filesystem;

// The real program, run in `dir`.
ProgramRun runIn(const fs::path& dir, const std::vector<std::string>& args,
                 const ProgramOptions& o = {}, const std::string& program = NG2ORV_BINARY) {
  return runProgram(program, args, dir, o);
}

std::string reason(int error) { return std::strerror(error); }

#ifdef NG2ORV_EIO_SHIM
// Options under which every write to the output `name` fails with ENOSPC.
ProgramOptions fullDisk(const std::string& name) {
  ProgramOptions o;
  o.env = {std::string("LD_PRELOAD=") + NG2ORV_EIO_SHIM, "NG2ORV_FULL=" + name};
  return o;
}
#endif

class Cli : public ScratchDirectoryTest {};

std::string guideWithAdditionalFile(const std::string& word) {
  GuideBuilder g;
  g.title(word);
  g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(3)}});
  g.shortEntry({{"a " + word, Target::entry(2)}, {"b", Target::entry(4)}});
  g.longEntry({std::string(3000, 'a'), word});
  g.longEntry({"two " + word}, {{"back", Target::entry(2)}});
  g.longEntry({"b " + word});
  return g.bytes();
}

TEST_F(Cli, UsersOwnTempFileIsNeverTouched) {
  spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
  spit(dir_ / "temp", "my own notes\n");
  const ProgramRun e = runIn(dir_, {"guide"});
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_EQ(slurp(dir_ / "temp"), "my own notes\n");
  EXPECT_EQ(listing(dir_).size(), 4u);
}

TEST_F(Cli, ConcurrentRunsInOneDirectoryDoNotDisturbEachOther) {
  const std::vector<std::string> names = {"alpha", "beta", "gamma", "delta"};
  for (const auto& n : names) spit(dir_ / (n + ".ng"), guideWithAdditionalFile(n));
  std::map<std::string, std::string> sequential;
  for (const auto& n : names) {
    ASSERT_EQ(runIn(dir_, {n}).status, 0);
  }
  sequential = listing(dir_);
  for (const auto& n : names) {
    fs::remove(dir_ / n);
    fs::remove(dir_ / (n + ".bat"));
  }
  // All four at once, in the same directory; their consoles are not compared.
  std::vector<StartedProgram> started;
  for (const auto& n : names) {
    started.push_back(startProgram(NG2ORV_BINARY, {n}, dir_));
  }
  for (StartedProgram& p : started) {
    EXPECT_EQ(p.wait().status, 0);
  }
  EXPECT_EQ(listing(dir_), sequential);
}

TEST_F(Cli, FullDiskIsAFailure) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  for (const std::string victim : {"guide", "guide.bat"}) {
    SCOPED_TRACE(victim);
    spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
    fs::remove(dir_ / "guide");
    fs::remove(dir_ / "guide.bat");
    const ProgramRun e = runIn(dir_, {"guide"}, fullDisk(victim));
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.out.find("ERROR 7 !  Write error - possibly out of disk space"), std::string::npos)
        << e.out;
    EXPECT_EQ(e.out.find("SUCCESSFUL"), std::string::npos);
    // The failure, after the menus were echoed: named on standard error,
    // the echo closed by a line break first.
    EXPECT_EQ(e.err, "GuideOneTwo\nng2orv: guide: ERROR 7 !  Write error - possibly out of disk space\n");
    fs::remove(dir_ / victim);
  }
#endif
}

TEST_F(Cli, ConsoleOnAFullDiskOrAClosedPipeChangesNothing) {
  spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
  ASSERT_EQ(runIn(dir_, {"guide"}).status, 0);
  const auto expected = listing(dir_);
  for (const StdoutTo to : {StdoutTo::DevFull, StdoutTo::ClosedPipe, StdoutTo::Closed}) {
    fs::remove(dir_ / "guide");
    fs::remove(dir_ / "guide.bat");
    ProgramOptions o;
    o.stdoutTo = to;
    const ProgramRun e = runIn(dir_, {"guide"}, o);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(listing(dir_), expected);
  }
}

TEST_F(Cli, HostileDirectories) {
  // The database is a directory.
  fs::create_directory(dir_ / "guide.ng");
  ProgramRun e = runIn(dir_, {"guide"});
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("cannot read 'guide.ng': not a regular file\n\n"), std::string::npos);
  EXPECT_EQ(listing(dir_).size(), 1u);
  fs::remove(dir_ / "guide.ng");

  // The output name is taken by a directory.
  spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
  fs::create_directory(dir_ / "guide");
  e = runIn(dir_, {"guide"});
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("cannot write to 'guide': " + reason(EISDIR) + "\n\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "guide.bat"));  // checked before anything is created

  // An empty database is no guide.
  spit(dir_ / "empty.ng", "");
  e = runIn(dir_, {"empty"});
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("ERROR 1 !  Header is 378 bytes too short"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "empty.bat"));
  EXPECT_FALSE(fs::exists(dir_ / "empty"));
}

// Root ignores file modes, so these run with privileges dropped.
TEST_F(Cli, UnreadableDatabaseAndReadOnlyDirectory) {
  const std::string why = ProgramForNobody::whyNot(NG2ORV_BINARY);
  if (!why.empty()) GTEST_SKIP() << why;
  const ProgramForNobody& program = ProgramForNobody::get(NG2ORV_BINARY);
  const ProgramOptions nobody = ProgramForNobody::options();

  spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
  chmod((dir_ / "guide.ng").c_str(), 0);
  ProgramRun e = runIn(dir_, {"guide"}, nobody, program.path());
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("cannot read 'guide.ng': " + reason(EACCES) + "\n\n"), std::string::npos)
      << e.out;
  EXPECT_EQ(listing(dir_).size(), 1u);

  chmod((dir_ / "guide.ng").c_str(), 0644);
  const fs::path ro = dir_ / "ro";
  fs::create_directory(ro);
  spit(ro / "guide.ng", guideWithAdditionalFile("x"));
  chmod(ro.c_str(), 0555);
  e = runIn(ro, {"guide"}, nobody, program.path());
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("cannot write to 'guide.bat': " + reason(EACCES) + "\n\n"),
            std::string::npos)
      << e.out;
  chmod(ro.c_str(), 0755);
  EXPECT_EQ(listing(ro).size(), 1u);
}

// Anything but a regular file is refused at once: a FIFO does not block
// the run, a device is not read as a guide.
TEST_F(Cli, DatabaseThatIsNoRegularFile) {
  const struct {
    const char* name;
    void (*make)(const fs::path&);
  } cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"link to a directory", [](const fs::path& p) { fs::create_directory_symlink("/tmp", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(dir_ / "guide.ng");
    const auto before = listing(dir_);
    const ProgramRun e = runIn(dir_, {"guide"});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, bannerText() + "cannot read 'guide.ng': not a regular file\n\n");
    EXPECT_EQ(listing(dir_), before);
    fs::remove(dir_ / "guide.ng");
  }
}

// The system's reason ends every open failure (a permission refused shows
// in UnreadableDatabaseAndReadOnlyDirectory).
TEST_F(Cli, OpenFailuresTellTheReason) {
  const struct {
    const char* name;
    void (*make)(const fs::path&);
    std::string message;
  } cases[] = {
      {"missing database", [](const fs::path&) {},
       "cannot read 'guide.ng': " + reason(ENOENT) + "\n\n"},
      {"batch file name taken by a directory",
       [](const fs::path& d) {
         spit(d / "guide.ng", guideWithAdditionalFile("x"));
         fs::create_directory(d / "guide.bat");
       },
       "cannot write to 'guide.bat': " + reason(EISDIR) + "\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / c.name;
    fs::create_directory(d);
    c.make(d);
    const auto before = listing(d);
    const ProgramRun e = runIn(d, {"guide"});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, bannerText() + c.message);
    EXPECT_EQ(listing(d), before);
  }
}

// An output name that leads to the database, by a hard or a symbolic link,
// is refused before it is opened: the database is left as it was.
TEST_F(Cli, OutputNameThatIsTheDatabase) {
  const std::string database = guideWithAdditionalFile("x");
  for (const std::string name : {"guide.bat", "guide"}) {
    for (const bool symbolic : {false, true}) {
      SCOPED_TRACE(name + (symbolic ? " symbolic" : " hard"));
      const fs::path d = dir_ / (name + (symbolic ? "-symbolic" : "-hard"));
      fs::create_directory(d);
      spit(d / "guide.ng", database);
      if (symbolic) {
        fs::create_symlink("guide.ng", d / name);
      } else {
        fs::create_hard_link(d / "guide.ng", d / name);
      }
      const ProgramRun e = runIn(d, {"guide"});
      EXPECT_EQ(e.status, 1);
      EXPECT_EQ(e.out, bannerText() + "cannot write to '" + name + "': it is the database\n\n");
      EXPECT_EQ(slurp(d / "guide.ng"), database);
      EXPECT_EQ(listing(d).size(), 2u);
    }
  }
}

// A guide cut on the start of a section: the input ends before that
// section does. (A cut on the start of the last section leaves nothing to
// tell it by; the README says so.)
TEST_F(Cli, GuideCutOnASectionStart) {
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}, {"3", Target::entry(3)},
               {"4", Target::entry(4)}});
  for (int i = 1; i <= 4; ++i) g.longEntry({std::string(173, static_cast<char>('a' + i))});
  const std::string whole = g.bytes();
  for (const int section : {2, 3}) {
    SCOPED_TRACE(section);
    const std::int32_t cut = g.offsetOf(section);
    spit(dir_ / "guide.ng", whole.substr(0, static_cast<std::size_t>(cut)));
    const ProgramRun e = runIn(dir_, {"guide"});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.out.find("\n\nERROR 4 !  Section is 200 bytes too short\n\n    Byte number = " +
                         std::to_string(cut) + "\n    EOF = " + std::to_string(cut) + "\n"),
              std::string::npos)
        << e.out;
    EXPECT_EQ(e.out.find("SUCCESSFUL"), std::string::npos);
    EXPECT_EQ(listing(dir_).size(), 1u);
  }
}

// A read that fails inside the database stops the run at once with the
// system's reason; a failure of the very first read comes before any file
// is created.
TEST_F(Cli, FailedReadStopsTheRun) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  const std::string database = guideWithAdditionalFile("x");
  ASSERT_GT(database.size(), 1000u);
  const struct {
    const char* at;
    std::string tail;
    std::size_t files;
  } cases[] = {
      {"0", "\ncannot read 'guide.ng': " + reason(EIO) + "\n\n", 1},
      {"1000", "\n\n\ncannot read 'guide.ng': " + reason(EIO) + "\n\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    const fs::path d = dir_ / c.at;
    fs::create_directory(d);
    spit(d / "guide.ng", database);
    ProgramOptions o;
    o.env = {std::string("LD_PRELOAD=") + NG2ORV_EIO_SHIM, std::string("NG2ORV_EIO_AT=") + c.at};
    const ProgramRun e = runIn(d, {"guide"}, o);
    EXPECT_EQ(e.status, 1);
    ASSERT_GE(e.out.size(), c.tail.size()) << e.out;
    EXPECT_EQ(e.out.substr(e.out.size() - c.tail.size()), c.tail) << e.out;
    EXPECT_EQ(e.out.find("ERROR"), std::string::npos) << e.out;
    const auto files = listing(d);
    EXPECT_EQ(files.size(), c.files);
    EXPECT_EQ(files.at("guide.ng"), database);
  }
#endif
}

// Under a file-size limit the writes fail instead of a signal ending the
// run without a word.
TEST_F(Cli, FileSizeLimitIsAWriteError) {
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}});
  g.longEntry({std::string(8000, 'x')});
  spit(dir_ / "guide.ng", g.bytes());
  ProgramOptions o;
  o.limits = {{RLIMIT_FSIZE, 4096}};  // room for the console, not for the output file
  const ProgramRun e = runIn(dir_, {"guide"}, o);
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("\n\nERROR 7 !  Write error - possibly out of disk space\n\n"),
            std::string::npos)
      << e.out;
  EXPECT_EQ(e.out.find("SUCCESSFUL"), std::string::npos);
  EXPECT_EQ(listing(dir_).size(), 1u);
}

// A batch file that has nothing to hold but its closing line, on a full
// disk: the failure shows in place of the success message.
TEST_F(Cli, FullDiskUnderABatchFileOfOnlyItsClosingLine) {
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}});
  g.longEntry({"one"});
  spit(dir_ / "guide.ng", g.bytes());
  const ProgramRun sound = runIn(dir_, {"guide"});
  ASSERT_EQ(sound.status, 0);
  const std::string output = slurp(dir_ / "guide");
  ASSERT_EQ(slurp(dir_ / "guide.bat"), "ngml guide\r\n");
  const std::string success = "\n\nSUCCESSFUL - Created 1 source files !\n\n";
  ASSERT_EQ(sound.out.substr(sound.out.size() - success.size()), success);

#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  fs::remove(dir_ / "guide.bat");
  const ProgramRun e = runIn(dir_, {"guide"}, fullDisk("guide.bat"));
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, sound.out.substr(0, sound.out.size() - success.size()) +
                       "\n\ncannot write to 'guide.bat': " + reason(ENOSPC) + "\n\n");
  EXPECT_EQ(slurp(dir_ / "guide"), output);
  EXPECT_FALSE(fs::exists(dir_ / "guide.bat"));
  EXPECT_EQ(listing(dir_).size(), 2u);
#endif
}

// A guide of many sections needs a large section table: under a small data
// limit the run tells that it ran out of memory and finishes as after any
// failure, instead of aborting without a word.
TEST_F(Cli, OutOfMemoryIsTold) {
#ifdef NG2ORV_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer maps far more memory than the data limit allows";
#else
  // 600,000 items that point at the end of the file, each of which makes a
  // section of its own.
  GuideBuilder g;
  constexpr int kShortEntries = 150;
  constexpr int kItems = 4000;
  const int end = 1 + 2 * kShortEntries;  // the index one past the last entry
  g.menu("G", {{"1", Target::entry(1)}});
  for (int i = 0; i < kShortEntries; ++i) {
    g.shortEntry(std::vector<Link>(kItems, Link{"", Target::entry(end)}));
    g.longEntry({"x"});
  }
  spit(dir_ / "guide.ng", g.bytes());
  ProgramOptions o;
  o.limits = {{RLIMIT_DATA, rlim_t{4} << 20}};  // a small guide converts in 2 MiB
  const ProgramRun e = runIn(dir_, {"guide"}, o);
  EXPECT_EQ(e.status, 1);
  const std::string tail = "\n\ncannot convert 'guide.ng': out of memory\n\n";
  ASSERT_GE(e.out.size(), tail.size());
  EXPECT_EQ(e.out.substr(e.out.size() - tail.size()), tail);
  EXPECT_EQ(e.out.find("VORSPAL"), std::string::npos);  // in the scan, with its table
  EXPECT_EQ(listing(dir_).size(), 1u);
#endif
}

// The blocks read ahead, the threads and the second buffer of an output
// written behind are taken only where they and the rest of the run fit:
// under a data limit from the 2 MiB in which a run fits in place up to
// 64 MiB, a guide large enough to be read ahead and written behind
// converts, byte for byte as without the limit.
TEST_F(Cli, AnyDataLimitFromTwoMiBConvertsAsWithoutOne) {
#ifdef NG2ORV_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer maps far more memory than the data limit allows";
#else
  const std::string database = bookGuide(10, 20, 30000, 1);
  ASSERT_GT(database.size(), std::size_t{4} << 20);  // read ahead on threads
  spit(dir_ / "guide.ng", database);
  const ProgramRun free = runIn(dir_, {"guide"});
  ASSERT_EQ(free.status, 0) << free.out;
  ASSERT_NE(free.out.find("SUCCESSFUL - Created 10 source files !"), std::string::npos);
  const std::string output = slurp(dir_ / "guide");
  const std::string batch = slurp(dir_ / "guide.bat");
  ASSERT_GT(output.size(), std::size_t{4} << 20);  // written behind
  std::vector<int> mib;
  for (int m = 2; m <= 24; ++m) mib.push_back(m);
  for (const int m : {28, 32, 40, 48, 56, 64}) mib.push_back(m);
  int judged = 0;
  for (const int m : mib) {
    SCOPED_TRACE(std::to_string(m) + " MiB");
    fs::remove(dir_ / "guide");
    fs::remove(dir_ / "guide.bat");
    ProgramOptions o;
    o.limits = {{RLIMIT_DATA, static_cast<rlim_t>(m) << 20}};
    const ProgramRun e = runIn(dir_, {"guide"}, o);
    // A limit under which the program cannot even be loaded has no run.
    if (e.status == 127 || e.err.find("error while loading shared libraries") != std::string::npos) {
      continue;
    }
    ++judged;
    EXPECT_EQ(e.status, 0) << e.out.substr(e.out.size() > 300 ? e.out.size() - 300 : 0);
    EXPECT_TRUE(e.out == free.out) << e.out.size() << " against " << free.out.size();
    EXPECT_TRUE(e.err == free.err) << e.err.size() << " against " << free.err.size();
    EXPECT_TRUE(slurp(dir_ / "guide") == output);
    EXPECT_TRUE(slurp(dir_ / "guide.bat") == batch);
    EXPECT_EQ(listing(dir_).size(), 3u);
  }
  if (judged == 0) GTEST_SKIP() << "the program cannot be loaded under any of the limits";
#endif
}

// An index of 40,000 items in the order that once made the section table
// one long path, under a stack of 256 KiB, a thirty-second of the usual
// 8 MiB: no walk of the table goes as deep as the index is long, and the
// run ends as the same run in memory does, byte for byte.
TEST_F(Cli, ALongIndexConvertsUnderASmallStack) {
  const IndexGuide g = indexGuide(targetOrder(TargetOrder::SeededTreap, 40'000));
  spit(dir_ / "guide.ng", g.bytes);
  ProgramOptions o;
  o.limits = {{RLIMIT_STACK, rlim_t{256} << 10}};
  const ProgramRun e = runIn(dir_, {"guide"}, o);
  ASSERT_EQ(e.status, 0);
  const RunOutcome expected = runInMemory(g.bytes);
  // Compared whole, shown by their sizes: they run to megabytes.
  EXPECT_TRUE(e.out == expected.out) << e.out.size() << " against " << expected.out.size();
  EXPECT_TRUE(e.err == expected.echo) << e.err.size() << " against " << expected.echo.size();
  for (const char* name : {"guide", "guide.bat"}) {
    SCOPED_TRACE(name);
    const std::string written = slurp(dir_ / name);
    EXPECT_TRUE(written == expected.file(name))
        << written.size() << " against " << expected.file(name).size();
  }
  EXPECT_EQ(listing(dir_).size(), 3u);
}

// A name with nothing before its first '.' gives no base name to write:
// refused like a name the batch file cannot carry, with nothing opened.
TEST_F(Cli, EmptyBaseNamesAreRefused) {
  spit(dir_ / ".ng", guideWithAdditionalFile("x"));
  fs::create_directory(dir_ / "dir");
  spit(dir_ / "dir" / ".ng", guideWithAdditionalFile("x"));
  const auto before = listing(dir_);
  for (const char* name : {"..", ".ng", "dir/.x"}) {
    SCOPED_TRACE(name);
    const ProgramRun e = runIn(dir_, {name});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, bannerText() + "invalid database name '" + name +
                         "': nothing stands before its first '.'\n");
    EXPECT_EQ(listing(dir_), before);
    EXPECT_EQ(listing(dir_ / "dir").size(), 1u);
  }
}

// Names that a DOS batch file cannot carry, as POSIX file names hold them:
// a path, a drive and wildcards. Each is refused although its database
// exists, and so is a shell pattern that matched nothing.
TEST_F(Cli, NamesABatchFileCannotCarryAreRefused) {
  const std::string database = guideWithAdditionalFile("x");
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"a\\b", "it holds '\\'"}, {"c:d", "it holds ':'"}, {"x*y", "it holds '*'"},
      {"q?", "it holds '?'"},  {"*", "it holds '*'"},
  };
  for (const auto& c : cases) spit(dir_ / (std::string(c.name) + ".ng"), database);
  fs::create_directory(dir_ / "empty");
  const auto before = listing(dir_);
  std::vector<std::string> all;
  std::string lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = std::string("invalid database name '") + c.name + "': " + c.why;
    const ProgramRun e = runIn(dir_, {c.name});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, bannerText() + refusal + "\n");
    EXPECT_EQ(e.err, "ng2orv: " + std::string(c.name) + ": " + refusal + "\n");
    EXPECT_EQ(listing(dir_), before);
    all.push_back(std::string(c.name) + ".ng");
    lines += "ng2orv: " + all.back() + ": invalid database name '" + all.back() + "': " + c.why + "\n";
  }
  const ProgramRun e = runIn(dir_, all);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, lines + "ng2orv: 0 converted, 5 failed\n");
  EXPECT_EQ(listing(dir_), before);
  // `ng2orv *.ng` in an empty directory: the shell passes the pattern on.
  const ProgramRun pattern = runIn(dir_ / "empty", {"-q", "*.ng"});
  EXPECT_EQ(pattern.status, 1);
  EXPECT_EQ(pattern.err, "ng2orv: *.ng: invalid database name '*.ng': it holds '*'\n");
  EXPECT_TRUE(listing(dir_ / "empty").empty());
}

// A NAME of UTF-8 names its additional source files by its first four
// characters, never by half of one.
TEST_F(Cli, Utf8NameWithAdditionalSourceFiles) {
  const std::string database = guideWithAdditionalFile("x");
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three characters
  spit(dir_ / (name + ".ng"), database);
  const ProgramRun e = runIn(dir_, {name + ".ng"});
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_EQ(slurp(dir_ / (name + ".bat")), "ngc " + name + "_002\r\nngml " + name + "\r\n");
  const std::string output = slurp(dir_ / name);
  EXPECT_NE(output.find("~s!file: " + name + "_002.ngo\r\n"), std::string::npos);
  EXPECT_NE(output.find("See also: " + name + "_000.ngo:~1back~1"), std::string::npos);
  const RunOutcome expected =
      runInMemory(database, {.args = {name + ".ng"}, .databaseName = name + ".ng"});
  EXPECT_EQ(e.out, expected.out);
  EXPECT_EQ(output, expected.file(name));
}

// The outputs replace what stands at their names: a symbolic link is
// replaced, never followed, and a hard link to the other output is broken.
TEST_F(Cli, OutputNamesTakenByLinks) {
  const std::string database = guideWithAdditionalFile("x");
  const fs::path clean = dir_ / "clean";
  fs::create_directory(clean);
  spit(clean / "guide.ng", database);
  ASSERT_EQ(runIn(clean, {"guide"}).status, 0);
  const std::string output = slurp(clean / "guide");
  const std::string batch = slurp(clean / "guide.bat");

  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  spit(elsewhere / "private", "the victim's own file\n");
  const struct {
    const char* name;
    void (*plant)(const fs::path& d, const fs::path& elsewhere);
  } cases[] = {
      {"a link to a file elsewhere and a dangling link",
       [](const fs::path& d, const fs::path& e) {
         fs::create_symlink(e / "private", d / "guide");
         fs::create_symlink(e / "new", d / "guide.bat");
       }},
      {"the batch file a hard link to the output",
       [](const fs::path& d, const fs::path&) {
         spit(d / "guide", "old\n");
         fs::create_hard_link(d / "guide", d / "guide.bat");
       }},
      {"the batch file a symbolic link to the output",
       [](const fs::path& d, const fs::path&) {
         spit(d / "guide", "old\n");
         fs::create_symlink("guide", d / "guide.bat");
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / std::to_string(n++);
    fs::create_directory(d);
    spit(d / "guide.ng", database);
    c.plant(d, elsewhere);
    const ProgramRun e = runIn(d, {"guide"});
    EXPECT_EQ(e.status, 0) << e.out;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "guide")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "guide.bat")));
    EXPECT_EQ(slurp(d / "guide"), output);
    EXPECT_EQ(slurp(d / "guide.bat"), batch);
    EXPECT_EQ(listing(elsewhere), (std::map<std::string, std::string>{{"private", "the victim's own file\n"}}));
    EXPECT_EQ(listing(d).size(), 3u);
  }
}

// Names that no file may take are refused before anything is made, and an
// earlier batch file stays as it was.
TEST_F(Cli, OutputNamesThatAreNoFiles) {
  spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
  ASSERT_EQ(mkfifo((dir_ / "guide.bat").c_str(), 0666), 0);
  ProgramRun e = runIn(dir_, {"guide"});  // a FIFO would block an open for writing
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, bannerText() + "cannot write to 'guide.bat': not a regular file\n\n");
  EXPECT_TRUE(fs::is_fifo(dir_ / "guide.bat"));
  EXPECT_EQ(listing(dir_).size(), 2u);
  fs::remove(dir_ / "guide.bat");

  spit(dir_ / "guide.bat", "my batch file\r\n");
  fs::create_directory(dir_ / "guide");
  e = runIn(dir_, {"guide"});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, bannerText() + "cannot write to 'guide': " + reason(EISDIR) + "\n\n");
  EXPECT_EQ(slurp(dir_ / "guide.bat"), "my batch file\r\n");
  EXPECT_EQ(listing(dir_).size(), 3u);
}

#ifdef NG2ORV_EIO_SHIM
// Every signal that ends a process by default and that a handler can
// catch: those sent from outside, then those of a fault.
std::vector<int> asyncEndingSignals() {
  std::vector<int> s = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                        SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGIO};
#ifdef SIGSTKFLT
  s.push_back(SIGSTKFLT);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) s.push_back(sig);
  return s;
}
const std::vector<int> kCrashSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

std::string signalName(int sig) { return std::to_string(sig) + " " + strsignal(sig); }

// A run that stands still once both its temporaries exist: the reads of
// the database past its first bytes take ten seconds each, far longer
// than a test takes to send a signal. No core is dumped.
ProgramOptions standingStill(bool named = false) {
  ProgramOptions o;
  o.env = {std::string("LD_PRELOAD=") + NG2ORV_EIO_SHIM, "NG2ORV_READ_DELAY_MS=10000",
           "NG2ORV_READ_DELAY_FROM=1"};
  if (named) o.env.push_back("NG2ORV_NO_TMPFILE=1");
  o.limits = {{RLIMIT_CORE, 0}};
  return o;
}

// A guide of `entries` long entries of 8000 bytes.
std::string longGuide(int entries) {
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}});
  for (int i = 0; i < entries; ++i) g.longEntry({std::string(8000, 'x')});
  return g.bytes();
}

// A mask of /proc/PID/status (SigBlk, SigIgn, SigCgt, ...): bit N-1 for
// signal N.
std::uint64_t procMask(const fs::path& status, const std::string& field) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
  }
  ADD_FAILURE() << "no " << field << " in " << status;
  return 0;
}

bool inMask(std::uint64_t mask, int sig) { return (mask >> (sig - 1)) & 1u; }

// Waits until a run in `dir` stands still in the middle: both outputs are
// open and the main thread, done creating them, holds no signal back.
// False, with the program killed, when that does not come.
bool awaitStandstill(StartedProgram& p, const fs::path& dir) {
  (void)dir;
  const fs::path mainThread =
      "/proc/" + std::to_string(p.pid()) + "/task/" + std::to_string(p.pid()) + "/status";
  std::uint64_t held = 0;
  for (const int sig : asyncEndingSignals()) held |= std::uint64_t{1} << (sig - 1);
  // A thread just made starts with every signal blocked, until it runs and
  // takes its own mask: the run stands still once each thread has.
  std::uint64_t crashes = 0;
  for (const int sig : kCrashSignals) crashes |= std::uint64_t{1} << (sig - 1);
  const fs::path tasks = "/proc/" + std::to_string(p.pid()) + "/task";
  auto everyThreadRuns = [&] {
    std::error_code error;
    for (const auto& e : fs::directory_iterator(tasks, error)) {
      if ((procMask(e.path() / "status", "SigBlk") & crashes) != 0) return false;
    }
    return !error;
  };
  for (int i = 0; i < 5000; ++i) {
    if (p.openOutputs() == 2 && (procMask(mainThread, "SigBlk") & held) == 0 && everyThreadRuns()) {
      return true;
    }
    usleep(2000);
  }
  ADD_FAILURE() << "the run never stood still with both temporaries and no signal held";
  p.signal(SIGKILL);  // it would go on for the whole run, ten seconds a read
  p.wait();
  return false;
}
#endif

// Under a data limit that leaves no room for the chunks of a conversion on
// several threads, the run converts on the main thread alone: it reads a
// guide of less than 4 MiB in order only, never at an offset as the
// chunks' readers do, and ends as without the limit. Without the limit, on
// a machine with a processor to spare, the chunks' readers meet the reads
// at an offset, which fail here.
TEST_F(Cli, DataLimitThatLeavesNoRoomForChunksConvertsOnOneThread) {
#if !defined(NG2ORV_EIO_SHIM) || defined(NG2ORV_UNDER_ASAN)
  GTEST_SKIP() << "needs the failure library and a data limit that the program fits in";
#else
  const std::string database = longGuide(400);  // long entries only: no byte looked up
  ASSERT_LT(database.size(), std::size_t{4} << 20);  // read in place, in order
  ASSERT_GT(database.size(), std::size_t{2} << 20);  // several chunks
  spit(dir_ / "guide.ng", database);
  const ProgramRun free = runIn(dir_, {"guide"});
  ASSERT_EQ(free.status, 0) << free.out;
  const std::string output = slurp(dir_ / "guide");
  const std::string batch = slurp(dir_ / "guide.bat");
  const std::vector<std::string> atAnOffsetFails = {std::string("LD_PRELOAD=") + NG2ORV_EIO_SHIM,
                                                    "NG2ORV_EIO_PREAD=1"};
  ProgramOptions limited;
  limited.env = atAnOffsetFails;
  limited.limits = {{RLIMIT_DATA, rlim_t{20} << 20}};
  const ProgramRun e = runIn(dir_, {"guide"}, limited);
  EXPECT_EQ(e.status, 0) << e.out.substr(e.out.size() > 300 ? e.out.size() - 300 : 0);
  EXPECT_TRUE(e.out == free.out);
  EXPECT_TRUE(e.err == free.err);
  EXPECT_TRUE(slurp(dir_ / "guide") == output);
  EXPECT_TRUE(slurp(dir_ / "guide.bat") == batch);
  if (usableProcessors() > 1) {
    ProgramOptions unlimited;
    unlimited.env = atAnOffsetFails;
    const ProgramRun p = runIn(dir_, {"guide"}, unlimited);
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.out.find("cannot read 'guide.ng': " + std::string(std::strerror(EIO))),
              std::string::npos)
        << p.out.substr(p.out.size() > 300 ? p.out.size() - 300 : 0);
  }
#endif
}

// A run stopped by any signal that ends a process, sent from outside or
// as a fault's would be, leaves the earlier files as they were and no
// temporary behind, and ends by that signal.
TEST_F(Cli, SignalLeavesEarlierFilesAlone) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  spit(dir_ / "guide.ng", longGuide(40));  // more than the first read takes
  spit(dir_ / "guide", "earlier output\r\n");
  spit(dir_ / "guide.bat", "ngml guide\r\n");
  // The real-time signals by their first, second and last; the masks in
  // CrashOnAHelperThreadRemovesTheTemporaries take in every one.
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM,  SIGUSR1,
                              SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,   SIGIO,
                              SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  signals.insert(signals.end(), kCrashSignals.begin(), kCrashSignals.end());
  // Outputs without a name, and named temporaries, as on a file system
  // that has no unnamed files.
  for (const bool named : {false, true}) {
  for (const int sig : signals) {
    SCOPED_TRACE(signalName(sig) + (named ? ", named temporaries" : ""));
    StartedProgram p = startProgram(NG2ORV_BINARY, {"guide"}, dir_, standingStill(named));
    if (!awaitStandstill(p, dir_)) return;
    p.signal(sig);
    const ProgramRun e = p.wait();
    EXPECT_EQ(e.status, 128 + sig);
    EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
    EXPECT_EQ(slurp(dir_ / "guide"), "earlier output\r\n");
    EXPECT_EQ(slurp(dir_ / "guide.bat"), "ngml guide\r\n");
    // The next case starts clean, whatever this one left.
    for (const std::string& t : temporariesIn(dir_)) fs::remove(dir_ / t);
  }
  }
#endif
}

// The threads that read a large guide ahead take every crash signal, so
// that a crash there removes the temporaries too, and no other signal: a
// signal sent to the process reaches the main thread, which holds none
// while the guide is read. The program catches every ending signal and
// ignores SIGPIPE and SIGXFSZ.
TEST_F(Cli, CrashOnAHelperThreadRemovesTheTemporaries) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  const std::string database = longGuide(600);
  ASSERT_GT(database.size(), std::size_t{4} << 20);  // read ahead on threads
  spit(dir_ / "guide.ng", database);
  spit(dir_ / "guide", "earlier output\r\n");
  spit(dir_ / "guide.bat", "ngml guide\r\n");
  // Named temporaries: the crash has files to remove.
  StartedProgram p = startProgram(NG2ORV_BINARY, {"guide"}, dir_, standingStill(true));
  if (!awaitStandstill(p, dir_)) return;
  const fs::path proc = "/proc/" + std::to_string(p.pid());
  std::vector<int> helpers;
  for (const auto& e : fs::directory_iterator(proc / "task")) {
    const int tid = std::stoi(e.path().filename().string());
    const std::uint64_t blocked = procMask(e.path() / "status", "SigBlk");
    const bool main = tid == p.pid();
    if (!main) helpers.push_back(tid);
    for (const int sig : kCrashSignals) {
      EXPECT_FALSE(inMask(blocked, sig)) << "thread " << tid << " blocks " << signalName(sig);
    }
    for (const int sig : asyncEndingSignals()) {
      EXPECT_EQ(inMask(blocked, sig), !main) << "thread " << tid << ", " << signalName(sig);
    }
  }
  EXPECT_GE(helpers.size(), 2u);
  const std::uint64_t caught = procMask(proc / "status", "SigCgt");
  const std::uint64_t ignored = procMask(proc / "status", "SigIgn");
  std::vector<int> ending = asyncEndingSignals();
  ending.insert(ending.end(), kCrashSignals.begin(), kCrashSignals.end());
  for (const int sig : ending) EXPECT_TRUE(inMask(caught, sig)) << signalName(sig);
  for (const int sig : {SIGPIPE, SIGXFSZ}) {
    EXPECT_TRUE(inMask(ignored, sig)) << signalName(sig);
    EXPECT_FALSE(inMask(caught, sig)) << signalName(sig);
  }
  if (HasFailure() || helpers.empty()) {
    p.signal(SIGKILL);  // not left to read the guide ten seconds a block
    return;
  }
  ASSERT_EQ(syscall(SYS_tgkill, p.pid(), helpers.front(), SIGSEGV), 0) << std::strerror(errno);
  const ProgramRun e = p.wait();
  EXPECT_EQ(e.status, 128 + SIGSEGV);
  EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
  EXPECT_EQ(slurp(dir_ / "guide"), "earlier output\r\n");
  EXPECT_EQ(slurp(dir_ / "guide.bat"), "ngml guide\r\n");
#endif
}

// A signal that the caller ignores stays ignored: sent in the middle of a
// run, it changes nothing, and a signal that is not ignored still ends it.
TEST_F(Cli, SignalsIgnoredByTheCallerStayIgnored) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  spit(dir_ / "guide.ng", longGuide(40));
  spit(dir_ / "guide", "earlier output\r\n");
  ProgramOptions o = standingStill(true);
  o.ignoredSignals = {SIGHUP, SIGUSR1, SIGSEGV, SIGRTMIN};
  StartedProgram p = startProgram(NG2ORV_BINARY, {"guide"}, dir_, o);
  if (!awaitStandstill(p, dir_)) return;
  const fs::path status = "/proc/" + std::to_string(p.pid()) + "/status";
  const std::uint64_t caught = procMask(status, "SigCgt");
  const std::uint64_t ignored = procMask(status, "SigIgn");
  for (const int sig : o.ignoredSignals) {
    SCOPED_TRACE(signalName(sig));
    EXPECT_TRUE(inMask(ignored, sig));
    EXPECT_FALSE(inMask(caught, sig));
    p.signal(sig);
  }
  EXPECT_TRUE(inMask(caught, SIGTERM));
  // Of the signals pending, the lowest is taken first, and SIGTERM is sent
  // after all those and is higher than all but the real-time one: had one
  // of them been caught, the run would have ended by it. For the
  // real-time one the masks above tell.
  p.signal(SIGTERM);
  const ProgramRun e = p.wait();
  EXPECT_EQ(e.status, 128 + SIGTERM);
  EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
  EXPECT_EQ(slurp(dir_ / "guide"), "earlier output\r\n");
#endif
}

// Two runs that write the same names at once: each file is whole, from
// one run or the other.
TEST_F(Cli, ConcurrentRunsOfTheSameNames) {
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  spit(dir_ / "a" / "g.ng", guideWithAdditionalFile("first"));
  spit(dir_ / "b" / "g.ng", guideWithAdditionalFile("second"));
  std::map<std::string, std::string> alone[2];
  for (int k = 0; k < 2; ++k) {
    const fs::path d = dir_ / ("alone" + std::to_string(k));
    fs::create_directory(d);
    ASSERT_EQ(runIn(d, {k == 0 ? "../a/g.ng" : "../b/g.ng"}).status, 0);
    alone[k] = listing(d);
  }
  fs::create_directory(dir_ / "both");
  for (int round = 0; round < 10; ++round) {
    StartedProgram first = startProgram(NG2ORV_BINARY, {"../a/g.ng"}, dir_ / "both");
    StartedProgram second = startProgram(NG2ORV_BINARY, {"../b/g.ng"}, dir_ / "both");
    EXPECT_EQ(first.wait().status, 0);
    EXPECT_EQ(second.wait().status, 0);
    const auto files = listing(dir_ / "both");
    ASSERT_EQ(files.size(), 2u);
    for (const auto& [name, bytes] : files) {
      EXPECT_TRUE(bytes == alone[0].at(name) || bytes == alone[1].at(name)) << name;
    }
  }
}

// Standard output or standard error appended to the database: refused
// before the banner, on the other stream, and the database stays as it was.
TEST_F(Cli, ConsoleStreamsOnTheDatabase) {
  const std::string database = guideWithAdditionalFile("x");
  spit(dir_ / "guide.ng", database);
  ProgramOptions toOut;
  toOut.appendStdoutTo = "guide.ng";
  ProgramRun e = runIn(dir_, {"guide"}, toOut);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "cannot convert 'guide': standard output is the database\n");
  ProgramOptions toErr;
  toErr.appendStderrTo = "guide.ng";
  e = runIn(dir_, {"other", "guide"}, toErr);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "cannot convert 'guide': standard error is the database\n");
  ProgramOptions toBoth = toOut;
  toBoth.appendStderrTo = "guide.ng";
  EXPECT_EQ(runIn(dir_, {"guide"}, toBoth).status, 1);
  EXPECT_EQ(slurp(dir_ / "guide.ng"), database);
  EXPECT_EQ(listing(dir_).size(), 1u);
}

// A pseudo-terminal in raw mode, for standard output or standard error of a
// program: what reached it is read back from the other side.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    termios raw;
    if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) return;
    cfmakeraw(&raw);
    opened_ = tcsetattr(slave_, TCSANOW, &raw) == 0;
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  bool opened() const { return opened_; }
  int slave() const { return slave_; }
  // Closes this side's slave and reads what came, until nothing more comes
  // for `quietMs` milliseconds or every writer has closed it.
  std::string shown(int quietMs) {
    close(slave_);
    slave_ = -1;
    std::string text;
    char buf[4096];
    for (;;) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, quietMs) <= 0) break;
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  bool opened_ = false;
};

// The menu echo of a crafted title: raw in a file, its control bytes shown
// as '?' on a terminal.
TEST_F(Cli, EchoOnATerminal) {
  GuideBuilder g;
  g.menu("T\x1b]0;owned\x07\x1b[2J\x9b" "e\x7f", {{"p", Target::entry(1)}});
  g.longEntry({"x"});
  spit(dir_ / "guide.ng", g.bytes());
  const ProgramRun file = runIn(dir_, {"guide"});
  ASSERT_EQ(file.status, 0);
  EXPECT_NE(file.err.find("T\x1b]0;owned\x07\x1b[2J\x9b" "e\x7f"), std::string::npos);

  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.opened());
  ProgramOptions o;
  o.stderrFd = terminal.slave();
  const ProgramRun term = runIn(dir_, {"guide"}, o);
  EXPECT_EQ(term.status, 0);
  const std::string shown = terminal.shown(100);
  EXPECT_EQ(shown, file.err.substr(0, file.err.find("T\x1b")) + "T?]0;owned??[2J?e?" +
                       file.err.substr(file.err.find("e\x7f") + 2));
}

// Names that messages carry, from the command line and the file system,
// reach a terminal without their escapes, and a file as they are.
TEST_F(Cli, NamesWithEscapesOnATerminal) {
  const std::string dir = "g\x1b]52;c;QUJD\x07";
  fs::create_directory(dir_ / dir);
  spit(dir_ / dir / "guide.ng", guideWithAdditionalFile("x"));
  const std::vector<std::string> args = {dir + "/guide", dir + "/none", "bad\x1b[2J"};
  fs::create_directory(dir_ / "to-file");
  const ProgramRun file = runIn(dir_ / "to-file", {"-d", "..", "../" + args[0], "../" + args[1],
                                                   args[2]});
  EXPECT_EQ(file.status, 1);
  EXPECT_NE(file.out.find("==> ../" + dir + "/none <==\n"), std::string::npos);
  EXPECT_NE(file.err.find("ng2orv: ../" + dir + "/none: cannot read '../" + dir + "/none.ng': "),
            std::string::npos);

  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.opened());
  ProgramOptions o;
  o.stdoutFd = terminal.slave();
  o.stderrFd = terminal.slave();
  StartedProgram p = startProgram(NG2ORV_BINARY, args, dir_, o);
  const std::string shown = terminal.shown(2000);
  EXPECT_EQ(p.wait().status, 1);
  const std::string safe = "g?]52;c;QUJD?";
  EXPECT_NE(shown.find("==> " + safe + "/none <=="), std::string::npos) << shown;
  EXPECT_NE(shown.find("cannot read '" + safe + "/none.ng': "), std::string::npos) << shown;
  EXPECT_NE(shown.find("ng2orv: " + safe + "/none: cannot read '" + safe + "/none.ng': "),
            std::string::npos);
  EXPECT_NE(shown.find("ng2orv: bad?[2J: invalid database name 'bad?[2J': it holds a control"),
            std::string::npos);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(shown.find('\x07'), std::string::npos);
}


namespace collection {

// A guide cut inside its second section: it stops with an error report.
std::string damagedGuide() {
  const std::string whole = guideWithAdditionalFile("damaged");
  return whole.substr(0, whole.size() - 20);
}

}  // namespace collection

// A run that fails, also over the files of an earlier run that
// succeeded, changes nothing: in the current directory and under -d.
TEST_F(Cli, FailedRerunLeavesTheEarlierFiles) {
  fs::create_directory(dir_ / "out");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-d", "out"}}) {
    SCOPED_TRACE(options.empty() ? "here" : "-d out");
    const fs::path to = options.empty() ? dir_ : dir_ / "out";
    fs::create_directories(dir_ / "in");
    spit(dir_ / "in" / "guide.ng", guideWithAdditionalFile("good"));
    std::vector<std::string> args = options;
    args.push_back("in/guide");
    ASSERT_EQ(runIn(dir_, args).status, 0);
    const auto before = listing(to);
    ASSERT_NE(slurp(to / "guide").find("good"), std::string::npos);
    spit(dir_ / "in" / "guide.ng", collection::damagedGuide());
    const ProgramRun e = runIn(dir_, args);
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.out.find("\n\nERROR "), std::string::npos) << e.out;
    EXPECT_EQ(listing(to), before);
    EXPECT_EQ(temporariesIn(to), std::vector<std::string>{});
  }
}

// -d writes both files, and their temporaries, into a directory
// elsewhere; the database is found as without it, and the messages name
// the outputs there.
TEST_F(Cli, OutputDirectoryElsewhere) {
  fs::create_directories(dir_ / "guides");
  fs::create_directories(dir_ / "work");
  fs::create_directories(dir_ / "elsewhere" / "out");
  spit(dir_ / "guides" / "guide.ng", guideWithAdditionalFile("x"));
  const fs::path alone = dir_ / "alone";
  fs::create_directory(alone);
  const ProgramRun expected = runIn(alone, {"../guides/guide.ng"});
  ASSERT_EQ(expected.status, 0);
  for (const std::string& dir : {std::string("../elsewhere/out"), std::string("../elsewhere/out/"),
                                 (dir_ / "elsewhere" / "out").string()}) {
    SCOPED_TRACE(dir);
    const ProgramRun e = runIn(dir_ / "work", {"--output-dir=" + dir, "../guides/guide"});
    EXPECT_EQ(e.status, 0) << e.out;
    EXPECT_EQ(e.out, expected.out);
    EXPECT_EQ(e.err, expected.err);
    EXPECT_EQ(listing(dir_ / "elsewhere" / "out"), listing(alone));
    EXPECT_TRUE(listing(dir_ / "work").empty());
    fs::remove(dir_ / "elsewhere" / "out" / "guide");
  }
  // The checks of the output names apply there, and the messages name
  // them as DIR/NAME.
  fs::create_directory(dir_ / "elsewhere" / "out" / "guide");
  const ProgramRun e = runIn(dir_ / "work", {"-d../elsewhere/out/", "../guides/guide"});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, bannerText() + "cannot write to '../elsewhere/out/guide': " + reason(EISDIR) +
                       "\n\n");
  // DIR is made where it is missing, with its parents; under -t it is
  // neither looked at nor made.
  const ProgramRun made = runIn(dir_ / "work", {"-q", "-d", "../made/a/b", "../guides/guide"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(listing(dir_ / "made" / "a" / "b"), listing(alone));
  const ProgramRun tested = runIn(dir_ / "work", {"-qt", "-d", "../untouched/x", "../guides/guide"});
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_FALSE(fs::exists(dir_ / "untouched"));
  // A command that converts nothing takes away the directories it made,
  // and those alone: a name refused, a database missing.
  fs::create_directories(dir_ / "kept");
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"../guides/bad name"}, std::vector<std::string>{"../guides/missing"},
        std::vector<std::string>{"../guides/missing", "../guides/bad name"}}) {
    SCOPED_TRACE(names.front());
    std::vector<std::string> args = {"-q", "-d", "../kept/a/b"};
    args.insert(args.end(), names.begin(), names.end());
    const ProgramRun nothing = runIn(dir_ / "work", args);
    EXPECT_EQ(nothing.status, 1);
    EXPECT_TRUE(fs::exists(dir_ / "kept"));
    EXPECT_FALSE(fs::exists(dir_ / "kept" / "a"));
  }
  // One name converted keeps them, beside a name that fails.
  const ProgramRun some = runIn(dir_ / "work", {"-q", "-d", "../kept/a/b", "../guides/missing", "../guides/guide"});
  EXPECT_EQ(some.status, 1);
  EXPECT_EQ(listing(dir_ / "kept" / "a" / "b"), listing(alone));
  // What is no directory, or cannot be made, refuses the command before
  // anything else, a dangling link too; a refused command makes nothing.
  fs::create_symlink("nowhere", dir_ / "dangling");
  const struct {
    std::string dir;
    int error;
  } refused[] = {{"", ENOENT},
                 {"../guides/guide.ng", ENOTDIR},
                 {"../guides/guide.ng/sub", ENOTDIR},
                 {"../dangling", EEXIST}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.dir);
    const ProgramRun r = runIn(dir_ / "work", {"-q", "-d", c.dir, "../guides/guide"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ng2orv: cannot write to '" + c.dir + "': " + reason(c.error) + "\n");
  }
  const ProgramRun option = runIn(dir_ / "work", {"-q", "-x", "-d", "../never", "../guides/guide"});
  EXPECT_EQ(option.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "never"));
}

// -n keeps what a re-run would replace: a name whose NAME or NAME.bat
// exists is skipped after its banner, and counts as neither converted nor
// failed.
TEST_F(Cli, NoClobberKeepsAnEditedOutput) {
  spit(dir_ / "a.ng", guideWithAdditionalFile("a"));
  spit(dir_ / "b.ng", guideWithAdditionalFile("b"));
  spit(dir_ / "c.ng", guideWithAdditionalFile("c"));
  ASSERT_EQ(runIn(dir_, {"a", "b"}).status, 0);
  spit(dir_ / "a", "edited by hand\r\n");
  fs::remove(dir_ / "b");
  fs::create_symlink("nowhere", dir_ / "b");  // a dangling link counts
  const auto a = listing(dir_);
  const ProgramRun e = runIn(dir_, {"-n", "a", "b", "c"});
  EXPECT_EQ(e.status, 0);
  EXPECT_NE(e.out.find("==> a <==\n" + bannerText() + "skipped: 'a.bat' exists\n\n==> b <==\n" +
                       bannerText() + "skipped: 'b.bat' exists\n\n==> c <=="),
            std::string::npos)
      << e.out;
  EXPECT_NE(e.err.find("\nng2orv: 1 converted, 0 failed, 2 skipped\n"), std::string::npos) << e.err;
  EXPECT_EQ(slurp(dir_ / "a"), "edited by hand\r\n");
  EXPECT_EQ(fs::read_symlink(dir_ / "b"), "nowhere");
  EXPECT_TRUE(fs::exists(dir_ / "c.bat"));
  // The batch file is looked at first, and either one is enough.
  fs::remove(dir_ / "a.bat");
  const ProgramRun one = runIn(dir_, {"--no-clobber", "a"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, bannerText() + "skipped: 'a' exists\n\n");
  EXPECT_FALSE(fs::exists(dir_ / "a.bat"));
}

// Under -n the final renames never replace a file that appeared after the
// check: the run fails as a failed rename does, and leaves nothing of its
// own.
TEST_F(Cli, NoClobberNeverReplacesAFileThatAppeared) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  for (const char* appears : {"guide", "guide.bat"}) {
    SCOPED_TRACE(appears);
    const fs::path d = dir_ / (std::string("d-") + appears);
    fs::create_directory(d);
    spit(d / "guide.ng", guideWithAdditionalFile("x"));
    ProgramOptions o;
    o.env = {std::string("LD_PRELOAD=") + NG2ORV_EIO_SHIM,
             std::string("NG2ORV_MAKE_AT=2:") + appears};  // made as the conversion starts
    const ProgramRun e = runIn(d, {"-n", "guide"}, o);
    EXPECT_EQ(e.status, 1);
    const std::string tail =
        std::string("\n\ncannot write to '") + appears + "': " + reason(EEXIST) + "\n\n";
    ASSERT_GE(e.out.size(), tail.size()) << e.out;
    EXPECT_EQ(e.out.substr(e.out.size() - tail.size()), tail);
    const auto files = listing(d);
    EXPECT_EQ(files.size(), 2u);  // the guide and the file that appeared
    EXPECT_EQ(files.at(appears), "");
  }
#endif
}

// -t converts and writes nothing: earlier files stay, and no output name
// is checked.
TEST_F(Cli, TestModeWritesNothing) {
  spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
  const fs::path alone = dir_ / "alone";
  fs::create_directory(alone);
  const ProgramRun converted = runIn(alone, {"../guide.ng"});
  ASSERT_EQ(converted.status, 0);
  spit(dir_ / "guide.bat", "earlier\r\n");
  fs::create_directory(dir_ / "guide");  // would be refused by a conversion
  const auto before = listing(dir_);
  const ProgramRun e = runIn(dir_, {"-tn", "guide"});
  EXPECT_EQ(e.status, 0);
  const std::string created = "\n\nSUCCESSFUL - Created 3 source files !\n\n";
  ASSERT_EQ(converted.out.substr(converted.out.size() - created.size()), created);
  EXPECT_EQ(e.out, converted.out.substr(0, converted.out.size() - created.size()) +
                       "\n\nSUCCESSFUL - 3 source files found, nothing written !\n\n");
  EXPECT_EQ(e.err, converted.err);
  EXPECT_EQ(listing(dir_), before);
  // A collection, checked quietly: only what failed is told.
  spit(dir_ / "bad.ng", collection::damagedGuide());
  const ProgramRun q = runIn(dir_, {"-qt", "guide", "bad"});
  EXPECT_EQ(q.status, 1);
  EXPECT_EQ(q.out, "");
  EXPECT_EQ(q.err.substr(0, 20), "ng2orv: bad: ERROR 4");
  EXPECT_NE(q.err.find("\nng2orv: 1 passed, 1 failed\n"), std::string::npos) << q.err;
  EXPECT_EQ(listing(dir_).size(), before.size() + 1);
}

// Several names, one of them clashing with another, one failing and one
// refused: each is told in turn, every other name converts, and the end
// names what failed; quiet, only that end is printed.
TEST_F(Cli, CollectionWithAClashAFailureAndARefusal) {
  for (const char* mode : {"loud", "quiet"}) {
    SCOPED_TRACE(mode);
    const bool quiet = std::string(mode) == "quiet";
    const fs::path d = dir_ / mode;
    fs::create_directories(d / "old");
    spit(d / "a.ng", guideWithAdditionalFile("a"));
    spit(d / "old" / "A.NG", guideWithAdditionalFile("old"));
    spit(d / "bad.ng", collection::damagedGuide());
    spit(d / "c.ng", guideWithAdditionalFile("c"));
    std::vector<std::string> args = {"a", "bad", "my guide.ng", "old/A.NG", "c"};
    if (quiet) args.insert(args.begin(), "--quiet");
    const ProgramRun e = runIn(d, args);
    EXPECT_EQ(e.status, 1);
    const std::string clash = "cannot convert 'a' and 'old/A.NG' in one run: both write 'a'";
    const std::string failures =
        "ng2orv: a: " + clash + "\nng2orv: bad: ERROR 4 !  Section is 20 bytes too long\n" +
        "ng2orv: my guide.ng: invalid database name 'my guide.ng': it holds a space\n" +
        "ng2orv: old/A.NG: " + clash + "\nng2orv: 1 converted, 4 failed\n";
    if (quiet) {
      EXPECT_EQ(e.out, "");
      EXPECT_EQ(e.err, failures);
    } else {
      EXPECT_EQ(e.out.substr(0, 10 + bannerText().size() + clash.size() + 1),
                "==> a <==\n" + bannerText() + clash + "\n");
      EXPECT_NE(e.out.find("==> my guide.ng <==\n" + bannerText() +
                           "invalid database name 'my guide.ng': it holds a space\n==> old/A.NG <==\n"),
                std::string::npos);
      EXPECT_NE(e.out.find("==> c <==\n"), std::string::npos);
      ASSERT_GE(e.err.size(), failures.size());
      EXPECT_EQ(e.err.substr(e.err.size() - failures.size()), failures);
    }
    const auto files = listing(d);
    EXPECT_EQ(files.size(), 6u);  // the guides, old/, and c with c.bat
    EXPECT_TRUE(files.count("c") && files.count("c.bat"));
  }
}

// The temporaries under an output directory of a long path are removed
// by a signal as those in the current directory are.
TEST_F(Cli, SignalRemovesTheTemporariesUnderALongOutputDirectory) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}});
  for (int i = 0; i < 200; ++i) g.longEntry({std::string(8000, 'x')});
  spit(dir_ / "guide.ng", g.bytes());
  // Nearly as long a path as the system accepts: the temporaries' paths
  // are longer still.
  fs::path out = dir_;
  std::string relative;
  while (relative.size() < 3800) {
    const std::string part(200, 'd');
    out /= part;
    relative += (relative.empty() ? "" : "/") + part;
  }
  fs::create_directories(out);
  ProgramOptions o;
  o.env = {std::string("LD_PRELOAD=") + NG2ORV_EIO_SHIM, "NG2ORV_READ_DELAY_MS=200"};
  StartedProgram p = startProgram(NG2ORV_BINARY, {"-d", relative, "guide"}, dir_, o);
  for (int i = 0; i < 1000 && p.openOutputs() < 2; ++i) usleep(10000);
  EXPECT_EQ(p.openOutputs(), 2);
  p.signal(SIGTERM);
  const ProgramRun e = p.wait();
  EXPECT_EQ(e.status, 128 + SIGTERM);
  EXPECT_TRUE(listing(out).empty());
#endif
}

// Killed while it converts, a run whose outputs have no name yet leaves
// nothing; with named temporaries it leaves them, and nothing else.
TEST_F(Cli, KilledRunLeavesNothingWhereOutputsHaveNoName) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}});
  for (int i = 0; i < 200; ++i) g.longEntry({std::string(8000, 'x')});
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed");
    const fs::path d = dir_ / (named ? "named" : "unnamed");
    fs::create_directory(d);
    spit(d / "guide.ng", g.bytes());
    spit(d / "guide", "earlier\r\n");
    StartedProgram p =
        startProgram(NG2ORV_BINARY, {"guide"}, d, withShim({"NG2ORV_READ_DELAY_MS=200"}, named));
    for (int i = 0; i < 1000 && p.openOutputs() < 2; ++i) usleep(10000);
    EXPECT_EQ(p.openOutputs(), 2);
    p.signal(SIGKILL);
    EXPECT_EQ(p.wait().status, 128 + SIGKILL);
    EXPECT_EQ(temporariesIn(d).size(), named ? 2u : 0u);
    EXPECT_EQ(slurp(d / "guide"), "earlier\r\n");
    EXPECT_EQ(listing(d).size(), named ? 4u : 2u);
  }
#endif
}

// The output's rename fails after the batch file's succeeded: the batch
// file is taken back, so that the earlier pair stands as it was, or, where
// there was none, none is left.
TEST_F(Cli, SecondRenameThatFailsTakesTheFirstBack) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  for (const bool named : {false, true}) {
    for (const bool earlier : {true, false}) {
      SCOPED_TRACE(std::string(named ? "named" : "unnamed") + (earlier ? ", earlier files" : ""));
      const fs::path d = dir_ / (std::string(named ? "n" : "u") + (earlier ? "e" : ""));
      fs::create_directory(d);
      spit(d / "guide.ng", guideWithAdditionalFile("x"));
      if (earlier) {
        spit(d / "guide", "earlier output\r\n");
        spit(d / "guide.bat", "earlier batch\r\n");
      }
      const auto before = listing(d);
      const ProgramRun e = runIn(d, {"guide"}, withShim({"NG2ORV_FAIL_RENAME=guide"}, named));
      EXPECT_EQ(e.status, 1);
      const std::string tail = "\n\ncannot write to 'guide': " + reason(EBUSY) + "\n\n";
      ASSERT_GE(e.out.size(), tail.size());
      EXPECT_EQ(e.out.substr(e.out.size() - tail.size()), tail);
      EXPECT_EQ(listing(d), before);
    }
  }
#endif
}

// Backups on disk: each kind keeps the earlier files, a symbolic link as
// the link itself, and no hidden file is left; a backup name that is the
// database is refused before anything is made; a backup that cannot be
// made keeps the earlier file under its hidden name, and says where.
TEST_F(Cli, BackupsOfTheEarlierFiles) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const fs::path d = dir_ / (named ? "named" : "unnamed");
    fs::create_directory(d);
    spit(d / "guide.ng", guideWithAdditionalFile("x"));
    spit(d / "guide", "earlier output\r\n");
    spit(d / "guide.bat", "earlier batch\r\n");
    spit(d / "guide.~2~", "second\r\n");
    ProgramRun e = runIn(d, {"--backup=existing", "guide"}, withShim({}, named));
    ASSERT_EQ(e.status, 0) << e.out;
    auto files = listing(d);
    const std::string converted = files.at("guide");
    EXPECT_EQ(files.at("guide.~3~"), "earlier output\r\n");
    EXPECT_EQ(files.at("guide.bat~"), "earlier batch\r\n");
    EXPECT_EQ(files.size(), 6u);  // guide.ng, the pair, and three backups
    // A simple backup replaces the one before; a link is kept as a link.
    fs::remove(d / "guide");
    fs::create_symlink("guide.~2~", d / "guide");
    e = runIn(d, {"-b", "--backup=simple", "guide"}, withShim({}, named));
    ASSERT_EQ(e.status, 0) << e.out;
    EXPECT_TRUE(fs::is_symlink(d / "guide~"));
    EXPECT_EQ(fs::read_symlink(d / "guide~"), "guide.~2~");
    EXPECT_EQ(slurp(d / "guide.bat~"), slurp(d / "guide.bat"));
    EXPECT_EQ(listing(d).size(), 7u);
    // The database is never a backup.
    const auto before = listing(d);
    e = runIn(d, {"--backup=simple", "-S", ".ng", "guide"}, withShim({}, named));
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, bannerText() + "cannot write to 'guide.ng': it is the database\n\n");
    EXPECT_EQ(listing(d), before);
    // Another name's database, however it is spelled, is never a backup.
    spit(d / "guidex.ng", "another guide");
    for (const std::string& other : {std::string("./guidex"), (d / "guidex").string()}) {
      SCOPED_TRACE(other);
      const auto unchanged = listing(d);
      e = runIn(d, {"-q", "--backup=simple", "-S", "x.ng", "guide", other}, withShim({}, named));
      EXPECT_EQ(e.status, 1);
      EXPECT_NE(e.err.find("ng2orv: guide: cannot write to 'guidex.ng': it is a file of this command\n"),
                std::string::npos)
          << e.err;
      EXPECT_EQ(slurp(d / "guidex.ng"), "another guide");
      EXPECT_EQ(listing(d), unchanged);
    }
    fs::remove(d / "guidex.ng");
    // A simple backup that is another name for the earlier file already
    // keeps it: no hidden name is left.
    fs::remove(d / "guide~");
    fs::create_hard_link(d / "guide", d / "guide~");
    e = runIn(d, {"--backup=simple", "guide"}, withShim({}, named));
    EXPECT_EQ(e.status, 0) << e.out;
    EXPECT_EQ(temporariesIn(d), std::vector<std::string>{});
    EXPECT_EQ(slurp(d / "guide~"), converted);
    // A backup that cannot take its name.
    e = runIn(d, {"--backup=simple", "guide"}, withShim({"NG2ORV_FAIL_RENAME=guide~"}, named));
    EXPECT_EQ(e.status, 1);
    const std::string line = "\n\ncannot keep 'guide' as 'guide~': " + reason(EBUSY) +
                             "; it is kept as '.guide.ng2orv-";
    const std::size_t at = e.out.find(line);
    ASSERT_NE(at, std::string::npos) << e.out;
    const std::string hidden = e.out.substr(at + line.size() - 14, 20);
    EXPECT_EQ(e.out.substr(at + line.size() + 6), "'\n\n");
    EXPECT_EQ(slurp(d / hidden), converted);
    EXPECT_EQ(slurp(d / "guide"), converted);
    EXPECT_EQ(e.out.find("SUCCESSFUL"), std::string::npos);
  }
#endif
}

// A new output that replaces a regular file keeps its permission bits, and
// as root its owner and group; a new one gets the mode of a new file.
TEST_F(Cli, ReplacedFileKeepsItsMode) {
  spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
  spit(dir_ / "guide", "private\r\n");
  ASSERT_EQ(chmod((dir_ / "guide").c_str(), 0600), 0);
  const bool root = geteuid() == 0;
  if (root) {
    spit(dir_ / "guide.bat", "theirs\r\n");
    ASSERT_EQ(chown((dir_ / "guide.bat").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((dir_ / "guide.bat").c_str(), 0640), 0);
  }
  ASSERT_EQ(runIn(dir_, {"guide"}).status, 0);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "guide").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(slurp(dir_ / "guide"), "private\r\n");
  ASSERT_EQ(stat((dir_ / "guide.bat").c_str(), &st), 0);
  if (root) {
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  }
}

// In a sticky directory a user who owns neither the directory nor an
// existing output cannot replace it: refused before anything is made.
TEST_F(Cli, StickyDirectoryWhereAnotherUserOwnsAnOutput) {
  const std::string why = ProgramForNobody::whyNot(NG2ORV_BINARY);
  if (!why.empty()) GTEST_SKIP() << why;
  const ProgramForNobody& program = ProgramForNobody::get(NG2ORV_BINARY);
  const ProgramOptions nobody = ProgramForNobody::options();
  const fs::path sticky = dir_ / "sticky";
  fs::create_directory(sticky);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  spit(sticky / "guide.ng", guideWithAdditionalFile("x"));
  spit(sticky / "guide", "root's own\r\n");
  chmod((sticky / "guide").c_str(), 0666);  // writable, but not nobody's to replace
  const auto before = listing(sticky);
  const ProgramRun e = runIn(sticky, {"guide"}, nobody, program.path());
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, bannerText() + "cannot write to 'guide': " + reason(EPERM) + "\n\n");
  EXPECT_EQ(listing(sticky), before);
}

}  // namespace
}  // namespace ng2orv::testing
