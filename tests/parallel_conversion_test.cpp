// Converting on several threads must change nothing that a run shows: every
// run here is made on one thread and again with chunks converted on 1 to 4
// helper threads, cut finely, and must come out the same in every byte and
// count, whatever the guide and whatever fails on the way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "convert/caret_filter.h"
#include "convert/convert_pass.h"
#include "convert/parallel_conversion.h"
#include "guide/reader.h"
#include "guide/section_table.h"
#include "scan/scan_pass.h"
#include "util/file_writer.h"
#include "support/book_guide.h"
#include "support/guide_builder.h"
#include "support/index_guide.h"
#include "support/memory_io.h"
#include "support/sample_guide.h"

namespace ng2orv::testing {
namespace {

using Faults = std::function<void(MemoryFileSystem&)>;

RunOutcome runWith(const std::string& database, const Faults& faults, unsigned workers,
                   std::int64_t cutBytes) {
  RunSetup setup;
  if (faults) faults(setup.files);
  setup.parallel = Parallelism{workers, cutBytes};
  return runInMemory(database, std::move(setup));
}

RunOutcome onOneThread(const std::string& database, const Faults& faults = {}) {
  return runWith(database, faults, 0, 0);
}

// The cuts of these runs: every point of the walk, and points further
// apart, so that chunks start at every kind of entry.
constexpr std::int64_t kCuts[] = {1, 5, 97, 4000};

// Each thread count and cut against the run on one thread.
void expectSameAtEveryCut(const std::string& database, const Faults& faults = {}) {
  const RunOutcome one = onOneThread(database, faults);
  for (unsigned workers = 1; workers <= 4; ++workers) {
    for (const std::int64_t cut : kCuts) {
      SCOPED_TRACE(std::to_string(workers) + " threads, cuts every " + std::to_string(cut));
      const RunOutcome many = runWith(database, faults, workers, cut);
      EXPECT_EQ(runDifference(one, many), "") << many.out.substr(0, 3000);
    }
  }
}

// Long entries whose text ends with a caret: the caret is still pending
// when the next entry starts, whose first characters complete it.
std::string caretsAcrossEntries() {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(5)}});
  g.shortEntry({{"first", Target::entry(2)}, {"second", Target::entry(3)}, {"third^", Target::entry(4)}});
  g.longEntry({"text that ends on a caret ^"});
  g.longEntry({"bold from the caret before", "and on ^"});
  g.longEntry({"N closes, ^"});
  g.longEntry({"Bold^b title", "ends with ^"});
  g.longEntry({"B bold across, then ^"});
  g.longEntry({"^", "^"});
  g.longEntry({"b"});
  return g.bytes();
}

// Texts of long runs of spaces: a chunk's text can be far longer than its
// bytes, longer than a chunk keeps, and is then converted by the main
// thread.
std::string runsOfSpaces() {
  GuideBuilder g;
  g.menu("Guide", {{"Wide", Target::entry(1)}});
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += spaces(255);
  for (int i = 0; i < 3; ++i) g.longEntry({"wide " + std::to_string(i) + wide + "^", "end"});
  g.longEntry({"narrow"});
  return g.bytes();
}

TEST(ParallelConversion, SameAsOnOneThreadForEveryFixture) {
  const struct {
    const char* name;
    std::string database;
  } cases[] = {
      {"the sample", sampleGuide()},
      {"a book", bookGuide(9, 5, 700, 3)},
      {"a book of one chapter", bookGuide(1, 12, 900, 4)},
      {"an index", indexGuide(targetOrder(TargetOrder::SeededTreap, 300)).bytes},
      {"carets across entries", caretsAcrossEntries()},
      {"runs of spaces", runsOfSpaces()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOutcome one = onOneThread(c.database);
    ASSERT_EQ(one.status, 0) << one.out;
    expectSameAtEveryCut(c.database);
  }
}

// Guides damaged at many places: each stops where and as the run on one
// thread stops, also where the conversion meets what the scan let pass.
TEST(ParallelConversion, SameAsOnOneThreadForDamagedGuides) {
  const std::string book = bookGuide(6, 4, 500, 5);
  int failed = 0;
  for (std::size_t cut = 300; cut < book.size(); cut += book.size() / 9) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string shorter = book.substr(0, cut);
    failed += onOneThread(shorter).status != 0;
    expectSameAtEveryCut(shorter);
    std::string flipped = book;
    flipped[cut] = static_cast<char>(flipped[cut] ^ 0x5a);
    expectSameAtEveryCut(flipped);
  }
  EXPECT_GT(failed, 0);
}

