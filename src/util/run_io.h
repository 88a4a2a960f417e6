// The converter's only contact with the outside world: the console and the
// file system. The real program wires these to the process's streams and the
// current directory; tests and the fuzzer wire them to memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ng2orv {

// Why a database that is no regular file is not read, and why an output
// name taken by one (a FIFO, a device, a socket) is not written.
inline constexpr const char* kNotRegularFile = "not a regular file";

// The blocks in which a database on disk is read ahead: each one costs a
// thread that reads them a wake-up.
inline constexpr std::size_t kDiskBlockBytes = std::size_t{1} << 20;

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
    // Ahead of the passes, by threads of the reader's own, in blocks of
    // `blockBytes` (the file's readAt is then called from several threads
    // at once).
    AheadOnThreads,
  };
  Way way = Way::InPlace;
  std::size_t blockBytes = 0;  // AheadOnThreads only

  static constexpr ReadPlan inPlace() { return {}; }
  static constexpr ReadPlan asHandedOut() { return {Way::AsHandedOut, 0}; }
  static constexpr ReadPlan aheadOnThreads(std::size_t blockBytes) {
    return {Way::AheadOnThreads, blockBytes};
  }
};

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
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // False when not every byte could be written.
  virtual bool write(std::string_view bytes) = 0;
  // Closes the file; false when the close reports an error.
  virtual bool close() = 0;
  // Once closed: puts the file in place of its name. With `mayReplace`, it
  // replaces what stands there (a symbolic link itself, never what it leads
  // to); without, an entry of that name, even one that appeared after any
  // check, makes it fail with the reason "File exists". False when it
  // fails; the file is then removed.
  virtual bool putInPlace(bool mayReplace) = 0;
  // Once put in place: takes the file out of its name again, leaving the
  // name as it was before, where that can be done (an entry that did not
  // exist is removed). False when it cannot be.
  virtual bool takeBack() = 0;
  // Once the outputs of the run are all in place: lets go of what
  // takeBack() would have needed.
  virtual void settle() {}
  // The system's reason for the last write, close or putInPlace that failed.
  virtual std::string failure() const = 0;
  // After how many bytes written the writer may pass its buffers on from a
  // thread of its own while the run goes on (the file's calls then come
  // from two threads, never two at once); kNever: it writes in place.
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  virtual std::uint64_t writeBehindAfter() const { return kNever; }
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
  // A new, empty file in the directory of `name` (the current one for a
  // name without a directory part) that is to take the place of `name`,
  // created under a temporary name that no entry had; null when it cannot
  // be created, `reason` then giving the system's reason.
  virtual std::unique_ptr<OutputFile> createOutput(const std::string& name, std::string& reason) = 0;
  // While held, the signals that end a run (an interrupt, a hang-up, a
  // termination) wait: the outputs are put in place together.
  virtual void holdSignals(bool hold) = 0;
  // Puts the two closed outputs of a run in place, `first` first, with the
  // ending signals held, so that the run ends with both or neither: when
  // `first` cannot be put in place, `second` is not tried, and when
  // `second` cannot, `first` is taken back. Returns the one that failed,
  // its failure() saying why, or null when both are in place.
  virtual OutputFile* commitOutputs(OutputFile& first, OutputFile& second, bool mayReplace) {
    holdSignals(true);
    OutputFile* failed = nullptr;
    if (!first.putInPlace(mayReplace)) {
      failed = &first;
    } else if (!second.putInPlace(mayReplace)) {
      failed = &second;
      first.takeBack();
    } else {
      first.settle();
      second.settle();
    }
    holdSignals(false);
    return failed;
  }
  // Why no output can be written into `directory`: empty when it is an
  // existing directory (or a link to one), otherwise the system's reason,
  // "Not a directory" for anything else that exists.
  virtual std::string directoryRefusal(const std::string& directory) = 0;
  // True when the directory holds an entry of that name, of any type: a
  // directory or a dangling symbolic link counts.
  virtual bool hasEntry(const std::string& name) = 0;
  // True when the name leads, through any symbolic links, to an entry that
  // is not a directory: a regular file, or a FIFO or device (which opening
  // then refuses). False for a dangling link or no entry at all.
  virtual bool isFile(const std::string& name) = 0;
  // The names of the entries of a directory ("" is the current one), in
  // any order; none when it cannot be read.
  virtual std::vector<std::string> entryNames(const std::string& directory) = 0;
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

}  // namespace ng2orv
