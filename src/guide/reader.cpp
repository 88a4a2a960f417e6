#include "guide/reader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <span>
#include <thread>

#include "util/helper_thread.h"

namespace ng2orv {

namespace {
// The block that reads fill when they are made as the bytes are needed.
constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
constexpr std::size_t kBlockAlignment = 64;

// Room for a block of n bytes: kMaxEnsure bytes in front of it, where what
// is left of the block before goes when bytes are read ahead across its
// end, the alignment and the slack after it.
constexpr std::size_t roomForBlock(std::size_t n) {
  return GuideReader::kMaxEnsure + n + kBlockAlignment + StoredBytes::kSlack;
}

// The aligned start of the block within room that begins at `room`.
std::uint8_t* blockIn(std::uint8_t* room) {
  const auto address = reinterpret_cast<std::uintptr_t>(room + GuideReader::kMaxEnsure);
  return room + GuideReader::kMaxEnsure + (kBlockAlignment - address % kBlockAlignment) % kBlockAlignment;
}
}  // namespace

// The blocks of one pass over the file, read in order on a thread of their
// own, up to kBlocks ahead of the one that the reader consumes. Each block
// is filled whole, by as many reads as it takes, unless the file ends or a
// read fails or throws first: that block is then the pass's last, and it
// carries what ended it, for the reader to tell when it gets there. Every
// full block lies at a multiple of the block size in the file: what the
// file gives, at least kMaxEnsure, made a power of two.
// A block read ahead, and what ended the reads into it.
struct GuideReader::AheadBlock {
  enum class End : std::uint8_t { More, FileEnd, Failed, Threw };
  std::uint8_t* data = nullptr;
  bool ready = false;  // read, under the lock
  std::size_t filled = 0;
  End end = End::More;
  std::string reason;         // Failed: the system's
  std::exception_ptr thrown;  // Threw: what the read threw
};

class GuideReader::ReadAhead {
 public:
  static constexpr std::size_t kBlocks = 4;
  static constexpr int kMostReaders = 2;
  using Block = AheadBlock;
  using End = AheadBlock::End;

