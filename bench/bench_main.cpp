// The converter's benchmark: generates large guides, converts each one with
// the real program and runs the floor program on it, side by side, and
// prints the medians. It reports figures; it never judges them.
//
//   ng2orv_bench [--dir DIR] [--sizes 1,10,100,500] [--runs N]
//                [--converter PATH] [--floor PATH] [--csv FILE] [--svg FILE]
//                [--title-mib N] [--keep]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "large_guide.h"

namespace fs = std::filesystem;

namespace {

// Turns the command line into an Options value, prepares a working directory and hands both to a
// Bench. For a requested size, Bench checks disk space, writes a guide, times two child programs
// through runChild(), reduces their Samples to medians and appends a Row. The table, the CSV file
// and the plot all read those rows, so they must come after the measurements. A separate sparse
// guide shows how memory use behaves with one huge title, and its result goes straight to the
// console. Failures are carried as a bool up to the exit status.
constexpr double kMB = 1e6;
// Room asked for the converter's output, as a multiple of the guide: the
// output of these guides is a little larger than the guide itself.
constexpr double kOutputAllowance = 1.5;
// Headroom of 16 MiB on top of the computed need, for the console files and rounding to blocks.
constexpr std::int64_t kSpareBytes = 16 << 20;

// Filled by parse(), then completed by main(), which settles `dir` and `ownDir` before a Bench
// takes the options over.
struct Options {
  fs::path dir;
  // True just when main() made the directory itself and --keep was not given; main() then deletes
  // it at the end.
  bool ownDir = false;
  std::vector<int> sizes{1, 10, 100, 500};
  int runs = 5;
  std::string converter = NG2ORV_BINARY;
  std::string floor = NG2ORV_FLOOR;
  std::string csv;
  std::string svg;
  int titleMib = 1024;  // the menu title of the sparse guide; 0: none
  bool keep = false;
};

// One child's result as runChild() measured it. The same type holds medians in a Row, where
// seconds and memory may come from different runs.
struct Sample {
  double seconds = 0;
  long maxRssKb = 0;
  int status = -1;  // exit status, or -1 when the child did not exit
};

// The result of one size, appended by measure() after its runs have succeeded; a skipped or failed
// size leaves no Row.
struct Row {
  int nominalMb = 0;
  std::int64_t bytes = 0;
  int sections = 0;
  std::int64_t outputBytes = 0;
  Sample converter;  // medians
  Sample floor;
};

// Exits with 2, so a wrong command line can be told from a failed measurement, which exits with 1.
// Being noreturn, it lets callers go on as if the condition they checked had been met.
[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "%s\nusage: ng2orv_bench [--dir DIR] [--sizes 1,10,100,500] [--runs N]\n"
               "                    [--converter PATH] [--floor PATH] [--csv FILE] [--svg FILE]\n"
               "                    [--title-mib N] [--keep]\n",
               why);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures `i` by reference and advances it, so the loop does not take the option's value for
    // another option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value after " + a).c_str());
      return argv[++i];
    };
    if (a == "--dir") {
      o.dir = value();
    } else if (a == "--sizes") {
      // A given list replaces the default sizes instead of adding to them.
      o.sizes.clear();
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');) {
        const int mb = std::atoi(item.c_str());
        // atoi() gives 0 for an empty item or a word, so the lower bound rejects those too. The
        // upper bound keeps guide offsets, about 2,000,000,000 at most, within the signed 32-bit
        // targets the guide generator writes.
        if (mb < 1 || mb > 2000) usage("sizes are whole megabytes from 1 to 2000");
        o.sizes.push_back(mb);
      }
    } else if (a == "--runs") {
      o.runs = std::atoi(value().c_str());
      if (o.runs < 1) usage("--runs needs at least 1");
    } else if (a == "--converter") {
      o.converter = value();
    } else if (a == "--floor") {
      o.floor = value();
    } else if (a == "--csv") {
      o.csv = value();
    } else if (a == "--svg") {
      o.svg = value();
    } else if (a == "--title-mib") {
      o.titleMib = std::atoi(value().c_str());
      // 2000 MiB is 2,097,152,000 bytes, so the offset just behind the title still fits in a
      // signed 32-bit number.
      if (o.titleMib < 0 || o.titleMib > 2000) usage("--title-mib takes 0 to 2000");
    } else if (a == "--keep") {
      o.keep = true;
    } else {
      usage(("unknown option " + a).c_str());
    }
  }
  // The child changes directory before execv(), so a relative program path would be looked up in
  // the wrong place. A bare name is taken relative to the current directory; PATH is not searched.
  o.converter = fs::absolute(o.converter).string();
  o.floor = fs::absolute(o.floor).string();
  return o;
}

