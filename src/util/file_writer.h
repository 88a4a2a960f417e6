// A buffered writer over an OutputFile with a sticky error indication.
//
// The buffer is passed on in place, by a write of the file, once it holds
// 256 KiB. For a file that writes behind (OutputFile::writeBehindAfter()),
// once that many bytes have been written, the buffers are passed on by a
// thread of its own (write_behind.h) while the run fills the next. Without
// the thread or the memory for the two buffers, the writes stay in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/text_buffer.h"
#include "util/write_behind.h"

namespace ng2orv {

class FileWriter {
 public:
  explicit FileWriter(std::unique_ptr<OutputFile> file)
      : file_(std::move(file)), behindAfter_(file_->writeBehindAfter()) {
    buf_.reserve(kSpillBytes + kSpillBytes / 4);
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // The buffer itself, for writers that append character by character.
  TextBuffer& text() { return buf_; }
  void put(std::string_view s) { buf_ += s; }
  // Passes the buffer on once it has grown large.
  void spill() {
    if (buf_.size() >= (behind_ ? Behind::kPassBytes : kSpillBytes)) pass();
  }
  // Passes the bytes of a buffer filled elsewhere on after those the
  // writer holds, as put() and spill() would, and gives `bytes` back empty,
  // with room of its own, for the next ones.
  void passOn(TextBuffer& bytes) {
    if (bytes.empty()) return;
    if (!buf_.empty()) pass();
    buf_.swap(bytes);
    pass();
    bytes.clear();
  }
  // Passes everything on; false once any write has failed.
  bool flush() {
    if (!buf_.empty()) pass();
    if (behind_) behind_->wait();
    return !failed_;
  }
  // Flushes and closes, once; false when any write or the close failed.
  // The thread that wrote behind is done once it returns: nothing of the
  // writer runs beside the commit that follows.
  bool close() {
    if (!closed_) {
      const bool flushed = flush();
      behind_.reset();
      closed_ = true;
      if (!file_->close() && flushed) fail();
    }
    return !failed_;
  }
  // The file written, to be put in place once closed.
  OutputFile& file() { return *file_; }
  // The system's reason for the first write or close that failed.
  const std::string& failure() const { return failure_; }

 private:
  // In place, each buffer passed on costs a write of the file.
  static constexpr std::size_t kSpillBytes = std::size_t{1} << 18;

  // Writes the bytes, in place or on the thread, unless a write has failed
  // or the file is closed.
  void write(const TextBuffer& bytes) {
    if (!failed_ && !closed_ && !file_->write(bytes.view())) fail();
  }
  void fail() {
    failed_ = true;
    failure_ = file_->failure();
  }

  struct WriteOf {
    FileWriter* writer;
    void operator()(const TextBuffer& bytes) const { writer->write(bytes); }
  };
  using Behind = WriteBehind<WriteOf>;

  // The buffer's bytes go to the file, and the buffer is empty again.
  void pass() {
    if (!behind_ && written_ >= behindAfter_ && !closed_) {
      // Tried once: without the thread or the memory, in place it stays.
      behindAfter_ = OutputFile::kNever;
      behind_ = Behind::start(WriteOf{this}, buf_);
    }
    written_ += buf_.size();
    if (behind_ && !closed_) {
      behind_->pass(buf_);
      return;
    }
    write(buf_);
    buf_.clear();
  }

  std::unique_ptr<OutputFile> file_;
  std::uint64_t behindAfter_;
  std::uint64_t written_ = 0;  // bytes passed on
  TextBuffer buf_;
  bool failed_ = false;
  bool closed_ = false;
  std::string failure_;
  std::unique_ptr<Behind> behind_;  // declared last: its thread ends first
};

}  // namespace ng2orv
