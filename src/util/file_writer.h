// A buffered writer over an OutputFile with a sticky error indication.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/run_io.h"
#include "util/text_buffer.h"

namespace ng2orv {

class FileWriter {
 public:
  explicit FileWriter(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {
    buf_.reserve(kSpillBytes + kSpillBytes / 4);
  }

  // The buffer itself, for writers that append character by character.
  TextBuffer& text() { return buf_; }
  void put(std::string_view s) { buf_ += s; }
  // Passes the buffer on once it has grown large.
  void spill() {
    if (buf_.size() >= kSpillBytes) flush();
  }
  // Passes everything on; false once any write has failed.
  bool flush() {
    if (!buf_.empty()) {
      if (!failed_ && !closed_ && !file_->write(buf_.view())) fail();
      buf_.clear();
    }
    return !failed_;
  }
  // Flushes and closes, once; false when any write or the close failed.
  bool close() {
    if (!closed_) {
      const bool flushed = flush();
      closed_ = true;
      if (!file_->close() && flushed) fail();
    }
    return !failed_;
  }
  bool closed() const { return closed_; }
  // Once closed, puts the file in place of its name; false when that
  // fails, with the reason in replaceFailure().
  bool replace() {
    if (file_->replace()) return true;
    replaceFailure_ = file_->failure();
    return false;
  }
  const std::string& replaceFailure() const { return replaceFailure_; }
  // The system's reason for the first write or close that failed.
  const std::string& failure() const { return failure_; }

 private:
  static constexpr std::size_t kSpillBytes = std::size_t{1} << 18;
  void fail() {
    failed_ = true;
    failure_ = file_->failure();
  }

  std::unique_ptr<OutputFile> file_;
  TextBuffer buf_;
  bool failed_ = false;
  bool closed_ = false;
  std::string failure_;
  std::string replaceFailure_;
};

}  // namespace ng2orv
