#include <gtest/gtest.h>

#include <algorithm>

#include "guide/section_table.h"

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

}  // namespace
}  // namespace ng2orv
