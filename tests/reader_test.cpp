#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "guide/reader.h"
#include "support/bytes_reader.h"
#include "support/memory_io.h"

namespace ng2orv::testing {
namespace {

// A reader over the bytes, not yet primed; `background`: it reads the file
// ahead on a thread of its own.
BytesReader readerOver(std::string bytes, std::size_t piece = 1 << 16, bool background = false) {
  return BytesReader(std::move(bytes), {.piece = piece,
                                        .blocksAhead = background ? std::size_t{1} << 16 : 0,
                                        .started = false});
}

TEST(GuideReader, DecodesEntryBytesAndAssemblesLowByteFirst) {
  BytesReader f = readerOver(std::string("\x1A\x1B\x18\xE5" "\xE5\xE5" "\xE5\xE5\xE5\xE5" "\x1A\x9A", 12));
  GuideReader& r = *f;
  EXPECT_EQ(r.readByte(), 0);
  EXPECT_EQ(r.readByte(), 1);
  EXPECT_EQ(r.readByte(), 2);
  EXPECT_EQ(r.readByte(), 0xFF);
  EXPECT_EQ(r.readWord(), -1);
  EXPECT_EQ(r.readLong(), -1);
  EXPECT_EQ(r.position(), 9);  // the offset of the byte read last
  EXPECT_FALSE(r.atEnd());
  EXPECT_EQ(r.readRaw(), 0x1A);
  EXPECT_EQ(r.readByte(), 0x80);
}

TEST(GuideReader, EndOfFileYieldsFiveAndStillCounts) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background);
    BytesReader f = readerOver(std::string("\x1B", 1), 1 << 16, background);
    GuideReader& r = *f;
    EXPECT_EQ(r.readByte(), 1);
    EXPECT_FALSE(r.atEnd());
    EXPECT_EQ(r.readWord(), 5 + 5 * 256);
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(r.readLong(), 0x05050505);
    EXPECT_EQ(r.readRaw(), -1);
    EXPECT_EQ(r.position(), 7);
    r.rewind();
    EXPECT_FALSE(r.atEnd());
    EXPECT_EQ(r.position(), -1);  // nothing consumed
    EXPECT_EQ(r.readByte(), 1);
    EXPECT_EQ(r.position(), 0);
  }
}

TEST(GuideReader, SkipCountsLikeReadsAndSetsAtEndPastTheEnd) {
  BytesReader f = readerOver(std::string(10, '\x1A'), 3);  // small pieces cross the buffer often
  GuideReader& r = *f;
  r.skip(0);
  r.skip(-4);
  EXPECT_EQ(r.position(), -1);
  r.skip(10);  // exactly to the end: not yet past it
  EXPECT_EQ(r.position(), 9);
  EXPECT_FALSE(r.atEnd());
  r.skip(1);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(r.position(), 10);
}

TEST(GuideReader, HeaderOfExactly378Bytes) {
  BytesReader f = readerOver(std::string(378, 'x'), 7);
  GuideReader& r = *f;
  r.skip(378);
  EXPECT_EQ(r.position(), 377);  // the header's last byte
  EXPECT_FALSE(r.atEnd());
  EXPECT_EQ(r.readByte(), 5);
  EXPECT_EQ(r.position(), 378);
  EXPECT_TRUE(r.atEnd());
}

// The first read, made before any output is opened, is not made twice:
// the scan takes its bytes again. The conversion's rewind reads anew.
TEST(GuideReader, TheFirstReadIsTakenAgainByTheFirstRewind) {
  for (const std::size_t piece : {std::size_t{7}, std::size_t{1} << 16}) {
    SCOPED_TRACE(piece);
    std::string bytes(100, '\x1B');
    bytes[0] = '\x1A';
    BytesReader f = readerOver(bytes, piece);
    GuideReader& r = *f;
    r.prime();
    r.rewind();
    EXPECT_EQ(r.readByte(), 0);
    r.skip(99);
    EXPECT_EQ(r.readByte(), 5);
    EXPECT_EQ(f.fs.bytesRead, 100u);
    r.rewind();
    EXPECT_EQ(r.readByte(), 0);
    EXPECT_EQ(f.fs.bytesRead, 100u + std::min<std::size_t>(piece, 100));
  }
}

// Reading ahead changes nothing that the reads one at a time see: the
// bytes, the position and the end of the file come as before.
TEST(GuideReader, ReadingAheadKeepsTheBytesAndTheEnd) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 % 251);
  for (const std::size_t piece : {std::size_t{5}, std::size_t{1} << 16}) {
    for (const bool background : {false, true}) {
      SCOPED_TRACE(piece);
      SCOPED_TRACE(background);
      BytesReader f = readerOver(bytes, piece, background);
      GuideReader& r = *f;
      r.prime();
      r.rewind();
      std::size_t at = 0;
      while (at < bytes.size()) {
        r.ensure(40000);
        const StoredBytes b = r.buffered();
        ASSERT_GE(b.size, std::min<std::size_t>(40000, bytes.size() - at));
        ASSERT_EQ(b.decoded(0), static_cast<std::uint8_t>(bytes[at]) ^ 0x1A);
        const std::size_t step = std::min<std::size_t>(b.size, 33333);
        r.advance(step);
        at += step;
        EXPECT_FALSE(r.atEnd());
      }
      EXPECT_EQ(r.position(), static_cast<std::int64_t>(bytes.size()) - 1);
      r.ensure(10);
      EXPECT_FALSE(r.atEnd());
      EXPECT_EQ(r.readByte(), 5);
      EXPECT_TRUE(r.atEnd());
    }
  }
  // A read ahead that fails stops the reading as a read would.
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background);
    MemoryFileSystem faults;
    faults.failReadsAt["db"] = 1500;
    BytesReader f(bytes, {.piece = 1000,
                          .blocksAhead = background ? std::size_t{1} << 16 : 0,
                          .started = false},
                  std::move(faults));
    GuideReader& r = *f;
    r.prime();
    r.rewind();
    r.skip(900);
    EXPECT_THROW(r.ensure(2000), ReadFailure);
  }
}

// A read that fails stops the reading at once with the system's reason,
// whether it is the first read or one from an offset on, like a bad sector;
// the bytes before it read as usual.
TEST(GuideReader, FailedReadThrowsWithTheReason) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background);
    const std::size_t ahead = background ? std::size_t{1} << 16 : 0;
    MemoryFileSystem firstFails;
    firstFails.failFirstRead.insert("db");
    BytesReader unread("abc", {.blocksAhead = ahead, .started = false}, std::move(firstFails));
    EXPECT_THROW(unread->prime(), ReadFailure);

    MemoryFileSystem sector;
    sector.failReadsAt["db"] = 2;
    BytesReader f(std::string("\x1B\x1B\x1B\x1B", 4),
                  {.piece = 1, .blocksAhead = ahead, .started = false}, std::move(sector));
    GuideReader& r = *f;
    r.prime();
    EXPECT_EQ(r.readByte(), 1);
    EXPECT_EQ(r.readByte(), 1);
    try {
      r.readByte();
      ADD_FAILURE() << "no ReadFailure";
    } catch (const ReadFailure& failure) {
      EXPECT_EQ(failure.reason, std::strerror(EIO));
    }
    EXPECT_FALSE(r.atEnd());
    EXPECT_EQ(r.position(), 2);  // the failed read counts
  }
}

}  // namespace
}  // namespace ng2orv::testing
