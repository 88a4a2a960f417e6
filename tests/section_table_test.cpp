#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "guide/section_table.h"
#include "support/index_guide.h"
#include "support/scan_probe.h"

namespace ng2orv {
namespace {

SectionTable table(std::initializer_list<std::int64_t> starts, std::int64_t sentinel) {
  SectionTable t;
  t.reset();
  for (auto s : starts) t.addMenuFile(s);
  t.closeMenuFiles(sentinel);
  return t;
}

std::vector<std::int64_t> startsOf(const SectionTable& t) {
  std::vector<std::int64_t> v;
  for (int i = 0; i <= t.count(); ++i) v.push_back(t.slot(i));
  return v;
}
std::vector<int> filesOf(const SectionTable& t) {
  std::vector<int> v;
  for (int i = 0; i < t.count(); ++i) v.push_back(t.fileNumber(i));
  return v;
}

TEST(SectionTable, AppendMovesTheSentinelUp) {
  SectionTable t = table({500, 700}, 900);
  EXPECT_EQ(t.appendSection(800), 2);
  EXPECT_EQ(t.count(), 3);
  EXPECT_EQ(t.menuFileCount(), 2);
  EXPECT_EQ(t.slot(2), 800);
  EXPECT_EQ(t.sectionEnd(3), 900);
  // The same offset again gives a second, empty, section.
  EXPECT_EQ(t.appendSection(800), 3);
  EXPECT_EQ(t.sectionStart(4), 800);
  EXPECT_EQ(t.sectionEnd(3), 800);
  EXPECT_EQ(t.firstAdditionalSlot(), 2);
}

// Inserts keep the ordered run in order and the menus' files in their
// slots; each file keeps its number; a target beyond the sentinel ends the
// last section.
TEST(SectionTable, InsertsGoAfterTheSlotThatHoldsTheTarget) {
  SectionTable t = table({500, 900}, 2000);
  EXPECT_EQ(t.appendSection(1500), 2);
  EXPECT_EQ(t.appendSection(700), 3);
  EXPECT_EQ(t.appendSection(600), 4);
  EXPECT_EQ(t.appendSection(700), 5);
  EXPECT_EQ(t.appendSection(2500), 6);
  EXPECT_EQ(startsOf(t), (std::vector<std::int64_t>{500, 600, 700, 700, 900, 1500, 2500, 2000}));
  EXPECT_EQ(filesOf(t), (std::vector<int>{0, 4, 3, 5, 1, 2, 6}));
  EXPECT_EQ(t.findSection(800), 3);
  EXPECT_EQ(t.firstAdditionalSlot(), 1);
  t.freeze();
  EXPECT_EQ(startsOf(t), (std::vector<std::int64_t>{500, 600, 700, 700, 900, 1500, 2500, 2000}));
  EXPECT_EQ(filesOf(t), (std::vector<int>{0, 4, 3, 5, 1, 2, 6}));
  EXPECT_EQ(t.findSection(800), 3);
  EXPECT_EQ(t.firstAdditionalSlot(), 1);

  // Behind a descent of the menus nothing is searched, and inserts stop at
  // it.
  SectionTable d = table({500, 800, 600}, 2000);
  EXPECT_EQ(d.appendSection(900), 3);
  EXPECT_EQ(startsOf(d), (std::vector<std::int64_t>{500, 800, 900, 600, 2000}));
  EXPECT_EQ(d.findSection(650), 0);
  EXPECT_EQ(d.findSection(950), 2);
}

// Many inserts in falling order: the table stays exact, whatever its shape.
TEST(SectionTable, ManyInsertsAgreeWithAPlainList) {
  SectionTable t = table({100, 200}, 1'000'000);
  std::vector<std::int64_t> plain{100, 200};
  std::uint32_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    const std::int64_t target = 200 + static_cast<std::int64_t>(x % 50'000);
    t.appendSection(target);
    const auto at = std::upper_bound(plain.begin(), plain.end(), target);
    plain.insert(at, target);
  }
  plain.push_back(1'000'000);
  EXPECT_EQ(startsOf(t), plain);
  t.freeze();
  EXPECT_EQ(startsOf(t), plain);
  // A copy for lookups finds what the table finds, counts on from its
  // counts, and outlives it.
  std::vector<int> found;
  for (std::int64_t offset = 0; offset < 60'000; offset += 7) found.push_back(t.findSection(offset));
  SectionTable copy = t.lookupCopy();
  const std::vector<int> files = filesOf(t);
  const std::uint64_t steps = t.steps();
  t.reset();
  EXPECT_EQ(copy.steps(), steps);
  EXPECT_EQ(startsOf(copy), plain);
  EXPECT_EQ(filesOf(copy), files);
  EXPECT_EQ(copy.firstAdditionalSlot(), 2);
  std::vector<int> again;
  for (std::int64_t offset = 0; offset < 60'000; offset += 7) again.push_back(copy.findSection(offset));
  EXPECT_EQ(again, found);
  EXPECT_GT(copy.steps(), steps);
}

// The search gives the highest slot whose start is at or below the offset,
// among the leading slots that are in order, before and after the table is
// frozen.
TEST(SectionTable, FindSectionTable) {
  struct Case {
    std::vector<std::int64_t> starts;
    std::int64_t offset;
    int expected;
  } cases[] = {
      {{500, 700, 800}, 750, 1}, {{500, 700, 800}, 800, 2}, {{500, 700, 800}, 999, 2},
      {{500, 700, 800}, 499, -1}, {{500, 700, 700}, 700, 2}, {{500, 700, 700}, 650, 0},
      {{500, 800, 600, 900}, 700, 0}, {{500, 800, 600, 900}, 850, 1},
      {{500, 800, 600, 900}, 550, 0}, {{900, 100}, 500, -1}, {{900, 100}, 950, 0},
      {{900, 100}, 50, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    SectionTable t;
    t.reset();
    for (auto s : c.starts) t.addMenuFile(s);
    t.closeMenuFiles(2000);
    EXPECT_EQ(t.findSection(c.offset), c.expected);
    t.freeze();
    EXPECT_EQ(t.findSection(c.offset), c.expected);
  }
}

using testing::TargetOrder;

constexpr TargetOrder kOrders[] = {TargetOrder::Rising, TargetOrder::Falling,
                                   TargetOrder::BothEnds, TargetOrder::SeededTreap};

double nLog2n(double n) { return n * std::log2(n); }

// What a tree that stays within its AVL bound allows: no operation looks
// at more than 2 x 1.4405 log2(n + 2) + 1 <= 3 bit_width(n + 1) + 1 nodes
// or slots in a table of n slots, and making the slots into a tree and
// freezing it look at each slot once.
std::uint64_t avlBound(const SectionTable& t) {
  const auto n = static_cast<std::uint64_t>(t.count());
  return t.operations() * (3 * std::bit_width(n + 1) + 1) + 2 * n;
}

// The file number of each slot when item j of the order leads to slot
// order[j] + 1 and makes file j + 1.
std::vector<int> filesFor(const std::vector<int>& order) {
  std::vector<int> files(order.size() + 1);
  for (std::size_t j = 0; j < order.size(); ++j) {
    files[static_cast<std::size_t>(order[j]) + 1] = static_cast<int>(j) + 1;
  }
  return files;
}

// Whatever the order of the inserts, the table stays a shallow tree: an
// insert goes down one path and back up it, 2 x 21 + 1 nodes at most for
// 40,000 slots, less than 3 log2 n.
TEST(SectionTable, NoOrderOfInsertsMakesItDeep) {
  constexpr int kN = 40'000;
  for (const TargetOrder kind : kOrders) {
    SCOPED_TRACE(testing::orderName(kind));
    const std::vector<int> order = testing::targetOrder(kind, kN);
    SectionTable t = table({0}, 1'000'000'000);
    for (const int j : order) t.appendSection(100 + 10 * j);
    EXPECT_EQ(t.operations(), static_cast<std::uint64_t>(kN));
    EXPECT_LE(static_cast<double>(t.steps()), 3 * nLog2n(kN)) << t.steps();

    std::vector<std::int64_t> starts{0};
    for (int i = 0; i < kN; ++i) starts.push_back(100 + 10 * i);
    starts.push_back(1'000'000'000);
    EXPECT_EQ(startsOf(t), starts);
    EXPECT_EQ(filesOf(t), filesFor(order));
    t.freeze();
    EXPECT_EQ(startsOf(t), starts);
    EXPECT_EQ(filesOf(t), filesFor(order));
  }
}

// The menus' slots are a list, read and searched without a walk, until
// the first additional file makes them a tree of the least height: 40,000
// slots take 16 levels, and no lookup looks at more than 17 nodes once the
// new slot is in.
TEST(SectionTable, MenuSlotsBecomeATreeOfLeastHeight) {
  constexpr int kMenus = 40'000;
  SectionTable t;
  t.reset();
  for (int i = 0; i < kMenus; ++i) t.addMenuFile(10 * i);
  t.closeMenuFiles(10 * kMenus);
  EXPECT_EQ(t.slot(kMenus - 1), 10 * (kMenus - 1));
  EXPECT_EQ(t.steps(), 0u);
  EXPECT_EQ(t.findSection(1235), 123);
  EXPECT_EQ(t.steps(), 16u);  // by halving

  EXPECT_EQ(t.appendSection(1235), kMenus);
  EXPECT_LE(t.steps(), 16u + kMenus + (2 * 16 + 1));
  const std::uint64_t before = t.steps();
  std::vector<std::int64_t> starts;
  for (int i = 0; i < kMenus; ++i) starts.push_back(10 * i);
  starts.insert(starts.begin() + 124, 1235);
  starts.push_back(10 * kMenus);
  EXPECT_EQ(startsOf(t), starts);
  EXPECT_LE(t.steps() - before, 17u * (kMenus + 1));
}

// The scan over an index of 40,000 items that lead to as many additional
// files, met in each of the orders: the table ends exact, and its work,
// counted in steps, stays within 12 n log2 n. The scan makes seven table
// operations per item: for the item, the read of its section's end and
// the insert; for the section of the file it makes, the reads of the
// section's end by the entry loop (twice), the short entry, its one item
// and the section's check. One insert (2 x 1.4405 log2 n + 1 steps at most) and
// six reads (1.4405 log2 n each) come to 11.6 log2 n and a few steps.
// Steps in the order of n^2, as a tree that grows into a long path takes,
// would be thousands of times as many.
TEST(SectionTable, ScanOfALongIndexTakesFewSteps) {
  constexpr int kN = 40'000;
  for (const TargetOrder kind : kOrders) {
    SCOPED_TRACE(testing::orderName(kind));
    const std::vector<int> order = testing::targetOrder(kind, kN);
    const testing::IndexGuide g = testing::indexGuide(order);
    const testing::ScanProbe p = testing::scanOnly(g.bytes);
    ASSERT_FALSE(p.failure) << p.report.substr(0, 300);
    EXPECT_EQ(testing::slots(p.table), g.slots);
    EXPECT_EQ(filesOf(p.table), filesFor(order));
    EXPECT_LE(static_cast<double>(p.table.steps()), 12 * nLog2n(kN)) << p.table.steps();
    EXPECT_LE(p.table.steps(), avlBound(p.table));
  }
}

}  // namespace
}  // namespace ng2orv
