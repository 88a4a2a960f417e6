// Whole runs of the real program, started as a process of its own, on POSIX
// and on Windows alike. What the program writes to standard output and
// standard error is compared byte for byte: no line break may be changed
// on the way, and a Windows build must not turn "\n" into "\r\n".
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "run/driver.h"
#include "support/disk_files.h"
#include "support/guide_builder.h"
#include "support/memory_io.h"
#include "support/run_program.h"

namespace ng2orv::testing {
namespace {

namespace fs = std::filesystem;

// The path as the platform's users type it: absolute, and on Windows with a
// drive letter and backslashes.
std::string nativeAbsolute(const std::string& path) {
  return fs::absolute(fs::path(path)).make_preferred().string();
}

class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int tries = 0; tries < 100 && dir_.empty(); ++tries) {
      const fs::path d = fs::temp_directory_path() / ("ng2orv-run-" + std::to_string(random()));
      if (fs::create_directory(d)) dir_ = d;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  ProgramRun run(const std::vector<std::string>& args) {
    return runProgram(nativeAbsolute(NG2ORV_BINARY), args, dir_);
  }
  fs::path dir_;
};

TEST_F(RealProgram, SampleGuideByteForByte) {
  const std::string sample = NG2ORV_SAMPLE_DIR;
  const std::string argument = nativeAbsolute(sample + "/sample.ng");
#ifdef _WIN32
  // The directory part leads to the database, whatever the separators.
  ASSERT_EQ(argument.substr(1, 2), ":\\") << argument;
#endif
  const ProgramRun r = run({argument});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, slurp(sample + "/expected/stdout.txt"));
  EXPECT_EQ(r.err, slurp(sample + "/expected/stderr.txt"));
  const std::map<std::string, std::string> expected = {
      {"sample", slurp(sample + "/expected/sample")},
      {"sample.bat", slurp(sample + "/expected/sample.bat")},
  };
  EXPECT_EQ(listing(dir_), expected);
}

// The menu echo on standard error carries the menus' bytes raw, line feeds
// included; the real program writes what the in-memory run writes.
TEST_F(RealProgram, SameBytesAsTheInMemoryRun) {
  GuideBuilder g;
  g.title("Two\nlines");
  g.menu("Menu\none", {{"A\r\nprompt", Target::entry(1)}, {"B\n", Target::entry(2)}});
  g.longEntry({"first", "", "^Bbold^B"});
  g.longEntry({"second"}, {{"back", Target::entry(1)}});
  spit(dir_ / "guide.ng", g.bytes());
  spit(dir_ / "temp", "the user's own file\n");
  const RunOutcome expected = runInMemory(g.bytes());
  ASSERT_EQ(expected.status, 0) << expected.out;
  ASSERT_NE(expected.echo.find("Menu\none"), std::string::npos);

  const ProgramRun r = run({"guide"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, expected.echo);
  EXPECT_EQ(slurp(dir_ / "guide"), expected.file("guide"));
  EXPECT_EQ(slurp(dir_ / "guide.bat"), expected.file("guide.bat"));
  EXPECT_EQ(slurp(dir_ / "temp"), "the user's own file\n");
  EXPECT_EQ(listing(dir_).size(), 4u);
}

TEST_F(RealProgram, RunsThatStopEarly) {
  // No argument.
  ProgramRun r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, bannerText() + "You must supply a database name !\n");
  EXPECT_EQ(r.err, "ng2orv: You must supply a database name !\n");

  // The help text, exactly as the converter forms it.
  r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, runInMemory("", {.args = {"--help"}, .databaseName = ""}).out);

  // A database that is not there.
  r = run({"absent.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, bannerText() + "cannot read 'absent.ng': " + std::strerror(ENOENT) + "\n\n");
  EXPECT_TRUE(listing(dir_).empty());

  // A name without a base name.
  r = run({".."});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, bannerText() + "invalid database name '..': nothing stands before its first '.'\n");
  EXPECT_TRUE(listing(dir_).empty());

  // A directory is no database.
  fs::create_directory(dir_ / "dir.ng");
  r = run({"dir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, bannerText() + "cannot read 'dir.ng': not a regular file\n\n");
  EXPECT_EQ(listing(dir_).size(), 1u);

  // Nor is an empty file.
  spit(dir_ / "empty.ng", "");
  r = run({"empty"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\n\nERROR 1 !  Header is 378 bytes too short\n\n"), std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "empty"));
  EXPECT_FALSE(fs::exists(dir_ / "empty.bat"));

  // The output name is taken by a directory.
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}});
  g.longEntry({"one"});
  spit(dir_ / "guide.ng", g.bytes());
  fs::create_directory(dir_ / "guide");
  r = run({"guide"});
  EXPECT_EQ(r.status, 1);
  const std::string tail = std::string("cannot write to 'guide': ") + std::strerror(EISDIR) + "\n\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_FALSE(fs::exists(dir_ / "guide.bat"));  // both names are checked before either is made
}

GuideBuilder soundGuide(const std::string& word) {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(3)}});
  g.shortEntry({{"a " + word, Target::entry(2)}, {"b", Target::entry(4)}});
  g.longEntry({"one " + word});
  g.longEntry({"two"}, {{"back", Target::entry(2)}});
  g.longEntry({"b " + word});
  return g;
}

