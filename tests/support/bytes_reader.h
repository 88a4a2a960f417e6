// A reader over bytes in memory: the one way the tests and the fuzzer make
// a GuideReader of their own, outside a whole run.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "guide/reader.h"
#include "support/memory_io.h"

namespace ng2orv::testing {

struct ReaderSetup {
  std::size_t piece = std::size_t{1} << 16;  // most bytes handed out per read
  bool readAhead = true;      // false: never ahead of what each read hands out
  std::size_t blocksAhead = 0;  // read ahead on threads in blocks of this size; 0: in place
  bool started = true;        // primed and rewound, at the first byte

  ReadPlan plan() const {
    if (!readAhead) return ReadPlan::asHandedOut();
    return blocksAhead != 0 ? ReadPlan::aheadOnThreads(blocksAhead) : ReadPlan::inPlace();
  }
};

// The bytes are the file "db" of `files`, whose faults (failReadsAt["db"],
// ...) it has from the start.
class BytesReader {
 public:
  explicit BytesReader(std::string bytes, const ReaderSetup& setup = {},
                       MemoryFileSystem files = {})
      : fs(std::move(files)) {
    fs.files["db"] = std::move(bytes);
    fs.readPiece = setup.piece;
    fs.readPlan = setup.plan();
    file_ = fs.openRead("db");
    reader_ = std::make_unique<GuideReader>(*file_);
    if (setup.started) {
      reader_->prime();
      reader_->rewind();
    }
  }
  // The file refers to `fs`: a reader stays where it was made.
  BytesReader(const BytesReader&) = delete;
  BytesReader& operator=(const BytesReader&) = delete;

  GuideReader& operator*() { return *reader_; }
  GuideReader* operator->() { return reader_.get(); }

  MemoryFileSystem fs;  // its counts show what the reader read

 private:
  std::unique_ptr<InputFile> file_;
  std::unique_ptr<GuideReader> reader_;
};

}  // namespace ng2orv::testing
