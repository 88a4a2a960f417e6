#include "guide/reader.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "guide/block_source.h"
#include "guide/blocks_in_place.h"
#include "guide/blocks_read_ahead.h"
#include "platform/platform.h"

namespace ng2orv {

namespace {
// Where the reader stands before its first block: no bytes, and the slack
// of StoredBytes after them.
alignas(64) constexpr std::uint8_t kNoBytes[kStoredSlack] = {};

// The source for a file, by its read plan: blocks read ahead on threads
// when it asks for them and they can be had (a thread at least, the memory
// for their blocks), else blocks read in place.
std::unique_ptr<BlockSource> makeBlockSource(InputFile& file, const ReadPlan& plan) {
  if (plan.way == ReadPlan::Way::AheadOnThreads) {
    // Without a thread, or the memory for the blocks and as much again
    // beside them, the blocks are read in place; what was had is given
    // back first.
    try {
      auto ahead = std::make_unique<BlocksReadAhead>(file, plan.blockBytes, plan.threads);
      if (ahead->start() && memoryLeft(ahead->memoryBytes())) return ahead;
    } catch (const std::bad_alloc&) {
    }
  }
  return std::make_unique<BlocksInPlace>(file);
}
}  // namespace

GuideReader::GuideReader(InputFile& file) : cur_(kNoBytes), end_(kNoBytes) {
  const ReadPlan plan = file.readPlan();
  readsAhead_ = plan.way != ReadPlan::Way::AsHandedOut;
  source_ = makeBlockSource(file, plan);
}

GuideReader::GuideReader(InputFile& file, std::int64_t position, std::int64_t readsEndAt)
    : readsAhead_(file.readPlan().way != ReadPlan::Way::AsHandedOut),
      cur_(kNoBytes),
      end_(kNoBytes),
      position_(position) {
  source_ = std::make_unique<BlocksInPlace>(file, position + 1, readsEndAt);
}

GuideReader::~GuideReader() = default;

void GuideReader::take(const SourceBytes& b) {
  cur_ = b.data;
  end_ = b.data + b.size;
}

void GuideReader::tell(const PassEnd& end) {
  switch (end.kind) {
    case PassEnd::Kind::Failed:
      failed_ = true;
      throw ReadFailure{end.reason};
    case PassEnd::Kind::Threw:
      std::rethrow_exception(end.thrown);
    case PassEnd::Kind::FileEnd:
      break;
  }
}

void GuideReader::prime() {
  refill();
  primed_ = static_cast<std::size_t>(end_ - cur_);
  primedAt_ = cur_;
}

void GuideReader::rewind() {
  atEnd_ = false;
  position_ = -1;
  if (primed_ != 0) {
    // The source is not asked here; clearing primed_ makes a later rewind restart it.
    cur_ = primedAt_;
    end_ = cur_ + primed_;
    primed_ = 0;
    return;
  }
  const SourceBytes b = source_->restart();
  take(b);
  if (b.end != nullptr) tell(*b.end);
  failed_ = false;
}

bool GuideReader::refill() {
  if (atEnd_ || failed_) return false;
  // From here the buffer moves on, so rewind must not return to prime's block.
  primed_ = 0;
  const SourceBytes b = source_->next();
  take(b);
  if (b.size != 0) return true;
  // Throws before atEnd_ is set, so only a true end of file sets it.
  if (b.end != nullptr) tell(*b.end);
  atEnd_ = true;
  return false;
}

void GuideReader::ensure(std::size_t n) {
  const auto have = static_cast<std::size_t>(end_ - cur_);
  if (have >= n || n > kMaxEnsure || atEnd_ || failed_ || !readsAhead_) return;
  primed_ = 0;
  const SourceBytes b = source_->across(cur_, have, n);
  take(b);
  // The end of the file is met by the reads one at a time.
  if (b.end != nullptr) tell(*b.end);
}

void GuideReader::prefetch(std::int64_t offset) {
  const std::int64_t ahead = offset - (position_ + 1);
  if (ahead < 0) return;
  if (ahead < end_ - cur_) {
    prefetchLine(cur_ + ahead);
  } else {
    source_->prefetch(offset);
  }
}

int GuideReader::byteAt(std::int64_t offset) {
  // Right after a rewind position_ is -1, so offset 0 gives 0, which is cur_[0].
  const std::int64_t ahead = offset - (position_ + 1);
  if (ahead >= 0 && ahead < end_ - cur_) return cur_[ahead] ^ kEntryKey;
  std::string failure;
  const int stored = source_->storedAt(offset, ahead >= 0, failure);
  if (stored == BlockSource::kFailedRead) {
    failed_ = true;
    throw ReadFailure{std::move(failure)};
  }
  return stored == BlockSource::kNoStoredByte ? -1 : stored ^ kEntryKey;
}

void GuideReader::skipAcross(int n) {
  if (n <= 0) return;
  // Counted in full beforehand, even if the file ends early: with 10 bytes left, skipping 25 still
  // adds 25.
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