// A caret pending at the end of an entry falls on a cut: the chunk after it
// was converted as if none were, and is converted again in order.
// A chunk reads little past its cut: the reads of a finely cut run come to
// about the two passes over the file, not a block of the reader more for
// every chunk.
TEST(ParallelConversion, ChunksReadLittlePastTheirCuts) {
  const std::string book = bookGuide(60, 8, 2600, 1);
  const RunOutcome one = onOneThread(book);
  constexpr std::int64_t kCut = std::int64_t{1} << 16;
  const RunOutcome many = runWith(book, {}, 2, kCut);
  ASSERT_EQ(runDifference(one, many), "");
  const std::uint64_t chunks = book.size() / kCut;
  EXPECT_GT(chunks, 16U);
  EXPECT_LE(many.files.bytesRead, one.files.bytesRead + chunks * (std::uint64_t{1} << 14));
}

TEST(ParallelConversion, CutsOnAPendingCaret) {
  const std::string database = caretsAcrossEntries();
  const RunOutcome one = onOneThread(database);
  ASSERT_EQ(one.status, 0) << one.out;
  // The carets did reach across: a topic's first bytes completed an
  // escape that began in the topic before.
  const std::string& text = one.file("guide");
  EXPECT_NE(text.find("caret \r\n~s\r\n^second"), std::string::npos) << text;
  expectSameAtEveryCut(database);
}

