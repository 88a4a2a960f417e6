/*
 * Reads a file block by block, on the caller's thread, into one piece of memory that next() and
 * across() fill anew, overwriting what they handed out before. Reads follow the file's own
 * position while at_ is negative, else they go by offset and move at_ on. File end, failure and
 * exception all come back through the one end_, which the next ending overwrites.
 */
#include "guide/blocks_in_place.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>

namespace ng2orv {

BlocksInPlace::BlocksInPlace(InputFile& file)
    : file_(file),
      room_(std::make_unique_for_overwrite<std::uint8_t[]>(roomForBlock(kBlockBytes))),
      block_(blockIn(room_.get())) {}

BlocksInPlace::BlocksInPlace(InputFile& file, std::int64_t from, std::int64_t readsEndAt)
    : BlocksInPlace(file) {
  at_ = from;
  endAt_ = readsEndAt;
}

std::ptrdiff_t BlocksInPlace::read(std::uint8_t* to, std::size_t n) {
  if (at_ < 0) return file_.read(std::span<std::uint8_t>(to, n));
  // With more than kShortRead bytes left, a read stops at endAt_; nearer to it or past it, up to
  // kShortRead bytes are still asked for, so the file itself ends the pass, not endAt_.
  if (endAt_ >= 0) {
    const std::int64_t left = endAt_ - at_;
    n = std::min(n, std::max(kShortRead, left > 0 ? static_cast<std::size_t>(left) : 0));
  }
  const std::ptrdiff_t got = file_.readAt(at_, std::span<std::uint8_t>(to, n));
  if (got > 0) at_ += got;
  return got;
}

SourceBytes BlocksInPlace::ended(const std::uint8_t* data, std::size_t size, PassEnd::Kind kind) {
  end_.kind = kind;
  end_.reason = kind == PassEnd::Kind::Failed ? file_.failure() : std::string();
  // The exception can be picked up only while it is being handled, so Threw is passed from inside
  // a catch.
  end_.thrown = kind == PassEnd::Kind::Threw ? std::current_exception() : nullptr;
  return {data, size, &end_};
}

SourceBytes BlocksInPlace::next() {
  std::ptrdiff_t n = 0;
  try {
    n = read(block_, kBlockBytes);
  } catch (...) {
    return ended(block_, 0, PassEnd::Kind::Threw);
  }
  if (n > 0) return {block_, static_cast<std::size_t>(n), nullptr};
  return ended(block_, 0, n == 0 ? PassEnd::Kind::FileEnd : PassEnd::Kind::Failed);
}

SourceBytes BlocksInPlace::across(const std::uint8_t* rest, std::size_t have, std::size_t n) {
  // What is left goes in front of the block, and the block is filled anew.
  std::uint8_t* front = block_ - have;
  // This comes before the reads, since rest may lie in the block they overwrite; have < n <=
  // kMaxEnsure makes it fit in front.
  if (have != 0) std::memmove(front, rest, have);
  std::size_t filled = 0;
  try {
    while (have + filled < n) {
      const std::ptrdiff_t got = read(block_ + filled, kBlockBytes - filled);
      if (got == 0) return ended(front, have + filled, PassEnd::Kind::FileEnd);
      if (got < 0) return ended(front, have + filled, PassEnd::Kind::Failed);
      filled += static_cast<std::size_t>(got);
    }
  } catch (...) {
    return ended(front, have + filled, PassEnd::Kind::Threw);
  }
  return {front, have + filled, nullptr};
}

int BlocksInPlace::storedAt(std::int64_t offset, bool, std::string& failure) {
  return readStoredByte(file_, offset, failure);
}

SourceBytes BlocksInPlace::restart() {
  if (at_ >= 0) {
    at_ = 0;
    return {block_, 0, nullptr};
  }
  if (!file_.rewind()) return ended(block_, 0, PassEnd::Kind::Failed);
  return {block_, 0, nullptr};
}

}  // namespace ng2orv
