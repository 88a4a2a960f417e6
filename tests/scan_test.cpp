#include <gtest/gtest.h>

#include "guide/section_walk.h"
#include "support/guide_builder.h"
#include "support/scan_probe.h"

namespace ng2orv::testing {
namespace {

// The hook contracts are checked where the walkers are instantiated: a
// pass that names a hook with the wrong signature is refused.
struct SoundPass : PassHooksBase {
  int beyondItem(std::int64_t) { return 0; }
};
struct PassWithWrongHook : PassHooksBase {
  int beyondItem(std::int64_t) { return 0; }
  void sectionBegin(const std::string&) {}
};
struct PassWithoutNumbering : PassHooksBase {};
static_assert(PassHooks<SoundPass>);
static_assert(!PassHooks<PassWithWrongHook>);
static_assert(!PassHooks<PassWithoutNumbering>);
static_assert(MenuHooks<MenuHooksBase> && LongEntryHooks<LongEntryHooksBase>);

using V = std::vector<std::int64_t>;

const char kScanHead[] =
    "    detected   2 original source files\n"
    "    ... searching for additional files\n";

TEST(MenuScan, FillsTheTableFromThePromptsInOrder) {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(2)}, {"Two", Target::entry(3)}});
  g.menu("More", {{"Three", Target::entry(4)}});
  g.longEntry({"a"});
  g.longEntry({"b"});
  g.longEntry({"c"});
  const ScanProbe p = scanOnly(g.bytes());
  ASSERT_FALSE(p.failure) << p.report;
  EXPECT_EQ(p.console, "    detected   3 original source files\n"
                       "    ... searching for additional files\n");
  EXPECT_EQ(slots(p.table), (V{g.offsetOf(2), g.offsetOf(3), g.offsetOf(4), g.end()}));
  EXPECT_EQ(p.table.menuFileCount(), 3);
}

// Without any menu prompt the first entry after the menus starts the one
// original source file.
TEST(MenuScan, NoPromptGivesOneSourceFile) {
  for (bool withMenu : {false, true}) {
    SCOPED_TRACE(withMenu);
    GuideBuilder g;
    if (withMenu) g.menu("Only a title", {});
    const int first = g.longEntry({"a"});
    g.longEntry({"b"});
    const ScanProbe p = scanOnly(g.bytes());
    ASSERT_FALSE(p.failure) << p.report;
    EXPECT_EQ(p.console.substr(0, 38), "    detected   1 original source files");
    EXPECT_EQ(slots(p.table), (V{g.offsetOf(first), g.end()}));
  }
}

TEST(MenuScan, HeaderCheckReportsTheDifference) {
  struct Case {
    std::int32_t shift;  // prompt target minus the first entry's offset
    const char* message;
  } cases[] = {{-10, "Header is 10 bytes too long"}, {22, "Header is 22 bytes too short"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    GuideBuilder g;
    g.menu("Guide", {{"One", Target::entryPlus(1, c.shift)}, {"Two", Target::entry(2)}});
    g.longEntry({"a"});
    g.longEntry({"b"});
    const ScanProbe p = scanOnly(g.bytes());
    ASSERT_TRUE(p.failure);
    EXPECT_EQ(p.report, "\n\nERROR 1 !  " + std::string(c.message) +
                            "\n\n    Byte number = " + std::to_string(g.offsetOf(1)) +
                            "\n    EOF = " + std::to_string(g.end()) +
                            "\n\n    addr[0] = " + std::to_string(g.offsetOf(1) + c.shift) +
                            "\n    addr[1] = " + std::to_string(g.offsetOf(2)) + "\n");
    EXPECT_EQ(p.console, "");
  }
}

TEST(MenuScan, FileShorterThanItsHeader) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{377}}) {
    SCOPED_TRACE(size);
    const ScanProbe p = scanOnly(std::string(size, 'x'));
    ASSERT_TRUE(p.failure);
    EXPECT_EQ(p.report, "\n\nERROR 1 !  Header is " + std::to_string(378 - size) +
                            " bytes too short\n\n    Byte number = 378\n    EOF = " +
                            std::to_string(size) + "\n\n");
  }
}

TEST(MenuScan, MenuCutShortInsideItsTexts) {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(1)}});
  g.longEntry({"a"});
  g.truncate(g.offsetOf(0) + 26 + 8 + 24 + 3);  // inside the title
  const ScanProbe p = scanOnly(g.bytes());
  ASSERT_TRUE(p.failure);
  EXPECT_EQ(p.failure->code, RunError::HeaderLength);
  // The title read stops at the end; the prompts read nothing; then the
  // trailing byte and the lookahead: three bytes counted past the end.
  EXPECT_EQ(p.position, g.offsetOf(0) + 26 + 8 + 24 + 3 + 2);
}