// The first error in a late chunk, by a read that fails there, by the file
// cut between the passes and by memory that runs out: the chunks before it
// are written and told, then the error, as on one thread.
TEST(ParallelConversion, FirstErrorInALateChunk) {
  const std::string book = bookGuide(12, 5, 900, 6);
  const std::size_t size = book.size();
  const struct {
    const char* name;
    Faults faults;
  } cases[] = {
      {"a read fails at 70 %",
       [&](MemoryFileSystem& fs) { fs.failConversionReadsAt["guide.ng"] = size * 7 / 10; }},
      {"a read fails at 96 %",
       [&](MemoryFileSystem& fs) { fs.failConversionReadsAt["guide.ng"] = size * 96 / 100; }},
      {"cut between the passes at 80 %",
       [&](MemoryFileSystem& fs) { fs.shrinkAt["guide.ng"] = size * 8 / 10; }},
      {"out of memory at 85 %",
       [&](MemoryFileSystem& fs) { fs.outOfMemoryAt["guide.ng"] = {2, size * 85 / 100}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOutcome one = onOneThread(book, c.faults);
    EXPECT_EQ(one.status, 1);
    std::size_t sections = 0;
    for (std::size_t at = one.out.find("% complete"); at != std::string::npos;
         at = one.out.find("% complete", at + 1)) {
      ++sections;
    }
    EXPECT_GE(sections, 8u) << one.out;
    expectSameAtEveryCut(book, c.faults);
  }
}

// Writes and a close that fail: the same reason, told at the same place.
TEST(ParallelConversion, SameAsOnOneThreadWhenWritesFail) {
  const std::string book = bookGuide(8, 5, 700, 7);
  expectSameAtEveryCut(book, [](MemoryFileSystem& fs) { fs.failWrites.insert("guide"); });
  expectSameAtEveryCut(book, [](MemoryFileSystem& fs) { fs.failFirstWrite.insert("guide.bat"); });
  expectSameAtEveryCut(book, [](MemoryFileSystem& fs) { fs.failClose.insert("guide"); });
}

struct Converted {
  std::string text;
  std::string batch;
  std::string console;
  std::int64_t endedAt = -1;
  bool operator==(const Converted&) const = default;
};

// The conversion pass of a database after its scan, on one thread, or on
// `workers` threads in chunks between the scan's cut points as `spoil`
// leaves them.
Converted convertAfterScan(const std::string& database, unsigned workers,
                           const std::function<void(std::vector<WalkPoint>&)>& spoil) {
  MemoryFileSystem fs;
  fs.files["guide.ng"] = database;
  std::string why;
  const std::unique_ptr<InputFile> in = fs.openRead("guide.ng", why);
  GuideReader reader(*in);
  reader.prime();
  SectionTable table;
  MemoryConsole console;
  CutPoints cuts;
  cuts.every = 1;
  const std::int64_t length = in->length();
  scanPass(reader, table, length, console, cuts);
  EXPECT_GE(cuts.points.size(), 10u);
  spoil(cuts.points);
  Converted c;
  FileWriter output(fs.createOutput("guide", why));
  FileWriter batch(fs.createOutput("guide.bat", why));
  CaretFilter filter;
  ConvertTarget t{reader, table, length, "guide", output, batch, console, filter};
  if (workers == 0) {
    convertPass(t);
    c.endedAt = reader.position();
  } else {
    ParallelWork work;
    EXPECT_TRUE(convertInParallel(t, *in, cuts.points, cuts.every, workers, work));
    c.endedAt = work.endedAt.value_or(-2);
  }
  for (FileWriter* w : {&output, &batch}) {
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(w->file().prepare(false) && w->file().putInPlace(true));
  }
  c.text = fs.files["guide"];
  c.batch = fs.files["guide.bat"];
  c.console = console.stdoutText();
  return c;
}

// Cut points that the chunks before them do not stop at, or not in that
// state: each chunk after one is converted again from where the one before
// it stopped, and the pass comes out as on one thread.
TEST(ParallelConversion, ChunksThatDoNotStartWhereTheOneBeforeStoppedAreConvertedAgain) {
  const std::string database = bookGuide(12, 3, 400, 8);
  const Converted one = convertAfterScan(database, 0, [](std::vector<WalkPoint>&) {});
  // The walk ends with the read that finds no byte.
  ASSERT_EQ(one.endedAt, static_cast<std::int64_t>(database.size()));
  ASSERT_GT(one.text.size(), database.size() / 2);
  ASSERT_NE(one.batch.find("ngc guid_010"), std::string::npos) << one.batch;
  const struct {
    const char* name;
    std::function<void(WalkPoint&)> spoil;
  } cases[] = {
      {"as the scan made them", [](WalkPoint&) {}},
      {"one byte later", [](WalkPoint& p) { ++p.position; }},
      {"one byte earlier", [](WalkPoint& p) { --p.position; }},
      {"in the section after", [](WalkPoint& p) { ++p.section; }},
      {"with another lookahead", [](WalkPoint& p) { p.lookahead ^= 1; }},
      {"with one more item beyond", [](WalkPoint& p) { ++p.beyondItems; }},
  };
  for (const auto& c : cases) {
    for (const int every : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", every " + std::to_string(every) + " cuts");
      const auto spoil = [&](std::vector<WalkPoint>& points) {
        for (std::size_t i = 0; i < points.size(); i += static_cast<std::size_t>(every)) {
          c.spoil(points[i]);
        }
      };
      for (unsigned workers = 1; workers <= 3; ++workers) {
        EXPECT_TRUE(convertAfterScan(database, workers, spoil) == one);
      }
    }
  }
}

}  // namespace
}  // namespace ng2orv::testing
