// Blocks read ahead of the reader by threads of their own, as many as the
// read plan says, each block with readAt at its offset in the file, up to
// two blocks a thread ahead of the one that the reader consumes, and
// handed out in order as they are all read.
// Each block is filled whole, by as many reads as it takes, unless the
// file ends or a read fails or throws first: that block is then the pass's
// last, and it carries what ended it, for the reader to be told when it
// gets there. Every full block lies at a multiple of the block size in the
// file: what the read plan gives, at least kMaxEnsure, made a power of
// two.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "guide/block_source.h"
#include "platform/platform.h"

namespace ng2orv {

class BlocksReadAhead final : public BlockSource {
 public:
  static constexpr std::size_t kBlocksPerThread = 2;
  static constexpr std::size_t kMostBlocks = kBlocksPerThread * ReadPlan::kMostReadThreads;

  // Takes the memory for the blocks; throws std::bad_alloc without it.
  BlocksReadAhead(InputFile& file, std::size_t blockBytes, unsigned threads);
  BlocksReadAhead(const BlocksReadAhead&) = delete;
  BlocksReadAhead& operator=(const BlocksReadAhead&) = delete;
  ~BlocksReadAhead() override;

  // Starts the threads; false when not even one can be had.
  bool start();
  // The memory of the blocks.
  std::size_t memoryBytes() const { return blockCount_ * roomForBlock(bytes_); }

  // The block after the one handed out last, once it is read.
  SourceBytes next() override;
  // The rest goes in front of the next block, which is whole unless the
  // file ends or a read fails within it.
  SourceBytes across(const std::uint8_t* rest, std::size_t have, std::size_t n) override;
  // From the blocks read or on their way, waiting for them; else read
  // with the file to itself.
  int storedAt(std::int64_t offset, bool ahead, std::string& failure) override;
  void prefetch(std::int64_t offset) override;
  SourceBytes restart() override;

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  struct Block {
    std::uint8_t* data = nullptr;
    bool ready = false;  // read, under the lock
    std::size_t filled = 0;
    bool last = false;  // the pass ends after it, as `end` says
    PassEnd end;
  };

  // The next block of the pass, once it has been read. Null when the pass
  // has no more (the reader never asks past the last).
  Block* take();
  // The oldest block taken may be filled again. A thread that waits for
  // room is woken once half the blocks are free.
  void release();
  // Whether a block is taken and not released; the last one taken.
  bool holds() const { return held_ != 0; }
  Block& current() { return blocks_[(taken_ - 1) % blockCount_]; }
  // Somewhere to point at when no block is held.
  const std::uint8_t* nowhere() const { return blocks_[0].data; }

  // The block that holds a file offset, among those taken and those on
  // their way, waiting for it to be read; null when it lies behind them,
  // further ahead than they reach, or past the pass's last block.
  const Block* find(std::int64_t offset, std::size_t& at);
  // The byte at a file offset in a block known to be read, without a
  // lock; null when there is none.
  const std::uint8_t* known(std::int64_t offset) const;

  // Runs f with the file to itself: the reading stands still meanwhile.
  template <class F>
  auto withFile(F f);
  // Waits for the threads to read what `done` looks for; they may be
  // waiting for room that a release did not wake them for.
  template <class Done>
  void awaitThread(std::unique_lock<std::mutex>& lock, Done done);
  void pause();

  // What each thread does: claims the next block to read while there is
  // room for it and no block before it ended the pass, and reads it.
  void run();
  void fill(Block& b, std::uint64_t index);

  InputFile& file_;
  const unsigned shift_;
  const std::size_t bytes_;  // of a full block, a power of two
  const unsigned threadCount_;
  const std::size_t blockCount_;
  std::unique_ptr<std::uint8_t[]> room_;
  Block blocks_[kMostBlocks];
  PassEnd noRewind_;  // a restart that failed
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
  HelperThread threads_[ReadPlan::kMostReadThreads];
};

}  // namespace ng2orv