TEST(SectionScan, DiscoversAdditionalFilesAndScansThemInTurn) {
  GuideBuilder g;
  g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(3)}});
  g.shortEntry({{"ab", Target::entry(2)}, {"cd", Target::entry(4)}});
  g.longEntry({"first"});
  g.longEntry({"second"}, {{"See", Target::entry(2)}, {"More", Target::entry(4)}});
  g.longEntry({"third"});
  const ScanProbe p = scanOnly(g.bytes());
  ASSERT_FALSE(p.failure) << p.report;
  EXPECT_EQ(p.console, std::string(kScanHead) + "    ... detected file 3\n");
  EXPECT_EQ(slots(p.table), (V{g.offsetOf(1), g.offsetOf(3), g.offsetOf(4), g.end()}));
  EXPECT_EQ(p.position, g.end());
  EXPECT_TRUE(p.atEnd);
}

TEST(SectionScan, EqualAndRepeatedTargetsGiveEmptySections) {
  // An item pointing at the start of a later section, and two items with
  // the same target beyond the section: each inserts a section.
  GuideBuilder g;
  g.menu("Guide", {{"1", Target::entry(1)}, {"2", Target::entry(3)}, {"3", Target::entry(4)}});
  g.shortEntry({{"own", Target::entry(2)}, {"s3", Target::entry(4)}, {"x", Target::entry(5)},
                {"x", Target::entry(5)}});
  g.longEntry({"own"});
  g.longEntry({"two"});
  g.longEntry({"three"});
  g.longEntry({"five"});
  const ScanProbe p = scanOnly(g.bytes());
  ASSERT_FALSE(p.failure) << p.report;
  EXPECT_EQ(p.console, "    detected   3 original source files\n"
                       "    ... searching for additional files\n"
                       "    ... detected file 4\n    ... detected file 5\n"
                       "    ... detected file 6\n");
  EXPECT_EQ(slots(p.table), (V{g.offsetOf(1), g.offsetOf(3), g.offsetOf(4), g.offsetOf(4),
                               g.offsetOf(5), g.offsetOf(5), g.end()}));
}

// An index whose items point forwards in any order: each additional file
// goes into the slot after the one that holds its target, and keeps the
// number of its discovery.
TEST(SectionScan, AdditionalFilesFoundOutOfOrderAreInsertedInOrder) {
  GuideBuilder g;
  g.menu("Guide", {{"1", Target::entry(1)}, {"2", Target::entry(3)}, {"3", Target::entry(6)}});
  g.shortEntry({{"own", Target::entry(2)}, {"five", Target::entry(5)}, {"four", Target::entry(4)},
                {"seven", Target::entry(7)}});
  g.longEntry({"own"});
  g.longEntry({"three"});
  g.longEntry({"four"});
  g.longEntry({"five"});
  g.longEntry({"six"});
  g.longEntry({"seven"});
  const ScanProbe p = scanOnly(g.bytes());
  ASSERT_FALSE(p.failure) << p.report;
  EXPECT_EQ(p.console, "    detected   3 original source files\n"
                       "    ... searching for additional files\n"
                       "    ... detected file 4\n    ... detected file 5\n"
                       "    ... detected file 6\n");
  EXPECT_EQ(slots(p.table), (V{g.offsetOf(1), g.offsetOf(3), g.offsetOf(4), g.offsetOf(5),
                               g.offsetOf(6), g.offsetOf(7), g.end()}));
  std::vector<int> files;
  for (int i = 0; i < p.table.count(); ++i) files.push_back(p.table.fileNumber(i));
  EXPECT_EQ(files, (std::vector<int>{0, 1, 4, 3, 2, 5}));
}

TEST(SectionScan, TwoShortEntriesInOneSectionAreClassifiedAfresh) {
  GuideBuilder g;
  g.menu("Guide", {{"1", Target::entry(1)}});
  g.shortEntry({{"a", Target::entry(2)}, {"b", Target::none()}});
  g.longEntry({"a"});
  g.shortEntry({{"c", Target::none()}, {"d", Target::entry(4)}, {"e", Target::entry(5)}});
  g.longEntry({"d"});
  g.longEntry({"e"});
  const ScanProbe p = scanOnly(g.bytes());
  ASSERT_FALSE(p.failure) << p.report;
  EXPECT_EQ(p.table.count(), 1);
  EXPECT_EQ(p.position, g.end());
}

