// The one road by which both passes read the database: decoded bytes, words
// and longs, low byte first, with the `position` counter the layout checks
// compare against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "guide/block_bounds.h"
#include "guide/layout.h"
#include "util/byte_search.h"
#include "platform/platform.h"

namespace ng2orv {

// Entry bytes as they lie in the file: byte i reads as decoded(i). Since
// decoding is a XOR with one key, a search for a decoded value is a search
// for its stored form. At least kStoredSlack more bytes can be read after
// the last one (their values mean nothing), so that they can be taken a
// block at a time to the end.
struct StoredBytes {
  const std::uint8_t* data;
  std::size_t size;

  int decoded(std::size_t i) const { return data[i] ^ kEntryKey; }
  static constexpr std::uint8_t stored(int decodedValue) {
    return static_cast<std::uint8_t>(decodedValue ^ kEntryKey);
  }
  StoredBytes first(std::size_t n) const { return {data, n}; }
  // Writes the bytes decoded to `to`, a block at a time: up to 15 bytes
  // after to + size are written as well.
  void decodeTo(char* to) const { xorCopy(data, size, to, kEntryKey); }
};

// A read of the database that failed (a bad sector, a medium gone): the run
// stops at once, since no byte after it can be trusted.
struct ReadFailure {
  std::string reason;  // the system's
};

class BlockSource;
struct PassEnd;
struct SourceBytes;

// The reader takes its bytes a block at a time from a source of blocks
// (block_source.h) that its file's read plan picks: blocks read in place
// when the bytes are needed, or read ahead of the passes by threads of
// their own. What the passes see is the same with either, also where a
// read fails: the failure is told when the bytes it did not bring are
// needed, and not at all when they never are.
class GuideReader {
 public:
  explicit GuideReader(InputFile& file);
  // A reader of the same file that starts at an offset: the byte at
  // `position` counts as consumed (`position` is where it stands), the
  // blocks are read in place from the byte after it, with readAt, and the
  // file's own place is left alone. It reads ahead as the file's read plan
  // says, as the reader above does; what a pass sees from there on is the
  // same with either. No prime is needed; a rewind goes to offset 0.
  // With `readsEndAt` (a later offset), the reads end there while they
  // are before it, and are short after it: a reader that stops about
  // there reads little more than it takes.
  GuideReader(InputFile& file, std::int64_t position, std::int64_t readsEndAt = -1);
  ~GuideReader();
  GuideReader(const GuideReader&) = delete;
  GuideReader& operator=(const GuideReader&) = delete;

  // Reads the first block of the file, before anything else is opened: a
  // database that cannot be read is told before any output is made; an
  // empty file is readable. Every read of the file that fails, this first
  // one included, and a rewind that fails, throw ReadFailure.
  void prime();

  // Back to offset 0: nothing consumed yet (`position` is -1, the offset
  // before the first byte), `atEnd` cleared. The first rewind after prime
  // takes the block that prime read again instead of reading it anew.
  void rewind();

  // The next byte XOR the key, or kNoByte when none can be read. Every call
  // adds 1 to `position`, also one that finds no byte.
  int readByte() {
    ++position_;
    ++steps_;
    if (cur_ == end_ && !refill()) return kNoByte;
    return *cur_++ ^ kEntryKey;
  }
  // The byte as stored, or -1 when none can be read (header fields only).
  int readRaw() {
    ++position_;
    ++steps_;
    if (cur_ == end_ && !refill()) return -1;
    return *cur_++;
  }
  std::int16_t readWord() {
    const int lo = readByte();
    const int hi = readByte();
    return static_cast<std::int16_t>(lo | (hi << 8));
  }
  std::int32_t readLong() {
    const std::uint32_t b0 = static_cast<std::uint32_t>(readByte());
    const std::uint32_t b1 = static_cast<std::uint32_t>(readByte());
    const std::uint32_t b2 = static_cast<std::uint32_t>(readByte());
    const std::uint32_t b3 = static_cast<std::uint32_t>(readByte());
    return static_cast<std::int32_t>(b0 | (b1 << 8) | (b2 << 16) | (b3 << 24));
  }
  // Consumes n bytes unexamined; a count of 0 or less consumes nothing. A
  // skip that reaches past the end of the file sets `atEnd` like a read.
  void skip(int n) {
    if (n > 0 && n <= end_ - cur_) {
      advance(static_cast<std::size_t>(n));
    } else {
      skipAcross(n);
    }
  }

  // The bytes that can be consumed without another read of the file, as
  // stored, from the next byte on. Empty when the buffer is used up, at the
  // end of the file or not: the next readByte then refills it.
  StoredBytes buffered() const {
    return {cur_, static_cast<std::size_t>(end_ - cur_)};
  }
  // Reads ahead until at least n bytes are buffered, or the file ends; n is
  // at most kMaxEnsure. The bytes and the accounting are those of reads one
  // at a time: nothing is consumed.
  void ensure(std::size_t n);

  // Consumes the first n buffered bytes, as n reads would; n is at most
  // buffered().size.
  void advance(std::size_t n) {
    cur_ += n;
    position_ += static_cast<std::int64_t>(n);
    steps_ += n;
  }

  // The byte at a file offset, decoded, or -1 when the file has none
  // there; nothing is consumed. From the buffer when it holds that byte (or
  // the blocks read ahead, waiting for them when they are on their way),
  // else read from the file, whose place for the reads in order stays as
  // it was. A read that fails throws ReadFailure.
  int byteAt(std::int64_t offset);
  // Asks the processor for the byte at a file offset, to be looked at soon
  // with byteAt; does nothing else, and nothing when that byte is not read
  // yet.
  void prefetch(std::int64_t offset);

  // True from the first read that finds no byte until the next rewind.
  bool atEnd() const { return atEnd_; }
  // True when no further byte can be read: the end, or a failed read (which
  // leaves `atEnd` clear, and has thrown).
  bool exhausted() const { return atEnd_ || failed_; }

  // Offset of the byte most recently consumed.
  std::int64_t position() const { return position_; }

  // Bytes asked for over the reader's life, both passes together.
  std::uint64_t steps() const { return steps_; }

 private:
  bool refill();
  // skip() past the bytes buffered.
  void skipAcross(int n);
  // Takes the bytes that the source handed out as the buffer.
  void take(const SourceBytes& b);
  // Throws what ended the pass, if it was not the end of the file.
  void tell(const PassEnd& end);

  std::unique_ptr<BlockSource> source_;
  // False for a file that asks never to be read ahead of what each read
  // hands out: ensure() then does nothing.
  bool readsAhead_;
  const std::uint8_t* cur_;
  const std::uint8_t* end_;
  std::int64_t position_ = -1;
  // The block read by prime, while nothing else has been read.
  const std::uint8_t* primedAt_ = nullptr;
  std::size_t primed_ = 0;
  std::uint64_t steps_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

}  // namespace ng2orv
