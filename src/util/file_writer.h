// A buffered writer over an OutputFile with a sticky error indication.
//
// For a file that writes behind (OutputFile::writeBehindAfter()), once that
// many bytes have been written, each full buffer is passed on by a thread
// of the writer's own while the run fills a second one: the writes, their
// order and what a failure leaves are those of writes made in place, and
// flush() and close() wait for them.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "util/helper_thread.h"
#include "util/run_io.h"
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
  ~FileWriter() {
    if (thread_.joinable()) {
      {
        const std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
      }
      handed_.notify_one();
      thread_.join();
    }
  }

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
  bool close() {
    if (!closed_) {
      const bool flushed = flush();
      closed_ = true;
      if (!file_->close() && flushed) fail();
    }
    return !failed_;
  }
  bool closed() const { return closed_; }
  // The file written, to be put in place once closed.
  OutputFile& file() { return *file_; }
  // The system's reason for the first write or close that failed.
  const std::string& failure() const { return failure_; }

 private:
  // Each buffer passed on costs the writer's thread a wake-up.
  static constexpr std::size_t kSpillBytes = std::size_t{1} << 18;
  // Written behind, each buffer passed on costs the thread a wake-up.
  static constexpr std::size_t kBehindSpillBytes = std::size_t{1} << 20;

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
    if (!behind_ && written_ >= behindAfter_ && !closed_) {
      behind_ = startHelperThread(thread_, [this] { run(); });
      // Without a thread the writes stay in place.
      if (!behind_) behindAfter_ = OutputFile::kNever;
    }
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
      buf_.reserve(std::max(handed_buf_.capacity(), kBehindSpillBytes + kBehindSpillBytes / 4));
      return;
    }
    write(buf_);
    buf_.clear();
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
  std::thread thread_;
  std::mutex m_;
  std::condition_variable handed_;
  std::condition_variable done_;
  bool busy_ = false;
  bool stop_ = false;
};

}  // namespace ng2orv
