#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include <cerrno>
#include <cstring>

#include "run/arguments.h"
#include "run/driver.h"
#include "run/error_report.h"
#include "run/names.h"
#include "support/guide_builder.h"
#include "support/memory_io.h"
#include "platform/terminal_text.h"

namespace ng2orv::testing {
namespace {

std::string reason(int error) { return std::strerror(error); }

std::string smallGuide() {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(3)}});
  g.shortEntry({{"a", Target::entry(2)}, {"b", Target::entry(4)}});
  g.longEntry({"a"});
  g.longEntry({"two"});
  g.longEntry({"b"});
  return g.bytes();
}

struct NameCase {
  const char* argument;
  const char* base;
  const char* database;
};

// The batch and output files are always named by the base name alone.
void expectNames(const NameCase& c) {
  SCOPED_TRACE(c.argument);
  const Names n = formNames(c.argument);
  EXPECT_EQ(n.baseName, c.base);
  EXPECT_EQ(n.databaseName, c.database);
  EXPECT_EQ(n.batchName, std::string(c.base) + ".bat");
  EXPECT_EQ(n.outputName, c.base);
}

TEST(Names, FormedFromTheArgument) {
  const NameCase cases[] = {
      {"help.txt", "help", "help.ng"},
      {"help", "help", "help.ng"},
      {"a.b.c", "a", "a.ng"},
      {".x.ng", "", ".ng"},
      {"guides/help.ng", "help", "guides/help.ng"},
      {"../x/help.txt", "help", "../x/help.ng"},
      {"dir.v2/.x", "", "dir.v2/.ng"},
      {"averylongname.ng", "averylongname", "averylongname.ng"},
      {"-d/g.ng", "g", "-d/g.ng"},
      {"dir/-x.ng", "-x", "dir/-x.ng"},
  };
  for (const auto& c : cases) expectNames(c);
}

TEST(Names, OnlyNamesTheBatchFileCanCarryAreAccepted) {
  for (const char* ok : {"guide", "GUIDE_2", "g\xC3\xA9nial", "a-b+c(d)"}) {
    EXPECT_EQ(nameRefusal(ok), "") << ok;
  }
  for (const char* bad : {"", "a b", "a\tb", "a\x7F", "a\"b", "a%b", "a&b", "a<b", "a>b", "a^b",
                          "a|b", "a;b", "a,b", "a=b", "\x01", "-", "-x", "--", "--help", "x*y",
                          "q?"}) {
    EXPECT_NE(nameRefusal(bad), "") << bad;
  }
}

// The database found for an argument, and whether its directory had to be
// listed. The name as given comes first when it is a file named NAME.ng in
// any case; then the exact NAME.ng, of any type; then a name equal to it
// ignoring case, those that keep NAME as typed first, then byte order.
TEST(Names, DatabaseFoundForTheArgument) {
  const struct {
    const char* argument;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::map<std::string, std::string> links;  // name -> what it leads to
    const char* found;
    bool listed;
  } cases[] = {
      // The exact name.
      {"help.ng", {"help.ng", "HELP.NG"}, {}, {}, "help.ng", false},
      {"help", {"help.ng", "HELP.NG"}, {}, {}, "help.ng", false},
      // Only another case exists.
      {"help.ng", {"HELP.NG"}, {}, {}, "HELP.NG", true},
      {"help", {"HELP.NG"}, {}, {}, "HELP.NG", true},
      {"HELP", {"help.ng", "HELP.NG"}, {}, {}, "HELP.NG", true},
      {"Help.NG", {"HELP.NG", "Help.nG", "Help.ng"}, {}, {}, "Help.ng", false},
      {"help", {"hELP.NG", "Help.Ng", "HELP.NG"}, {}, {}, "HELP.NG", true},
      {"Help", {"Help.nG", "HELP.NG", "Help.Ng", "hELP.NG"}, {}, {}, "Help.Ng", true},
      // The name as given, before the exact name and every other case.
      {"X.NG", {"X.NG", "x.ng", "X.ng", "x.NG"}, {}, {}, "X.NG", false},
      {"X.nG", {"X.NG", "x.ng", "X.nG"}, {}, {}, "X.nG", false},
      {"X.NG", {"x.ng"}, {}, {{"X.NG", "x.ng"}}, "X.NG", false},
      {"X.NG", {"X.ng"}, {"X.NG"}, {}, "X.ng", false},        // a directory is no file
      {"X.NG", {"X.ng"}, {}, {{"X.NG", "gone"}}, "X.ng", false},  // nor a dangling link
      // Given in a case that does not exist.
      {"X.nG", {"X.NG", "X.ng"}, {}, {}, "X.ng", false},
      {"X.nG", {"x.ng", "X.NG"}, {}, {}, "X.NG", true},
      // Only ".ng" is taken as given: other extensions are dropped, and a
      // name without one (the output of an earlier run, say) is no database.
      {"X.txt", {"X.txt", "X.NG"}, {}, {}, "X.NG", true},
      {"X.NG.bak", {"X.NG.bak", "X.NG"}, {}, {}, "X.NG", true},
      {"help", {"help", "HELP.NG"}, {}, {}, "HELP.NG", true},
      // A directory part: only that directory is looked at.
      {"dir/X.NG", {"dir/X.NG", "dir/x.ng", "dir/X.ng", "X.ng"}, {}, {}, "dir/X.NG", false},
      {"dir/x.NG", {"dir/X.NG", "x.NG"}, {}, {}, "dir/X.NG", true},
      {"dir/X.NG", {"X.NG", "dir/x.ng"}, {}, {}, "dir/x.ng", true},
      // Nothing: the exact name, which the run then cannot read.
      {"X.NG", {"Y.NG", "X.NGX", "XX.NG"}, {}, {}, "X.ng", true},
      {"dir/X.NG", {"X.NG"}, {}, {}, "dir/X.ng", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument + std::string(" among ") + c.files.front());
    MemoryFileSystem fs;
    for (const auto& f : c.files) fs.files[f] = "guide";
    for (const auto& d : c.directories) fs.directories.insert(d);
    fs.links = c.links;
    const Names names = formNames(c.argument);
    DatabaseFinder finder(fs);
    EXPECT_EQ(finder.find(names), c.found);
    EXPECT_EQ(finder.find(names), c.found);  // the kept listing finds the same
    EXPECT_EQ(fs.listings, (c.listed ? std::map<std::string, int>{{names.directory, 1}}
                                     : std::map<std::string, int>{}));
  }
}

// One command reads each directory at most once, however many names need
// it, for the check of the console streams and the runs alike; names given
// as they stand need no listing.
TEST(Driver, EachDirectoryIsListedAtMostOnce) {
  MemoryFileSystem guides;
  std::vector<std::string> typed;      // in another case, in two directories
  std::vector<std::string> found;      // the databases they lead to
  std::vector<std::string> asTheyAre;  // the databases' own names
  for (int i = 10; i < 40; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string& name : {"in/G" + n + ".NG", "H" + n + ".NG"}) {
      guides.files[name] = smallGuide();
      found.push_back(name);
      asTheyAre.push_back(name);
    }
    typed.insert(typed.end(), {"in/g" + n, "h" + n + ".ng"});
  }
  const struct {
    const std::vector<std::string>& args;
    std::map<std::string, int> listings;
  } cases[] = {
      {typed, {{"in/", 1}, {"", 1}}},
      {asTheyAre, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const RunOutcome r = runInMemory("", {.args = c.args, .databaseName = "", .files = guides});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.files.listings, c.listings);
    std::vector<std::string> read;
    for (const std::string& o : r.files.opened) {
      if (o.rfind("r ", 0) == 0) read.push_back(o.substr(2));
    }
    EXPECT_EQ(read, found);
  }
}

TEST(Driver, MissingOrRefusedArgumentOpensNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--"}}) {
    const RunOutcome r = runInMemory("", {.args = args, .databaseName = ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, bannerText() + "You must supply a database name !\n");
    EXPECT_EQ(r.echo, "ng2orv: You must supply a database name !\n");
    EXPECT_TRUE(r.files.opened.empty());
  }
  const RunOutcome quiet = runInMemory("", {.args = {"-q"}, .databaseName = ""});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.echo, "ng2orv: You must supply a database name !\n");
  // A name the batch file cannot carry, names without a base name, and
  // base names that the linker would take for an option: the first reason
  // that holds is told.
  const struct {
    const char* argument;
    const char* why;
  } cases[] = {
      {"x/my guide;del.ng", "it holds a space"},
      {"x/my;guide del.ng", "it holds ';'"},
      {"a&b", "it holds '&'"},
      {"a\"b", "it holds '\"'"},
      {"x*y", "it holds '*'"},
      {"dir/q?.ng", "it holds '?'"},
      {"*.ng", "it holds '*'"},  // a shell pattern that matched nothing
#ifndef _WIN32
      // On Windows these separate the directory part.
      {"a\\b", "it holds '\\'"},
      {"c:d", "it holds ':'"},
      {"x/a:b\\c.ng", "it holds ':'"},
#endif
      {"tab\tx", "it holds a control character"},
      {"del\x7F", "it holds a control character"},
      {"", "it has no file name"},
      {"dir/", "it has no file name"},
      {"..", "nothing stands before its first '.'"},
      {".ng", "nothing stands before its first '.'"},
      {"dir/.x", "nothing stands before its first '.'"},
      {"-", "it begins with '-'"},
      {"dir/-x.ng", "it begins with '-'"},
      {"./-a b.ng", "it begins with '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    RunSetup setup{.args = {"--", c.argument}, .databaseName = ".ng"};
    setup.files.files["dir/.ng"] = smallGuide();
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, bannerText() + "invalid database name '" + c.argument + "': " + c.why + "\n");
    EXPECT_EQ(r.echo, "ng2orv: " + std::string(c.argument) + ": invalid database name '" +
                          c.argument + "': " + c.why + "\n");
    EXPECT_TRUE(r.files.opened.empty());
  }
}

