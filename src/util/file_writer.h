// A buffered writer over an OutputFile with a sticky error indication.
#pragma once

#include <memory>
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
      if (!failed_ && !file_->write(buf_.view())) failed_ = true;
      buf_.clear();
    }
    return !failed_;
  }
  bool failed() const { return failed_; }
  // Flushes and closes; false when any write or the close failed.
  bool close() {
    const bool flushed = flush();
    const bool closed = file_->close();
    return flushed && closed;
  }

 private:
  static constexpr std::size_t kSpillBytes = std::size_t{1} << 18;
  std::unique_ptr<OutputFile> file_;
  TextBuffer buf_;
  bool failed_ = false;
};

}  // namespace ng2orv
