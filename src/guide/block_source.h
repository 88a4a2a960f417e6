// Where the reader's bytes come from, a block at a time: the one question
// the reader asks of the ways a database can be read (blocks_in_place.h,
// blocks_read_ahead.h). The reader picks the way for a file (reader.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "guide/block_bounds.h"
#include "platform/platform.h"

namespace ng2orv {

// What ended the reads of a pass, told once the reader needs the bytes
// that did not come.
struct PassEnd {
  enum class Kind : std::uint8_t { FileEnd, Failed, Threw };
  Kind kind = Kind::FileEnd;
  std::string reason;         // Failed: the system's
  std::exception_ptr thrown;  // Threw: what the read threw
};

// Bytes for the reader to consume, from `data` on, with kStoredSlack bytes
// after the last of them (also when there are none). `end` is
// null while the pass goes on past them, else what ended it right after
// them.
struct SourceBytes {
  const std::uint8_t* data;
  std::size_t size;
  const PassEnd* end;
};

// The bytes of the passes over one file, a pass being the file from its
// first byte on. The bytes handed out last stay as they are until the next
// call that hands out bytes or restarts the pass.
class BlockSource {
 public:
  virtual ~BlockSource() = default;

  // The next block of the pass: at least one byte, or none when the pass
  // has no more, with `end` saying why.
  virtual SourceBytes next() = 0;

  // The `have` bytes at `rest`, the last of those handed out, followed by
  // the bytes after them in the file, as one stretch of at least n bytes
  // (n at most kMaxEnsure, more than `have`), fewer only when
  // the pass ends first, with `end` saying why.
  virtual SourceBytes across(const std::uint8_t* rest, std::size_t have, std::size_t n) = 0;

  // The byte stored at a file offset that the bytes handed out do not
  // hold, or kNoStoredByte when the file has none there; `ahead`: the
  // offset lies after those bytes. kFailedRead, with the system's reason
  // in `failure`, when the read of it fails.
  static constexpr int kNoStoredByte = -1;
  static constexpr int kFailedRead = -2;
  virtual int storedAt(std::int64_t offset, bool ahead, std::string& failure) = 0;

  // Asks the processor for the byte at an offset after the bytes handed
  // out, when the source holds it already.
  virtual void prefetch(std::int64_t offset) = 0;

  // A new pass from the file's first byte: nothing is handed out. `end`
  // is a failure when the file cannot be rewound.
  virtual SourceBytes restart() = 0;
};

// The byte stored at a file offset, read there with readAt, as storedAt
// answers: the byte, kNoStoredByte past the end, or kFailedRead with the
// system's reason in `failure`.
int readStoredByte(InputFile& file, std::int64_t offset, std::string& failure);

// The memory for a block of n bytes: kMaxEnsure bytes in front of it,
// where across() moves the bytes left of the block before, the block
// aligned (the system copies into an aligned buffer several times faster)
// and kStoredSlack bytes after it.
inline constexpr std::size_t kBlockAlignment = 64;
constexpr std::size_t roomForBlock(std::size_t n) {
  return kMaxEnsure + n + kBlockAlignment + kStoredSlack;
}
// The aligned start of the block within such memory that begins at `room`.
inline std::uint8_t* blockIn(std::uint8_t* room) {
  const auto address = reinterpret_cast<std::uintptr_t>(room + kMaxEnsure);
  return room + kMaxEnsure + (kBlockAlignment - address % kBlockAlignment) % kBlockAlignment;
}

}  // namespace ng2orv