// Takes the first "model name" line of the kernel's list. Where the file cannot be read or has no
// such line, the loop ends and the fallback is returned.
std::string cpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown CPU";
}

// An unreadable file gives an empty string, which converted() then rejects because the success
// message is not in it.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a program as a child in `cwd`, its standard output and error going
// to files; the peak memory is the kernel's accounting of that child alone.
Sample runChild(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& out,
                const fs::path& err) {
  // The pointers refer into `args`, which must stay alive until execv(); the closing null pointer
  // is how execv() finds the end of the list.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The measured time covers fork, redirection, exec, the program's run and its exit, for both
  // programs alike.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The files are opened before chdir(), so relative output paths would still refer to the
    // parent's directory. A failed step ends the child with 127, which callers see as a nonzero
    // status. _exit() is used because exit() would flush the copy of the parent's stdio buffers
    // and print its text twice.
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    ::close(o);
    ::close(e);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // A signal can interrupt the wait while the child still runs, so EINTR just waits again.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      std::exit(1);
    }
  }
  const auto stop = std::chrono::steady_clock::now();
  Sample s;
  s.seconds = std::chrono::duration<double>(stop - start).count();
  s.maxRssKb = usage.ru_maxrss;  // kilobytes on Linux
  // A child that exits with 2 gives 2; one killed by a signal gives -1, so it can never pass for a
  // success.
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
}

// Takes a copy because sorting reorders it. Three values 1, 2, 9 give v[1] = 2; four values 1, 2,
// 4, 9 give (2 + 4) / 2 = 3. The vector must not be empty, which holds because --runs is at least
// 1 and measure() stops before this after a failed run.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Time and memory are reduced independently of each other. The status is set to 0 because
// measure() calls this only when all counted runs succeeded.
Sample medianOf(const std::vector<Sample>& samples) {
  std::vector<double> t;
  std::vector<double> m;
  for (const auto& s : samples) {
    t.push_back(s.seconds);
    m.push_back(static_cast<double>(s.maxRssKb));
  }
  Sample r;
  r.seconds = median(t);
  r.maxRssKb = std::lround(median(m));
  r.status = 0;
  return r;
}