TEST(Driver, HelpAndVersionPrintWithoutBanner) {
  EXPECT_EQ(versionText(),
            "ng2orv " NG2ORV_VERSION "\n"
            "Copyright (C) 2026 The ng2orv developers.\n"
            "License MIT: <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
  // --help names every option.
  for (const char* option : {"-b, --backup[=CONTROL]", "-d, --output-dir=DIR", "-n, --no-clobber",
                             "-q, --quiet", "-S, --suffix=SUFFIX", "-t, --test", "-h, --help",
                             "-V, --version"}) {
    EXPECT_NE(usageText().find(std::string("\n  ") + option), std::string::npos) << option;
  }
  for (const char* flag : {"-h", "--help", "-V", "--version"}) {
    SCOPED_TRACE(flag);
    const RunOutcome r = runInMemory("", {.args = {flag}, .databaseName = ""});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("This utility"), std::string::npos);
    EXPECT_NE(r.out.find("ng2orv"), std::string::npos);
    EXPECT_TRUE(r.files.opened.empty());
  }
}

// The options by getopt_long's rules, anywhere before "--".
TEST(CommandLine, OptionsAndNames) {
  const struct {
    std::vector<std::string> args;
    const char* flags;  // q, t, n as given
    std::optional<std::string> dir;
    std::vector<std::string> names;
  } cases[] = {
      {{"a", "b"}, "", std::nullopt, {"a", "b"}},
      {{"-q", "a", "-t", "b", "-n"}, "qtn", std::nullopt, {"a", "b"}},
      {{"--quiet", "--test", "--no-clobber", "a"}, "qtn", std::nullopt, {"a"}},
      {{"-qnd", "out", "a"}, "qn", "out", {"a"}},
      {{"-qdout", "a"}, "q", "out", {"a"}},
      {{"-d", "-q", "a"}, "", "-q", {"a"}},
      {{"-d", "--", "a"}, "", "--", {"a"}},
      {{"--output-dir=x", "a", "--output-dir", "y"}, "", "y", {"a"}},
      {{"-dx", "-d", "y", "a"}, "", "y", {"a"}},
      {{"--output-dir=", "a"}, "", "", {"a"}},
      {{"--output-dir=a=b", "c"}, "", "a=b", {"c"}},
      {{"-", "-q"}, "q", std::nullopt, {"-"}},
      {{"a", "--", "-q", "--", "-d"}, "", std::nullopt, {"a", "-q", "--", "-d"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "ng2orv");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    const CommandLine line = readCommandLine(argv);
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(line.action, CommandLine::Action::Convert);
    const RunSettings& settings = line.settings;
    const std::string flags = std::string(settings.quiet ? "q" : "") + (settings.test ? "t" : "") +
                              (settings.noClobber ? "n" : "");
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(line.settings.outputDir, c.dir);
    EXPECT_EQ(line.names, c.names);
  }
}

// The command line of `args` (after the program name), with the variables
// of `environment` set.
CommandLine readLine(std::vector<std::string> args,
                     const std::map<std::string, std::string>& environment = {}) {
  args.insert(args.begin(), "ng2orv");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return readCommandLine(argv, [&](const std::string& name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
}

// The kind of backup and its suffix, from the options and the environment:
// CONTROL of the last --backup=CONTROL, or VERSION_CONTROL when set and not
// empty, or else existing; the suffix of -S, or SIMPLE_BACKUP_SUFFIX, when
// not empty and without '/', or else '~'.
TEST(CommandLine, BackupKindAndSuffix) {
  using Kind = BackupSetting::Kind;
  const std::map<std::string, std::string> none;
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    Kind kind;
    const char* suffix;
    std::vector<std::string> names;
  } cases[] = {
      {{"g"}, {{"VERSION_CONTROL", "numbered"}, {"SIMPLE_BACKUP_SUFFIX", ".s"}}, Kind::None, "~",
       {"g"}},
      {{"-b", "g"}, none, Kind::Existing, "~", {"g"}},
      {{"--backup", "g"}, none, Kind::Existing, "~", {"g"}},
      {{"--backup", "numbered"}, none, Kind::Existing, "~", {"numbered"}},  // no CONTROL so
      {{"--backup=", "g"}, none, Kind::Existing, "~", {"g"}},
      {{"-b", "g"}, {{"VERSION_CONTROL", "simple"}}, Kind::Simple, "~", {"g"}},
      {{"--backup=", "g"}, {{"VERSION_CONTROL", "t"}}, Kind::Numbered, "~", {"g"}},
      {{"-b", "g"}, {{"VERSION_CONTROL", ""}}, Kind::Existing, "~", {"g"}},
      {{"-b", "g"}, {{"VERSION_CONTROL", "nu"}}, Kind::Numbered, "~", {"g"}},
      // CONTROL: VERSION_CONTROL is not read, even when it names no kind.
      {{"--backup=nu", "g"}, {{"VERSION_CONTROL", "bogus"}}, Kind::Numbered, "~", {"g"}},
      {{"--backup=none", "g"}, none, Kind::None, "~", {"g"}},
      {{"--backup=off", "g"}, none, Kind::None, "~", {"g"}},
      {{"--backup=o", "g"}, none, Kind::None, "~", {"g"}},
      {{"--backup=no", "g"}, none, Kind::None, "~", {"g"}},
      {{"--backup=simple", "g"}, none, Kind::Simple, "~", {"g"}},
      {{"--backup=never", "g"}, none, Kind::Simple, "~", {"g"}},
      {{"--backup=ne", "g"}, none, Kind::Simple, "~", {"g"}},
      {{"--backup=s", "g"}, none, Kind::Simple, "~", {"g"}},
      {{"--backup=existing", "g"}, none, Kind::Existing, "~", {"g"}},
      {{"--backup=e", "g"}, none, Kind::Existing, "~", {"g"}},
      {{"--backup=nil", "g"}, none, Kind::Existing, "~", {"g"}},
      {{"--backup=ni", "g"}, none, Kind::Existing, "~", {"g"}},
      {{"--backup=numbered", "g"}, none, Kind::Numbered, "~", {"g"}},
      {{"--backup=t", "g"}, none, Kind::Numbered, "~", {"g"}},
      // The last CONTROL holds; -b and --backup keep it, --backup= drops it.
      {{"--backup=t", "-b", "--backup", "g"}, none, Kind::Numbered, "~", {"g"}},
      {{"--backup=t", "--backup=simple", "g"}, none, Kind::Simple, "~", {"g"}},
      {{"--backup=t", "--backup=", "g"}, {{"VERSION_CONTROL", "never"}}, Kind::Simple, "~", {"g"}},
      // -S in its four forms, making backups as -b does.
      {{"-S", ".old", "g"}, none, Kind::Existing, ".old", {"g"}},
      {{"-S.old", "g"}, none, Kind::Existing, ".old", {"g"}},
      {{"--suffix=.old", "g"}, none, Kind::Existing, ".old", {"g"}},
      {{"--suffix", ".old", "g"}, none, Kind::Existing, ".old", {"g"}},
      {{"-S", "-q", "g"}, none, Kind::Existing, "-q", {"g"}},
      {{"-S", ".x", "g"}, {{"VERSION_CONTROL", "simple"}}, Kind::Simple, ".x", {"g"}},
      {{"-S", ".x", "-S", ".y", "g"}, none, Kind::Existing, ".y", {"g"}},
      {{"--backup=none", "-S", ".x", "g"}, none, Kind::None, ".x", {"g"}},
      // The suffix of the environment, on the same terms.
      {{"-b", "g"}, {{"SIMPLE_BACKUP_SUFFIX", ".env"}}, Kind::Existing, ".env", {"g"}},
      {{"-S", ".opt", "g"}, {{"SIMPLE_BACKUP_SUFFIX", ".env"}}, Kind::Existing, ".opt", {"g"}},
      {{"-S", "", "g"}, {{"SIMPLE_BACKUP_SUFFIX", ".env"}}, Kind::Existing, ".env", {"g"}},
      {{"-S", "d/x", "g"}, {{"SIMPLE_BACKUP_SUFFIX", ".env"}}, Kind::Existing, ".env", {"g"}},
      {{"-S", "d/x", "g"}, {{"SIMPLE_BACKUP_SUFFIX", "e/v"}}, Kind::Existing, "~", {"g"}},
      {{"--suffix=", "g"}, {{"SIMPLE_BACKUP_SUFFIX", ""}}, Kind::Existing, "~", {"g"}},
      // In groups: -b takes nothing, -S the rest of its group.
      {{"-bq", "g"}, none, Kind::Existing, "~", {"g"}},
      {{"-qS", ".z", "g"}, none, Kind::Existing, ".z", {"g"}},
      {{"-Sqt", "g"}, none, Kind::Existing, "qt", {"g"}},
      // -t makes no backup, but is no conflict.
      {{"-t", "-b", "g"}, none, Kind::Existing, "~", {"g"}},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    for (const auto& [name, value] : c.environment) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    const CommandLine line = readLine(c.args, c.environment);
    ASSERT_EQ(line.action, CommandLine::Action::Convert) << line.refusal;
    EXPECT_EQ(line.settings.backup.kind, c.kind);
    EXPECT_EQ(line.settings.backup.suffix, c.suffix);
    EXPECT_EQ(line.names, c.names);
  }
  EXPECT_EQ(readLine({"-qb", "g"}).settings.quiet, true);
  EXPECT_EQ(readLine({"-qS", ".z", "g"}).settings.quiet, true);
  EXPECT_EQ(readLine({"-tb", "g"}).settings.test, true);
}

// Backups: the earlier outputs that a run replaces are kept, each entry by
// its own kind, once both new files are in place; a run that fails, or
// one under -t, keeps nothing and leaves every earlier backup as it was.
TEST(Driver, BackupsKeepTheEarlierOutputs) {
  const std::string converted = runInMemory(smallGuide()).file("guide");
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> before;  // besides guide and guide.bat
    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> after;  // what the backups hold
  } cases[] = {
      {{"-b", "guide"}, {}, {}, {{"guide~", "old"}, {"guide.bat~", "old bat"}}},
      {{"--backup=simple", "-S", ".orig", "guide"}, {{"guide.orig", "older"}}, {},
       {{"guide.orig", "old"}, {"guide.bat.orig", "old bat"}}},
      {{"--backup=numbered", "guide"}, {{"guide.~3~", "3"}, {"guide.~01~", "x"}}, {},
       {{"guide.~3~", "3"}, {"guide.~4~", "old"}, {"guide.bat.~1~", "old bat"}}},
      // Numbers of any length.
      {{"--backup=numbered", "guide"}, {{"guide.~99999999999999999999~", "big"}}, {},
       {{"guide.~100000000000000000000~", "old"}, {"guide.bat.~1~", "old bat"}}},
      // Existing: numbered where the entry has numbered backups already.
      {{"--backup", "guide"}, {{"guide.~1~", "1"}}, {},
       {{"guide.~2~", "old"}, {"guide.bat~", "old bat"}}},
      {{"-b", "guide"}, {}, {{"VERSION_CONTROL", "t"}},
       {{"guide.~1~", "old"}, {"guide.bat.~1~", "old bat"}}},
      {{"-b", "guide"}, {}, {{"SIMPLE_BACKUP_SUFFIX", ".was"}},
       {{"guide.was", "old"}, {"guide.bat.was", "old bat"}}},
      {{"--backup=off", "guide"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    RunSetup setup{.args = c.args, .environment = c.environment};
    setup.files.files = c.before;
    setup.files.files["guide"] = "old";
    setup.files.files["guide.bat"] = "old bat";
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.file("guide"), converted);
    std::map<std::string, std::string> kept;
    for (const auto& [name, bytes] : r.files.files) {
      if (name != "guide" && name != "guide.bat" && name != "guide.ng") kept[name] = bytes;
    }
    std::map<std::string, std::string> expected = c.before;
    for (const auto& [name, bytes] : c.after) expected[name] = bytes;
    EXPECT_EQ(kept, expected);
  }
  // Nothing to replace, nothing kept; a failed run and -t keep nothing.
  RunSetup fresh{.args = {"-b", "guide"}};
  EXPECT_EQ(runInMemory(smallGuide(), std::move(fresh)).files.files.size(), 3u);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-b", "-t", "guide"}, std::vector<std::string>{"-b", "guide"}}) {
    RunSetup setup{.args = args};
    setup.files.files["guide"] = "old";
    setup.files.files["guide.bat"] = "old bat";
    if (args.size() == 2) setup.files.failReplace.insert("guide");
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.files.files.size(), 3u);
    EXPECT_EQ(r.file("guide"), "old");
    EXPECT_EQ(r.file("guide.bat"), "old bat");
  }
}

