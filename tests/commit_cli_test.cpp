// Whole runs of the real program around the putting in place of its two
// outputs: signals that arrive during it, a take-back that fails or meets
// another run's file, the look of -n at the names and its race with
// another run, closed standard
// streams without /dev/null, too few descriptors, and the modes of named
// temporaries. Each in a scratch directory of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run/driver.h"
#include "support/disk_files.h"
#include "support/guide_builder.h"
#include "support/run_program.h"
#include "support/scratch_runs.h"

namespace ng2orv::testing {
namespace {

namespace fs = std::filesystem;
using Listing = std::map<std::string, std::string>;

std::string reason(int error) { return std::strerror(error); }

std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// What tells a directory's entries from those expected, in a few words
// (the outputs are megabytes long): "" when nothing does.
std::string differences(const Listing& found, const Listing& expected) {
  std::string d;
  for (const auto& [name, bytes] : found) {
    const auto it = expected.find(name);
    if (it == expected.end()) {
      d += " '" + name + "' is there (" + std::to_string(bytes.size()) + " bytes);";
    } else if (it->second != bytes) {
      d += " '" + name + "' holds " + std::to_string(bytes.size()) + " bytes, not the " +
           std::to_string(it->second.size()) + " expected;";
    }
  }
  for (const auto& [name, bytes] : expected) {
    if (found.count(name) == 0) d += " no '" + name + "';";
  }
  return d;
}

// A small guide of two source files, the second an additional one.
std::string smallGuide(const std::string& word) {
  GuideBuilder g;
  g.title(word);
  g.menu("Menu", {{"First", Target::entry(1)}});
  g.shortEntry({{"one " + word, Target::entry(2)}, {"two", Target::entry(3)}});
  g.longEntry({"the first of " + word});
  g.longEntry({"the second of " + word}, {{"first", Target::entry(2)}});
  return g.bytes();
}

// Makes `d` hold the database guide.ng and, with `earlier`, the earlier
// files of a run before: nothing else.
void stage(const fs::path& d, const std::string& database, bool earlier) {
  std::error_code ec;
  fs::remove_all(d, ec);
  fs::create_directories(d);
  spit(d / "guide.ng", database);
  if (earlier) {
    spit(d / "guide", "earlier output\r\n");
    spit(d / "guide.bat", "earlier batch\r\n");
  }
}

class CommitCli : public ScratchDirectoryTest {};

// The outputs a run makes: without a name where the system offers that,
// and, with the failure library, named temporaries as where it does not.
struct OutputKind {
  const char* what;
  ProgramOptions options;
};
std::vector<OutputKind> outputKinds() {
  std::vector<OutputKind> kinds = {{"outputs as the system allows", {}}};
#ifdef NG2ORV_EIO_SHIM
  kinds.push_back({"named temporaries", withShim({}, true)});
#endif
  return kinds;
}

#ifdef NG2ORV_EIO_SHIM
std::string signalName(int sig) { return std::to_string(sig) + " " + strsignal(sig); }

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A guide of some 5 MB: read ahead on threads, and its output, past its
// first 4 MiB, written behind on a thread of its own, so that a run has
// helper threads to be done with before its commit.
std::string threadedGuide() {
  constexpr int kTopics = 640;
  GuideBuilder g;
  g.title("Threads");
  g.menu("Menu", {{"Topics", Target::entry(1)}});
  std::vector<Link> items;
  for (int i = 0; i < kTopics; ++i) {
    items.push_back({"topic " + std::to_string(i), Target::entry(2 + i)});
  }
  g.shortEntry(items);
  for (int i = 0; i < kTopics; ++i) {
    g.longEntry({"topic " + std::to_string(i), std::string(8000, static_cast<char>('a' + i % 26))});
  }
  return g.bytes();
}

// Waits until the failure library holds the run at `hold` (the file
// appears). False, with the program killed and waited for, when it does
// not within ten seconds.
bool awaitHold(StartedProgram& p, const fs::path& hold) {
  for (int i = 0; i < 10000 && !fs::exists(hold); ++i) usleep(1000);
  if (fs::exists(hold)) return true;
  ADD_FAILURE() << "the run was never held at " << hold;
  p.signal(SIGKILL);
  p.wait();
  return false;
}

// Where the outputs are put in place: over earlier files or into an empty
// place, with outputs that have no name until then or with named
// temporaries, and under -n.
struct Place {
  const char* what;
  bool earlier;
  bool named;
  bool noClobber;
};
constexpr Place kPlaces[] = {
    {"over earlier files", true, false, false},
    {"over earlier files, named temporaries", true, true, false},
    {"into an empty place", false, false, false},
    {"into an empty place, named temporaries", false, true, false},
    {"-n, into an empty place", false, false, true},
    {"-n, into an empty place, named temporaries", false, true, true},
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    found.push_back(text.substr(start, end - start));
  }
  return found;
}
#endif

// A signal that would end the run, arriving before any of the naming
// calls by which the commit puts the outputs in place, or after its last:
// held until the run has told its success, it then ends the process. Both
// new files are in place, and nothing hidden is left. The crash signals
// are sent with kill, as another process sends them.
TEST_F(CommitCli, SignalDuringTheCommitTakesEffectOnceItIsDone) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGRTMIN + 2, SIGSEGV, SIGBUS, SIGABRT};
  const std::string database = threadedGuide();
  ASSERT_GT(database.size(), std::size_t{4} << 20);
  const fs::path d = dir_ / "run";
  stage(d, database, false);
  ASSERT_EQ(runProgram(NG2ORV_BINARY, {"guide"}, d).status, 0);
  const Listing converted = listing(d);
  ASSERT_GT(converted.at("guide").size(), std::size_t{4} << 20);
  const fs::path log = dir_ / "naming.log";
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.what);
    std::vector<std::string> args = {"guide"};
    if (place.noClobber) args.insert(args.begin(), "-n");
    stage(d, database, place.earlier);
    fs::remove(log);
    const ProgramRun plain = runProgram(
        NG2ORV_BINARY, args, d, withShim({"NG2ORV_NAMING_LOG=" + log.string()}, place.named));
    ASSERT_EQ(plain.status, 0) << plain.out;
    const std::vector<std::string> calls = lines(slurp(log));
    ASSERT_GE(calls.size(), 2u);  // at the least one for each file
    // Just before each call, then just after the last.
    for (std::size_t k = 1; k <= calls.size() + 1; ++k) {
      const bool after = k > calls.size();
      const std::string at = after ? "NG2ORV_SIGNAL_AFTER=" + std::to_string(calls.size()) + ":"
                                   : "NG2ORV_SIGNAL_AT=" + std::to_string(k) + ":";
      for (const int sig : signals) {
        SCOPED_TRACE(signalName(sig) +
                     (after ? " after " + calls.back() : " before " + calls[k - 1]));
        stage(d, database, place.earlier);
        ProgramOptions o = withShim({at + std::to_string(sig)}, place.named);
        o.limits = {{RLIMIT_CORE, 0}};
        const ProgramRun e = runProgram(NG2ORV_BINARY, args, d, o);
        EXPECT_EQ(e.status, 128 + sig);
        EXPECT_TRUE(e.out == plain.out && endsWith(e.out, " source files !\n\n"))
            << e.out.substr(e.out.size() - std::min<std::size_t>(e.out.size(), 200));
        EXPECT_EQ(differences(listing(d), converted), "");
      }
    }
  }
