#include "guide/reader.h"

#include <cstddef>
#include <span>

namespace ng2orv {

namespace {
constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
constexpr std::size_t kBlockAlignment = 64;
}  // namespace

GuideReader::GuideReader(InputFile& file)
    : file_(file), buf_(kBlockBytes + kBlockAlignment + StoredBytes::kSlack) {
  const auto address = reinterpret_cast<std::uintptr_t>(buf_.data());
  block_ = buf_.data() + (kBlockAlignment - address % kBlockAlignment) % kBlockAlignment;
  cur_ = end_ = block_;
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