// Backups that cannot take their names: each is told in place of the
// success message, with where its earlier file is kept, and the run fails
// with the new files in place.
TEST(Driver, BackupsThatCannotBeMadeAreEachTold) {
  const RunOutcome sound = runInMemory(smallGuide());
  const std::string before =
      sound.out.substr(0, sound.out.find("\n\nSUCCESSFUL - Created 3 source files !\n\n"));
  RunSetup setup{.args = {"-b", "guide"}};
  setup.files.files["guide"] = "old";
  setup.files.files["guide.bat"] = "old bat";
  setup.files.failBackup = {"guide~", "guide.bat~"};
  const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
  EXPECT_EQ(r.status, 1);
  const std::string busy = reason(EBUSY);
  EXPECT_EQ(r.out, before + "\n\ncannot keep 'guide.bat' as 'guide.bat~': " + busy +
                       "; it is kept as '.guide.bat.kept'\ncannot keep 'guide' as 'guide~': " + busy +
                       "; it is kept as '.guide.kept'\n\n");
  EXPECT_EQ(r.file("guide"), sound.file("guide"));
}

// A backup name is refused before anything is made when it would take the
// database, another file of the command, or what cannot be replaced.
TEST(Driver, BackupNamesThatAreRefused) {
  const std::string banner = bannerText();
  const struct {
    std::vector<std::string> args;
    const char* told;
  } cases[] = {
      {{"-b", "-S", ".ng", "guide"}, "cannot write to 'guide.ng': it is the database"},
      {{"-b", "-S", ".bat", "guide"}, "cannot write to 'guide.bat': it is a file of this command"},
      {{"-b", "-S", "X.NG", "guide", "guidex"},
       "cannot write to 'guideX.NG': it is a file of this command"},
      {{"-b", "-S", ".dir", "guide"}, "cannot write to 'guide.bat.dir': Is a directory"},
      // Another name's database by another name for it.
      {{"--backup=simple", "-S", ".link", "guide", "other"},
       "cannot write to 'guide.link': it is a file of this command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    RunSetup setup{.args = c.args};
    setup.files.files["guide"] = "old";
    setup.files.files["guide.bat"] = "old bat";
    setup.files.directories.insert("guide.bat.dir");
    setup.files.files["other.ng"] = "a third database";
    setup.files.links["guide.link"] = "other.ng";
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(banner + c.told + "\n\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.file("guide"), "old");
    EXPECT_EQ(r.file("guide.bat"), "old bat");
    // Nothing is made for guide; the other name converts on its own.
    for (const std::string& opened : r.files.opened) {
      EXPECT_TRUE(opened[0] == 'r' || opened.rfind("w other", 0) == 0) << opened;
    }
  }
}


// A CONTROL or a VERSION_CONTROL that names no kind, and a backup option
// with -n, are refused before any banner, in this order: the options (the
// first that is help, version or wrong decides), VERSION_CONTROL, the
// conflict with -n, the DIR of -d, the console streams.
TEST(Driver, BackupOptionsRefusedInTheirOrder) {
  const std::string list =
      "Valid arguments are:\n"
      "  - 'none', 'off'\n"
      "  - 'simple', 'never'\n"
      "  - 'existing', 'nil'\n"
      "  - 'numbered', 't'\n";
  auto refused = [](const std::string& why, const std::string& after = "") {
    return "ng2orv: " + why + "\n" + after + "Try 'ng2orv --help' for more information.\n";
  };
  const std::string conflict = refused("options --backup and --no-clobber are mutually exclusive");
  const std::map<std::string, std::string> none;
  const std::map<std::string, std::string> badControl{{"VERSION_CONTROL", "bogus"}};
  const std::string badVariable = refused("invalid argument 'bogus' for '$VERSION_CONTROL'", list);
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    int status;
    std::string out;
    std::string echo;
  } cases[] = {
      {{"--backup=x", "guide"}, none, 1, "", refused("invalid argument 'x' for 'backup type'", list)},
      {{"--backup=N", "guide"}, none, 1, "", refused("invalid argument 'N' for 'backup type'", list)},
      {{"--backup=numbered2"}, none, 1, "",
       refused("invalid argument 'numbered2' for 'backup type'", list)},
      {{"--backup=n", "guide"}, none, 1, "", refused("ambiguous argument 'n' for 'backup type'", list)},
      {{"--backup=x", "--backup=t"}, none, 1, "",
       refused("invalid argument 'x' for 'backup type'", list)},
      {{"-b", "guide"}, badControl, 1, "", badVariable},
      {{"--backup", "guide"}, {{"VERSION_CONTROL", "n"}}, 1, "",
       refused("ambiguous argument 'n' for '$VERSION_CONTROL'", list)},
      {{"--backup=", "guide"}, badControl, 1, "", badVariable},
      {{"-S", "~", "guide"}, badControl, 1, "", badVariable},
      {{"-b", "-n", "guide"}, none, 1, "", conflict},
      {{"-nb", "guide"}, none, 1, "", conflict},
      {{"--backup=none", "--no-clobber", "guide"}, none, 1, "", conflict},
      {{"-n", "-S", ".x", "guide"}, none, 1, "", conflict},
      {{"--suffix=.x", "-tn", "guide"}, none, 1, "", conflict},
      {{"-n", "--backup=t", "guide"}, badControl, 1, "", conflict},
      // The options first, in order.
      {{"--backup=x", "--help"}, none, 1, "", refused("invalid argument 'x' for 'backup type'", list)},
      {{"--backup=x", "-z"}, none, 1, "", refused("invalid argument 'x' for 'backup type'", list)},
      {{"-z", "--backup=x"}, none, 1, "", refused("invalid option -- 'z'")},
      {{"--help", "--backup=x"}, none, 0, std::string(usageText()), ""},
      {{"-b", "-n", "-V"}, badControl, 0, std::string(versionText()), ""},
      {{"-bx", "-n"}, badControl, 1, "", refused("invalid option -- 'x'")},
      {{"guide", "-S"}, none, 1, "", refused("option requires an argument -- 'S'")},
      {{"guide", "--suffix"}, none, 1, "", refused("option '--suffix' requires an argument")},
      {{"--backupx", "guide"}, none, 1, "", refused("unrecognized option '--backupx'")},
      {{"--back", "guide"}, none, 1, "", refused("unrecognized option '--back'")},
      // Then VERSION_CONTROL, then -n, then DIR.
      {{"-b", "-n", "guide"}, badControl, 1, "", badVariable},
      {{"-b", "-d", "guide.ng/sub", "guide"}, badControl, 1, "", badVariable},
      {{"-bn", "-d", "guide.ng/sub", "guide"}, none, 1, "", conflict},
      {{"-b", "-d", "guide.ng/sub", "guide"}, none, 1, "",
       "ng2orv: cannot write to 'guide.ng/sub': " + reason(ENOTDIR) + "\n"},
      {{"-b", "-n"}, none, 1, "", conflict},  // before the missing name too
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    for (const auto& [name, value] : c.environment) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    const RunOutcome r =
        runInMemory(smallGuide(), {.args = c.args, .environment = c.environment});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.echo, c.echo);
    EXPECT_TRUE(r.files.opened.empty());
  }
  // The console streams come last: a backup option and a stream on the
  // database.
  RunSetup onDatabase{.args = {"-b", "-n", "guide"}, .stdoutFile = "guide.ng"};
  EXPECT_EQ(runInMemory(smallGuide(), std::move(onDatabase)).echo, conflict);
  RunSetup onlyTheStream{.args = {"-b", "guide"}, .stdoutFile = "guide.ng"};
  EXPECT_EQ(runInMemory(smallGuide(), std::move(onlyTheStream)).echo,
            "cannot convert 'guide': standard output is the database\n");
  // On a terminal the argument is shown safely, and the list that follows
  // stays as it is.
  RunSetup terminal{.args = {"--backup=\x1b[2J", "guide"}, .terminals = true};
  EXPECT_EQ(runInMemory(smallGuide(), std::move(terminal)).echo,
            refused("invalid argument '?[2J' for 'backup type'", list));
}