// Command lines that convert nothing: an option that is refused, --help
// among names, two names that would write the same files, names whose base
// name begins with '-' or holds a wildcard. Nothing is written.
TEST_F(RealProgram, CommandLinesThatConvertNothing) {
  spit(dir_ / "a.ng", soundGuide("a").bytes());
  spit(dir_ / "-g.ng", soundGuide("g").bytes());
  fs::create_directory(dir_ / "sub");
  spit(dir_ / "sub" / "A.ng", soundGuide("A").bytes());
  spit(dir_ / "sub" / "-x.ng", soundGuide("x").bytes());
  const auto before = listing(dir_);
  const std::string usage = runInMemory("", {.args = {"--help"}, .databaseName = ""}).out;
  ASSERT_EQ(usage.compare(0, 7, "Usage: "), 0) << usage;
  auto refused = [](const std::string& why) {
    return "ng2orv: " + why + "\nTry 'ng2orv --help' for more information.\n";
  };
  const std::string banner = bannerText();
  const std::string clash = "cannot convert 'a' and 'sub/A.ng' in one run: both write 'a'";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-x", "a"}, 1, "", refused("invalid option -- 'x'")},
      {{"a", "--frobnicate"}, 1, "", refused("unrecognized option '--frobnicate'")},
      {{"-v"}, 1, "", refused("invalid option -- 'v'")},
      {{"-x", "--help"}, 1, "", refused("invalid option -- 'x'")},
      {{"a", "-d"}, 1, "", refused("option requires an argument -- 'd'")},
      {{"a", "--help", "sub/A"}, 0, usage, ""},
      {{"--help", "-x"}, 0, usage, ""},
      {{"-d", "a.ng/sub", "a"}, 1, "",
       std::string("ng2orv: cannot write to 'a.ng/sub': ") + std::strerror(ENOTDIR) + "\n"},
      {{"-d", "", "a"}, 1, "",
       std::string("ng2orv: cannot write to '': ") + std::strerror(ENOENT) + "\n"},
      {{"-d", "a.ng", "a"}, 1, "",
       std::string("ng2orv: cannot write to 'a.ng': ") + std::strerror(ENOTDIR) + "\n"},
      {{"a", "sub/A.ng"}, 1,
       "==> a <==\n" + banner + clash + "\n==> sub/A.ng <==\n" + banner + clash + "\n",
       "ng2orv: a: " + clash + "\nng2orv: sub/A.ng: " + clash + "\nng2orv: 0 converted, 2 failed\n"},
      {{"--", "-g"}, 1, banner + "invalid database name '-g': it begins with '-'\n",
       "ng2orv: -g: invalid database name '-g': it begins with '-'\n"},
      {{"sub/-x.ng"}, 1, banner + "invalid database name 'sub/-x.ng': it begins with '-'\n",
       "ng2orv: sub/-x.ng: invalid database name 'sub/-x.ng': it begins with '-'\n"},
      {{"-"}, 1, banner + "invalid database name '-': it begins with '-'\n",
       "ng2orv: -: invalid database name '-': it begins with '-'\n"},
      {{"--", "--help"}, 1, banner + "invalid database name '--help': it begins with '-'\n",
       "ng2orv: --help: invalid database name '--help': it begins with '-'\n"},
      {{"--"}, 1, banner + "You must supply a database name !\n",
       "ng2orv: You must supply a database name !\n"},
      {{"-q", "--", "-g"}, 1, "", "ng2orv: -g: invalid database name '-g': it begins with '-'\n"},
      {{"-qt"}, 1, "", "ng2orv: You must supply a database name !\n"},
      {{"x*y"}, 1, banner + "invalid database name 'x*y': it holds '*'\n",
       "ng2orv: x*y: invalid database name 'x*y': it holds '*'\n"},
      {{"a?"}, 1, banner + "invalid database name 'a?': it holds '?'\n",
       "ng2orv: a?: invalid database name 'a?': it holds '?'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(listing(dir_), before);
  }
}