#endif
}

// A signal held through the commit of one name ends the process once that
// name's run has told its success: the names after it are not converted.
TEST_F(CommitCli, SignalHeldByACommitEndsTheNamesAfterIt) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  const fs::path d = dir_ / "run";
  stage(d, smallGuide("guide"), false);
  ASSERT_EQ(runProgram(NG2ORV_BINARY, {"guide"}, d).status, 0);
  const Listing converted = listing(d);
  spit(d / "other.ng", smallGuide("other"));
  for (const char* at : {"NG2ORV_SIGNAL_AT=1:", "NG2ORV_SIGNAL_AFTER=2:"}) {
    SCOPED_TRACE(at);
    fs::remove(d / "guide");
    fs::remove(d / "guide.bat");
    const ProgramRun e = runProgram(NG2ORV_BINARY, {"guide", "other"}, d,
                                    withShim({at + std::to_string(SIGTERM)}));
    EXPECT_EQ(e.status, 128 + SIGTERM);
    EXPECT_TRUE(endsWith(e.out, " source files !\n\n")) << e.out;
    EXPECT_EQ(e.out.find("==> other <=="), std::string::npos) << e.out;
    EXPECT_EQ(e.err.find("converted"), std::string::npos) << e.err;
    Listing expected = converted;
    expected["other.ng"] = smallGuide("other");
    EXPECT_EQ(differences(listing(d), expected), "");
  }