// Counts the blocks an unprivileged user may take, not those reserved for root. The factors are
// widened first, since 1,000,000 blocks of 4096 bytes already exceed 32 bits. A failed query gives
// 0, which makes measure() skip the size.
std::int64_t freeBytes(const fs::path& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

// Works on files and whole directories alike; a missing path is no error, so callers need not
// check first.
void removeQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

class Bench {
 public:
  explicit Bench(Options o) : o_(std::move(o)) {}

  int run() {
    std::printf("ng2orv benchmark: %ld processors, %s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
                cpuModel().c_str());
    std::printf("converter %s\nfloor     %s\nguides in %s; %d runs per size, medians\n\n",
                o_.converter.c_str(), o_.floor.c_str(), o_.dir.c_str(), o_.runs);
    std::fflush(stdout);
    bool ok = true;
    // measure() stands left of && so that a failed size does not stop the later ones from being
    // measured.
    for (const int mb : o_.sizes) ok = measure(mb) && ok;
    printTable();
    if (o_.titleMib > 0) ok = measureLongTitle() && ok;
    if (!o_.csv.empty()) writeCsv();
    if (!o_.svg.empty()) writeSvg();
    return ok ? 0 : 1;
  }

 private:
  // Returns false when the guide cannot be written or a run fails. A size skipped for lack of room
  // counts as success, but gets no row in the results.
  bool measure(int mb) {
    const std::string name = "bench" + std::to_string(mb);
    const fs::path guide = o_.dir / (name + ".ng");
    const fs::path work = o_.dir / ("convert" + std::to_string(mb));
    const fs::path floorOut = o_.dir / (name + ".floor");

    std::printf("%4d MB: planning ...", mb);
    // The progress line has no newline yet, so without a flush it could stay in the buffer during
    // the long step that follows.
    std::fflush(stdout);
    // The constructor generates all sections once to learn where they start, and write() generates
    // them again with the real offsets. Megabytes are decimal here: 1 means 1,000,000 bytes,
    // planned as 10 sections.
    const ng2orv::bench::LargeGuide plan(static_cast<std::int64_t>(mb) * 1'000'000);
    const std::int64_t bytes = plan.bytes();
    // One share for the guide, one for the floor's output of equal size and 1.5 for the
    // converter's. A guide of 100,000,000 bytes needs 350,000,000 plus 16,777,216 bytes.
    const auto need = static_cast<std::int64_t>(static_cast<double>(bytes) * (2 + kOutputAllowance)) +
                      kSpareBytes;
    const std::int64_t room = freeBytes(o_.dir);
    if (room < need) {
      std::printf(" skipped: needs %.0f MB free in %s for the guide and both outputs, has %.0f MB\n",
                  static_cast<double>(need) / kMB, o_.dir.c_str(), static_cast<double>(room) / kMB);
      return true;
    }
    std::printf(" writing %s (%.1f MB, %d sections) ...", guide.c_str(),
                static_cast<double>(bytes) / kMB, plan.sections());
    std::fflush(stdout);
    if (!plan.write(guide.string())) {
      std::printf(" cannot write the guide\n");
      removeQuietly(guide);
      return false;
    }
    // This is the converter's working directory; its output is expected there under the guide's
    // name without ".ng".
    fs::create_directories(work);

    const std::vector<std::string> convertArgs{o_.converter, guide.string()};
    const std::vector<std::string> floorArgs{o_.floor, guide.string(), floorOut.string()};
    const fs::path out = work / "console.out";
    const fs::path err = work / "console.err";
    // Each run starts without the outputs of the last, so that no run pays
    // for emptying a large file.
    auto convert = [&] {
      removeQuietly(work / name);
      return runChild(convertArgs, work, out, err);
    };
    auto floor = [&] {
      removeQuietly(floorOut);
      return runChild(floorArgs, o_.dir, o_.dir / (name + ".floor-out"), o_.dir / (name + ".floor-err"));
    };

    std::printf(" measuring ...");
    std::fflush(stdout);
    bool ok = true;
    std::vector<Sample> conv;
    std::vector<Sample> flo;
    // One run of each first, not counted, then the runs in alternating order.
    Sample first = convert();
    ok = converted(first, out, plan.sections()) && ok;
    // The floor runs even if the converter has just failed, since the call stands left of &&.
    ok = floor().status == 0 && ok;
    // Alternating who goes first spreads slow drifts of the machine over both programs: with five
    // runs the converter leads in runs 0, 2 and 4, the floor in 1 and 3. The first failure ends
    // the loop.
    for (int i = 0; ok && i < o_.runs; ++i) {
      if (i % 2 == 0) {
        conv.push_back(convert());
        flo.push_back(floor());
      } else {
        flo.push_back(floor());
        conv.push_back(convert());
      }
      ok = converted(conv.back(), out, plan.sections()) && flo.back().status == 0;
    }
    if (!ok) {
      std::printf(" FAILED (see %s)\n", work.c_str());
      return false;
    }

    Row row;
    row.nominalMb = mb;
    row.bytes = bytes;
    row.sections = plan.sections();
    std::error_code ec;
    // With an error code, a failed lookup does not throw; it returns the largest unsigned value,
    // which the cast turns into -1.
    row.outputBytes = static_cast<std::int64_t>(fs::file_size(work / name, ec));
    row.converter = medianOf(conv);
    row.floor = medianOf(flo);
    rows_.push_back(row);
    std::printf(" done\n");
    std::fflush(stdout);

    // The floor's files go even with --keep, which preserves only the guide and the converter's
    // directory.
    removeQuietly(floorOut);
    removeQuietly(o_.dir / (name + ".floor-out"));
    removeQuietly(o_.dir / (name + ".floor-err"));
    if (!o_.keep) {
      removeQuietly(work);
      removeQuietly(guide);
    }
    return true;
  }

  // A guide of a few hundred bytes on disk whose one menu title is
  // `titleMib` MiB long: the title lies in a hole of the sparse file, which
  // reads as zeros, stored bytes that decode to 0x1A and never to the 0 that
  // would end it. Then one prompt and the long entry it leads to.
  static bool writeLongTitleGuide(const fs::path& path, std::int64_t titleBytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::string head(378, '\0');  // the header, stored plain
    std::string menu(46, '\0');   // head, one prompt target, 2 x 8 bytes unused
    // The menu block is 26 bytes of head, 4 of target and 2 x 8 unused, hence 46.
    menu[0] = 2;                   // menu entry
    menu[4] = 2;                   // item count: the title and one prompt
    // The entry follows the header, the menu, the title and the 4 bytes closing the menu. For a
    // title of 1 MiB that is 378 + 46 + 1,048,576 + 4 = 1,049,004.
    const std::int64_t target = 378 + 46 + titleBytes + 4;
    // Stores the target with its lowest byte first: 1,049,004 is 0x1001AC and becomes AC 01 10 00.
    for (int i = 0; i < 4; ++i) menu[static_cast<std::size_t>(26 + i)] = static_cast<char>(target >> (8 * i));
    // After the title: its 0, the prompt "x" and its 0, the trailing byte;
    // then a long entry of one line, "end".
    std::string tail = std::string("\0x\0\0", 4);
    std::string entry(26, '\0');
    entry[0] = 1;
    entry[2] = 4;  // length: the text "end" and its 0
    tail += entry + std::string("end\0", 4);
    // Encodes menu and tail in place, through pointers so that the originals change. The header is
    // left out because it is stored plain, and `front` must be joined only after this.
    for (std::string* part : {&menu, &tail}) {
      for (char& c : *part) c = static_cast<char>(c ^ 0x1A);
    }
    const std::string front = head + menu;
    // The second write starts `titleBytes` past the end of the first, and the gap between them
    // becomes the hole. A short write counts as failure. fsync() puts the data on disk before the
    // converter is timed.
    const bool ok =
        ::pwrite(fd, front.data(), front.size(), 0) == static_cast<ssize_t>(front.size()) &&
        ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(front.size()) + titleBytes) ==
            static_cast<ssize_t>(tail.size()) &&
        ::fsync(fd) == 0;
    // close() comes first so that the descriptor is released even when a write failed.
    return ::close(fd) == 0 && ok;
  }

  // Peak memory with the sparse guide: the menu echo goes to /dev/null.
  bool measureLongTitle() {
    // Shifting by 20 turns MiB into bytes; the value is widened first because 2000 MiB should not
    // depend on the width of int.
    const std::int64_t titleBytes = static_cast<std::int64_t>(o_.titleMib) << 20;
    const fs::path guide = o_.dir / "title.ng";
    const fs::path work = o_.dir / "title";
    std::printf("\n%d MiB menu title: writing %s (sparse) ...", o_.titleMib, guide.c_str());
    std::fflush(stdout);
    if (!writeLongTitleGuide(guide, titleBytes)) {
      std::printf(" cannot write the guide\n");
      removeQuietly(guide);
      return false;
    }
    fs::create_directories(work);
    const fs::path out = work / "console.out";
    std::printf(" converting ...");
    std::fflush(stdout);
    const Sample s = runChild({o_.converter, guide.string()}, work, out, "/dev/null");
    // The guide has one prompt leading to one entry, so exactly one source file is expected.
    const bool ok = converted(s, out, 1);
    struct stat st {};
    // st_blocks counts units of 512 bytes on Linux, so half of it is KB. This shows the space
    // really used, while the file size printed beside it includes the hole.
    const long onDiskKb = ::stat(guide.c_str(), &st) == 0 ? static_cast<long>(st.st_blocks) / 2 : -1;
    std::printf(" %s\n\n| guide | on disk | converter s | converter peak RSS MB |\n"
                "|---:|---:|---:|---:|\n| %.0f MiB | %ld KB | %.2f | %.1f |\n",
                ok ? "done" : "FAILED", static_cast<double>(std::filesystem::file_size(guide)) / (1 << 20),
                onDiskKb, s.seconds, static_cast<double>(s.maxRssKb) / 1024.0);
    std::fflush(stdout);
    if (!o_.keep) {
      removeQuietly(work);
      removeQuietly(guide);
    }
    return ok;
  }

  // The conversion must have gone through: exit status 0 and the success
  // message with every section, no warning and no error report.
  static bool converted(const Sample& s, const fs::path& out, int sections) {
    if (s.status != 0) return false;
    const std::string text = slurp(out);
    // The count is part of the searched text, so a conversion that created 99 of 100 files does
    // not match.
    const std::string success = "SUCCESSFUL - Created " + std::to_string(sections) + " source files !";
    return text.find(success) != std::string::npos && text.find("WARNING") == std::string::npos &&
           text.find("ERROR") == std::string::npos;
  }

  // Both programs are rated by the guide's size, not by the bytes they move, so their figures
  // compare directly. A 100 MB guide in 0.25 s gives 400.
  static double mbPerSecond(const Row& r, const Sample& s) {
    return static_cast<double>(r.bytes) / kMB / s.seconds;
  }

  void printTable() const {
    std::printf("\n| size | guide MB | sections | converter s | converter MB/s | floor s | floor MB/s "
                "| converter/floor | converter peak RSS MB | floor peak RSS MB |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& r : rows_) {
      std::printf("| %d MB | %.1f | %d | %.3f | %.0f | %.3f | %.0f | %.2f | %.1f | %.1f |\n",
                  r.nominalMb, static_cast<double>(r.bytes) / kMB, r.sections, r.converter.seconds,
                  mbPerSecond(r, r.converter), r.floor.seconds, mbPerSecond(r, r.floor),
                  r.converter.seconds / r.floor.seconds,
                  static_cast<double>(r.converter.maxRssKb) / 1024.0,
                  static_cast<double>(r.floor.maxRssKb) / 1024.0);
    }
    // These point into rows_, which does not change while the table is printed.
    const Row* hundred = nullptr;
    const Row* fiveHundred = nullptr;
    for (const Row& r : rows_) {
      if (r.nominalMb == 100) hundred = &r;
      if (r.nominalMb == 500) fiveHundred = &r;
    }
    // Needs both sizes among the rows. Where time grows in proportion to the guide, the time
    // ratios come close to the size ratio, about 5.
    if (hundred && fiveHundred) {
      std::printf("\n500 MB time / 100 MB time: converter %.2f, floor %.2f (size ratio %.2f)\n",
                  fiveHundred->converter.seconds / hundred->converter.seconds,
                  fiveHundred->floor.seconds / hundred->floor.seconds,
                  static_cast<double>(fiveHundred->bytes) / static_cast<double>(hundred->bytes));
    }
    std::fflush(stdout);
  }

  void writeCsv() const {
    // Keeps bytes and kilobytes as measured, whereas the printed table converts them to megabytes.
    std::ofstream f(o_.csv);
    f << "size_mb,guide_bytes,sections,output_bytes,converter_s,floor_s,converter_mb_s,floor_mb_s,"
         "ratio,converter_rss_kb,floor_rss_kb\n";
    for (const Row& r : rows_) {
      f << r.nominalMb << ',' << r.bytes << ',' << r.sections << ',' << r.outputBytes << ','
        << r.converter.seconds << ',' << r.floor.seconds << ',' << mbPerSecond(r, r.converter)
        << ',' << mbPerSecond(r, r.floor) << ',' << r.converter.seconds / r.floor.seconds << ','
        << r.converter.maxRssKb << ',' << r.floor.maxRssKb << '\n';
    }
    std::printf("figures written to %s\n", o_.csv.c_str());
  }

  // MB/s against size on a logarithmic axis, both programs.
  void writeSvg() const {
    // The axis limits below read the first and last row, which do not exist in an empty list.
    if (rows_.empty()) return;
    constexpr double kW = 640, kH = 400, kLeft = 70, kRight = 150, kTop = 30, kBottom = 50;
    double top = 0;
    for (const Row& r : rows_) top = std::max({top, mbPerSecond(r, r.converter), mbPerSecond(r, r.floor)});
    top = std::ceil(top / 500) * 500;
    const double lo = std::log10(static_cast<double>(rows_.front().nominalMb));
    // The axis spans at least one decade; with a single size, lo and hi would otherwise be equal
    // and x() would divide by zero.
    const double hi = std::max(lo + 1, std::log10(static_cast<double>(rows_.back().nominalMb)));
    auto x = [&](int mb) {
      // The plot is 640 - 70 - 150 = 420 wide. For sizes 1 to 500, lo is 0 and hi about 2.70, so
      // 10 MB lands near 70 + 420 / 2.70 = 226.
      return kLeft + (std::log10(static_cast<double>(mb)) - lo) / (hi - lo) * (kW - kLeft - kRight);
    };
    // SVG's y grows downwards, so values are subtracted from the bottom edge: 0 lies at 350 and
    // `top` at 30.
    auto y = [&](double v) { return kH - kBottom - v / top * (kH - kTop - kBottom); };

    std::ofstream f(o_.svg);
    f << "<svg xmlns='http://www.w3.org/2000/svg' width='" << kW << "' height='" << kH
      << "' font-family='sans-serif' font-size='12'>\n<rect width='100%' height='100%' fill='white'/>\n";
    f << "<text x='" << kLeft << "' y='18'>ng2orv: throughput against guide size</text>\n";
    for (int i = 0; i <= 5; ++i) {
      const double v = top * i / 5;
      f << "<line x1='" << kLeft << "' x2='" << kW - kRight << "' y1='" << y(v) << "' y2='" << y(v)
        << "' stroke='#ddd'/><text x='" << kLeft - 8 << "' y='" << y(v) + 4
        << "' text-anchor='end'>" << v << "</text>\n";
    }
    for (const Row& r : rows_) {
      f << "<text x='" << x(r.nominalMb) << "' y='" << kH - kBottom + 18 << "' text-anchor='middle'>"
        << r.nominalMb << "</text>\n";
    }
    f << "<text x='" << (kLeft + kW - kRight) / 2 << "' y='" << kH - 10
      << "' text-anchor='middle'>guide size, MB (logarithmic)</text>\n";
    f << "<text transform='translate(16," << (kTop + kH - kBottom) / 2
      << ") rotate(-90)' text-anchor='middle'>MB/s</text>\n";
    // Draws one program's line, its points and its legend entry in the right margin; `conv`
    // selects which median of a row is plotted.
    auto series = [&](bool conv, const char* colour, const char* label, double legendY) {
      f << "<polyline fill='none' stroke='" << colour << "' stroke-width='2' points='";
      for (const Row& r : rows_) f << x(r.nominalMb) << ',' << y(mbPerSecond(r, conv ? r.converter : r.floor)) << ' ';
      f << "'/>\n";
      for (const Row& r : rows_) {
        f << "<circle r='4' fill='" << colour << "' cx='" << x(r.nominalMb) << "' cy='"
          << y(mbPerSecond(r, conv ? r.converter : r.floor)) << "'/>\n";
      }
      f << "<line x1='" << kW - kRight + 15 << "' x2='" << kW - kRight + 35 << "' y1='" << legendY
        << "' y2='" << legendY << "' stroke='" << colour << "' stroke-width='2'/><text x='"
        << kW - kRight + 40 << "' y='" << legendY + 4 << "'>" << label << "</text>\n";
    };
    series(true, "#c0392b", "converter", kTop + 20);
    series(false, "#2c3e50", "floor", kTop + 40);
    f << "</svg>\n";
    std::printf("plot written to %s\n", o_.svg.c_str());
  }

  Options o_;
  // Successful sizes in the order they were requested.
  std::vector<Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  if (o.dir.empty()) {
    // Must be a writable array, since mkdtemp() replaces the X's in place with the name it
    // created.
    char scratch[] = "/tmp/ng2orv-bench.XXXXXX";
    if (!::mkdtemp(scratch)) {
      std::perror("mkdtemp");
      return 1;
    }
    o.dir = scratch;
    o.ownDir = !o.keep;
  } else {
    // A directory named by the user is created if needed but never deleted as a whole; just the
    // benchmark's own files in it are cleaned up.
    fs::create_directories(o.dir);
  }
  // The children change directory and receive paths built from this one, so it has to be absolute.
  o.dir = fs::absolute(o.dir);
  // Copied now because the options are moved into the Bench below, while the cleanup still needs
  // both values.
  const fs::path dir = o.dir;
  const bool ownDir = o.ownDir;
  const int status = Bench(std::move(o)).run();
  if (ownDir) removeQuietly(dir);
  return status;
}
