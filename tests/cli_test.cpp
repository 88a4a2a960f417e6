// Whole runs of the real program, each in a scratch directory of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/disk_files.h"
#include "support/guide_builder.h"

namespace ng2orv::testing {
namespace {

namespace fs = std::filesystem;

struct Exit {
  int status = -1;
  std::string out;
  std::string err;
};

enum class Stdout { File, DevFull, ClosedPipe, Closed };

struct Limit {
  int resource;  // RLIMIT_...
  rlim_t value;
};

struct Options {
  Stdout stdoutTo = Stdout::File;
  bool dropPrivileges = false;
  std::string program = NG2ORV_BINARY;
  std::vector<std::string> env;  // NAME=value, added to the environment
  std::vector<Limit> limits;     // set just before the program starts
};

// Starts the program in `dir`; returns the child's pid.
pid_t start(const fs::path& dir, const std::vector<std::string>& args, const Options& o,
            int* pipeRead = nullptr) {
  int p[2] = {-1, -1};
  if (o.stdoutTo == Stdout::ClosedPipe && pipe(p) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int outFd = -1;
    if (o.stdoutTo == Stdout::File) {
      outFd = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    } else if (o.stdoutTo == Stdout::DevFull) {
      outFd = open("/dev/full", O_WRONLY);
    } else if (o.stdoutTo == Stdout::ClosedPipe) {
      outFd = p[1];
      close(p[0]);
    }
    if (o.stdoutTo == Stdout::Closed) {
      close(0);
      close(1);
      close(2);
    } else {
      const int errFd = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (outFd < 0 || errFd < 0) _exit(127);
      dup2(outFd, 1);
      dup2(errFd, 2);
      if (outFd > 2) close(outFd);
      if (errFd > 2) close(errFd);
    }
    if (o.dropPrivileges) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    for (const std::string& e : o.env) putenv(strdup(e.c_str()));
    for (const Limit& l : o.limits) {
      const rlimit r{l.value, l.value};
      if (setrlimit(l.resource, &r) != 0) _exit(125);
    }
    std::vector<char*> argv;
    std::string bin = o.program;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  if (o.stdoutTo == Stdout::ClosedPipe) {
    close(p[1]);
    if (pipeRead) *pipeRead = p[0];
  }
  return pid;
}

Exit finish(const fs::path& dir, pid_t pid) {
  Exit e;
  int status = 0;
  waitpid(pid, &status, 0);
  e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  e.out = slurp(dir / ".stdout");
  e.err = slurp(dir / ".stderr");
  fs::remove(dir / ".stdout");
  fs::remove(dir / ".stderr");
  return e;
}

Exit runIn(const fs::path& dir, const std::vector<std::string>& args, const Options& o = {}) {
  int readEnd = -1;
  const pid_t pid = start(dir, args, o, &readEnd);
  if (readEnd >= 0) {
    char c;
    if (read(readEnd, &c, 1) < 0) {
    }
    close(readEnd);  // the reader goes away after one byte, like `| head -c1`
  }
  return finish(dir, pid);
}

std::string reason(int error) { return std::strerror(error); }

// A copy of the program that the unprivileged user can run. The build tree
// may lie where that user cannot enter, as a checkout inside a folder of
// mode 0700 does; the copy lies in a directory of its own that anyone can
// enter. Empty, with the reason in `why`, when the copy cannot be run so.
class ProgramForNobody {
 public:
  static const ProgramForNobody& get() {
    static const ProgramForNobody p;
    return p;
  }
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }

 private:
  ProgramForNobody() {
    char tmpl[] = "/tmp/ng2orv-nobody-XXXXXX";
    if (!mkdtemp(tmpl)) {
      why_ = "cannot make a directory for a copy of the program";
      return;
    }
    dir_ = tmpl;
    const fs::path copy = dir_ / "ng2orv";
    std::error_code ec;
    fs::copy_file(NG2ORV_BINARY, copy, ec);
    if (ec || chmod(dir_.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) {
      why_ = "cannot copy the program to " + dir_.string();
      return;
    }
    Options o;
    o.dropPrivileges = true;
    o.program = copy.string();
    // The console files are made by root, before privileges are dropped.
    const Exit e = runIn(dir_, {"--version"}, o);
    if (e.status != 0) {
      why_ = "user nobody cannot run a copy of the program in " + dir_.string() + " (status " +
             std::to_string(e.status) + ")";
      return;
    }
    path_ = copy.string();
  }
  ~ProgramForNobody() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  std::string path_;
  std::string why_;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ng2orv-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    chmod(dir_.c_str(), 0777);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::all, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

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

TEST_F(Cli, SampleGuideTranscript) {
  const std::string sample = NG2ORV_SAMPLE_DIR;
  const Exit e = runIn(dir_, {sample + "/sample.ng"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, slurp(sample + "/expected/stdout.txt"));
  EXPECT_EQ(e.err, slurp(sample + "/expected/stderr.txt"));
  const auto files = listing(dir_);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("sample"), slurp(sample + "/expected/sample"));
  EXPECT_EQ(files.at("sample.bat"), slurp(sample + "/expected/sample.bat"));
}

TEST_F(Cli, UsersOwnTempFileIsNeverTouched) {
  spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
  spit(dir_ / "temp", "my own notes\n");
  const Exit e = runIn(dir_, {"guide"});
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
  std::vector<pid_t> pids;
  for (const auto& n : names) {
    pids.push_back(start(dir_, {n}, {}));
  }
  for (std::size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    waitpid(pids[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  fs::remove(dir_ / ".stdout");
  fs::remove(dir_ / ".stderr");
  EXPECT_EQ(listing(dir_), sequential);
}

TEST_F(Cli, FullDiskIsAFailure) {
  for (const std::string victim : {"guide", "guide.bat"}) {
    SCOPED_TRACE(victim);
    spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
    fs::remove(dir_ / "guide");
    fs::remove(dir_ / "guide.bat");
    fs::create_symlink("/dev/full", dir_ / victim);
    const Exit e = runIn(dir_, {"guide"});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.out.find("ERROR 7 !  Write error - possibly out of disk space"), std::string::npos)
        << e.out;
    EXPECT_EQ(e.out.find("SUCCESSFUL"), std::string::npos);
    fs::remove(dir_ / victim);
  }
}

TEST_F(Cli, ConsoleOnAFullDiskOrAClosedPipeChangesNothing) {
  spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
  ASSERT_EQ(runIn(dir_, {"guide"}).status, 0);
  const auto expected = listing(dir_);
  for (const Stdout to : {Stdout::DevFull, Stdout::ClosedPipe, Stdout::Closed}) {
    fs::remove(dir_ / "guide");
    fs::remove(dir_ / "guide.bat");
    Options o;
    o.stdoutTo = to;
    const Exit e = runIn(dir_, {"guide"}, o);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(listing(dir_), expected);
  }
}

TEST_F(Cli, HostileDirectories) {
  // The database is a directory.
  fs::create_directory(dir_ / "guide.ng");
  Exit e = runIn(dir_, {"guide"});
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
  EXPECT_EQ(slurp(dir_ / "guide.bat"), "ngml guide\r\n");

  // An empty database is no guide.
  spit(dir_ / "empty.ng", "");
  e = runIn(dir_, {"empty"});
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("ERROR 1 !  Header is 378 bytes too short"), std::string::npos);
  EXPECT_EQ(slurp(dir_ / "empty.bat"), "ngml empty\r\n");
}

// Root ignores file modes, so these run with privileges dropped.
TEST_F(Cli, UnreadableDatabaseAndReadOnlyDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges to nobody";
  const ProgramForNobody& program = ProgramForNobody::get();
  if (program.path().empty()) GTEST_SKIP() << program.why();
  Options nobody;
  nobody.dropPrivileges = true;
  nobody.program = program.path();

  spit(dir_ / "guide.ng", guideWithAdditionalFile("x"));
  chmod((dir_ / "guide.ng").c_str(), 0);
  Exit e = runIn(dir_, {"guide"}, nobody);
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("cannot read 'guide.ng': " + reason(EACCES) + "\n\n"), std::string::npos)
      << e.out;
  EXPECT_EQ(listing(dir_).size(), 1u);

  chmod((dir_ / "guide.ng").c_str(), 0644);
  const fs::path ro = dir_ / "ro";
  fs::create_directory(ro);
  spit(ro / "guide.ng", guideWithAdditionalFile("x"));
  // The console files are made before the directory turns read-only.
  spit(ro / ".stdout", "");
  spit(ro / ".stderr", "");
  chmod((ro / ".stdout").c_str(), 0666);
  chmod((ro / ".stderr").c_str(), 0666);
  chmod(ro.c_str(), 0555);
  e = runIn(ro, {"guide"}, nobody);
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("cannot write to 'guide.bat': " + reason(EACCES) + "\n\n"),
            std::string::npos)
      << e.out;
  chmod(ro.c_str(), 0755);
  EXPECT_EQ(listing(ro).size(), 1u);
}

}  // namespace
}  // namespace ng2orv::testing