#endif
}

// The output cannot take its name, and the batch file, already in place,
// cannot be taken back either: the run's reason comes first, then what
// stands where. An earlier batch file is kept under its hidden name; a new
// one that cannot be removed stays.
TEST_F(CommitCli, FailedTakeBackIsTold) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  const std::string database = smallGuide("guide");
  const fs::path alone = dir_ / "alone";
  stage(alone, database, false);
  ASSERT_EQ(runProgram(NG2ORV_BINARY, {"guide"}, alone).status, 0);
  const std::string newBatch = slurp(alone / "guide.bat");
  const struct {
    const char* what;
    bool earlier;
    const char* outDir;  // -d, "" for none
    // Where the output's rename fails, and then the batch file's putting
    // back: its second rename to its name, or its move to a hidden name.
    const char* failing;
  } cases[] = {
      {"over earlier files", true, "", "guide,guide.bat@2"},
      {"over earlier files in another directory", true, "out", "guide,guide.bat@2"},
      {"into an empty place", false, "", "guide,.guide.bat.ng2orv-*"},
  };
  for (const auto& c : cases) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", named temporaries" : ""));
      const fs::path d = dir_ / "run";
      stage(d, database, false);
      const std::string out = c.outDir;
      const fs::path outputs = out.empty() ? d : d / out;
      const std::string prefix = out.empty() ? "" : out + "/";
      fs::create_directories(outputs);
      if (c.earlier) {
        spit(outputs / "guide", "earlier output\r\n");
        spit(outputs / "guide.bat", "earlier batch\r\n");
      }
      std::vector<std::string> args = {"guide"};
      if (!out.empty()) args = {"-d", out, "guide"};
      const ProgramOptions o = withShim({std::string("NG2ORV_FAIL_RENAME=") + c.failing}, named);
      const ProgramRun e = runProgram(NG2ORV_BINARY, args, d, o);
      EXPECT_EQ(e.status, 1);
      const std::vector<std::string> hidden = temporariesIn(outputs);
      Listing expected = {{"guide.bat", newBatch}};
      std::string also = "cannot remove '" + prefix + "guide.bat': " + reason(EBUSY);
      if (c.earlier) {
        ASSERT_EQ(hidden.size(), 1u);
        EXPECT_EQ(hidden[0].rfind(".guide.bat.ng2orv-", 0), 0u) << hidden[0];
        also = "cannot put back '" + prefix + "guide.bat': " + reason(EBUSY) +
               "; the earlier one is kept as '" + prefix + hidden[0] + "'";
        expected["guide"] = "earlier output\r\n";
        expected[hidden[0]] = "earlier batch\r\n";
      } else {
        EXPECT_EQ(hidden, std::vector<std::string>{});
      }
      if (out.empty()) expected["guide.ng"] = database;
      EXPECT_TRUE(endsWith(e.out, "\n\ncannot write to '" + prefix + "guide': " + reason(EBUSY) +
                                      "\n" + also + "\n\n"))
          << e.out;
      EXPECT_EQ(differences(listing(outputs), expected), "");
    }
  }
#endif
}

// -n looks at both names before it makes anything. A name that cannot be
// looked at is no name that exists: the run fails with the reason, and
// nothing is made.
void expectLookupFailure(const ProgramRun& e, const std::string& name, int error) {
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, bannerText() + "cannot write to '" + name + "': " + reason(error) + "\n\n");
}

// Root may search any directory, so this runs as nobody.
TEST_F(CommitCli, NoClobberInADirectoryThatMayNotBeSearched) {
  const std::string why = ProgramForNobody::whyNot(NG2ORV_BINARY);
  if (!why.empty()) GTEST_SKIP() << why;
  const ProgramForNobody& program = ProgramForNobody::get(NG2ORV_BINARY);
  const ProgramOptions nobody = ProgramForNobody::options();
  spit(dir_ / "guide.ng", smallGuide("guide"));
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  // Neither readable nor writable by others, and writable but not searchable.
  for (const mode_t mode : {0700u, 0776u}) {
    SCOPED_TRACE(octal(mode));
    ASSERT_EQ(chmod(locked.c_str(), mode), 0);
    const Listing before = listing(dir_);
    const ProgramRun e = runProgram(program.path(), {"-n", "-d", "locked", "guide"}, dir_, nobody);
    expectLookupFailure(e, "locked/guide.bat", EACCES);
    EXPECT_EQ(listing(dir_), before);
    EXPECT_EQ(listing(locked), Listing{});
  }
}

