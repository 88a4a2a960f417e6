// A buffered writer over an OutputFile with a sticky error indication.
//
// The buffer is passed on in place, by a write of the file, once it holds
// 256 KiB. For a file that writes behind (OutputFile::writeBehindAfter()),
// once that many bytes have been written, the writer takes a second
// buffer and a thread of its own: from then on each buffer is passed on
// by the thread once it holds 1 MiB, while the run fills the other. The
// writes, their order and what a failure leaves are those of writes made
// in place, and flush() and close() wait for them. Without the thread or
// the memory for the two buffers, the writes stay in place.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/text_buffer.h"

namespace ng2orv {

class FileWriter {
 public:
  explicit FileWriter(std::unique_ptr<OutputFile> file)
      : file_(std::move(file)), behindAfter_(file_->writeBehindAfter()) {
    buf_.reserve(kSpillBytes + kSpillBytes / 4);
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter() { stopThread(); }

  // The buffer itself, for writers that append character by character.
  TextBuffer& text() { return buf_; }
  void put(std::string_view s) { buf_ += s; }
  // Passes the buffer on once it has grown large.
  void spill() {
    if (buf_.size() >= (behind_ ? kBehindSpillBytes : kSpillBytes)) pass();
  }
  // Passes everything on; false once any write has failed.
  bool flush() {
    if (!buf_.empty()) pass();
    waitForWrites();
    return !failed_;
  }
  // Flushes and closes, once; false when any write or the close failed.
  // The thread that wrote behind is done once it returns: nothing of the
  // writer runs beside the commit that follows.
  bool close() {
    if (!closed_) {
      const bool flushed = flush();
      stopThread();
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
  // Written behind, each buffer passed on costs the thread a wake-up.
  static constexpr std::size_t kBehindSpillBytes = std::size_t{1} << 20;
  // The room of each buffer written behind: a quarter more than it holds
  // when it is passed on, for what is written between two looks at its
  // size (spill()), as for the one buffer in place.
  static constexpr std::size_t kBehindRoom = kBehindSpillBytes + kBehindSpillBytes / 4;

  // Writes the bytes in place, unless a write has failed or the file is
  // closed.
  void write(const TextBuffer& bytes) {
    if (!failed_ && !closed_ && !file_->write(bytes.view())) fail();
  }
  void fail() {
    failed_ = true;
    failure_ = file_->failure();
  }

  // The buffer's bytes go to the file, and the buffer is empty again.
  void pass() {
    if (!behind_ && written_ >= behindAfter_ && !closed_) startWritingBehind();
    written_ += buf_.size();
    if (behind_ && !closed_) {
      waitForWrites();
      // The buffer written last, emptied, is filled next.
      buf_.swap(handed_buf_);
      {
        const std::lock_guard<std::mutex> lock(m_);
        busy_ = true;
      }
      handed_.notify_one();
      buf_.reserve(std::max(handed_buf_.capacity(), kBehindRoom));
      return;
    }
    write(buf_);
    buf_.clear();
  }

  // Takes the room of both buffers, then the thread; without either, or
  // without as much memory again beside the buffers, the writes stay in
  // place, and it is not tried again.
  void startWritingBehind() {
    behindAfter_ = OutputFile::kNever;
    try {
      handed_buf_.reserve(kBehindRoom);
      buf_.reserve(kBehindRoom);
    } catch (const std::bad_alloc&) {
      handed_buf_ = TextBuffer();
      return;
    }
    behind_ = thread_.start([this] { run(); });
    if (behind_ && !memoryLeft(2 * kBehindRoom)) {
      stopThread();
      behind_ = false;
    }
    if (!behind_) handed_buf_ = TextBuffer();
  }

  void stopThread() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    handed_.notify_one();
    thread_.join();
  }

  void waitForWrites() {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [&] { return !busy_; });
  }

  void run() {
    for (;;) {
      std::unique_lock<std::mutex> lock(m_);
      handed_.wait(lock, [&] { return busy_ || stop_; });
      if (!busy_) return;
      lock.unlock();
      write(handed_buf_);
      handed_buf_.clear();
      lock.lock();
      busy_ = false;
      lock.unlock();
      done_.notify_one();
    }
  }

  std::unique_ptr<OutputFile> file_;
  std::uint64_t behindAfter_;
  std::uint64_t written_ = 0;  // bytes passed on
  bool behind_ = false;
  TextBuffer buf_;
  // The buffer handed to the thread; its own while busy_.
  TextBuffer handed_buf_;
  bool failed_ = false;
  bool closed_ = false;
  std::string failure_;
  HelperThread thread_;
  std::mutex m_;
  std::condition_variable handed_;
  std::condition_variable done_;
  bool busy_ = false;
  bool stop_ = false;
};

}  // namespace ng2orv