// The first option that is help, version or wrong decides, whatever names
// stand around it, and nothing is opened.
TEST(Driver, TheFirstOptionDecides) {
  const std::string usage(usageText());
  const std::string version(versionText());
  auto refused = [](const std::string& why) {
    return "ng2orv: " + why + "\nTry 'ng2orv --help' for more information.\n";
  };
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string echo;
  } cases[] = {
      {{"-x"}, 1, "", refused("invalid option -- 'x'")},
      {{"--frobnicate", "guide"}, 1, "", refused("unrecognized option '--frobnicate'")},
      {{"--frob=x"}, 1, "", refused("unrecognized option '--frob=x'")},
      {{"guide", "-v"}, 1, "", refused("invalid option -- 'v'")},
      {{"-qx", "--help"}, 1, "", refused("invalid option -- 'x'")},
      {{"--hel"}, 1, "", refused("unrecognized option '--hel'")},
      {{"--output"}, 1, "", refused("unrecognized option '--output'")},
      {{"--help=x"}, 1, "", refused("option '--help' doesn't allow an argument")},
      {{"--quiet=1", "-h"}, 1, "", refused("option '--quiet' doesn't allow an argument")},
      {{"---"}, 1, "", refused("unrecognized option '---'")},
      {{"guide", "-d"}, 1, "", refused("option requires an argument -- 'd'")},
      {{"guide", "-qd"}, 1, "", refused("option requires an argument -- 'd'")},
      {{"guide", "--output-dir"}, 1, "", refused("option '--output-dir' requires an argument")},
      {{"-hV"}, 0, usage, ""},
      {{"-qh", "-x"}, 0, usage, ""},
      {{"--help", "-x"}, 0, usage, ""},
      {{"guide", "--help", "other"}, 0, usage, ""},
      {{"-", "-h", "--"}, 0, usage, ""},
      {{"guide", "-V", "-x"}, 0, version, ""},
      {{"--version", "--help"}, 0, version, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const RunOutcome r = runInMemory(smallGuide(), {.args = c.args});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.echo, c.echo);
    EXPECT_TRUE(r.files.opened.empty());
  }
}

// Several names: each is converted in turn exactly as it would be alone
// (given after "--", the one way to give any name), under its heading; one
// failing does not stop the others; at the end come the names that failed,
// each with its reason, and the count. The exit status is 1 when any of
// them failed.
TEST(Driver, EveryNameIsConvertedAsARunOfItsOwn) {
  GuideBuilder damaged;
  damaged.menu("Guide", {{"One", Target::entryPlus(1, -10)}});
  damaged.longEntry({"a"});
  MemoryFileSystem guides;
  guides.files["a.ng"] = smallGuide();
  guides.files["in/B.NG"] = smallGuide();
  guides.files["bad.ng"] = damaged.bytes();
  guides.files["-c.ng"] = smallGuide();
  guides.directories.insert("out");
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> args;
    std::vector<std::string> names;  // as the runs take them
    int status;
    const char* failures;            // the lines that name them
  } cases[] = {
      {{}, {"a", "in/b.txt"}, {"a", "in/b.txt"}, 0, ""},
      {{}, {"a", "bad", "in/b"}, {"a", "bad", "in/b"}, 1,
       "ng2orv: bad: ERROR 1 !  Header is 10 bytes too long\n"},
      {{}, {"missing", "a"}, {"missing", "a"}, 1,
       "ng2orv: missing: cannot read 'missing.ng': No such file or directory\n"},
      {{}, {"a", "-", "x y", "./-c", "in/b"}, {"a", "-", "x y", "./-c", "in/b"}, 1,
       "ng2orv: -: invalid database name '-': it begins with '-'\n"
       "ng2orv: x y: invalid database name 'x y': it holds a space\n"
       "ng2orv: ./-c: invalid database name './-c': it begins with '-'\n"},
      {{}, {"a", "--", "-c.ng", "--help", "--"}, {"a", "-c.ng", "--help", "--"}, 1, nullptr},
      {{}, {"-", "-"}, {"-", "-"}, 1, nullptr},
      {{"-t"}, {"a", "bad", "-t"}, {"a", "bad"}, 1, nullptr},
      {{"-d", "out"}, {"a", "-dout", "in/b"}, {"a", "in/b"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " ... " + c.args.back());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunOutcome whole = runInMemory("", {.args = args, .databaseName = "", .files = guides});
    const RunOutcome alone = runEachAlone(c.options, c.names, guides, !c.options.empty() &&
                                                                          c.options[0] == "-t");
    EXPECT_EQ(whole.status, c.status);
    EXPECT_EQ(runDifference(whole, alone), "") << whole.out << "\n---\n" << alone.out;
    if (c.failures) {
      EXPECT_NE(whole.echo.find(c.failures), std::string::npos) << whole.echo;
    }
  }
  // Quiet, the runs print nothing: only the lines of the failures and the
  // count, on standard error.
  const RunOutcome quiet = runInMemory(
      "", {.args = {"-q", "a", "bad", "nothing", "in/b"}, .databaseName = "", .files = guides});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.echo,
            "ng2orv: bad: ERROR 1 !  Header is 10 bytes too long\n"
            "ng2orv: nothing: cannot read 'nothing.ng': No such file or directory\n"
            "ng2orv: 2 converted, 2 failed\n");
  EXPECT_EQ(quiet.file("b"),
            runInMemory(smallGuide(), {.args = {"b"}, .databaseName = "b.ng"}).file("b"));
  EXPECT_EQ(quiet.file("bad"), "<absent>");
  // One name, quiet: nothing for a success, the one line for a failure.
  for (const char* name : {"a", "bad"}) {
    SCOPED_TRACE(name);
    const RunOutcome one =
        runInMemory("", {.args = {"--quiet", name}, .databaseName = "", .files = guides});
    EXPECT_EQ(one.out, "");
    EXPECT_EQ(one.echo, std::string(name) == "a" ? ""
                                                 : "ng2orv: bad: ERROR 1 !  Header is 10 bytes "
                                                   "too long\n");
  }
}