TEST_F(CommitCli, NoClobberWhereTheBatchNameIsTooLong) {
  const std::string base(252, 'g');  // the database's name is as long as a name may be
  spit(dir_ / (base + ".ng"), smallGuide("long"));
  const Listing before = listing(dir_);
  const ProgramRun e = runProgram(NG2ORV_BINARY, {"-n", base}, dir_);
  expectLookupFailure(e, base + ".bat", ENAMETOOLONG);
  EXPECT_EQ(listing(dir_), before);
}

#ifdef NG2ORV_EIO_SHIM
// What another run leaves: the files of the guide "other", converted
// from other/guide.ng into a directory of their own; empty when that run
// fails.
Listing otherRunsFiles(const fs::path& dir) {
  fs::create_directory(dir / "other");
  spit(dir / "other" / "guide.ng", smallGuide("other"));
  const fs::path alone = dir / "alone";
  fs::create_directory(alone);
  if (runProgram(NG2ORV_BINARY, {"../other/guide.ng"}, alone).status != 0) return {};
  return listing(alone);
}
#endif

// A -n run has put its batch file in place; before its output follows,
// another run puts both of its files in place. The -n run then cannot give
// its output its name and takes its batch file back: but the file at that
// name is the other run's now, and stays.
TEST_F(CommitCli, NoClobberRunNeverRemovesAnotherRunsFile) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  const Listing others = otherRunsFiles(dir_);
  ASSERT_FALSE(others.empty());
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "outputs without a name");
    const fs::path d = dir_ / "race";
    stage(d, smallGuide("mine"), false);
    const fs::path hold = dir_ / "held";
    StartedProgram p = startProgram(NG2ORV_BINARY, {"-n", "guide"}, d,
                                    withShim({"NG2ORV_HOLD_NAMING=guide:" + hold.string()}, named));
    if (!awaitHold(p, hold)) return;
    EXPECT_TRUE(fs::exists(d / "guide.bat"));  // the -n run's, in place
    EXPECT_EQ(runProgram(NG2ORV_BINARY, {"../other/guide.ng"}, d).status, 0);
    fs::remove(hold);
    const ProgramRun e = p.wait();
    EXPECT_EQ(e.status, 1);
    EXPECT_TRUE(endsWith(e.out, "\n\ncannot write to 'guide': " + reason(EEXIST) + "\n\n"))
        << e.out;
    Listing expected = others;
    expected["guide.ng"] = smallGuide("mine");
    EXPECT_EQ(differences(listing(d), expected), "");
  }
#endif
}

// A run over earlier files has put its batch file in place; before its
// output follows, another run puts both of its files in place. The first
// run's output then cannot take its name, and the earlier batch file does
// not go back over the other run's: the other run's pair stays whole, and
// nothing hidden is left.
TEST_F(CommitCli, TakeBackNeverReplacesAnotherRunsFile) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  const Listing others = otherRunsFiles(dir_);
  ASSERT_FALSE(others.empty());
  struct Case {
    bool named;
    const char* backup;  // an option, or ""
    bool exchange;       // two names can swap their files
  };
  std::vector<Case> cases;
  for (const bool named : {false, true}) {
    for (const char* backup : {"", "-b"}) {
      for (const bool exchange : {true, false}) cases.push_back({named, backup, exchange});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.named ? "named temporaries" : "outputs without a name") + " " + c.backup +
                 (c.exchange ? "" : " without exchanges"));
    const fs::path d = dir_ / "race";
    stage(d, smallGuide("mine"), true);
    const fs::path hold = dir_ / "held";
    std::vector<std::string> args = {"guide"};
    if (*c.backup != '\0') args.insert(args.begin(), c.backup);
    std::vector<std::string> env = {"NG2ORV_HOLD_NAMING=guide:" + hold.string(), "NG2ORV_FAIL_RENAME=guide"};
    if (!c.exchange) env.push_back("NG2ORV_NO_EXCHANGE=1");
    StartedProgram p = startProgram(NG2ORV_BINARY, args, d, withShim(env, c.named));
    if (!awaitHold(p, hold)) return;
    EXPECT_NE(slurp(d / "guide.bat"), "earlier batch\r\n");  // the held run's, in place
    EXPECT_EQ(runProgram(NG2ORV_BINARY, {"../other/guide.ng"}, d).status, 0);
    fs::remove(hold);
    const ProgramRun e = p.wait();
    EXPECT_EQ(e.status, 1);
    EXPECT_TRUE(endsWith(e.out, "\n\ncannot write to 'guide': " + reason(EBUSY) + "\n\n")) << e.out;
    Listing expected = others;
    expected["guide.ng"] = smallGuide("mine");
    EXPECT_EQ(differences(listing(d), expected), "");
  }