// Several names, one damaged and one missing: every name is converted, in
// order, exactly as the run of that name alone is, under its heading; the
// echo of each ends with a line break; the names that failed come last,
// each with the line that a quiet run of it alone prints, and that the run
// of it alone ends with too, and the count. The exit status is 1 because
// two of them failed.
TEST_F(RealProgram, SeveralNamesOneOfThemFailing) {
  GuideBuilder damaged = soundGuide("bad");
  damaged.truncate(damaged.offsetOf(3));
  const fs::path whole = dir_ / "whole";
  const fs::path alone = dir_ / "alone";
  const fs::path quiet = dir_ / "quiet";
  for (const fs::path& d : {whole, alone, quiet}) {
    fs::create_directory(d);
    spit(d / "a.ng", soundGuide("a").bytes());
    spit(d / "bad.ng", damaged.bytes());
    spit(d / "c.ng", soundGuide("c").bytes());
  }
  const std::vector<std::string> names = {"a", "bad", "none", "c.ng"};
  const std::vector<int> statuses = {0, 1, 1, 0};
  ProgramRun expected;
  std::string failures;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const ProgramRun r = runProgram(nativeAbsolute(NG2ORV_BINARY), {names[i]}, alone);
    EXPECT_EQ(r.status, statuses[i]) << names[i] << "\n" << r.out;
    expected.out += "==> " + names[i] + " <==\n" + r.out;
    const ProgramRun q = runProgram(nativeAbsolute(NG2ORV_BINARY), {"-q", names[i]}, quiet);
    EXPECT_EQ(q.status, statuses[i]);
    EXPECT_EQ(q.out, "");
    EXPECT_EQ(q.err.empty(), statuses[i] == 0);
    failures += q.err;
    // Alone, a run that fails ends with that line, its echo closed by a
    // line break before it.
    ASSERT_GE(r.err.size(), q.err.size());
    EXPECT_EQ(r.err.substr(r.err.size() - q.err.size()), q.err);
    const std::string echo = r.err.substr(0, r.err.size() - q.err.size());
    if (!echo.empty()) {
      EXPECT_EQ(echo.back() == '\n', !q.err.empty()) << echo;
      expected.err += q.err.empty() ? echo + "\n" : echo;
    }
  }
  const ProgramRun r = runProgram(nativeAbsolute(NG2ORV_BINARY), names, whole);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, expected.err + failures + "ng2orv: 2 converted, 2 failed\n");
  RunOutcome shown;
  shown.out = r.out;
  EXPECT_EQ(failures, "ng2orv: bad: " + shown.error().line +
                          "\nng2orv: none: cannot read 'none.ng': " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(listing(whole), listing(alone));
  EXPECT_EQ(listing(whole), listing(quiet));
  // The three guides and two files for each sound one; none for the
  // damaged one and the missing name.
  EXPECT_EQ(listing(whole).size(), 7u);
  EXPECT_FALSE(fs::exists(whole / "bad.bat"));
  EXPECT_NE(slurp(whole / "c").find("b c"), std::string::npos);

  // The two sound ones alone succeed together.
  EXPECT_EQ(runProgram(nativeAbsolute(NG2ORV_BINARY), {"a", "c"}, whole).status, 0);
}