// One name, as several names: after the run, a name that failed is named
// on standard error with its reason, its echo closed by a line break
// first when it echoed menus. A name that converts leaves its echo as it
// is, with no line break after it.
TEST(Driver, OneNameThatFailsIsNamedOnStandardError) {
  const RunOutcome sound = runInMemory(smallGuide());
  ASSERT_EQ(sound.status, 0);
  const std::string echo = "GuideOneTwo";  // the menus' titles and prompts
  EXPECT_EQ(sound.echo, echo);
  EXPECT_EQ(runInMemory(smallGuide(), {.args = {"-q", "guide"}}).echo, "");
  const std::string written = "ERROR 7 !  Write error - possibly out of disk space";
  const std::string closed = "cannot write to 'guide.bat': " + reason(ENOSPC);
  const struct {
    const char* name;
    std::vector<std::string> args;
    void (*setup)(MemoryFileSystem&);
    std::string echo;
  } cases[] = {
      {"no database", {"none"}, [](MemoryFileSystem&) {},
       "ng2orv: none: cannot read 'none.ng': " + reason(ENOENT) + "\n"},
      {"a write that fails after the echo", {"guide"},
       [](MemoryFileSystem& fs) { fs.failWrites.insert("guide"); },
       echo + "\nng2orv: guide: " + written + "\n"},
      {"a close that fails", {"guide"},
       [](MemoryFileSystem& fs) { fs.failClose.insert("guide.bat"); },
       echo + "\nng2orv: guide: " + closed + "\n"},
      {"quiet", {"-q", "guide"}, [](MemoryFileSystem& fs) { fs.failWrites.insert("guide"); },
       "ng2orv: guide: " + written + "\n"},
      {"a name refused", {"gu de"}, [](MemoryFileSystem&) {},
       "ng2orv: gu de: invalid database name 'gu de': it holds a space\n"},
      {"in DIR", {"-d", "out", "guide.txt"},
       [](MemoryFileSystem& fs) {
         fs.directories.insert("out");
         fs.refuseWrite.insert("out/guide");
         fs.files["out/guide"] = "earlier";
       },
       "ng2orv: guide.txt: cannot write to 'out/guide': " + reason(EACCES) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup{.args = c.args};
    c.setup(setup.files);
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.echo, c.echo);
    // Standard output is that of the run as before: the line is not there.
    EXPECT_EQ(r.out.find("ng2orv:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.empty(), c.args.front() == "-q");
  }
}

// A guide with see-also links that lead to no section: `lost` of them in
// its first long entry, each written with file -1's source name; the
// other link leads to a section.
std::string guideWithLinksToNoSection(int lost) {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(2)}});
  std::vector<Link> links(static_cast<std::size_t>(lost), Link{"lost", Target::at(10)});
  links.push_back({"two", Target::entry(2)});
  g.longEntry({"one"}, links);
  g.longEntry({"two"}, {{"back", Target::entry(1)}});
  return g.bytes();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A name that converts, or passes, with see-also links that lead to no
// section is warned of by name after the runs, in its place among the
// failures, under -q too; the count line tells how many converted with
// warnings. A warning leaves the exit status 0, and a name that fails or
// is skipped gets none.
TEST(Driver, SeeAlsoLinksToNoSectionAreWarnedOfByName) {
  const std::string one = guideWithLinksToNoSection(1);
  const std::string three = guideWithLinksToNoSection(3);
  const RunOutcome alone = runInMemory(three);
  ASSERT_EQ(alone.status, 0) << alone.out;
  // Each link the line counts is one written as file -1's, with its
  // warning on standard output.
  EXPECT_EQ(occurrences(alone.file("guide"), "guid_???.ngo:"), 3u);
  EXPECT_EQ(occurrences(alone.out, " WARNING - Database error ! ..."), 3u);
  // and the two that lead to other sections
  EXPECT_EQ(occurrences(alone.file("guide"), ".ngo:"), 5u);
  const std::string echo = "GuideOneTwo";
  const std::string warnedOfThree =
      "ng2orv: guide: warning: 3 see-also links lead to no section, written as 'guid_???.ngo:'\n";
  EXPECT_EQ(alone.echo, echo + "\n" + warnedOfThree);
  const struct {
    const char* name;
    std::string database;
    std::vector<std::string> args;
    void (*setup)(MemoryFileSystem&);
    int status;
    std::string echo;
  } cases[] = {
      {"one link", one, {"guide"}, [](MemoryFileSystem&) {}, 0,
       echo + "\nng2orv: guide: warning: 1 see-also link leads to no section, written as "
              "'guid_???.ngo:'\n"},
      {"quiet", three, {"-q", "guide"}, [](MemoryFileSystem&) {}, 0, warnedOfThree},
      {"passed", three, {"-t", "guide"}, [](MemoryFileSystem&) {}, 0, echo + "\n" + warnedOfThree},
      {"quiet and passed", three, {"-qt", "guide"}, [](MemoryFileSystem&) {}, 0, warnedOfThree},
      {"skipped", three, {"-n", "guide"}, [](MemoryFileSystem& fs) { fs.files["guide"] = "mine"; },
       0, ""},
      {"failed", three, {"guide"}, [](MemoryFileSystem& fs) { fs.failClose.insert("guide"); }, 1,
       echo + "\nng2orv: guide: cannot write to 'guide': " + reason(ENOSPC) + "\n"},
      {"sound", smallGuide(), {"guide"}, [](MemoryFileSystem&) {}, 0, echo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup{.args = c.args};
    c.setup(setup.files);
    const RunOutcome r = runInMemory(c.database, std::move(setup));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.echo, c.echo);
  }

  // Several names: each line in its place, the name's own source name in
  // it, and the count of those with warnings after the first count.
  MemoryFileSystem guides;
  guides.files["lostone.ng"] = one;
  guides.files["a.ng"] = smallGuide();
  guides.files["lost3.ng"] = three;
  GuideBuilder damaged;
  damaged.menu("Guide", {{"One", Target::entryPlus(1, -10)}});
  damaged.longEntry({"a"});
  guides.files["bad.ng"] = damaged.bytes();
  const std::vector<std::string> names = {"lostone", "a", "bad", "lost3.ng"};
  const std::string lines =
      "ng2orv: lostone: warning: 1 see-also link leads to no section, written as "
      "'lost_???.ngo:'\n"
      "ng2orv: bad: ERROR 1 !  Header is 10 bytes too long\n"
      "ng2orv: lost3.ng: warning: 3 see-also links lead to no section, written as "
      "'lost_???.ngo:'\n";
  const struct {
    std::vector<std::string> options;
    std::string tally;
  } runs[] = {
      {{}, "ng2orv: 3 converted (2 with warnings), 1 failed\n"},
      {{"-t"}, "ng2orv: 3 passed (2 with warnings), 1 failed\n"},
      {{"-n"}, "ng2orv: 3 converted (2 with warnings), 1 failed, 0 skipped\n"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.tally);
    std::vector<std::string> args = run.options;
    args.insert(args.end(), names.begin(), names.end());
    const RunOutcome whole = runInMemory("", {.args = args, .databaseName = "", .files = guides});
    EXPECT_EQ(whole.status, 1);
    const std::string end = lines + run.tally;
    ASSERT_GE(whole.echo.size(), end.size()) << whole.echo;
    EXPECT_EQ(whole.echo.substr(whole.echo.size() - end.size()), end);
    const bool test = !run.options.empty() && run.options[0] == "-t";
    const bool noClobber = !run.options.empty() && run.options[0] == "-n";
    EXPECT_EQ(runDifference(whole, runEachAlone(run.options, names, guides, test, noClobber)), "");
    std::vector<std::string> quietArgs = args;
    quietArgs.insert(quietArgs.begin(), "-q");
    EXPECT_EQ(runInMemory("", {.args = quietArgs, .databaseName = "", .files = guides}).echo, end);
  }
  // Warnings alone leave the exit status 0.
  const RunOutcome warnedOnly =
      runInMemory("", {.args = {"-q", "a", "lostone"}, .databaseName = "", .files = guides});
  EXPECT_EQ(warnedOnly.status, 0);
  EXPECT_EQ(warnedOnly.echo,
            "ng2orv: lostone: warning: 1 see-also link leads to no section, written as "
            "'lost_???.ngo:'\nng2orv: 2 converted (1 with warnings), 0 failed\n");
  // A name skipped is neither warned of nor counted with warnings.
  MemoryFileSystem converted = guides;
  converted.files["lostone.bat"] = "mine";
  converted.files["lost3"] = "mine";
  const RunOutcome skipping = runInMemory(
      "", {.args = {"-n", "lostone", "lost3"}, .databaseName = "", .files = converted});
  EXPECT_EQ(skipping.status, 0);
  EXPECT_EQ(skipping.echo.find("warning"), std::string::npos) << skipping.echo;
  EXPECT_NE(skipping.echo.find("ng2orv: 0 converted, 0 failed, 2 skipped\n"), std::string::npos)
      << skipping.echo;
}

