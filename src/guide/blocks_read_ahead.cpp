/*
 * Threads fill a ring of blocks from one file in parallel, and a single reader gets them in file
 * order. Each thread claims a block index under m_ and reads it with the lock let go; produced_
 * moves on only once every earlier block is read too, and the reader waits on that count.
 * Releasing a block frees its slot for a later index. start() must come before the first request
 * for a block, or the reader waits for good. A file end or failure travels in its block, behind
 * the bytes read before it.
 */
#include "guide/blocks_read_ahead.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <span>

#include "util/byte_search.h"

namespace ng2orv {

// The power of two lets a shift and a mask split an offset into block and position: 300000 bytes
// asked become 524288, shift 19, if kMaxEnsure is no larger. Later members are computed from
// earlier ones, so their declaration order matters.
BlocksReadAhead::BlocksReadAhead(InputFile& file, std::size_t blockBytes, unsigned threads)
    : file_(file),
      shift_(static_cast<unsigned>(
          std::countr_zero(std::bit_ceil(std::max(blockBytes, kMaxEnsure))))),
      bytes_(std::size_t{1} << shift_),
      threadCount_(std::clamp(threads, 1U, ReadPlan::kMostReadThreads)),
      blockCount_(kBlocksPerThread * threadCount_),
      room_(std::make_unique_for_overwrite<std::uint8_t[]>(blockCount_ * roomForBlock(bytes_))) {
  for (std::size_t i = 0; i < blockCount_; ++i) {
    blocks_[i].data = blockIn(room_.get() + i * roomForBlock(bytes_));
  }
}

BlocksReadAhead::~BlocksReadAhead() {
  {
    // Set under the lock, so that a thread between testing its condition and going to sleep cannot
    // miss the wake-up.
    const std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  free_.notify_all();
  for (HelperThread& t : threads_) t.join();
}

template <class Done>
void BlocksReadAhead::awaitThread(std::unique_lock<std::mutex>& lock, Done done) {
  if (done()) return;
  // Without this, reader and threads could sleep on each other: release() may have freed a slot
  // without waking anybody.
  free_.notify_all();
  ready_.wait(lock, done);
}

void BlocksReadAhead::pause() {
  std::unique_lock<std::mutex> lock(m_);
  paused_ = true;
  ready_.wait(lock, [&] { return filling_ == 0; });
}

template <class F>
auto BlocksReadAhead::withFile(F f) {
  // A destructor does this so that the threads resume even when f throws.
  struct Resume {
    BlocksReadAhead& a;
    ~Resume() {
      {
        const std::lock_guard<std::mutex> lock(a.m_);
        a.paused_ = false;
      }
      a.free_.notify_all();
    }
  };
  pause();
  const Resume resume{*this};
  return f();
}

bool BlocksReadAhead::start() {
  int started = 0;
  for (unsigned i = 0; i < threadCount_; ++i) {
    if (threads_[i].start([this] { run(); })) ++started;
  }
  return started != 0;
}

BlocksReadAhead::Block* BlocksReadAhead::take() {
  std::unique_lock<std::mutex> lock(m_);
  awaitThread(lock, [&] { return produced_ > taken_ || ended_; });
  seen_ = produced_;
  if (produced_ <= taken_) return nullptr;
  ++held_;
  return &blocks_[taken_++ % blockCount_];
}

void BlocksReadAhead::release() {
  --held_;
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(m_);
    ++released_;
    // With 4 blocks claimed, the first release leaves 3 and wakes nobody; the second leaves 2 and
    // does. Threads thus wake less often.
    wake = claimed_ - released_ <= blockCount_ / 2;
  }
  if (wake) free_.notify_all();
}

SourceBytes BlocksReadAhead::next() {
  if (holds()) {
    // The last block is never released here, so its end stays valid and repeated calls give it
    // again.
    if (current().last) return {nowhere(), 0, &current().end};
    release();
  }
  Block* b = take();
  if (b == nullptr) return {nowhere(), 0, nullptr};
  if (b->filled > 0) return {b->data, b->filled, nullptr};
  return {nowhere(), 0, &b->end};
}

SourceBytes BlocksReadAhead::across(const std::uint8_t* rest, std::size_t have, std::size_t n) {
  const bool held = holds();
  // The file ends, or the read after these bytes failed.
  if (held && current().last) return {rest, have, &current().end};
  Block* next = take();
  if (next == nullptr) return {rest, have, nullptr};
  std::uint8_t* front = next->data - have;
  // Copy before releasing: the rest may lie in the held block, which a thread can overwrite once
  // it is free. Two blocks are held meanwhile, so the ring needs at least two.
  if (have != 0) std::memmove(front, rest, have);
  if (held) release();
  const std::size_t size = have + next->filled;
  return {front, size, size < n && next->last ? &next->end : nullptr};
}

const BlocksReadAhead::Block* BlocksReadAhead::find(std::int64_t offset, std::size_t& at) {
  if (offset < 0) return nullptr;
  const auto index = static_cast<std::uint64_t>(offset) >> shift_;
  // released_ changes by the reader's calls alone; the blocks known to
  // be read need no lock.
  if (index < released_ || index >= released_ + blockCount_) return nullptr;
  if (index >= seen_) {
    std::unique_lock<std::mutex> lock(m_);
    awaitThread(lock, [&] { return produced_ > index || ended_; });
    seen_ = produced_;
    if (produced_ <= index) return nullptr;
  }
  const Block& b = blocks_[index % blockCount_];
  // With blocks of 262144 bytes, offset 600000 is in block 2 at 75712.
  at = static_cast<std::size_t>(static_cast<std::uint64_t>(offset) & (bytes_ - 1));
  return at < b.filled ? &b : nullptr;
}

const std::uint8_t* BlocksReadAhead::known(std::int64_t offset) const {
  const auto index = static_cast<std::uint64_t>(offset) >> shift_;
  // A negative offset turns into a huge index and fails here as well.
  if (index < released_ || index >= seen_) return nullptr;
  const Block& b = blocks_[index % blockCount_];
  const auto at = static_cast<std::size_t>(static_cast<std::uint64_t>(offset) & (bytes_ - 1));
  return at < b.filled ? b.data + at : nullptr;
}

void BlocksReadAhead::prefetch(std::int64_t offset) {
  if (const std::uint8_t* at = known(offset)) prefetchLine(at);
}

int BlocksReadAhead::storedAt(std::int64_t offset, bool ahead, std::string& failure) {
  if (ahead) {
    std::size_t at = 0;
    if (const Block* b = find(offset, at)) return b->data[at];
  }
  return withFile([&] { return readStoredByte(file_, offset, failure); });
}

// Every block is forgotten and the file rewound; when it cannot be, the
// reading stays stopped.
SourceBytes BlocksReadAhead::restart() {
  pause();
  if (!file_.rewind()) {
    noRewind_.kind = PassEnd::Kind::Failed;
    noRewind_.reason = file_.failure();
    return {nowhere(), 0, &noRewind_};
  }
  {
    const std::lock_guard<std::mutex> lock(m_);
    claimed_ = produced_ = released_ = taken_ = seen_ = 0;
    held_ = 0;
    last_ = kNone;
    ended_ = false;
    paused_ = false;
    for (Block& b : blocks_) b.ready = false;
  }
  free_.notify_all();
  return {nowhere(), 0, nullptr};
}

// Each thread reads its blocks at their offsets; the blocks are handed
// out in order as they are all read.
void BlocksReadAhead::run() {
  for (;;) {
    std::unique_lock<std::mutex> lock(m_);
    free_.wait(lock, [&] {
      return stop_ || (!paused_ && claimed_ <= last_ && claimed_ - released_ < blockCount_);
    });
    if (stop_) return;
    const std::uint64_t index = claimed_++;
    Block& b = blocks_[index % blockCount_];
    // The slot still says ready from its previous use; left so, another thread could count it as
    // read while it is being filled.
    b.ready = false;
    ++filling_;
    lock.unlock();
    fill(b, index);
    lock.lock();
    --filling_;
    b.ready = true;
    // Blocks finish in any order, so the lowest index that ended the pass wins.
    if (b.last && index < last_) last_ = index;
    // If 4 and 5 finish before 3, produced_ stays at 3, then jumps to 6. It stops after the last
    // block, so blocks claimed beyond that are not handed out.
    while (!ended_ && produced_ < claimed_ && blocks_[produced_ % blockCount_].ready) {
      if (blocks_[produced_ % blockCount_].last) ended_ = true;
      ++produced_;
    }
    lock.unlock();
    ready_.notify_all();
  }
}

void BlocksReadAhead::fill(Block& b, std::uint64_t index) {
  b.filled = 0;
  b.last = false;
  b.end.thrown = nullptr;
  const auto offset = static_cast<std::int64_t>(index << shift_);
  try {
    while (b.filled < bytes_) {
      const std::span<std::uint8_t> room(b.data + b.filled, bytes_ - b.filled);
      const std::ptrdiff_t got = file_.readAt(offset + static_cast<std::int64_t>(b.filled), room);
      if (got == 0) {
        // A file that ends exactly on a block boundary gives a last block with no bytes.
        b.last = true;
        b.end.kind = PassEnd::Kind::FileEnd;
        return;
      }
      if (got < 0) {
        b.last = true;
        b.end.kind = PassEnd::Kind::Failed;
        b.end.reason = file_.failure();
        return;
      }
      b.filled += static_cast<std::size_t>(got);
    }
  } catch (...) {
    // An exception leaving the thread would end the program, so it is kept for the reader.
    b.last = true;
    b.end.kind = PassEnd::Kind::Threw;
    b.end.thrown = std::current_exception();
  }
}

}  // namespace ng2orv
