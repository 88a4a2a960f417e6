#include "guide/reader.h"

#include <cstddef>
#include <cstring>
#include <span>

namespace ng2orv {

namespace {
constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
constexpr std::size_t kBlockAlignment = 64;
}  // namespace

GuideReader::GuideReader(InputFile& file)
    : file_(file), readsAhead_(file.readsAhead()), buf_(kMaxEnsure + kBlockBytes + kBlockAlignment + StoredBytes::kSlack) {
  // The block that reads fill is aligned, with room for kMaxEnsure bytes
  // in front of it.
  const auto address = reinterpret_cast<std::uintptr_t>(buf_.data() + kMaxEnsure);
  block_ = buf_.data() + kMaxEnsure + (kBlockAlignment - address % kBlockAlignment) % kBlockAlignment;
  cur_ = end_ = block_;
}

void GuideReader::ensure(std::size_t n) {
  const auto have = static_cast<std::size_t>(end_ - cur_);
  if (have >= n || n > kMaxEnsure || atEnd_ || failed_ || !readsAhead_) return;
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

void GuideReader::prime() {
  refill();
  primed_ = static_cast<std::size_t>(end_ - block_);
}

void GuideReader::rewind() {
  atEnd_ = false;
  position_ = -1;
  if (primed_ != 0) {
    cur_ = block_;
    end_ = block_ + primed_;
    primed_ = 0;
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

int GuideReader::byteAt(std::int64_t offset) {
  const std::int64_t ahead = offset - (position_ + 1);
  if (ahead >= 0 && ahead < end_ - cur_) return cur_[ahead] ^ kEntryKey;
  std::uint8_t byte = 0;
  const std::ptrdiff_t got = file_.readAt(offset, std::span<std::uint8_t>(&byte, 1));
  if (got < 0) {
    failed_ = true;
    throw ReadFailure{file_.failure()};
  }
  return got == 0 ? -1 : byte ^ kEntryKey;
}

void GuideReader::skip(int n) {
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