// The source names of a NAME of valid UTF-8 begin with its first four
// characters, in the batch file and the output alike; a NAME of other
// bytes keeps its first four bytes.
TEST(Driver, SourceNamesOfAUtf8Name) {
  const struct {
    std::string name;
    std::string stem;
  } cases[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
      {"\xE6\x97\xA5\xE6\x9C", "\xE6\x97\xA5\xE6"},
  };
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(3)}});
  g.shortEntry({{"a", Target::entry(2)}, {"b", Target::entry(4)}});
  g.longEntry({"a"}, {{"lost", Target::at(10)}});
  g.longEntry({"two"}, {{"back", Target::entry(2)}});
  g.longEntry({"b"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOutcome r = runInMemory(g.bytes(), {.args = {c.name}, .databaseName = c.name + ".ng"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.file(c.name + ".bat"), "ngc " + c.stem + "_002\r\nngml " + c.name + "\r\n");
    const std::string output = r.file(c.name);
    EXPECT_NE(output.find("!file: " + c.stem + "_002.ngo\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find(c.stem + "_???.ngo:~1lost~1"), std::string::npos) << output;
    EXPECT_NE(output.find(c.stem + "_000.ngo:~1back~1"), std::string::npos) << output;
    EXPECT_NE(r.echo.find("written as '" + c.stem + "_???.ngo:'"), std::string::npos) << r.echo;
  }
}

// A console stream that is one of the databases named (`>>g.ng`) stops the
// whole command line before any banner, told on the other stream; names
// that are refused take no part.
TEST(Driver, ConsoleStreamsOnADatabase) {
  const struct {
    const char* out;
    const char* err;
    std::vector<std::string> args;
    const char* stdoutText;
    const char* stderrText;
  } cases[] = {
      {"guide.ng", "<none>", {"a", "GUIDE.txt"}, "",
       "cannot convert 'GUIDE.txt': standard output is the database\n"},
      {"<none>", "guide.ng", {"guide"}, "cannot convert 'guide': standard error is the database\n",
       ""},
      {"guide.ng", "guide.ng", {"guide"}, "", ""},
      {"guide.ng", "<none>", {"gu de"}, nullptr, nullptr},  // refused: converted as usual
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunSetup setup;
    setup.args = c.args;
    setup.stdoutFile = c.out;
    setup.stderrFile = c.err;
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.status, 1);
    if (c.stdoutText == nullptr) {
      EXPECT_EQ(r.out, bannerText() + "invalid database name 'gu de': it holds a space\n");
      continue;
    }
    EXPECT_EQ(r.out, c.stdoutText);
    EXPECT_EQ(r.echo, c.stderrText);
    EXPECT_EQ(r.files.opened, std::vector<std::string>{});
    EXPECT_EQ(r.file("guide.ng"), smallGuide());
  }
}

// Names whose base names are equal ignoring case would write the same
// files: each of them is refused at its own turn, after its banner, with
// the first two names of that base name; every other name converts.
// Refused names take no part.
TEST(Driver, NamesThatWriteTheSameFilesAreRefused) {
  MemoryFileSystem guides;
  for (const char* name : {"a.ng", "b.ng", "c.ng", "guide.ng", "guides.ng", "guid.ng", "x/GUIDE.ng"}) {
    guides.files[name] = smallGuide();
  }
  const std::string ab = "cannot convert 'a' and 'A' in one run: both write 'a'";
  const std::string bb = "cannot convert 'b' and 'B' in one run: both write 'b'";
  const std::string guide = "cannot convert 'guide' and 'guide' in one run: both write 'guide'";
  const std::string upper =
      "cannot convert 'Guide.ng' and 'x/GUIDE.txt' in one run: both write 'Guide'";
  const std::string aab = "cannot convert 'a' and 'a.b' in one run: both write 'a'";
  const std::string dash = "invalid database name '-': it begins with '-'";
  const std::string space = "invalid database name 'a b': it holds a space";
  using Runs = std::vector<std::pair<std::string, std::string>>;  // name, refusal or ""
  const struct {
    std::vector<std::string> args;
    Runs runs;
  } cases[] = {
      {{"guide", "guide"}, {{"guide", guide}, {"guide", guide}}},
      {{"Guide.ng", "x/GUIDE.txt"}, {{"Guide.ng", upper}, {"x/GUIDE.txt", upper}}},
      {{"a", "b", "c", "B", "A"}, {{"a", ab}, {"b", bb}, {"c", ""}, {"B", bb}, {"A", ab}}},
      {{"a", "b", "B", "b", "A"}, {{"a", ab}, {"b", bb}, {"B", bb}, {"b", bb}, {"A", ab}}},
      {{"a", "--", "-x", "a.b"},
       {{"a", aab}, {"-x", "invalid database name '-x': it begins with '-'"}, {"a.b", aab}}},
      {{"--", "-", "-", "a b", "a b", "c"},
       {{"-", dash}, {"-", dash}, {"a b", space}, {"a b", space}, {"c", ""}}},
      {{"guide", "guides", "guid"}, {{"guide", ""}, {"guides", ""}, {"guid", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    const RunOutcome r = runInMemory("", {.args = c.args, .databaseName = "", .files = guides});
    std::string out;
    std::string echo;
    std::string failures;
    std::size_t refused = 0;
    for (const auto& [name, refusal] : c.runs) {
      out += "==> " + name + " <==\n";
      if (refusal.empty()) {
        const RunOutcome alone =
            runInMemory("", {.args = {"--", name}, .databaseName = "", .files = guides});
        out += alone.out;
        echo += alone.echo + "\n";
      } else {
        out += bannerText() + refusal + "\n";
        failures += "ng2orv: " + name + ": " + refusal + "\n";
        ++refused;
      }
    }
    EXPECT_EQ(r.status, refused > 0 ? 1 : 0);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.echo, echo + failures + "ng2orv: " + std::to_string(c.runs.size() - refused) +
                          " converted, " + std::to_string(refused) + " failed\n");
  }
}

TEST(Driver, OpenFailures) {
  struct Case {
    const char* name;
    void (*setup)(MemoryFileSystem&);
    std::string message;
    std::vector<std::string> opened;
    std::string batch;
  } cases[] = {
      {"missing database", [](MemoryFileSystem& fs) { fs.files.erase("guide.ng"); },
       "cannot read 'guide.ng': " + reason(ENOENT), {"r guide.ng"}, "<absent>"},
      {"database not to be read", [](MemoryFileSystem& fs) { fs.refuseRead.insert("guide.ng"); },
       "cannot read 'guide.ng': " + reason(EACCES), {"r guide.ng"}, "<absent>"},
      {"database no regular file", [](MemoryFileSystem& fs) { fs.notRegular.insert("guide.ng"); },
       "cannot read 'guide.ng': not a regular file", {"r guide.ng"}, "<absent>"},
      {"first read fails", [](MemoryFileSystem& fs) { fs.failFirstRead.insert("guide.ng"); },
       "cannot read 'guide.ng': " + reason(EIO), {"r guide.ng"}, "<absent>"},
      // Both names are checked before anything is created: an earlier
      // batch file stays as it was.
      {"batch file refused",
       [](MemoryFileSystem& fs) {
         fs.files["guide.bat"] = "old";
         fs.refuseWrite.insert("guide.bat");
       },
       "cannot write to 'guide.bat': " + reason(EACCES), {"r guide.ng"}, "old"},
      {"output file refused",
       [](MemoryFileSystem& fs) {
         fs.files["guide.bat"] = "old";
         fs.files["guide"] = "old";
         fs.refuseWrite.insert("guide");
       },
       "cannot write to 'guide': " + reason(EACCES), {"r guide.ng"}, "old"},
      {"output name taken by a directory",
       [](MemoryFileSystem& fs) {
         fs.files["guide.bat"] = "old";
         fs.directories.insert("guide");
       },
       "cannot write to 'guide': " + reason(EISDIR), {"r guide.ng"}, "old"},
      {"batch name taken by a FIFO", [](MemoryFileSystem& fs) { fs.notRegular.insert("guide.bat"); },
       "cannot write to 'guide.bat': not a regular file", {"r guide.ng"}, "<absent>"},
      // The output file cannot be created once the batch file's temporary
      // was: that is removed, and nothing is put in place.
      {"output file not to be created",
       [](MemoryFileSystem& fs) {
         fs.files["guide.bat"] = "old";
         fs.cannotCreate.insert("guide");
       },
       "cannot write to 'guide': " + reason(EACCES), {"r guide.ng", "w guide.bat", "w guide"},
       "old"},
      // The database is left untouched: the name is refused before it is
      // opened for writing.
      {"batch file is the database", [](MemoryFileSystem& fs) { fs.links["guide.bat"] = "guide.ng"; },
       "cannot write to 'guide.bat': it is the database", {"r guide.ng"}, smallGuide()},
      {"output file is the database", [](MemoryFileSystem& fs) { fs.links["guide"] = "guide.ng"; },
       "cannot write to 'guide': it is the database", {"r guide.ng"}, "<absent>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs;
    fs.files["guide.ng"] = smallGuide();
    c.setup(fs);
    const RunOutcome r =
        runInMemory("", {.args = {"guide"}, .databaseName = "", .files = std::move(fs)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, bannerText() + c.message + "\n\n");
    EXPECT_EQ(r.files.opened, c.opened);
    EXPECT_EQ(r.file(r.files.resolve("guide.bat")), c.batch);
    const std::string left = r.file("guide.ng");
    EXPECT_TRUE(left == smallGuide() || left == "<absent>") << "the database changed";
  }
}

TEST(Driver, DirectoryPartOnlyLeadsToTheDatabase) {
  const RunOutcome r =
      runInMemory(smallGuide(), {.args = {"in/guide.txt"}, .databaseName = "in/guide.ng"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.files.opened, (std::vector<std::string>{"r in/guide.ng", "w guide.bat", "w guide"}));
  EXPECT_EQ(r.file("guide.bat"), "ngc guid_002\r\nngml guide\r\n");
}

#ifdef _WIN32
// On Windows the directory part may use '\' as well as '/', and a drive
// letter, with or without a directory after it.
TEST(Names, WindowsSeparatorsAndDriveLetters) {
  const NameCase cases[] = {
      {"guides\\help.ng", "help", "guides\\help.ng"},
      {"C:\\guides\\help.txt", "help", "C:\\guides\\help.ng"},
      {"C:help", "help", "C:help.ng"},
      {"d:..\\v1.2/a.b.c", "a", "d:..\\v1.2/a.ng"},
      {"\\\\server\\share\\guide", "guide", "\\\\server\\share\\guide.ng"},
      {"C:\\dir.v2\\.x", "", "C:\\dir.v2\\.ng"},
  };
  for (const auto& c : cases) expectNames(c);

  const RunOutcome r = runInMemory(
      smallGuide(), {.args = {"C:\\in\\guide.txt"}, .databaseName = "C:\\in\\guide.ng"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.files.opened,
            (std::vector<std::string>{"r C:\\in\\guide.ng", "w guide.bat", "w guide"}));
  EXPECT_EQ(r.file("guide.bat"), "ngc guid_002\r\nngml guide\r\n");
}
#endif

TEST(Driver, ScanErrorEndsWithReportAndClosingLine) {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entryPlus(1, -10)}});
  g.longEntry({"a"});
  const RunOutcome r = runInMemory(g.bytes());
  EXPECT_EQ(r.status, 1);
  const std::string tail = "\n\nERROR 1 !  Header is 10 bytes too long\n\n    Byte number = " +
                           std::to_string(g.offsetOf(1)) + "\n    EOF = " + std::to_string(g.end()) +
                           "\n\n    addr[0] = " + std::to_string(g.offsetOf(1) - 10) + "\n\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  // A run that fails leaves no file behind.
  EXPECT_EQ(r.files.files.size(), 1u);
  EXPECT_EQ(r.file("guide.bat"), "<absent>");
}

// A failed write is never reported as success: the output file and the
// batch file are tested after the last section, and the closing line and
// the closes before the success message.
TEST(Driver, WriteFailures) {
  {
    RunSetup setup;
    setup.files.failWrites.insert("guide");
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("SUCCESSFUL"), std::string::npos);
    EXPECT_NE(r.out.find("writing to file    guide ...\n\nERROR 7 !  Write error - possibly out of "
                         "disk space\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    addr[2] = "), std::string::npos);  // the additional file too
    EXPECT_EQ(r.file("guide.bat"), "<absent>");
    EXPECT_EQ(r.file("guide"), "<absent>");
  }
  {
    RunSetup setup;
    setup.files.failWrites.insert("guide.bat");
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR 7 !"), std::string::npos);
  }
  // The closing line is written and both files closed before the success
  // message; a failure there is told in its place, the batch file's when
  // both fail.
  const RunOutcome sound = runInMemory(smallGuide());
  const std::string before =
      sound.out.substr(0, sound.out.find("\n\nSUCCESSFUL - Created 3 source files !\n\n"));
  ASSERT_EQ(sound.out, before + "\n\nSUCCESSFUL - Created 3 source files !\n\n");
  const struct {
    std::vector<std::string> failing;
    const char* told;
  } closes[] = {
      {{"guide.bat"}, "guide.bat"},
      {{"guide"}, "guide"},
      {{"guide", "guide.bat"}, "guide.bat"},
  };
  for (const auto& c : closes) {
    SCOPED_TRACE(c.told);
    RunSetup setup;
    for (const auto& name : c.failing) setup.files.failClose.insert(name);
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, before + "\n\ncannot write to '" + c.told + "': " + reason(ENOSPC) + "\n\n");
    EXPECT_EQ(r.file("guide.bat"), "<absent>");
    EXPECT_EQ(r.file("guide"), "<absent>");
  }
  // The files are put in place after the closes, with the signals held
  // across both; a file that cannot be is told in place of the success
  // message, the batch file's first, and neither is put in place: a batch
  // file put in place before the output failed is taken back.
  EXPECT_EQ(sound.files.signalHolds, 1);
  EXPECT_FALSE(sound.files.signalsHeld);
  for (const auto& c : closes) {
    SCOPED_TRACE(c.told);
    RunSetup setup;
    setup.files.files["guide"] = "earlier";
    setup.files.files["guide.bat"] = "earlier";
    for (const auto& name : c.failing) setup.files.failReplace.insert(name);
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, before + "\n\ncannot write to '" + c.told + "': " + reason(EACCES) + "\n\n");
    EXPECT_EQ(r.file("guide"), "earlier");
    EXPECT_EQ(r.file("guide.bat"), "earlier");
  }
}

// The edges of putting the files in place: a take-back that fails is told
// after the run's own failure, with where the earlier batch file is kept,
// or that the new one could not be removed; under -n a name that cannot be
// looked at fails the run with the reason, before anything is made.
TEST(Driver, CommitEdgesAreTold) {
  const RunOutcome sound = runInMemory(smallGuide());
  const std::string before =
      sound.out.substr(0, sound.out.find("\n\nSUCCESSFUL - Created 3 source files !\n\n"));
  const struct {
    bool earlier;
    const char* second;
  } cases[] = {
      {true, "cannot put back 'guide.bat': Device or resource busy; the earlier one is kept as "
             "'.guide.bat.kept'"},
      {false, "cannot remove 'guide.bat': Device or resource busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    RunSetup setup;
    if (c.earlier) {
      setup.files.files["guide"] = "earlier";
      setup.files.files["guide.bat"] = "earlier";
    }
    setup.files.failReplace.insert("guide");
    setup.files.failTakeBack.insert("guide.bat");
    const RunOutcome r = runInMemory(smallGuide(), std::move(setup));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, before + "\n\ncannot write to 'guide': " + reason(EACCES) + "\n" +
                         c.second + "\n\n");
  }
  RunSetup looked;
  looked.args = {"-n", "guide"};
  looked.files.lookUpFailures["guide.bat"] = reason(EACCES);
  const RunOutcome r = runInMemory(smallGuide(), std::move(looked));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, bannerText() + "cannot write to 'guide.bat': " + reason(EACCES) + "\n\n");
  EXPECT_EQ(r.file("guide.bat"), "<absent>");
  EXPECT_EQ(r.file("guide"), "<absent>");
}

// A write that fails while the output is still being made is remembered:
// later writes that succeed do not make the run a success. Both files are
// given a first write that fails: the output file's comes when the
// sections pass the size at which the buffer is written out, the batch
// file's with its "ngc" line.
TEST(Driver, AWriteThatFailedOnceFailsTheRun) {
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
  g.shortEntry({{"far", Target::entry(22)}});
  for (int entry = 0; entry < 20; ++entry) {
    std::vector<std::string> lines(450, std::string(60, 'x'));
    g.longEntry(lines);
  }
  g.longEntry({"far"});
  const std::string database = g.bytes();
  ASSERT_EQ(runInMemory(database).status, 0);
  for (const char* name : {"guide", "guide.bat"}) {
    SCOPED_TRACE(name);
    RunSetup setup;
    setup.files.failFirstWrite.insert(name);
    const RunOutcome r = runInMemory(database, std::move(setup));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("SUCCESSFUL"), std::string::npos);
    EXPECT_NE(r.out.find("\n\nERROR 7 !  Write error - possibly out of disk space\n\n"),
              std::string::npos)
        << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
  }
}