// One name: a name that fails is named on standard error once its run is
// done, and so is one that converts with see-also links that lead to no
// section, its echo closed by a line break first; under -q only that line
// is printed. A warning leaves the exit status 0.
TEST_F(RealProgram, OneNameThatFailsAndOneWithWarnings) {
  GuideBuilder lost;
  lost.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(2)}});
  lost.longEntry({"one"}, {{"nowhere", Target::at(10)}, {"two", Target::entry(2)}});
  lost.longEntry({"two"}, {{"nowhere", Target::at(20)}});
  spit(dir_ / "lost.ng", lost.bytes());
  const RunOutcome expected = runInMemory(lost.bytes(), {.args = {"lost"}, .databaseName = "lost.ng"});
  const std::string warning =
      "ng2orv: lost: warning: 2 see-also links lead to no section, written as 'lost_???.ngo:'\n";
  ASSERT_EQ(expected.echo, "GuideOneTwo\n" + warning);

  ProgramRun r = run({"lost"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, expected.echo);
  EXPECT_EQ(slurp(dir_ / "lost"), expected.file("lost"));
  r = run({"-q", "lost"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, warning);

  const std::string missing =
      std::string("ng2orv: none: cannot read 'none.ng': ") + std::strerror(ENOENT) + "\n";
  r = run({"none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, bannerText() + "cannot read 'none.ng': " + std::strerror(ENOENT) + "\n\n");
  EXPECT_EQ(r.err, missing);
  r = run({"-qt", "none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, missing);
}

// After "--" a name may begin with '-' when its base name does not: it
// converts as the same name given another way does.
TEST_F(RealProgram, NameThatBeginsWithADashAfterTheEndOfTheOptions) {
  const fs::path dashed = dir_ / "dashed";
  const fs::path plain = dir_ / "plain";
  for (const fs::path& d : {dashed, plain}) {
    fs::create_directories(d / "-d");
    spit(d / "-d" / "g.ng", soundGuide("g").bytes());
  }
  const ProgramRun r = runProgram(nativeAbsolute(NG2ORV_BINARY), {"--", "-d/g.ng"}, dashed);
  const ProgramRun same = runProgram(nativeAbsolute(NG2ORV_BINARY), {"./-d/g.ng"}, plain);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, same.out);
  EXPECT_EQ(r.err, same.err);
  EXPECT_EQ(listing(dashed), listing(plain));
  EXPECT_EQ(slurp(dashed / "g.bat"), "ngc g_002\r\nngml g\r\n");
}

// Guides copied from DOS carry upper-case names; the output names keep the
// base name as typed.
TEST_F(RealProgram, DatabaseNameInAnotherCase) {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}});
  g.longEntry({"upper"});
  spit(dir_ / "HELP.NG", g.bytes());
  const ProgramRun r = run({"help"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(slurp(dir_ / "help").find("upper"), std::string::npos);
  EXPECT_EQ(slurp(dir_ / "help.bat"), "ngml help\r\n");
}

// Two names that differ only in case: the one that begins with the base
// name as typed is taken.
TEST_F(RealProgram, DatabaseNameInTwoCases) {
#ifdef _WIN32
  GTEST_SKIP() << "file names ignore case here: two such names cannot both exist";
#else
  GuideBuilder upper;
  upper.menu("Guide", {{"One", Target::entry(1)}});
  upper.longEntry({"upper"});
  GuideBuilder lower;
  lower.menu("Guide", {{"One", Target::entry(1)}});
  lower.longEntry({"lower"});
  spit(dir_ / "HELP.NG", upper.bytes());
  spit(dir_ / "help.NG", lower.bytes());
  ProgramRun r = run({"help"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(slurp(dir_ / "help").find("lower"), std::string::npos);
  r = run({"HELP.NG"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(slurp(dir_ / "HELP").find("upper"), std::string::npos);
#endif
}

// A name given as a file named NAME.ng in some case is read, before the
// exact NAME.ng and any other case; a directory of that name is not.
TEST_F(RealProgram, TheNameAsGivenIsReadFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "file names ignore case here: two such names cannot both exist";
#else
  auto guide = [](const std::string& text) {
    GuideBuilder g;
    g.menu("Guide", {{"One", Target::entry(1)}});
    g.longEntry({text});
    return g.bytes();
  };
  spit(dir_ / "X.NG", guide("as given"));
  spit(dir_ / "X.ng", guide("exact"));
  spit(dir_ / "x.NG", guide("other"));
  fs::create_directory(dir_ / "Y.NG");
  spit(dir_ / "Y.ng", guide("exact"));
  const ProgramRun r = run({"X.NG", "Y.NG"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(slurp(dir_ / "X").find("as given"), std::string::npos);
  EXPECT_NE(slurp(dir_ / "Y").find("exact"), std::string::npos);
#endif
}

// An output name that is another name of the database (a hard link; on
// Windows the file is told by its volume and index, st_ino being 0 there)
// is refused before it is opened, and the database keeps its bytes.
TEST_F(RealProgram, OutputNameThatIsAHardLinkToTheDatabase) {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}});
  g.longEntry({"one"});
  const std::string database = g.bytes();
  spit(dir_ / "guide.ng", database);
  std::error_code ec;
  fs::create_hard_link(dir_ / "guide.ng", dir_ / "guide", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  const ProgramRun r = run({"guide"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, bannerText() + "cannot write to 'guide': it is the database\n\n");
  EXPECT_EQ(slurp(dir_ / "guide.ng"), database);
  EXPECT_EQ(slurp(dir_ / "guide"), database);
  EXPECT_FALSE(fs::exists(dir_ / "guide.bat"));
}

}  // namespace
}  // namespace ng2orv::testing
