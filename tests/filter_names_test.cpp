#include <gtest/gtest.h>

#include "convert/caret_filter.h"
#include "convert/source_name.h"

namespace ng2orv {
namespace {

TEST(CaretFilter, EscapeTable) {
  struct Case {
    const char* input;
    const char* autotype;
    const char* title;
  } cases[] = {
      {"A", "A", "A"},
      {"^B", "~1", ""},
      {"^Bx^B", "~1x~1", "x~s"},
      {"^Bx^By^Bz", "~1x~1y~1z", "x~syz"},
      {"^b", "~1", ""},
      {"^bx^B", "~1x~1", "x~s"},
      {"^^", "^^", "^^"},
      {"^^B", "^^B", "^^B"},
      {"^Cx", "^Cx", "^Cx"},
      {"^ ", "^ ", "^ "},
      {"x^", "x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    CaretFilter a;
    CaretFilter t;
    std::string outA;
    std::string outT;
    for (const char* p = c.input; *p; ++p) {
      a.putAutotype(static_cast<unsigned char>(*p), outA);
      t.putTitle(static_cast<unsigned char>(*p), outT);
    }
    EXPECT_EQ(outA, c.autotype);
    EXPECT_EQ(outT, c.title);
  }
}

// The state is shared: a pending caret completes in whatever the next call
// writes to, and putAutotype leaves the title pairing alone.
TEST(CaretFilter, StateCarriesAcrossStreamsAndOperations) {
  CaretFilter f;
  std::string first;
  std::string second;
  f.putAutotype('^', first);
  f.putAutotype('B', second);
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "~1");

  std::string t;
  for (char c : std::string("^BOne")) f.putTitle(c, t);
  for (char c : std::string("^B")) f.putAutotype(c, t);
  for (char c : std::string("Two^B")) f.putTitle(c, t);
  EXPECT_EQ(t, "One~1Two~s");

  std::string raw;
  f.putAutotype(0xFF, raw);
  EXPECT_EQ(raw, "\xFF");
}

TEST(SourceName, Forms) {
  struct Case {
    const char* base;
    int n;
    const char* name;
  } cases[] = {
      {"guide", 0, "guid_000"}, {"guide", 7, "guid_007"},   {"guide", 42, "guid_042"},
      {"guide", 123, "guid_123"}, {"guide", -1, "guid_???"}, {"ab", 5, "ab_005"},
      {"guid", 5, "guid_005"},  {"", 5, "_005"},            {"guide", 1000, "guid_1000"},
      {"verylongname", 12345, "very_12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sourceName(c.base, c.n), c.name);
  }
}

}  // namespace
}  // namespace ng2orv
