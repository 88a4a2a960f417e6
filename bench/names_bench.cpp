// How the time of one command over many guides depends on the case of
// their names: N tiny guides named X0001.NG ... converted with one command,
// `ng2orv X0001.NG X0002.NG ...` (what `ng2orv *.NG` gives), against the
// same guides named x0001.ng ... (`ng2orv *.ng`); and the guides named
// X0001.NG typed as `x0001 x0002 ...`, each found by the listing of the
// directory. It reports figures; it never judges them.
//
//   ng2orv_names_bench [--counts 1000,4000,8000] [--runs N] [--converter PATH]
//                      [--dir DIR] [--keep]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/guide_builder.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using ng2orv::testing::GuideBuilder;
using ng2orv::testing::ProgramRun;
using ng2orv::testing::Target;

namespace {

struct Options {
  std::vector<int> counts{1000, 4000, 8000};
  int runs = 3;
  std::string converter = NG2ORV_BINARY;
  fs::path dir;
  bool keep = false;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "%s\nusage: ng2orv_names_bench [--counts 1000,4000,8000] [--runs N]\n"
               "                          [--converter PATH] [--dir DIR] [--keep]\n",
               why);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value after " + a).c_str());
      return argv[++i];
    };
    if (a == "--counts") {
      o.counts.clear();
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');) {
        const int n = std::atoi(item.c_str());
        if (n < 1 || n > 99999) usage("counts are from 1 to 99999 guides");
        o.counts.push_back(n);
      }
    } else if (a == "--runs") {
      o.runs = std::atoi(value().c_str());
      if (o.runs < 1) usage("--runs needs at least 1");
    } else if (a == "--converter") {
      o.converter = value();
    } else if (a == "--dir") {
      o.dir = value();
    } else if (a == "--keep") {
      o.keep = true;
    } else {
      usage(("unknown option " + a).c_str());
    }
  }
  o.converter = fs::absolute(o.converter).string();
  return o;
}

// One menu and the long entry it leads to: a few hundred bytes.
std::string tinyGuide() {
  GuideBuilder g;
  g.title("Tiny");
  g.menu("Guide", {{"One", Target::entry(1)}});
  g.longEntry({"one line"});
  return g.bytes();
}

// The guides' base names, X0001 ... in upper case, x0001 ... in lower.
std::vector<std::string> baseNames(int count, bool upper) {
  const int width = std::max(4, static_cast<int>(std::to_string(count).size()));
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    std::string digits = std::to_string(i);
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    names.push_back((upper ? "X" : "x") + digits);
  }
  return names;
}

struct Set {
  fs::path dir;
  std::vector<std::string> bases;  // as typed, which the outputs take
  std::vector<std::string> args;
};

// The guides named X0001.NG ... (upper) or x0001.ng ...; the arguments are
// their own names, as a shell's * gives them, or with `typedLower` the
// base names in lower case with no extension, x0001 ...
Set makeSet(const fs::path& dir, int count, bool upper, bool typedLower, const std::string& guide) {
  Set s{dir, baseNames(count, upper && !typedLower), {}};
  fs::create_directories(dir);
  for (const std::string& base : baseNames(count, upper)) {
    const std::string file = base + (upper ? ".NG" : ".ng");
    std::ofstream(dir / file, std::ios::binary) << guide;
    if (!typedLower) s.args.push_back(file);
  }
  if (typedLower) s.args = s.bases;
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One command over the whole set, in its directory, after the outputs of
// the last are removed. Negative when it failed or left an output out.
double convertAll(const Options& o, const Set& s) {
  for (const std::string& base : s.bases) {
    fs::remove(s.dir / base);
    fs::remove(s.dir / (base + ".bat"));
  }
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun r = ng2orv::testing::runProgram(o.converter, s.args, s.dir);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.status != 0) {
    std::fprintf(stderr, "\n%s: exit status %d\n%s", s.dir.c_str(), r.status,
                 r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0).c_str());
    return -1;
  }
  for (const std::string& base : s.bases) {
    if (!fs::exists(s.dir / base) || !fs::exists(s.dir / (base + ".bat"))) {
      std::fprintf(stderr, "\n%s: no output for %s\n", s.dir.c_str(), base.c_str());
      return -1;
    }
  }
  return seconds;
}

struct Row {
  int count = 0;
  double upper = 0;
  double lower = 0;
  double listed = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  fs::path root = o.dir;
  bool ownDir = false;
  if (root.empty()) {
    char scratch[] = "/tmp/ng2orv-names-bench.XXXXXX";
    if (!::mkdtemp(scratch)) {
      std::perror("mkdtemp");
      return 1;
    }
    root = scratch;
    ownDir = !o.keep;
  }
  root = fs::absolute(root);
  std::printf("ng2orv names benchmark: one command over N tiny guides, medians of %d runs\n"
              "converter %s\nguides in %s\n\n",
              o.runs, o.converter.c_str(), root.c_str());
  std::fflush(stdout);

  const std::string guide = tinyGuide();
  std::vector<Row> rows;
  bool ok = true;
  for (const int count : o.counts) {
    std::printf("%6d guides: writing ...", count);
    std::fflush(stdout);
    const fs::path dir = root / std::to_string(count);
    const Set sets[] = {
        makeSet(dir / "upper", count, true, false, guide),
        makeSet(dir / "lower", count, false, false, guide),
        makeSet(dir / "listed", count, true, true, guide),
    };
    constexpr int kSets = 3;
    std::printf(" measuring ...");
    std::fflush(stdout);
    // One run of each first, not counted, then the runs, each in another order.
    for (const Set& set : sets) ok = convertAll(o, set) >= 0 && ok;
    std::vector<double> seconds[kSets];
    for (int i = 0; ok && i < o.runs; ++i) {
      for (int k = 0; k < kSets; ++k) {
        const int which = (i + k) % kSets;
        seconds[which].push_back(convertAll(o, sets[which]));
        ok = seconds[which].back() >= 0 && ok;
      }
    }
    if (!o.keep) fs::remove_all(dir);
    if (!ok) {
      std::printf(" FAILED\n");
      break;
    }
    rows.push_back({count, median(seconds[0]), median(seconds[1]), median(seconds[2])});
    std::printf(" done\n");
    std::fflush(stdout);
  }

  std::printf("\n| guides | *.NG s | *.ng s | *.NG / *.ng | x0001... for X0001.NG... s "
              "| *.NG ms/guide | *.ng ms/guide | x0001... ms/guide |\n"
              "|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Row& r : rows) {
    std::printf("| %d | %.3f | %.3f | %.2f | %.3f | %.3f | %.3f | %.3f |\n", r.count, r.upper,
                r.lower, r.upper / r.lower, r.listed, 1000 * r.upper / r.count,
                1000 * r.lower / r.count, 1000 * r.listed / r.count);
  }
  if (ownDir) fs::remove_all(root);
  return ok ? 0 : 1;
}
