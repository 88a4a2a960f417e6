// Everything the converter asks of the system: the console, the files
// (databases, outputs, queries, directories), the helper threads, the
// memory left, and the signals that end a run. The real program wires the
// console and the files to the process's streams and the current
// directory (system.h, one implementation per system in posix/ and
// windows/); tests and the fuzzer wire them to memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ng2orv {

// --- Paths ---------------------------------------------------------------

// True for a byte that ends a directory part on this system: '/', and on
// Windows also '\' and the ':' of a drive letter.
bool isDirectorySeparator(char c);

// Where the file part of a path begins: after its last directory separator.
std::size_t fileNameStart(const std::string& path);

// A file in a directory: directory + '/' + file, with no '/' added after a
// directory that ends in a separator, and the file alone for "".
std::string pathIn(const std::string& directory, const std::string& file);

// Why a database that is no regular file is not read, and why an output
// name taken by one (a FIFO, a device, a socket) is not written.
inline constexpr const char* kNotRegularFile = "not a regular file";

// The blocks in which a database on disk is read ahead: each one costs a
// thread that reads them a wake-up.
inline constexpr std::size_t kDiskBlockBytes = std::size_t{1} << 20;

// A file on disk is read ahead, or written behind, on a thread only past
// this many bytes: a smaller one is done sooner than a thread starts.
inline constexpr std::uint64_t kThreadWorthBytes = 4 * std::uint64_t{kDiskBlockBytes};

// How the reader is to read a file, as the file asks.
struct ReadPlan {
  enum class Way : std::uint8_t {
    // A block at a time as the bytes are needed, and ahead of them across
    // a block's end when a walk asks for a whole stretch at once.
    InPlace,
    // The same, but never ahead of what each read hands out: every text is
    // then walked byte by byte, which lets a whole run be held equal to
    // its definition.
    AsHandedOut,
    // Ahead of the passes, by `threads` threads of the reader's own, in
    // blocks of `blockBytes` (the file's readAt is then called from several
    // threads at once).
    AheadOnThreads,
  };
  Way way = Way::InPlace;
  std::size_t blockBytes = 0;  // AheadOnThreads only
  unsigned threads = 2;        // AheadOnThreads only, 1 to kMostReadThreads

  static constexpr unsigned kMostReadThreads = 4;
  static constexpr ReadPlan inPlace() { return {}; }
  static constexpr ReadPlan asHandedOut() { return {Way::AsHandedOut, 0}; }
  static constexpr ReadPlan aheadOnThreads(std::size_t blockBytes, unsigned threads = 2) {
    return {Way::AheadOnThreads, blockBytes, threads};
  }
};

// How a large file on disk is read ahead, by the processors the process
// may use: the system's copies from its cache run side by side on as many
// as four threads while the run walks the bytes on another, in blocks of
// 1 MiB for two threads and 512 KiB for four, so that the blocks in flight
// take 4 MiB either way.
constexpr ReadPlan diskReadPlan(unsigned processors) {
  const unsigned threads = processors >= 5 ? 4 : 2;
  return ReadPlan::aheadOnThreads(2 * kDiskBlockBytes / threads, threads);
}

// A database opened for binary reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to buf.size() bytes. Returns the count read, 0 at the end of the
  // file, or -1 when the read fails.
  virtual std::ptrdiff_t read(std::span<std::uint8_t> buf) = 0;
  // Reads up to buf.size() bytes from the offset on, leaving the place of
  // read() as it was. Returns the count read, 0 past the end, or -1. Safe
  // from several threads at once, with one another and with failure().
  virtual std::ptrdiff_t readAt(std::int64_t offset, std::span<std::uint8_t> buf) = 0;
  // Back to the first byte. False when the file cannot be repositioned.
  virtual bool rewind() = 0;
  // The length of the open file as the file system reports it.
  virtual std::int64_t length() = 0;
  // The system's reason for the last read or rewind that failed.
  virtual std::string failure() const = 0;
  // True when `name` leads to this very file: another name for it (a hard
  // link) or a symbolic link to it.
  virtual bool isSameFileAs(const std::string& name) const = 0;
  // How the reader is to read the file.
  virtual ReadPlan readPlan() const { return ReadPlan::inPlace(); }
};