#endif
}

// Standard input, output and error all closed, where /dev/null cannot be
// opened (a tmpfs over /dev in a mount namespace of the run's own): no
// output may take descriptor 0, 1 or 2, so no console text lands in one.
TEST_F(CommitCli, ClosedStreamsWithoutDevNull) {
  const char* unshare = nullptr;
  for (const char* p : {"/usr/bin/unshare", "/bin/unshare"}) {
    if (access(p, X_OK) == 0) unshare = p;
  }
  if (unshare == nullptr) GTEST_SKIP() << "no unshare here";
  // The new namespace's mounts are private: /dev stays as it is outside.
  // Without root, in a user namespace of its own, where the machine allows.
  std::vector<std::string> inNamespace;
  for (const bool root : {true, false}) {
    std::vector<std::string> flags = {"-m", "--propagation", "private", "sh", "-c"};
    if (!root) flags.insert(flags.begin(), "-r");
    std::vector<std::string> probe = flags;
    probe.push_back("mount -t tmpfs none /dev && test ! -e /dev/null");
    if (runProgram(unshare, probe, dir_).status != 0) continue;
    inNamespace = flags;
    break;
  }
  if (inNamespace.empty()) {
    GTEST_SKIP() << "cannot mount a tmpfs over /dev in a mount namespace here";
  }
  const fs::path d = dir_ / "run";
  stage(d, smallGuide("guide"), false);
  spit(d / "again.ng", smallGuide("again"));
  ASSERT_EQ(runProgram(NG2ORV_BINARY, {"guide", "again"}, d).status, 0);
  const Listing converted = listing(d);
  for (const OutputKind& kind : outputKinds()) {
    SCOPED_TRACE(kind.what);
    for (const char* name : {"guide", "guide.bat", "again", "again.bat"}) fs::remove(d / name);
    std::vector<std::string> args = inNamespace;
    args.push_back("mount -t tmpfs none /dev && exec \"$0\" \"$@\" <&- >&- 2>&-");
    args.insert(args.end(), {NG2ORV_BINARY, "guide", "again"});
    const ProgramOptions o = kind.options;
    const ProgramRun e = runProgram(unshare, args, d, o);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(differences(listing(d), converted), "");
    EXPECT_EQ(slurp(d / "guide.bat"), converted.at("guide.bat"));
  }
}