TEST(Driver, ReadsInSmallPiecesGiveTheSameRun) {
  RunSetup pieces;
  pieces.files.readPiece = 3;
  const RunOutcome a = runInMemory(smallGuide());
  const RunOutcome b = runInMemory(smallGuide(), std::move(pieces));
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.file("guide"), b.file("guide"));
}

// A database that cannot be read from some offset on, like a bad sector:
// the run stops at the failed read, whatever the layout would have said of
// the bytes after it, and writes nothing but the closing line.
TEST(Driver, ReadFailureInsideTheDatabaseStopsTheRun) {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(3)}});
  g.shortEntry({{"a", Target::entry(2)}, {"b", Target::entry(4)}});
  g.longEntry({"a"});
  g.longEntry({"two"});
  g.longEntry({"b"});
  const std::string database = g.bytes();
  ASSERT_EQ(database, smallGuide());
  const struct {
    const char* name;
    std::size_t at;
    std::string console;  // after "... searching for additional files\n", when it shows
  } cases[] = {
      {"inside the header", 100, ""},
      {"inside a short entry", static_cast<std::size_t>(g.offsetOf(1) + 3),
       "    detected   2 original source files\n    ... searching for additional files\n"},
      {"inside the long entry of an item", static_cast<std::size_t>(g.offsetOf(2) + 30),
       "    detected   2 original source files\n    ... searching for additional files\n"
       "    ... detected file 3\n"},
      {"at the last byte", database.size() - 1,
       "    detected   2 original source files\n    ... searching for additional files\n"
       "    ... detected file 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup;
    setup.files.readPiece = 50;  // the first read succeeds
    setup.files.failReadsAt["guide.ng"] = c.at;
    const RunOutcome r = runInMemory(database, std::move(setup));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, bannerText() + c.console + "\n\ncannot read 'guide.ng': " + reason(EIO) +
                         "\n\n");
    EXPECT_EQ(r.files.opened, (std::vector<std::string>{"r guide.ng", "w guide.bat", "w guide"}));
    EXPECT_EQ(r.files.files.size(), 1u);
  }
}