// A new file for binary writing, made under a name of its own for the name
// it is to take: that name's entry stays as it was until the file is put
// in its place. Writes are passed on at once; the writer above it does the
// buffering. A file that is never put in place is removed.
//
// Once closed, the commit (commit.h) takes the file through the steps
// below, in their order; each step that fails says why in failure().
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // False when not every byte could be written.
  virtual bool write(std::string_view bytes) = 0;
  // Closes the file; false when the close reports an error.
  virtual bool close() = 0;
  // Makes the closed file ready to take its name, before any name is
  // changed: its mode (that of the file it replaces, else that of a new
  // file), and, where it replaces a file, its blocks on their way to the
  // disk, so that putting it in place waits on nothing. With `keepEarlier`,
  // what stands at the name (a file, or a symbolic link itself) is linked
  // to a hidden name of its own, which takeBack() and keepEarlierAs() use;
  // nothing is linked where the name has no entry. Without it, the file
  // replaced may be held open until dropEarlier(), so that the rename over
  // it frees none of its blocks.
  virtual bool prepare(bool keepEarlier) = 0;
  // Puts the file in place of its name. With `mayReplace`, it replaces
  // what stands there (a symbolic link itself, never what it leads to);
  // without, an entry of that name, even one that appeared after any
  // check, makes it fail with the reason "File exists". On failure the
  // file is removed.
  virtual bool putInPlace(bool mayReplace) = 0;
  // Once put in place: leaves the name as it was before. The earlier entry
  // kept by prepare() goes back; where there was none, the file is removed,
  // but only when the name still leads to it: another run's file that took
  // the name meanwhile stays. False, failure() saying why, when it cannot
  // be done; earlierKeptAs() then names where the earlier entry is.
  virtual bool takeBack() = 0;
  // The hidden name (with its directory part) under which the earlier
  // entry is kept, "" when none is.
  virtual std::string earlierKeptAs() const = 0;
  // Gives the earlier entry kept by prepare() the name `backup` in the same
  // directory: replacing an entry of that name with `mayReplace`, else
  // failing with "File exists" when there is one. False when it fails; the
  // entry then stays under its hidden name.
  virtual bool keepEarlierAs(const std::string& backup, bool mayReplace) = 0;
  // Lets go of the earlier entry kept or held open by prepare(), once the
  // outputs of the run are all in place, or once they cannot be.
  virtual void dropEarlier() = 0;
  // The system's reason for the last step that failed.
  virtual std::string failure() const = 0;
  // After how many bytes written the writer may pass its buffers on from a
  // thread of its own while the run goes on (the file's calls then come
  // from two threads, never two at once); kNever: it writes in place.
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  virtual std::uint64_t writeBehindAfter() const { return kNever; }
};

// What a look at one name found: an entry of any type, none, or a reason
// why it cannot be told.
struct EntryLookup {
  bool exists = false;
  std::string failure;  // the system's reason; "" when the look succeeded
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Null when the file cannot be opened for reading; `reason` then says
  // why: the system's reason, or kNotRegularFile for anything but a
  // regular file (a directory, a FIFO, a device). Opening never blocks.
  virtual std::unique_ptr<InputFile> openRead(const std::string& name, std::string& reason) = 0;
  // Why no new file may take the place of `name`, checked before any
  // output is created; empty when one may: there is no such entry, it is
  // a symbolic link (which is replaced, not followed), or it is a regular
  // file that the user may write. Otherwise the system's reason ("Is a
  // directory", "Permission denied", ...) or kNotRegularFile.
  virtual std::string outputRefusal(const std::string& name) = 0;
  // Why an earlier entry may not be kept under the name `backup`, checked
  // before any output is created: empty when there is no such entry, or
  // it is a regular file or a symbolic link, which the backup replaces;
  // otherwise "Is a directory", kNotRegularFile, or the reason a sticky
  // directory gives.
  virtual std::string backupRefusal(const std::string& backup) = 0;
  // A new, empty file in the directory of `name` (the current one for a
  // name without a directory part) that is to take the place of `name`,
  // created under a temporary name that no entry had; null when it cannot
  // be created, `reason` then giving the system's reason.
  virtual std::unique_ptr<OutputFile> createOutput(const std::string& name, std::string& reason) = 0;
  // While held, every signal that ends a run and can be caught waits, a
  // crash signal sent by another process too; the helper threads must be
  // done first, as they take no signal but their own faults. Held for a
  // file's creation and, by the commit, for the putting in place of a
  // run's outputs. Not nested.
  virtual void holdSignals(bool hold) = 0;
  // Why no output can be written into `directory`: empty when it is an
  // existing directory (or a link to one), otherwise the system's reason,
  // "Not a directory" for anything else that exists.
  virtual std::string directoryRefusal(const std::string& directory) = 0;
  // Makes `directory` with each missing parent, as mkdir -p does; empty
  // when it exists or was made, otherwise the reason of the step that
  // failed. Adds each directory it made to `made`, outermost first.
  virtual std::string makeDirectories(const std::string& directory, std::vector<std::string>& made) = 0;
  // Removes `directory` when it holds nothing; else, or where it cannot be
  // removed, it stays.
  virtual void removeIfEmpty(const std::string& directory) = 0;
  // Whether the directory holds an entry of that name, of any type: a
  // directory or a dangling symbolic link counts.
  virtual EntryLookup lookUpEntry(const std::string& name) = 0;
  // The same, taking a name that cannot be looked at for an entry.
  bool hasEntry(const std::string& name) {
    const EntryLookup found = lookUpEntry(name);
    return found.exists || !found.failure.empty();
  }
  // True when both names lead, through any symbolic links, to one existing
  // file: the same names, or other names (hard or symbolic links) for it.
  virtual bool isSameFile(const std::string& a, const std::string& b) = 0;
  // True when the name leads, through any symbolic links, to an entry that
  // is not a directory: a regular file, or a FIFO or device (which opening
  // then refuses). False for a dangling link or no entry at all.
  virtual bool isFile(const std::string& name) = 0;
  // The names of the entries of a directory ("" is the current one), in
  // any order; none when it cannot be read.
  virtual std::vector<std::string> entryNames(const std::string& directory) = 0;
  // The names a name argument stands for. A shell expands the patterns of a
  // command line before the program sees them; where the system's shell
  // does not (Windows' command prompt), `*` and `?` in the file part are
  // matched here, ignoring case, and the matches come in byte order
  // ignoring ASCII case. A pattern that matches nothing, and every other
  // argument, stands for itself.
  virtual std::vector<std::string> namesMatching(const std::string& argument) {
    return {argument};
  }
};