// Too few descriptors: at whatever step they run out (the database, a
// directory, an output, the second descriptor an output keeps at its
// close), the run fails with the real reason and leaves nothing. Once a
// limit is enough for one name it is enough for every name after it: no
// descriptor is kept from one name to the next.
TEST_F(CommitCli, TooFewDescriptorsAreTold) {
#ifdef NG2ORV_UNDER_ASAN
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own, and reports false "
                  "faults without them";
#endif
  const fs::path d = dir_ / "run";
  stage(d, smallGuide("guide"), false);
  ASSERT_EQ(runProgram(NG2ORV_BINARY, {"guide"}, d).status, 0);
  const Listing converted = listing(d);
  for (const OutputKind& kind : outputKinds()) {
    SCOPED_TRACE(kind.what);
    ProgramOptions o = kind.options;
    // From the fewest with which the program starts at all (its runtime
    // and the failure library are opened first).
    int fewest = 3;
    for (; fewest < 16; ++fewest) {
      o.limits = {{RLIMIT_NOFILE, static_cast<std::uint64_t>(fewest)}};
      if (runProgram(NG2ORV_BINARY, {"--version"}, d, o).status == 0) break;
    }
    int enough = 0;
    bool failedConverted = false;  // failed after the conversion, at the closes or later
    for (int limit = fewest; limit <= fewest + 12; ++limit) {
      SCOPED_TRACE("at most " + std::to_string(limit) + " descriptors");
      stage(d, smallGuide("guide"), false);
      o.limits = {{RLIMIT_NOFILE, static_cast<std::uint64_t>(limit)}};
      const ProgramRun e = runProgram(NG2ORV_BINARY, {"guide"}, d, o);
      if (e.status == 0) {
        if (enough == 0) enough = limit;
        EXPECT_EQ(differences(listing(d), converted), "");
        continue;
      }
      EXPECT_EQ(enough, 0) << "failed with more descriptors than " << enough;
      EXPECT_EQ(e.status, 1);
      EXPECT_NE(e.out.find("': " + reason(EMFILE) + "\n"), std::string::npos) << e.out;
      EXPECT_EQ(e.out.find(reason(EBADF)), std::string::npos) << e.out;
      if (e.out.find("writing to file") != std::string::npos) failedConverted = true;
      EXPECT_EQ(listing(d).size(), 1u);
    }
    EXPECT_TRUE(failedConverted) << "no limit let the run convert and then run out";
    ASSERT_GT(enough, 0);
    stage(d, smallGuide("guide"), false);
    for (const char* name : {"again", "third"}) {
      spit(d / (std::string(name) + ".ng"), smallGuide(name));
    }
    o.limits = {{RLIMIT_NOFILE, static_cast<std::uint64_t>(enough)}};
    const ProgramRun e = runProgram(NG2ORV_BINARY, {"guide", "again", "third"}, d, o);
    EXPECT_EQ(e.status, 0) << e.out;
    EXPECT_EQ(listing(d).size(), 9u);
  }
}

// A named temporary can be read by its owner alone while it is written,
// whatever the umask; it takes its final mode just before its name: a new
// file's from the umask, or the mode of the file it replaces.
TEST_F(CommitCli, NamedTemporaryIsPrivateWhileItIsWritten) {
#ifndef NG2ORV_EIO_SHIM
  GTEST_SKIP() << kNoShim;
#else
  const struct {
    mode_t umask;
    mode_t earlierOutput;  // 0: no earlier file
    mode_t earlierBatch;
    mode_t output;  // the final modes
    mode_t batch;
  } cases[] = {
      {022, 0, 0, 0644, 0644},
      {077, 0, 0, 0600, 0600},
      {000, 0, 0, 0666, 0666},
      {022, 0640, 0666, 0640, 0666},
      {077, 0604, 0660, 0604, 0660},
  };
  const fs::path d = dir_ / "run";
  const fs::path hold = dir_ / "held";
  auto modeOf = [](const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("umask " + octal(c.umask) + ", earlier modes " + octal(c.earlierOutput) + " and " +
                 octal(c.earlierBatch));
    stage(d, smallGuide("guide"), c.earlierOutput != 0);
    if (c.earlierOutput != 0) {
      ASSERT_EQ(chmod((d / "guide").c_str(), c.earlierOutput), 0);
      ASSERT_EQ(chmod((d / "guide.bat").c_str(), c.earlierBatch), 0);
    }
    // The program starts with the umask of the process that starts it.
    const mode_t mask = umask(c.umask);
    StartedProgram p = startProgram(NG2ORV_BINARY, {"guide"}, d,
                                    withShim({"NG2ORV_HOLD_WRITE=guide:" + hold.string()}, true));
    umask(mask);
    if (!awaitHold(p, hold)) return;
    const std::vector<std::string> temporaries = temporariesIn(d);
    EXPECT_EQ(temporaries.size(), 2u);
    for (const std::string& t : temporaries) EXPECT_EQ(modeOf(d / t), 0600u) << t;
    fs::remove(hold);
    const ProgramRun e = p.wait();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(modeOf(d / "guide"), c.output);
    EXPECT_EQ(modeOf(d / "guide.bat"), c.batch);
    EXPECT_EQ(temporariesIn(d), std::vector<std::string>{});
  }
#endif
}

}  // namespace
}  // namespace ng2orv::testing