// A database that shrinks between the two passes, cut on the start of its
// second section: the conversion meets the end of the input before that
// section's end, and stops there.
TEST(Driver, DatabaseThatShrinksBetweenThePassesStopsTheConversion) {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(2)}, {"Three", Target::entry(3)}});
  g.longEntry({"one"});
  const int second = g.longEntry({std::string(173, 'y')});  // 200 bytes
  g.longEntry({"three"});
  RunSetup setup;
  setup.files.shrinkAt["guide.ng"] = static_cast<std::size_t>(g.offsetOf(second));
  const RunOutcome r = runInMemory(g.bytes(), std::move(setup));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("    writing to file    guide ...\n\nERROR 4 !  Section is 200 bytes too short\n\n"
                       "    Byte number = " + std::to_string(g.offsetOf(second)) + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("SUCCESSFUL"), std::string::npos);
  EXPECT_EQ(r.files.files.size(), 1u);
}

// Running out of memory, in the scan or in the conversion, is told with
// the database's name; the run then finishes as after any failure.
TEST(Driver, OutOfMemoryIsToldAndTheRunFinishes) {
  const std::string database = smallGuide();
  const struct {
    const char* name;
    int pass;
    std::size_t at;
  } cases[] = {{"in the scan", 1, 400}, {"in the conversion", 2, database.size() - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup;
    setup.files.readPiece = 100;
    setup.files.outOfMemoryAt["guide.ng"] = {c.pass, c.at};
    const RunOutcome r = runInMemory(database, std::move(setup));
    EXPECT_EQ(r.status, 1);
    const std::string tail = "\n\ncannot convert 'guide.ng': out of memory\n\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos);
    EXPECT_EQ(r.out.find("SUCCESSFUL"), std::string::npos);
    EXPECT_EQ(r.out.find("VORSPAL") != std::string::npos, c.pass == 2);
    EXPECT_EQ(r.files.files.size(), 1u);
    EXPECT_EQ(r.file("guide.ng"), database);
  }
}

// Each pass reads the database strictly forward once: a sound guide is
// read twice, plus the one read per pass that finds the end. A damaged one
// is read no further than its counts reach.
TEST(Driver, CountsTheBytesReadByBothPasses) {
  GuideBuilder cut;
  cut.menu("G", {{"1", Target::entry(1)}});
  const int l = cut.longEntry({std::string(100, 'x')});
  cut.truncate(cut.offsetOf(l) + 50);
  const std::string sound = smallGuide();
  const std::string truncated = cut.bytes();
  struct Case {
    const char* name;
    std::string database;
    std::uint64_t bytesRead;
  } cases[] = {
      {"sound guide", sound, 2 * sound.size() + 2},
      {"empty file: the header skip and one read", "", 379},
      // The scan completes the cut entry with reads past the end (26 + L
      // bytes from its start, then the next id byte) and stops there.
      {"cut inside a long entry", truncated,
       static_cast<std::uint64_t>(cut.offsetOf(l) + 26 + 101 + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runInMemory(c.database).counts.bytesRead, c.bytesRead);
  }
  const RunCounts none = runInMemory("", {.databaseName = ""}).counts;
  EXPECT_EQ(none.bytesRead, 0u);
  EXPECT_EQ(none.tableProbes, 0u);
  EXPECT_EQ(none.tableSteps, 0u);
  EXPECT_EQ(none.tableOperations, 0u);
}

// A see-also target is found in the final table by halving, not by a walk
// over every section: with 64 sections a link into the first one takes at
// most 7 probes.
TEST(Driver, SeeAlsoLookupsProbeFewSlots) {
  for (const int links : {0, 1, 3}) {
    SCOPED_TRACE(links);
    GuideBuilder g;
    std::vector<Link> prompts;
    for (int i = 1; i <= 64; ++i) prompts.push_back({"p", Target::entry(i)});
    g.menu("G", prompts);
    for (int i = 1; i < 64; ++i) g.longEntry({"t"});
    const Link toFirst{"first", Target::entry(1)};
    g.longEntry({"last"}, std::vector<Link>(static_cast<std::size_t>(links), toFirst));
    const RunCounts c = runInMemory(g.bytes()).counts;
    EXPECT_EQ(c.bytesRead, 2 * g.bytes().size() + 2);
    EXPECT_LE(c.tableProbes, 7u * static_cast<unsigned>(links));
    EXPECT_EQ(c.tableProbes == 0, links == 0);
  }
}

// On a terminal a name loses the bytes by which a terminal takes
// commands; valid UTF-8 otherwise passes as it is.
TEST(TerminalText, NamesShownSafely) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"plain/guide.ng", "plain/guide.ng"},
      {"x\x1b]52;c;QUJD\x07.ng", "x?]52;c;QUJD?.ng"},
      {"tab\there\r\n", "tab?here??"},
      {"del\x7f", "del?"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x96", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x96"},
      {"csi\xc2\x9b" "2J", "csi?2J"},      // U+009B in UTF-8: one '?'
      {"nel\xc2\x85", "nel?"},
      {"c1\x9b" "2J", "c1?2J"},            // a stray byte 0x80-0x9F
      {"latin1 \xe9\xff", "latin1 \xe9\xff"},  // other stray bytes pass
      {"cut\xc3", "cut\xc3"},
      {"overlong\xe0\x80\x9b", "overlong\xe0??"},
      {"surrogate\xed\xa0\x80", "surrogate\xed\xa0?"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownOnTerminal(c.name), c.shown) << c.name;
}

// The names that messages carry, on terminals and redirected.
TEST(Driver, NamesInMessagesOnATerminal) {
  const std::vector<std::string> args = {"d\x1b[2J/x", "a\x07 b", "-d\x9b"};
  for (const bool terminals : {false, true}) {
    SCOPED_TRACE(terminals ? "terminals" : "redirected");
    RunSetup setup{.args = {"--"}, .databaseName = ""};
    setup.args.insert(setup.args.end(), args.begin(), args.end());
    setup.terminals = terminals;
    const RunOutcome r = runInMemory("", std::move(setup));
    auto shown = [&](const std::string& s) { return terminals ? shownOnTerminal(s) : s; };
    const std::string banner = bannerText();
    EXPECT_EQ(r.out, "==> " + shown(args[0]) + " <==\n" + banner + "cannot read '" +
                         shown("d\x1b[2J/x.ng") + "': " + reason(ENOENT) + "\n\n" + "==> " +
                         shown(args[1]) + " <==\n" + banner + "invalid database name '" +
                         shown(args[1]) + "': it holds a control character\n" + "==> " +
                         shown(args[2]) + " <==\n" + banner + "invalid database name '" +
                         shown(args[2]) + "': it begins with '-'\n");
    EXPECT_EQ(r.echo, shown("ng2orv: d\x1b[2J/x: cannot read 'd\x1b[2J/x.ng': " + reason(ENOENT)) +
                          "\n" +
                          shown("ng2orv: a\x07 b: invalid database name 'a\x07 b': it holds a "
                                "control character") +
                          "\n" + shown("ng2orv: -d\x9b: invalid database name '-d\x9b': it begins "
                                       "with '-'") +
                          "\nng2orv: 0 converted, 3 failed\n");
  }
  // A refused option and the directory of -d are names too.
  RunSetup option{.args = {"--fr\x1bob"}, .databaseName = "", .terminals = true};
  EXPECT_EQ(runInMemory("", std::move(option)).echo,
            "ng2orv: unrecognized option '--fr?ob'\nTry 'ng2orv --help' for more information.\n");
  RunSetup dir{.args = {"-d", "o\x1b", "g"}, .databaseName = "", .terminals = true};
  dir.files.files["o\x1b"] = "a file";
  EXPECT_EQ(runInMemory("", std::move(dir)).echo,
            "ng2orv: cannot write to 'o?': " + reason(ENOTDIR) + "\n");
}

TEST(ErrorReport, FixedMessages) {
  SectionTable t;
  t.reset();
  t.addMenuFile(500);
  t.closeMenuFiles(900);
  struct Case {
    RunError code;
    int lookahead;
    const char* message;
  } cases[] = {
      {RunError::ShortNotFollowedByLong, 2, "Section # 0 is not followed by # 1 ( 2 )"},
      {RunError::UnrecognisedEntry, 200, "Cannot recognize section # 200"},
      {RunError::InputNotAtEnd, 0, "Did not reach EOF on input database"},
      {RunError::ScratchNotAtEnd, 0, "Did not reach EOF on 'temp' file"},
      {RunError::WriteError, 0, "Write error - possibly out of disk space"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorMessage(RunFailure{c.code, 1, c.lookahead}, 700, t, 900), c.message);
  }
  MemoryConsole report;
  printErrorReport(report, RunFailure{RunError::InputNotAtEnd, 1, 0}, 700, t, 900);
  EXPECT_EQ(report.stdoutText(),
            "\n\nERROR 5 !  Did not reach EOF on input database\n\n"
            "    Byte number = 700\n    EOF = 900\n\n    addr[0] = 500\n");
}

}  // namespace
}  // namespace ng2orv::testing