// Console writes are never examined: a full disk or a closed pipe on
// standard output never stops a conversion.
class Console {
 public:
  virtual ~Console() = default;
  // Standard output: every message of the run.
  virtual void out(std::string_view text) = 0;
  // Pushes what standard output holds to its device.
  virtual void flushOut() = 0;
  // The screen apart from standard output (standard error): the menu echo,
  // the guide's own bytes. On a terminal its control bytes are shown as
  // '?', so that a guide cannot steer the terminal.
  virtual void echo(std::string_view text) = 0;
  // A message of the program's own on standard error, as it stands: the
  // refusal of an unknown option.
  virtual void err(std::string_view text) = 0;
  // Which of the streams lead to the file `name`: kOutStream, kErrStream,
  // both or neither.
  static constexpr int kOutStream = 1;
  static constexpr int kErrStream = 2;
  virtual int streamsOnFile(const std::string& name) const = 0;
  // A name (an argument, a file's path, a directory) as a message on that
  // stream shows it: on a terminal, without the bytes by which a terminal
  // takes commands (shownOnTerminal); elsewhere as it is.
  virtual std::string shown(std::string_view name, int stream) const {
    (void)stream;
    return std::string(name);
  }
};

struct RunIo {
  Console& console;
  FileSystem& files;
  // The variables of the process's environment: the value of the one
  // named, none when it is not set. Empty: no variable is set.
  std::function<std::optional<std::string>(const std::string&)> environment;
};

// --- Threads, memory and signals -----------------------------------------

// The stack of a helper thread. The deepest of their work, as measured (a
// read that fails, with the text of its reason), takes 12 KiB of it,
// 10 KiB under the sanitizers, and a crash signal's frame and handler on
// top of it 4 KiB more; the system's usual 8 MiB would count against a
// limit on the process's data.
inline constexpr std::size_t kHelperStackBytes = std::size_t{64} << 10;

// A thread of the program's own beside the main one: the reader's, which
// read the database ahead of the passes, and a writer's, which passes an
// output on while the next part is converted. It takes no signal but those
// of its own faults: every signal sent to the process reaches the main
// thread, which holds the ending ones back while the outputs are put in
// place, and a crash on the thread runs the handler there, which removes
// the temporary outputs before the process ends.
class HelperThread {
 public:
  HelperThread() = default;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  // Waits for the work to end, when it was started: its owner must have
  // told it to end.
  ~HelperThread() { join(); }

  // Starts `work` on the thread. False, with no thread started, when the
  // system has none to give (a limit on threads or on memory): the caller
  // then does the work itself.
  // A thread whose work needs more than kHelperStackBytes is given
  // `stackBytes`.
  template <class Work>
  bool start(Work work, std::size_t stackBytes = kHelperStackBytes) {
    if (task_) return false;
    std::unique_ptr<Task> task(new (std::nothrow) WorkTask<Work>(std::move(work)));
    if (!task || !startTask(*task, stackBytes)) return false;
    task_ = std::move(task);
    return true;
  }

  bool joinable() const { return task_ != nullptr; }
  void join();

  // What the system's thread runs: the task handed to it by startTask().
  static void runTask(void* task) noexcept;

 private:
  // The work, held by the thread that starts it and freed there once it
  // has ended: the helper thread needs no memory of the heap but for the
  // text of a failure's reason (a thread's first allocation takes an
  // arena of its own).
  struct Task {
    virtual ~Task() = default;
    virtual void run() = 0;
  };
  template <class Work>
  struct WorkTask final : Task {
    explicit WorkTask(Work w) : work(std::move(w)) {}
    void run() override { work(); }
    Work work;
  };
  // Starts the system's thread on the task, with the helper's stack and
  // signal mask; false when none is given.
  bool startTask(Task& task, std::size_t stackBytes);

  std::uintptr_t handle_ = 0;  // the system's handle of the thread
  std::unique_ptr<Task> task_;
};

// Memory that only makes a run faster (the blocks read ahead, the second
// buffer written behind) is taken only when as much again is left beside
// it: the rest of the run needs memory in place too (the outputs' buffers,
// the section table), and a run that fits in place must not fail for the
// memory taken to go faster. Whether `bytes` more could be had now; they
// are given back at once, untouched.
bool memoryLeft(std::size_t bytes);

// The processors that the process may run on (its affinity), at least 1.
unsigned usableProcessors();

}  // namespace ng2orv
