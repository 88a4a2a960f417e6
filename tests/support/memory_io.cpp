/*
 * Stands in for the disk, the console and the environment, so that whole runs of the converter
 * happen in memory, with faults placed at exact bytes or steps. An opened input works on a copy of
 * its file's bytes, while an output gathers its bytes apart and enters the file system's maps when
 * it is put in place. A run takes over the file system it is given and hands it back in its
 * outcome, so that runs can be chained on the same files. Two outcomes can then be compared, and
 * several runs of one name each can be added up into one outcome. One mutex guards the bytes read
 * and written.
 */
#include "support/memory_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>

#include "run/driver.h"

namespace ng2orv::testing {

namespace {

// Reads and writes may come from several threads at once: they meet in
// the file system's counts.
std::mutex counts;

// Counts its passes over the file: the first lasts until the first rewind(), and some faults act
// in a given pass or from the second on. The bytes are its own copy, so a later change to the file
// system's map does not reach an input already open.
class MemoryInput : public InputFile {
 public:
  // The offsets are SIZE_MAX where there is no fault, which no read position reaches. A pass of 0
  // likewise means no memory fault, as passes count from 1.
  struct Faults {
    std::size_t piece;
    bool failFirst;
    std::size_t failAt;
    std::size_t failConversionAt;
    std::size_t shrinkAt;
    int outOfMemoryPass;
    std::size_t outOfMemoryAt;
    ReadPlan plan;
  };
  MemoryInput(const MemoryFileSystem& fs, std::string name, std::string bytes, Faults faults)
      : fs_(fs), name_(std::move(name)), bytes_(std::move(bytes)), f_(faults) {}
  // A read is cut short at the nearest fault, so the bytes before it are still handed out and the
  // next read meets it. With failAt 100, a piece of 65536 and a buffer of 4096, a longer file
  // gives 100 bytes at first, then -1.
  std::ptrdiff_t read(std::span<std::uint8_t> buf) override {
    const std::lock_guard<std::mutex> lock(counts);
    const std::size_t failAt = this->failAt();
    // Checked before the end of the file: a fault placed exactly at the file's length turns the
    // final 0 into a failure. It also wins over a memory fault at the same offset.
    if (f_.failFirst || at_ >= failAt) return -1;
    const std::size_t oomAt = pass_ == f_.outOfMemoryPass ? f_.outOfMemoryAt : SIZE_MAX;
    if (at_ >= oomAt) throw std::bad_alloc();
    // From the second pass on the file may end earlier than in the first, as if it had been cut
    // short between them.
    const std::size_t size = pass_ >= 2 ? std::min(bytes_.size(), f_.shrinkAt) : bytes_.size();
    if (at_ >= size) return 0;
    const std::size_t n = std::min({buf.size(), f_.piece, size - at_, failAt - at_, oomAt - at_});
    std::memcpy(buf.data(), bytes_.data() + at_, n);
    at_ += n;
    fs_.bytesRead += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  // Follows the same rules as read(), but from the given offset: at_ stays where it is, so reads
  // in order are not disturbed. The pass is still the one that rewind() has counted, whatever the
  // offset.
  std::ptrdiff_t readAt(std::int64_t offset, std::span<std::uint8_t> buf) override {
    const std::lock_guard<std::mutex> lock(counts);
    if (f_.failFirst || offset < 0) return -1;
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t failAt = this->failAt();
    if (at >= failAt) return -1;
    const std::size_t oomAt = pass_ == f_.outOfMemoryPass ? f_.outOfMemoryAt : SIZE_MAX;
    if (at >= oomAt) throw std::bad_alloc();
    const std::size_t size = pass_ >= 2 ? std::min(bytes_.size(), f_.shrinkAt) : bytes_.size();
    if (at >= size) return 0;
    const std::size_t n = std::min({buf.size(), f_.piece, size - at, failAt - at, oomAt - at});
    std::memcpy(buf.data(), bytes_.data() + at, n);
    fs_.bytesRead += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  bool rewind() override {
    at_ = 0;
    ++pass_;
    return true;
  }
  // The full length in each pass, even where shrinkAt makes the later passes end sooner.
  std::int64_t length() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::string failure() const override { return std::strerror(EIO); }
  // Only the other name needs resolving, since name_ was resolved when the file was opened. A link
  // to the open file therefore counts as the same file.
  bool isSameFileAs(const std::string& name) const override { return fs_.resolve(name) == name_; }
  ReadPlan readPlan() const override { return f_.plan; }

 private:
  // The conversion's own fault joins in from the second pass; the first pass knows only the
  // general one.
  std::size_t failAt() const {
    return pass_ >= 2 ? std::min(f_.failAt, f_.failConversionAt) : f_.failAt;
  }

  const MemoryFileSystem& fs_;
  std::string name_;  // as resolved
  std::string bytes_;
  Faults f_;
  std::size_t at_ = 0;
  // The scan reads on from the first read of all; each rewind starts the
  // next pass.
  int pass_ = 1;
};


// Nothing is visible under the output's name until putInPlace(). To be able to restore what stood
// there, prepare(true) has to come before it, as putInPlace() overwrites the entry. After that
// either takeBack() restores the earlier entry or keepEarlierAs() or dropEarlier() gives it up.
class MemoryOutput : public OutputFile {
 public:
  MemoryOutput(MemoryFileSystem& fs, std::string name, bool fail, bool failFirst, bool failClose,
               bool failReplace)
      : fs_(fs), name_(std::move(name)), fail_(fail), failFirst_(failFirst), failClose_(failClose),
        failReplace_(failReplace), inBackground_(fs.backgroundWrites) {}
  // Fixed when the output is made: a later change of backgroundWrites does not reach an open
  // output.
  std::uint64_t writeBehindAfter() const override { return inBackground_ ? 0 : kNever; }
  bool write(std::string_view bytes) override {
    const std::lock_guard<std::mutex> lock(counts);
    // The error is set ahead of the checks, so failure() has its text whichever of them returns
    // false.
    error_ = ENOSPC;
    if (fail_) return false;
    if (failFirst_) {
      // Clears itself, so the same write succeeds when tried again. A refused write adds nothing
      // to the bytes or to the count.
      failFirst_ = false;
      return false;
    }
    bytes_ += bytes;
    fs_.bytesWritten += bytes.size();
    return true;
  }
  bool close() override {
    error_ = ENOSPC;
    return !failClose_;
  }
  bool prepare(bool keepEarlier) override {
    if (!keepEarlier) return true;
    // What stood there, for takeBack() and a backup.
    const auto file = fs_.files.find(name_);
    // A link is remembered as a link, not as the file it leads to, so it can be put back as it
    // was.
    if (file != fs_.files.end()) earlierFile_ = file->second;
    const auto link = fs_.links.find(name_);
    if (link != fs_.links.end()) earlierLink_ = link->second;
    return true;
  }
  bool putInPlace(bool mayReplace) override {
    error_ = EACCES;
    // Comes before the look at the existing entry: a name set to fail reports EACCES even where
    // EEXIST would apply too.
    if (failReplace_) return false;
    if (!mayReplace && fs_.hasEntry(name_)) {
      error_ = EEXIST;
      return false;
    }
    // The new file takes the place of the link itself and leaves the link's target alone. If the
    // link stayed, resolve() would still lead readers of this name to the old target.
    fs_.links.erase(name_);
    fs_.files[name_] = std::move(bytes_);
    placed_ = true;
    return true;
  }
  // Does nothing, successfully, if the output was not put in place. A failure changes nothing, so
  // the call can be repeated. Without an earlier entry remembered, the output is just removed.
  bool takeBack() override {
    if (!placed_) return true;
    if (fs_.failTakeBack.count(name_)) {
      error_ = EBUSY;
      return false;
    }
    fs_.files.erase(name_);
    if (earlierFile_) fs_.files[name_] = *earlierFile_;
    if (earlierLink_) fs_.links[name_] = *earlierLink_;
    earlierFile_.reset();
    earlierLink_.reset();
    placed_ = false;
    return true;
  }
  // For guide.txt with an earlier entry this is ".guide.txt.kept". It is only a name to report: no
  // such entry is added to the maps.
  std::string earlierKeptAs() const override {
    return earlierFile_ || earlierLink_ ? "." + name_ + ".kept" : std::string();
  }
  // On failure the earlier entry is still held, and takeBack() can restore it. On success it is
  // let go, so a later takeBack() removes the output without bringing the old one back.
  bool keepEarlierAs(const std::string& backup, bool mayReplace) override {
    if (fs_.failBackup.count(backup)) {
      error_ = EBUSY;
      return false;
    }
    if (!mayReplace && fs_.hasEntry(backup)) {
      error_ = EEXIST;
      return false;
    }
    fs_.links.erase(backup);
    fs_.files.erase(backup);
    if (earlierFile_) fs_.files[backup] = *earlierFile_;
    if (earlierLink_) fs_.links[backup] = *earlierLink_;
    dropEarlier();
    return true;
  }
  void dropEarlier() override {
    earlierFile_.reset();
    earlierLink_.reset();
  }
  std::string failure() const override { return std::strerror(error_); }

 private:
  MemoryFileSystem& fs_;
  std::string name_;
  std::string bytes_;
  bool fail_;
  bool failFirst_;
  bool failClose_;
  bool failReplace_;
  bool inBackground_;
  bool placed_ = false;
  std::optional<std::string> earlierFile_;
  std::optional<std::string> earlierLink_;
  int error_ = 0;
};

// A name without an entry gives SIZE_MAX, the offset that stands for no fault.
std::size_t offsetIn(const std::map<std::string, std::size_t>& m, const std::string& name) {
  const auto it = m.find(name);
  return it == m.end() ? SIZE_MAX : it->second;
}

}  // namespace

// Follows one link only: with a leading to b and b to c, a resolves to b.
std::string MemoryFileSystem::resolve(const std::string& name) const {
  const auto it = links.find(name);
  return it == links.end() ? name : it->second;
}

std::unique_ptr<InputFile> MemoryFileSystem::openRead(const std::string& name,
                                                      std::string& reason) {
  // Recorded before the checks and under the name asked for, so refused opens are in the list too,
  // and links appear unresolved.
  opened.push_back("r " + name);
  const std::string file = resolve(name);
  auto it = files.find(file);
  // This check comes first, so a name in refuseRead or notRegular needs an entry in files as well
  // to give its own reason.
  if (it == files.end()) {
    reason = std::strerror(ENOENT);
    return nullptr;
  }
  if (refuseRead.count(file)) {
    reason = std::strerror(EACCES);
    return nullptr;
  }
  if (notRegular.count(file)) {
    reason = kNotRegularFile;
    return nullptr;
  }
  const auto oom = outOfMemoryAt.find(file);
  // The values go by position and must keep the order of the fields of Faults; several share a
  // type, so a swap would still compile. The memory fault is a pair of pass and offset.
  const MemoryInput::Faults faults{readPiece,
                                   failFirstRead.count(file) > 0,
                                   offsetIn(failReadsAt, file),
                                   offsetIn(failConversionReadsAt, file),
                                   offsetIn(shrinkAt, file),
                                   oom == outOfMemoryAt.end() ? 0 : oom->second.first,
                                   oom == outOfMemoryAt.end() ? SIZE_MAX : oom->second.second,
                                   readPlan};
  return std::make_unique<MemoryInput>(*this, file, it->second, faults);
}

std::string MemoryFileSystem::outputRefusal(const std::string& name) {
  if (directories.count(name)) return std::strerror(EISDIR);
  if (notRegular.count(name)) return kNotRegularFile;
  // A link is accepted even if its target refuses writes, because the output replaces the link and
  // does not write through it.
  if (links.count(name)) return "";
  if (files.count(name) && refuseWrite.count(name)) return std::strerror(EACCES);
  return "";
}

std::string MemoryFileSystem::backupRefusal(const std::string& backup) {
  if (directories.count(backup)) return std::strerror(EISDIR);
  if (notRegular.count(backup)) return kNotRegularFile;
  return "";
}

std::unique_ptr<OutputFile> MemoryFileSystem::createOutput(const std::string& name,
                                                          std::string& reason) {
  // As with reads, a refused creation is recorded too.
  opened.push_back("w " + name);
  if (cannotCreate.count(name)) {
    reason = std::strerror(EACCES);
    return nullptr;
  }
  return std::make_unique<MemoryOutput>(*this, name, failWrites.count(name) > 0,
                                        failFirstWrite.count(name) > 0, failClose.count(name) > 0,
                                        failReplace.count(name) > 0);
}

std::string MemoryFileSystem::directoryRefusal(const std::string& directory) {
  std::string d = directory;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  // Trailing slashes are gone by now, except that "/" itself stays. Links are not followed here: a
  // link to a directory gives ENOTDIR.
  if (directories.count(d)) return "";
  return std::strerror(hasEntry(d) ? ENOTDIR : ENOENT);
}

// signalHolds counts the calls that hold, in total, and does not go down on release; signalsHeld
// is the present state.
void MemoryFileSystem::holdSignals(bool hold) {
  if (hold) ++signalHolds;
  signalsHeld = hold;
}

std::unique_ptr<InputFile> MemoryFileSystem::openRead(const std::string& name) {
  std::string reason;
  return openRead(name, reason);
}

EntryLookup MemoryFileSystem::lookUpEntry(const std::string& name) {
  EntryLookup found;
  // A lookup that fails returns before exists is worked out, so failure has to be looked at first.
  if (const auto failure = lookUpFailures.find(name); failure != lookUpFailures.end()) {
    found.failure = failure->second;
    return found;
  }
  found.exists = files.count(name) > 0 || notRegular.count(name) > 0 ||
                 directories.count(name) > 0 || links.count(name) > 0;
  return found;
}

// Makes each missing parent first: "a/b/" adds "a", then "a/b". Only directories new to this call
// go into made. If a part turns out to be something else, those made before it stay, and made
// lists them for the caller to undo.
std::string MemoryFileSystem::makeDirectories(const std::string& directory, std::vector<std::string>& made) {
  std::string d = directory;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (d.empty()) return std::strerror(ENOENT);
  // Starting at 1 keeps the leading slash of an absolute path from giving an empty part: "/a/b"
  // yields "/a" and "/a/b".
  for (std::size_t end = 1; end <= d.size(); ++end) {
    if (end < d.size() && d[end] != '/') continue;
    const std::string part = d.substr(0, end);
    if (directories.count(part)) continue;
    if (hasEntry(part)) return std::strerror(ENOTDIR);
    directories.insert(part);
    made.push_back(part);
  }
  return "";
}

void MemoryFileSystem::removeIfEmpty(const std::string& directory) {
  // The slash keeps a mere common beginning from counting: "outer/x" is not inside "out". A
  // directory within also keeps its parent, so nested ones have to be removed from the innermost
  // outwards.
  const std::string inside = directory + "/";
  const auto within = [&](const std::string& name) { return name.compare(0, inside.size(), inside) == 0; };
  for (const auto& [name, bytes] : files) {
    if (within(name)) return;
  }
  for (const auto& [name, file] : links) {
    if (within(name)) return;
  }
  for (const std::set<std::string>* names : {&notRegular, &directories}) {
    for (const std::string& name : *names) {
      if (within(name)) return;
    }
  }
  directories.erase(directory);
}

bool MemoryFileSystem::isSameFile(const std::string& a, const std::string& b) {
  const std::string file = resolve(a);
  // Two equal names are not the same file when no such file exists.
  return file == resolve(b) && files.count(file) > 0;
}

bool MemoryFileSystem::isFile(const std::string& name) {
  const std::string file = resolve(name);
  return (files.count(file) > 0 || notRegular.count(file) > 0) && directories.count(file) == 0;
}

// The directory is taken as a plain prefix and so needs its closing slash: "out/" gives "a.txt"
// for "out/a.txt" and passes over "out/sub/b". The names come in falling order, so a caller that
// needs another has to sort them.
std::vector<std::string> MemoryFileSystem::entryNames(const std::string& directory) {
  ++listings[directory];
  std::vector<std::string> names;
  auto add = [&](const std::string& path) {
    if (path.size() <= directory.size() || path.compare(0, directory.size(), directory) != 0) return;
    const std::string rest = path.substr(directory.size());
    if (rest.find('/') == std::string::npos) names.push_back(rest);
  };
  for (const auto& [path, bytes] : files) add(path);
  for (const auto& path : notRegular) add(path);
  for (const auto& path : directories) add(path);
  for (const auto& [path, target] : links) add(path);
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

// Reads the first error report on standard output: "\n\nERROR 12: x\n" gives code 12 and the line
// "ERROR 12: x". A mark followed by no digits, or by 0, counts as no report.
ReportedError RunOutcome::error() const {
  const std::string mark = "\n\nERROR ";
  const std::size_t at = out.find(mark);
  if (at == std::string::npos) return {};
  ReportedError e;
  for (std::size_t i = at + mark.size(); i < out.size() && out[i] >= '0' && out[i] <= '9'; ++i) {
    e.code = 10 * e.code + (out[i] - '0');
  }
  if (e.code == 0) return {};
  // Skips the two line breaks of the mark, so that the line starts at the word ERROR.
  const std::size_t from = at + 2;
  const std::size_t end = out.find('\n', from);
  e.line = out.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return e;
}

RunOutcome runInMemory(const std::string& database, RunSetup setup) {
  RunOutcome r;
  r.files = std::move(setup.files);
  // With no database name the files are used as they came, and the database bytes are ignored.
  if (!setup.databaseName.empty()) r.files.files[setup.databaseName] = database;
  MemoryConsole console;
  console.stdoutFile = setup.stdoutFile;
  console.stderrFile = setup.stderrFile;
  console.stdoutTerminal = setup.terminals;
  console.stderrTerminal = setup.terminals;
  RunIo io{console, r.files, [&setup](const std::string& name) -> std::optional<std::string> {
              const auto found = setup.environment.find(name);
              if (found == setup.environment.end()) return std::nullopt;
              return found->second;
            }};
  std::vector<std::string> args = std::move(setup.args);
  args.insert(args.begin(), "ng2orv");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so the program name has to be inserted before this
  // loop; args must not change until the run is over.
  for (auto& a : args) argv.push_back(a.data());
  r.status = runConverter(argv, io, &r.counts, setup.parallel ? &*setup.parallel : nullptr);
  r.out = console.stdoutText();
  r.echo = console.stderrText();
  return r;
}

// Names the first difference, or returns an empty string when there is none. The cheap and telling
// checks come first, so a differing status is reported rather than what followed from it.
std::string runDifference(const RunOutcome& a, const RunOutcome& b) {
  if (a.status != b.status) {
    return "status " + std::to_string(a.status) + " against " + std::to_string(b.status);
  }
  if (a.out != b.out) return "standard output";
  if (a.echo != b.echo) return "standard error";
  if (a.files.files.size() != b.files.files.size()) return "the number of files";
  // Looking in one direction is enough: the numbers of files are equal here, so a name missing
  // from the first would leave one missing from the second.
  for (const auto& [name, bytes] : a.files.files) {
    const auto other = b.files.files.find(name);
    if (other == b.files.files.end()) return "the file " + name + ": absent in the second";
    if (other->second != bytes) {
      return "the file " + name + ": " + std::to_string(bytes.size()) + " against " +
             std::to_string(other->second.size()) + " bytes";
    }
  }
  if (a.files.opened != b.files.opened) return "the files opened";
  if (a.counts.bytesRead != b.counts.bytesRead) return "the bytes read";
  if (a.counts.tableProbes != b.counts.tableProbes) return "the table's probes";
  if (a.counts.tableSteps != b.counts.tableSteps) return "the table's steps";
  if (a.counts.tableOperations != b.counts.tableOperations) return "the table's operations";
  // Both have the same status here. How much a failed run wrote before it stopped does not count
  // as a difference.
  if (a.status == 0 && a.files.bytesWritten != b.files.bytesWritten) return "the bytes written";
  return {};
}

// Puts together, from runs of one name each, an outcome for the whole list: headed outputs in
// order, then the failure lines of all names, then a summary such as "ng2orv: 2 converted (1 with
// warnings), 1 failed". Each name sees the files that the runs before it left.
RunOutcome runEachAlone(const std::vector<std::string>& options,
                        const std::vector<std::string>& names, MemoryFileSystem files,
                        bool test, bool noClobber) {
  RunOutcome all;
  all.status = 0;
  all.files = std::move(files);
  std::string failures;
  int converted = 0;
  int warned = 0;
  int failed = 0;
  int skipped = 0;
  for (const std::string& name : names) {
    std::vector<std::string> args = options;
    args.push_back("--");
    args.push_back(name);
    // The same run, quiet, on the same files: the line that tells its
    // failure, if any.
    std::vector<std::string> quietArgs = args;
    quietArgs.insert(quietArgs.begin(), "-q");
    // Works on a copy of the files, so that the run proper does not meet outputs the quiet one has
    // made, and the list of opened files holds only the proper runs.
    const RunOutcome quiet =
        runInMemory("", {.args = quietArgs, .databaseName = "", .files = all.files});
    failures += quiet.echo;
    RunOutcome r =
        runInMemory("", {.args = args, .databaseName = "", .files = std::move(all.files)});
    all.out += "==> " + name + " <==\n" + r.out;
    // Alone, a run ends with the quiet run's lines, its echo closed by a
    // line break before them.
    std::string echo = r.echo;
    // Cuts the quiet run's lines off the end, as they are already in failures. With "abc\nW\n"
    // against a quiet "W\n", "abc" is left and gets its line break back below.
    if (echo.size() >= quiet.echo.size() &&
        echo.compare(echo.size() - quiet.echo.size(), quiet.echo.size(), quiet.echo) == 0) {
      echo.resize(echo.size() - quiet.echo.size());
      if (!quiet.echo.empty() && !echo.empty() && echo.back() == '\n') echo.pop_back();
    } else {
      // Takes the echo's place so that a comparison with the expected text fails and shows why.
      echo = "<the run's echo does not end with the lines of its quiet run>";
    }
    if (!echo.empty()) all.echo += echo + "\n";
    if (r.status != 0) {
      all.status = 1;
      ++failed;
    } else if (r.out.find("\nskipped: '") != std::string::npos) {
      ++skipped;
    } else {
      ++converted;
      if (quiet.echo.find(": warning: ") != std::string::npos) ++warned;
    }
    // Sums the proper runs only; the quiet ones would count each name twice.
    all.counts.bytesRead += r.counts.bytesRead;
    all.counts.tableProbes += r.counts.tableProbes;
    all.counts.tableSteps += r.counts.tableSteps;
    all.counts.tableOperations += r.counts.tableOperations;
    all.counts.tableSlots += r.counts.tableSlots;
    // Hands the files on to the next name; all.files was moved from when this run started.
    all.files = std::move(r.files);
  }
  all.echo += failures + "ng2orv: " + std::to_string(converted) + (test ? " passed" : " converted");
  if (warned > 0) all.echo += " (" + std::to_string(warned) + " with warnings)";
  all.echo += ", " + std::to_string(failed) + " failed";
  if (noClobber && !test) all.echo += ", " + std::to_string(skipped) + " skipped";
  all.echo += "\n";
  return all;
}

}  // namespace ng2orv::testing
