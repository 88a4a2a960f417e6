// Writing behind: the buffers of an output passed on from a thread of its
// own while the run fills the next one, as reading ahead is a source of
// blocks beside reading in place. The writes, their order and what a
// failure leaves are those of writes made in place; the writer that owns
// it decides what a write is (file_writer.h).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

#include "platform/platform.h"
#include "util/text_buffer.h"

namespace ng2orv {

// `Write` is called as write(const TextBuffer&) on the thread, for each
// buffer handed to it, one at a time.
template <class Write>
class WriteBehind {
 public:
  // Each buffer handed on costs the thread a wake-up: it goes once it
  // holds this much.
  static constexpr std::size_t kPassBytes = std::size_t{1} << 20;
  // The room of each buffer: a quarter more than it holds when it is
  // passed on, for what is written between two looks at its size.
  static constexpr std::size_t kRoom = kPassBytes + kPassBytes / 4;

  // Takes the room of both buffers (`current`, the one the run fills, and
  // the one the thread writes), then the thread; null without either, or
  // without as much memory again beside the buffers.
  static std::unique_ptr<WriteBehind> start(Write write, TextBuffer& current) {
    std::unique_ptr<WriteBehind> behind(new (std::nothrow) WriteBehind(std::move(write)));
    if (!behind) return nullptr;
    try {
      behind->handed_.reserve(kRoom);
      current.reserve(kRoom);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    if (!behind->thread_.start([p = behind.get()] { p->run(); })) return nullptr;
    if (!memoryLeft(2 * kRoom)) return nullptr;  // the thread is told to end
    return behind;
  }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Ends the thread once its write is done.
  ~WriteBehind() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    handedOn_.notify_one();
    thread_.join();
  }

  // Hands `full` to the thread once the buffer before it is written, and
  // gives back, in `full`, the emptied one for the run to fill.
  void pass(TextBuffer& full) {
    wait();
    full.swap(handed_);
    {
      const std::lock_guard<std::mutex> lock(m_);
      busy_ = true;
    }
    handedOn_.notify_one();
    full.reserve(std::max(handed_.capacity(), kRoom));
  }

  // Waits for the write in progress, if any.
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [&] { return !busy_; });
  }

 private:
  explicit WriteBehind(Write write) : write_(std::move(write)) {}

  void run() {
    for (;;) {
      std::unique_lock<std::mutex> lock(m_);
      handedOn_.wait(lock, [&] { return busy_ || stop_; });
      if (!busy_) return;
      lock.unlock();
      write_(handed_);
      handed_.clear();
      lock.lock();
      busy_ = false;
      lock.unlock();
      done_.notify_one();
    }
  }

  Write write_;
  // The buffer handed to the thread; its own while busy_.
  TextBuffer handed_;
  HelperThread thread_;
  std::mutex m_;
  std::condition_variable handedOn_;
  std::condition_variable done_;
  bool busy_ = false;
  bool stop_ = false;
};

}  // namespace ng2orv
