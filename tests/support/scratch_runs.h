// What the tests that run the real program in scratch directories share:
// a directory of each test's own, the hidden files a run can leave, the
// failure library's options, and a copy of the program that the user
// nobody can run. POSIX only.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

// NG2ORV_UNDER_ASAN: the program and the tests are built with
// AddressSanitizer, whose runtime maps memory and opens files of its own.
#if defined(__SANITIZE_ADDRESS__)
#define NG2ORV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NG2ORV_UNDER_ASAN 1
#endif
#endif

namespace ng2orv::testing {

// A test with a directory of its own under /tmp that anyone may enter and
// write in, removed with everything in it at the end.
class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ng2orv-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    chmod(dir_.c_str(), 0777);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

// The names of the hidden files that a run leaves in `dir`: temporaries,
// and links to earlier files.
inline std::vector<std::string> temporariesIn(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".ng2orv-") != std::string::npos) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Reads that fail like a bad sector, writes that fail like a full disk,
// renames that fail, holds and signals between two steps: all come from a
// library preloaded into the program.
inline constexpr const char* kNoShim =
    "no failure library in this build: a sanitizer runtime must be loaded before any "
    "preloaded library, and preloading is Linux only";

#ifdef NG2ORV_EIO_SHIM
// Options that preload the failure library with `env`; `named` makes the
// outputs named temporaries, as on a file system without unnamed ones.
inline ProgramOptions withShim(std::vector<std::string> env, bool named = false) {
  ProgramOptions o;
  o.env = std::move(env);
  o.env.push_back(std::string("LD_PRELOAD=") + NG2ORV_EIO_SHIM);
  if (named) o.env.push_back("NG2ORV_NO_TMPFILE=1");
  return o;
}
#endif

// A copy of the program that the unprivileged user can run. The build tree
// may lie where that user cannot enter, as a checkout inside a folder of
// mode 0700 does; the copy lies in a directory of its own that anyone can
// enter. Empty, with the reason in `why`, when the copy cannot be run so.
class ProgramForNobody {
 public:
  // The copy of `program`, made on the first call.
  static const ProgramForNobody& get(const std::string& program) {
    static const ProgramForNobody p(program);
    return p;
  }
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }
  // Why a test cannot run `program` as nobody: without root no privileges
  // can be dropped; "" when it can.
  static std::string whyNot(const std::string& program) {
    if (geteuid() != 0) return "needs root to drop privileges to nobody";
    return get(program).path().empty() ? get(program).why() : "";
  }
  // The options of a run as nobody.
  static ProgramOptions options() {
    ProgramOptions o;
    o.dropPrivileges = true;
    return o;
  }

 private:
  explicit ProgramForNobody(const std::string& program) {
    char tmpl[] = "/tmp/ng2orv-nobody-XXXXXX";
    if (!mkdtemp(tmpl)) {
      why_ = "cannot make a directory for a copy of the program";
      return;
    }
    dir_ = tmpl;
    const std::filesystem::path copy = dir_ / "ng2orv";
    std::error_code ec;
    std::filesystem::copy_file(program, copy, ec);
    if (ec || chmod(dir_.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) {
      why_ = "cannot copy the program to " + dir_.string();
      return;
    }
    ProgramOptions o;
    o.dropPrivileges = true;
    const ProgramRun e = runProgram(copy, {"--version"}, dir_, o);
    if (e.status != 0) {
      why_ = "user nobody cannot run a copy of the program in " + dir_.string() + " (status " +
             std::to_string(e.status) + ")";
      return;
    }
    path_ = copy.string();
  }
  ~ProgramForNobody() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  std::string path_;
  std::string why_;
};

}  // namespace ng2orv::testing