// Items beyond the item count have no target: a later short entry with more
// texts than records must not take the earlier entry's targets.
TEST(SectionScan, ItemsBeyondTheCountHaveNoTarget) {
  GuideBuilder g;
  g.menu("Guide", {{"1", Target::entry(1)}, {"2", Target::entry(3)}});
  g.shortEntry({{"a", Target::entry(2)}, {"b", Target::entry(5)}});
  g.longEntry({"a"});
  const int second = g.shortEntry({{std::string("c\0d", 3), Target::entry(4)}});
  g.longEntry({"c"});
  g.longEntry({"b"});
  const ScanProbe p = scanOnly(g.bytes());
  ASSERT_FALSE(p.failure) << p.report;
  EXPECT_EQ(p.table.count(), 3);

  // With an item count of 0 or less no record is read and no item has a
  // target, whatever the record bytes hold.
  for (std::int16_t count : {std::int16_t{0}, std::int16_t{-1}}) {
    GuideBuilder h = g;
    h.patchWord(h.offsetOf(second) + 4, count);
    const ScanProbe q = scanOnly(h.bytes());
    EXPECT_EQ(q.console.find("detected file 4"), std::string::npos) << count;
  }
}

// A menu-less index whose items lead to further indexes: an item whose
// target is a short entry past its own, inside the section and past every
// target already kept in it, starts an additional source file there.
TEST(SectionScan, ItemsThatLeadToShortEntries) {
  struct Case {
    const char* name;
    std::vector<Link> items;  // of the short entry at entry 1
    int files;                // additional source files found
  } cases[] = {
      {"a later short entry", {{"x", Target::entry(2)}, {"y", Target::entry(3)}}, 1},
      {"first of all", {{"y", Target::entry(3)}, {"x", Target::entry(2)}}, 1},
      {"an earlier target past it", {{"x", Target::entry(4)}, {"y", Target::entry(3)}}, 0},
      {"the item's own short entry", {{"x", Target::entry(2)}, {"y", Target::entry(1)}}, 0},
      {"inside its own short entry", {{"x", Target::entry(2)}, {"y", Target::entryPlus(1, 1)}}, 0},
      {"a long entry", {{"x", Target::entry(2)}, {"y", Target::entry(4)}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuideBuilder g;
    g.menu("Guide", {{"1", Target::entry(1)}});
    g.shortEntry(c.items);
    g.longEntry({"x"});
    g.shortEntry({{"z", Target::entry(4)}});
    g.longEntry({"z"});
    const ScanProbe p = scanOnly(g.bytes());
    ASSERT_FALSE(p.failure) << p.report;
    EXPECT_EQ(p.table.count(), 1 + c.files);
    if (c.files == 1) {
      EXPECT_EQ(slots(p.table), (V{g.offsetOf(1), g.offsetOf(3), g.end()}));
    }
    EXPECT_EQ(p.position, g.end());
  }
}

TEST(SectionScan, LongEntryAfterTheLastItemIsConsumedOnItsOwn) {
  GuideBuilder g;
  g.menu("Guide", {{"1", Target::entry(1)}});
  g.shortEntry({{"a", Target::none()}, {"b", Target::entry(2)}});
  g.longEntry({"b"});
  g.longEntry({"no item"});
  g.longEntry({"nor this"});
  const ScanProbe p = scanOnly(g.bytes());
  ASSERT_FALSE(p.failure) << p.report;
  EXPECT_EQ(p.position, g.end());
}

TEST(SectionScan, ShortEntryThatEndsTheDatabase) {
  // Items with no long entry, and an item whose long entry should follow
  // with nothing left to
  // consume: no RunError 2, and nothing read past the end.
  for (auto target : {Target::none(), Target::entry(1)}) {
    GuideBuilder g;
    g.menu("Guide", {{"1", Target::entry(1)}});
    g.shortEntry({{"a", Target::none()}, {"b", target}});
    const ScanProbe p = scanOnly(g.bytes());
    ASSERT_FALSE(p.failure) << p.report;
    EXPECT_EQ(p.position, g.end());
  }
}

// One damaged database per case, each stopping at the first inconsistency.
TEST(SectionScan, DamageTable) {
  struct Case {
    const char* name;
    GuideBuilder (*build)();
    RunError code;
    const char* message;
  } cases[] = {
      {"short followed by short",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}});
         g.shortEntry({{"a", Target::none()}});
         g.shortEntry({{"b", Target::none()}});
         g.longEntry({"x"});
         return g;
       },
       RunError::ShortNotFollowedByLong, "Section # 0 is not followed by # 1 ( 0 )"},
      {"short followed by menu",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}});
         g.shortEntry({{"a", Target::none()}});
         g.menu("M", {});
         return g;
       },
       RunError::ShortNotFollowedByLong, "Section # 0 is not followed by # 1 ( 2 )"},
      {"menu inside a section",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}});
         g.longEntry({"x"});
         g.menu("M", {});
         return g;
       },
       RunError::UnrecognisedEntry, "Cannot recognize section # 2"},
      {"unknown id",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}});
         g.rawEntry(std::string("\x07\x00", 2) + std::string(30, 'x'));
         return g;
       },
       RunError::UnrecognisedEntry, "Cannot recognize section # 7"},
      {"long entry 4 bytes too long",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
         const int l = g.longEntry({std::string(100, 'x')});
         g.longEntry({std::string(100, 'y')});
         g.patchWord(g.offsetOf(l) + 2, static_cast<std::int16_t>(g.sizeOf(l) - 26 + 4));
         return g;
       },
       RunError::SectionLength, "Section is 4 bytes too long"},
      {"short entry runs past its section",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entryPlus(1, 30)}});
         g.shortEntry({{"ab", Target::entry(2)}});  // 35 bytes
         g.longEntry({"x"});
         return g;
       },
       RunError::SectionLength, "Section is 5 bytes too long"},
      {"items left at the section's end",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
         g.shortEntry({{"ab", Target::entryPlus(1, 20)}, {"cd", Target::entryPlus(1, 30)}});
         g.longEntry({"next section"});
         return g;
       },
       RunError::ScratchNotAtEnd, "Did not reach EOF on 'temp' file"},
      {"prompts out of order",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entryPlus(1, -200)}});
         g.longEntry({std::string(300, 'x')});
         return g;
       },
       RunError::SectionLength, "Section is 200 bytes too long"},
      {"database cut inside the last entry of section 1",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
         const int l = g.longEntry({std::string(173, 'x')});  // 200 bytes
         g.longEntry({"y"});
         g.truncate(g.offsetOf(l) + 150);
         return g;
       },
       RunError::SectionLength, "Section is 50 bytes too long"},
      // Cut on an entry boundary: the input ends before the section does.
      {"database cut at the start of section 2 of 3",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}, {"3", Target::entry(3)}});
         g.longEntry({std::string(173, 'x')});  // 200 bytes each
         const int second = g.longEntry({std::string(173, 'y')});
         g.longEntry({std::string(173, 'z')});
         g.truncate(g.offsetOf(second));
         return g;
       },
       RunError::SectionNotEnded, "Section is 200 bytes too short"},
      {"database cut before the last entry, which an item's source file starts at",
       [] {
         GuideBuilder g;
         g.menu("G", {{"1", Target::entry(1)}});
         g.shortEntry({{"a", Target::entry(2)}, {"far", Target::entry(4)}});
         g.longEntry({"a"});
         const int own = g.longEntry({std::string(173, 'b')});  // 200 bytes
         g.longEntry({"far"});
         g.truncate(g.offsetOf(own));
         return g;
       },
       RunError::SectionNotEnded, "Section is 200 bytes too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScanProbe p = scanOnly(c.build().bytes());
    ASSERT_TRUE(p.failure);
    EXPECT_EQ(p.failure->code, c.code);
    EXPECT_EQ(p.report.substr(0, p.report.find("\n\n    Byte")),
              "\n\nERROR " + std::to_string(static_cast<int>(c.code)) + " !  " + c.message);
  }
}

TEST(SectionScan, DamagedSeeAlsoBlocksAreConsumedByTheirCounts) {
  // A link count of 0 takes three bytes whatever the length says; a length
  // that leaves R negative takes no prompt bytes. Either way the checks
  // decide, here by the bytes left over.
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}});
  const int l = g.longEntry({"text"}, {{"p", Target::at(0x07070707)}});
  g.patch(g.offsetOf(l) + 26 + 5, 0);  // link count 0
  const ScanProbe p = scanOnly(g.bytes());
  ASSERT_TRUE(p.failure);
  // The 3-byte block leaves the rest of the old block to be read as entries.
  EXPECT_EQ(p.failure->code, RunError::UnrecognisedEntry);
  EXPECT_EQ(p.position, g.offsetOf(l) + 26 + 5 + 3);
}

}  // namespace
}  // namespace ng2orv::testing
