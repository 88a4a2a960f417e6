#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "guide/reader.h"
#include "support/memory_io.h"

namespace ng2orv::testing {
namespace {

struct ReaderFixture {
  explicit ReaderFixture(std::string bytes, std::size_t piece = 1 << 16) {
    fs.files["db"] = std::move(bytes);
    fs.readPiece = piece;
    file = fs.openRead("db");
    reader = std::make_unique<GuideReader>(*file);
  }
  MemoryFileSystem fs;
  std::unique_ptr<InputFile> file;
  std::unique_ptr<GuideReader> reader;
};

TEST(GuideReader, DecodesEntryBytesAndAssemblesLowByteFirst) {
  ReaderFixture f(std::string("\x1A\x1B\x18\xE5" "\xE5\xE5" "\xE5\xE5\xE5\xE5" "\x1A\x9A", 12));
  GuideReader& r = *f.reader;
  EXPECT_EQ(r.readByte(), 0);
  EXPECT_EQ(r.readByte(), 1);
  EXPECT_EQ(r.readByte(), 2);
  EXPECT_EQ(r.readByte(), 0xFF);
  EXPECT_EQ(r.readWord(), -1);
  EXPECT_EQ(r.readLong(), -1);
  EXPECT_EQ(r.position(), 10);
  EXPECT_FALSE(r.atEnd());
  EXPECT_EQ(r.readRaw(), 0x1A);
  EXPECT_EQ(r.readByte(), 0x80);
}

TEST(GuideReader, EndOfFileYieldsFiveAndStillCounts) {
  ReaderFixture f(std::string("\x1B", 1));
  GuideReader& r = *f.reader;
  EXPECT_EQ(r.readByte(), 1);
  EXPECT_FALSE(r.atEnd());
  EXPECT_EQ(r.readWord(), 5 + 5 * 256);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(r.readLong(), 0x05050505);
  EXPECT_EQ(r.readRaw(), -1);
  EXPECT_EQ(r.position(), 8);
  r.rewind();
  EXPECT_FALSE(r.atEnd());
  EXPECT_EQ(r.position(), 8);  // rewind leaves the counter alone
  EXPECT_EQ(r.readByte(), 1);
}

TEST(GuideReader, SkipCountsLikeReadsAndSetsAtEndPastTheEnd) {
  ReaderFixture f(std::string(10, '\x1A'), 3);  // small pieces cross the buffer often
  GuideReader& r = *f.reader;
  r.skip(0);
  r.skip(-4);
  EXPECT_EQ(r.position(), 0);
  r.skip(10);  // exactly to the end: not yet past it
  EXPECT_EQ(r.position(), 10);
  EXPECT_FALSE(r.atEnd());
  r.skip(1);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(r.position(), 11);
}

TEST(GuideReader, HeaderOfExactly378Bytes) {
  ReaderFixture f(std::string(378, 'x'), 7);
  GuideReader& r = *f.reader;
  r.skip(378);
  r.setPosition(377);
  EXPECT_FALSE(r.atEnd());
  EXPECT_EQ(r.readByte(), 5);
  EXPECT_EQ(r.position(), 378);
  EXPECT_TRUE(r.atEnd());
}

// A read that fails stops the reading at once with the system's reason,
// whether it is the first read or one from an offset on, like a bad sector;
// the bytes before it read as usual.
TEST(GuideReader, FailedReadThrowsWithTheReason) {
  ReaderFixture f("abc");
  f.fs.files["first"] = "abc";
  f.fs.failFirstRead.insert("first");
  auto first = f.fs.openRead("first");
  GuideReader unread(*first);
  EXPECT_THROW(unread.prime(), ReadFailure);

  f.fs.files["sector"] = std::string("\x1B\x1B\x1B\x1B", 4);
  f.fs.failReadsAt["sector"] = 2;
  f.fs.readPiece = 1;
  auto sector = f.fs.openRead("sector");
  GuideReader r(*sector);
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
  EXPECT_EQ(r.position(), 3);
}

}  // namespace
}  // namespace ng2orv::testing