  ReadAhead(InputFile& file, std::size_t blockBytes, int readers)
      : file_(file),
        shift_(static_cast<unsigned>(
            std::countr_zero(std::bit_ceil(std::max(blockBytes, GuideReader::kMaxEnsure))))),
        bytes_(std::size_t{1} << shift_),
        readers_(std::clamp(readers, 1, kMostReaders)),
        room_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlocks * roomForBlock(bytes_))) {
    for (std::size_t i = 0; i < kBlocks; ++i) {
      blocks_[i].data = blockIn(room_.get() + i * roomForBlock(bytes_));
    }
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      const std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    free_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  // Starts the threads; false when not even one can be had.
  bool start() {
    int started = 0;
    for (int i = 0; i < readers_; ++i) {
      if (startHelperThread(threads_[i], [this] { run(); })) ++started;
    }
    return started != 0;
  }

  // The next block of the pass, once it has been read. Null when the pass
  // has no more (the reader never asks past the last).
  Block* take() {
    std::unique_lock<std::mutex> lock(m_);
    awaitThread(lock, [&] { return produced_ > taken_ || ended_; });
    seen_ = produced_;
    if (produced_ <= taken_) return nullptr;
    ++held_;
    return &blocks_[taken_++ % kBlocks];
  }
  // The oldest block taken may be filled again. A thread that waits for
  // room is woken once half the blocks are free.
  void release() {
    --held_;
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(m_);
      ++released_;
      wake = claimed_ - released_ <= kBlocks / 2;
    }
    if (wake) free_.notify_all();
  }
  // Whether a block is taken and not released; the last one taken.
  bool holds() const { return held_ != 0; }
  Block& current() { return blocks_[(taken_ - 1) % kBlocks]; }
  // Somewhere to point at when no block is held.
  std::uint8_t* nowhere() { return blocks_[0].data; }

  // The block that holds a file offset, among those taken and those on
  // their way, waiting for it to be read; null when it lies behind them,
  // further ahead than they reach, or past the pass's last block.
  const Block* find(std::int64_t offset, std::size_t& at) {
    if (offset < 0) return nullptr;
    const auto index = static_cast<std::uint64_t>(offset) >> shift_;
    // released_ changes by the reader's calls alone; the blocks known to
    // be read need no lock.
    if (index < released_ || index >= released_ + kBlocks) return nullptr;
    if (index >= seen_) {
      std::unique_lock<std::mutex> lock(m_);
      awaitThread(lock, [&] { return produced_ > index || ended_; });
      seen_ = produced_;
      if (produced_ <= index) return nullptr;
    }
    const Block& b = blocks_[index % kBlocks];
    at = static_cast<std::size_t>(static_cast<std::uint64_t>(offset) & (bytes_ - 1));
    return at < b.filled ? &b : nullptr;
  }

  // The byte at a file offset in a block known to be read, without a
  // lock; null when there is none.
  const std::uint8_t* known(std::int64_t offset) const {
    const auto index = static_cast<std::uint64_t>(offset) >> shift_;
    if (index < released_ || index >= seen_) return nullptr;
    const Block& b = blocks_[index % kBlocks];
    const auto at = static_cast<std::size_t>(static_cast<std::uint64_t>(offset) & (bytes_ - 1));
    return at < b.filled ? b.data + at : nullptr;
  }

  // Runs f with the file to itself: the reading stands still meanwhile.
  template <class F>
  auto withFile(F f) {
    struct Resume {
      ReadAhead& a;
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

  // A new pass from the file's first byte: every block is forgotten and
  // the file rewound. False, with the reading stopped, when the file
  // cannot be rewound.
  bool restart() {
    pause();
    if (!file_.rewind()) return false;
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
    return true;
  }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  // Waits for the threads to read what `done` looks for; they may be
  // waiting for room that a release did not wake them for.
  template <class Done>
  void awaitThread(std::unique_lock<std::mutex>& lock, Done done) {
    if (done()) return;
    free_.notify_all();
    ready_.wait(lock, done);
  }

  void pause() {
    std::unique_lock<std::mutex> lock(m_);
    paused_ = true;
    ready_.wait(lock, [&] { return filling_ == 0; });
  }

  // Each thread claims the next block to read while there is room for it
  // and no block before it ended the pass. With one thread the file is
  // read in order; with more, each reads its blocks at their offsets, and
  // the blocks are handed out in order as they are all read.
  void run() {
    for (;;) {
      std::unique_lock<std::mutex> lock(m_);
      free_.wait(lock, [&] {
        return stop_ || (!paused_ && claimed_ <= last_ && claimed_ - released_ < kBlocks);
      });
      if (stop_) return;
      const std::uint64_t index = claimed_++;
      Block& b = blocks_[index % kBlocks];
      b.ready = false;
      ++filling_;
      lock.unlock();
      fill(b, index);
      lock.lock();
      --filling_;
      b.ready = true;
      if (b.end != End::More && index < last_) last_ = index;
      while (!ended_ && produced_ < claimed_ && blocks_[produced_ % kBlocks].ready) {
        if (blocks_[produced_ % kBlocks].end != End::More) ended_ = true;
        ++produced_;
      }
      lock.unlock();
      ready_.notify_all();
    }
  }

  void fill(Block& b, std::uint64_t index) {
    b.filled = 0;
    b.end = End::More;
    b.thrown = nullptr;
    const auto offset = static_cast<std::int64_t>(index << shift_);
    try {
      while (b.filled < bytes_) {
        const std::span<std::uint8_t> room(b.data + b.filled, bytes_ - b.filled);
        const std::ptrdiff_t got =
            readers_ == 1 ? file_.read(room)
                          : file_.readAt(offset + static_cast<std::int64_t>(b.filled), room);
        if (got == 0) {
          b.end = End::FileEnd;
          return;
        }
        if (got < 0) {
          b.end = End::Failed;
          b.reason = file_.failure();
          return;
        }
        b.filled += static_cast<std::size_t>(got);
      }
    } catch (...) {
      b.end = End::Threw;
      b.thrown = std::current_exception();
    }
  }

  InputFile& file_;
  const unsigned shift_;
  const std::size_t bytes_;  // of a full block, a power of two
  const int readers_;
  std::unique_ptr<std::uint8_t[]> room_;
  Block blocks_[kBlocks];
  std::mutex m_;
  std::condition_variable ready_;  // a block read, or the reading stood still
  std::condition_variable free_;   // a block released, the reading resumed or stopped
  // Counts of the pass's blocks, under m_: claimed by a thread, read with
  // all before them, released; the first that ended the pass.
  std::uint64_t claimed_ = 0;
  std::uint64_t produced_ = 0;
  std::uint64_t released_ = 0;
  std::uint64_t last_ = kNone;
  bool ended_ = false;  // the pass's last block is among those read
  bool paused_ = false;
  int filling_ = 0;
  bool stop_ = false;
  // The reader's own: blocks taken in the pass, those not released, and
  // the count of blocks read when it last looked.
  std::uint64_t taken_ = 0;
  int held_ = 0;
  std::uint64_t seen_ = 0;
  std::thread threads_[kMostReaders];
};

GuideReader::GuideReader(InputFile& file) : file_(file), readsAhead_(file.readsAhead()) {
  if (readsAhead_ && file.backgroundBlockBytes() != 0) {
    // Without a thread, or the memory for its blocks, the reads are made
    // here when the bytes are needed.
    try {
      auto ahead = std::make_unique<ReadAhead>(file, file.backgroundBlockBytes(), file.backgroundReaders());
      if (ahead->start()) ahead_ = std::move(ahead);
    } catch (const std::bad_alloc&) {
    }
  }
  if (!ahead_) {
    buf_ = std::make_unique_for_overwrite<std::uint8_t[]>(roomForBlock(kBlockBytes));
    block_ = blockIn(buf_.get());
  }
  cur_ = end_ = block_;
}

GuideReader::~GuideReader() = default;

void GuideReader::ensure(std::size_t n) {
  const auto have = static_cast<std::size_t>(end_ - cur_);
  if (have >= n || n > kMaxEnsure || atEnd_ || failed_ || !readsAhead_) return;
  if (ahead_) {
    ensureAhead(n);
    return;
  }
  // What is left goes in front of the block, and the block is filled anew.
  std::uint8_t* front = block_ - have;
  if (have != 0) std::memmove(front, cur_, have);
  cur_ = front;
  end_ = block_;
  primed_ = 0;
  std::size_t filled = 0;
  while (have + filled < n) {
    const std::ptrdiff_t got =
        file_.read(std::span<std::uint8_t>(block_ + filled, kBlockBytes - filled));
    if (got == 0) break;  // the end: the reads one at a time will meet it
    if (got < 0) {
      failed_ = true;
      throw ReadFailure{file_.failure()};
    }
    filled += static_cast<std::size_t>(got);
    end_ = block_ + filled;
  }
}

// As above: what is left of the current block goes in front of the next,
// which is whole unless the file ends or a read fails within it.
void GuideReader::ensureAhead(std::size_t n) {
  const bool held = ahead_->holds();
  if (held && ahead_->current().end != ReadAhead::End::More) {
    // The file ends, or the read after these bytes failed.
    tellEnd(ahead_->current());
    return;
  }
  const auto have = static_cast<std::size_t>(end_ - cur_);
  ReadAhead::Block* next = ahead_->take();
  if (next == nullptr) return;
  std::uint8_t* front = next->data - have;
  if (have != 0) std::memmove(front, cur_, have);
  if (held) ahead_->release();
  cur_ = front;
  end_ = next->data + next->filled;
  primed_ = 0;
  if (have + next->filled < n) tellEnd(*next);
}

void GuideReader::prime() {
  refill();
  primed_ = static_cast<std::size_t>(end_ - cur_);
}

void GuideReader::rewind() {
  atEnd_ = false;
  position_ = -1;
  if (primed_ != 0) {
    cur_ = ahead_ ? ahead_->current().data : block_;
    end_ = cur_ + primed_;
    primed_ = 0;
    return;
  }
  if (ahead_) {
    cur_ = end_ = ahead_->nowhere();
    if (!ahead_->restart()) {
      failed_ = true;
      throw ReadFailure{file_.failure()};
    }
    failed_ = false;
    return;
  }
  cur_ = end_ = block_;
  if (!file_.rewind()) {
    failed_ = true;
    throw ReadFailure{file_.failure()};
  }
  failed_ = false;
}

bool GuideReader::refill() {
  if (ahead_) return refillAhead();
  if (atEnd_ || failed_) return false;
  primed_ = 0;
  const std::ptrdiff_t n = file_.read(std::span<std::uint8_t>(block_, kBlockBytes));
  if (n > 0) {
    cur_ = block_;
    end_ = cur_ + n;
    return true;
  }
  cur_ = end_ = block_;
  if (n < 0) {
    failed_ = true;
    throw ReadFailure{file_.failure()};
  }
  atEnd_ = true;
  return false;
}

void GuideReader::tellEnd(const ReadAhead::Block& b) {
  switch (b.end) {
    case ReadAhead::End::Failed:
      failed_ = true;
      throw ReadFailure{b.reason};
    case ReadAhead::End::Threw:
      std::rethrow_exception(b.thrown);
    case ReadAhead::End::FileEnd:
    case ReadAhead::End::More:
      break;
  }
}

bool GuideReader::endOfBlocks() {
  cur_ = end_ = ahead_->nowhere();
  tellEnd(ahead_->current());
  atEnd_ = true;
  return false;
}

bool GuideReader::refillAhead() {
  if (atEnd_ || failed_) return false;
  primed_ = 0;
  if (ahead_->holds()) {
    if (ahead_->current().end != ReadAhead::End::More) return endOfBlocks();
    ahead_->release();
  }
  ReadAhead::Block* next = ahead_->take();
  if (next == nullptr) {
    atEnd_ = true;
    return false;
  }
  cur_ = next->data;
  end_ = cur_ + next->filled;
  if (next->filled > 0) return true;
  return endOfBlocks();
}

void GuideReader::prefetch(std::int64_t offset) {
  const std::int64_t ahead = offset - (position_ + 1);
  const std::uint8_t* at = nullptr;
  if (ahead >= 0 && ahead < end_ - cur_) {
    at = cur_ + ahead;
  } else if (ahead_ && ahead >= 0) {
    at = ahead_->known(offset);
  }
  if (at != nullptr) prefetchLine(at);
}

int GuideReader::byteAt(std::int64_t offset) {
  const std::int64_t ahead = offset - (position_ + 1);
  if (ahead >= 0 && ahead < end_ - cur_) return cur_[ahead] ^ kEntryKey;
  auto readThere = [&] {
    std::uint8_t byte = 0;
    const std::ptrdiff_t got = file_.readAt(offset, std::span<std::uint8_t>(&byte, 1));
    if (got < 0) {
      failed_ = true;
      throw ReadFailure{file_.failure()};
    }
    return got == 0 ? -1 : byte ^ kEntryKey;
  };
  if (!ahead_) return readThere();
  if (ahead >= 0) {
    std::size_t at = 0;
    if (const ReadAhead::Block* b = ahead_->find(offset, at)) return b->data[at] ^ kEntryKey;
  }
  return ahead_->withFile(readThere);
}

void GuideReader::skipAcross(int n) {
  if (n <= 0) return;
  position_ += n;
  steps_ += static_cast<std::uint64_t>(n);
  std::ptrdiff_t left = n;
  while (left > end_ - cur_) {
    left -= end_ - cur_;
    cur_ = end_;
    if (!refill()) return;
  }
  cur_ += left;
}

}  // namespace ng2orv
