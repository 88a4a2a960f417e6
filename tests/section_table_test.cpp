#include <gtest/gtest.h>

#include "scan/section_table.h"

namespace ng2orv {
namespace {

SectionTable table(std::initializer_list<std::int64_t> starts, std::int64_t sentinel) {
  SectionTable t;
  t.reset();
  for (auto s : starts) t.addMenuFile(s);
  t.closeMenuFiles(sentinel);
  return t;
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
}

// The search gives the highest slot whose start is at or below the offset,
// before and after the table is frozen, on unsorted tables too.
TEST(SectionTable, FindSectionTable) {
  struct Case {
    std::vector<std::int64_t> starts;
    std::int64_t offset;
    int expected;
  } cases[] = {
      {{500, 700, 800}, 750, 1}, {{500, 700, 800}, 800, 2}, {{500, 700, 800}, 999, 2},
      {{500, 700, 800}, 499, -1}, {{500, 700, 700}, 700, 2}, {{500, 700, 700}, 650, 0},
      {{500, 800, 600, 900}, 700, 2}, {{500, 800, 600, 900}, 850, 2},
      {{500, 800, 600, 900}, 550, 0}, {{900, 100}, 500, 1}, {{900, 100}, 50, -1},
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
