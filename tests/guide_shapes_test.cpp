// Shapes that real guides show and that the layout checks must accept:
// short entries that end their section, items whose long entries lie
// before them, additional files found out of order, a no-break space at
// the end of a line, bold in either case, and upper-case file names. Each
// is run whole, through the console and the files.
#include <gtest/gtest.h>

#include "support/expected_output.h"
#include "support/guide_builder.h"
#include "support/memory_io.h"

namespace ng2orv::testing {
namespace {

// The items of a short entry that ends its section need no long entry
// there, whatever the next section begins with.
TEST(GuideShapes, ShortEntryThatEndsItsSection) {
  for (bool nextIsShort : {true, false}) {
    SCOPED_TRACE(nextIsShort);
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
    g.shortEntry({{"None", Target::none()}, {"Far", Target::entry(4)}});
    if (nextIsShort) {
      g.shortEntry({{"Here", Target::entry(3)}});
    } else {
      g.longEntry({"two"});
    }
    g.longEntry({"body"});
    g.longEntry({"far text"});
    const RunOutcome r = runInMemory(g.bytes());
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string second = nextIsShort ? lines({"Here", "~sbody", "~s"})
                                           : lines({"two", "~s", "body", "~s"});
    EXPECT_EQ(r.file("guide"), kEmptyHeader + lines({"None", "~sFar", "~s!file: guid_002.ngo"}) +
                                   second + lines({"far text", "~s"}));
    EXPECT_EQ(r.file("guide.bat"), "ngc guid_002\r\nngml guide\r\n");
    EXPECT_NE(r.out.find("    ... detected file 3\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n\nSUCCESSFUL - Created 3 source files !\n"), std::string::npos);
  }
}

// An item whose long entry should follow needs it in the section: at the section's
// end the items are left, and the section ends with them unaccounted,
// whatever entry comes next. At the end of the input it is a title alone.
TEST(GuideShapes, HereItemAtTheEndOfItsSection) {
  struct Case {
    const char* name;
    bool endOfInput;
    bool nextIsShort;
    const char* error;
  } cases[] = {
      {"next section begins with a short entry", false, true,
       "ERROR 6 !  Did not reach EOF on 'temp' file"},
      {"next section begins with a long entry", false, false,
       "ERROR 6 !  Did not reach EOF on 'temp' file"},
      {"end of the input", true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuideBuilder g;
    if (c.endOfInput) {
      g.menu("G", {{"1", Target::entry(1)}});
    } else {
      g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
    }
    g.shortEntry({{"Here", Target::entryPlus(1, 4)}, {"None", Target::none()}});
    if (!c.endOfInput) {
      if (c.nextIsShort) {
        g.shortEntry({{"x", Target::none()}});
      } else {
        g.longEntry({"two"});
      }
    }
    const RunOutcome r = runInMemory(g.bytes());
    EXPECT_EQ(r.error().line, c.error) << r.out;
    if (c.endOfInput) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.file("guide"), kEmptyHeader + "Here\r\n~sNone\r\n~s");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.file("guide"), "<absent>");
      EXPECT_EQ(r.file("guide.bat"), "<absent>");
    }
  }
}

// Items whose long entries lie before the short entry: in an earlier
// source file, earlier in the item's own file, or before every section.
TEST(GuideShapes, ItemsThatPointBackBeforeTheirShortEntry) {
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(3)}});
  g.longEntry({"first"});
  g.longEntry({"second"});
  g.longEntry({"third"});
  g.shortEntry({{"Back", Target::entry(1)},
                {"Same", Target::entry(3)},
                {"Before", Target::at(10)},
                {"Here", Target::entry(5)}});
  g.longEntry({"body"});
  const RunOutcome r = runInMemory(g.bytes());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("guide"),
            kEmptyHeader + lines({"first", "~s", "second", "~s", "third", "~s", "Back",
                                  "~s!file: guid_000.ngo", "Same", "~s!file: guid_001.ngo",
                                  "Before", "~sHere", "~sbody", "~s"}));
  EXPECT_EQ(r.file("guide.bat"), "ngml guide\r\n");
  EXPECT_EQ(r.out.find("detected file"), std::string::npos);
}

// An index whose items point forwards in any order: the additional files
// are inserted in order, keep the numbers of their discovery in every name,
// and the banner comes before the first slot that holds one.
GuideBuilder outOfOrderIndex() {
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(3)}});
  g.shortEntry({{"Here", Target::entry(2)}, {"Five", Target::entry(5)}, {"Four", Target::entry(4)}});
  g.longEntry({"index"});
  g.longEntry({"three"}, {{"Four", Target::entry(4)}, {"Three", Target::entry(3)},
                          {"One", Target::entry(1)}});
  g.longEntry({"four"});
  g.shortEntry({{"Back", Target::entry(4)}, {"Six", Target::entry(6)}});
  g.longEntry({"six"});
  return g;
}

TEST(GuideShapes, AdditionalFilesFoundOutOfOrder) {
  const GuideBuilder g = outOfOrderIndex();
  const RunOutcome r = runInMemory(g.bytes());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("guide"),
            kEmptyHeader +
                lines({"Here", "~sindex", "~s", "Five", "~s!file: guid_002.ngo", "Four",
                       "~s!file: guid_003.ngo", "three",
                       "See also: guid_003.ngo:~1Four~1 ~1Three~1 guid_000.ngo:~1One~1", "~s",
                       "four", "~s", "Back", "~s!file: guid_003.ngo", "Six", "~ssix", "~s"}));
  EXPECT_EQ(r.file("guide.bat"), "ngc guid_002\r\nngc guid_003\r\nngml guide\r\n");
  const std::string banner = "\n    ***  ADDITIONAL SOURCE FILES  ***\n\n";
  const std::size_t at = r.out.find(banner);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(banner, at + 1), std::string::npos);
  // Two sections before it, two after.
  const std::string before = r.out.substr(0, at);
  const std::string after = r.out.substr(at);
  auto countOf = [](const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(countOf(before, "writing to file"), 2);
  EXPECT_EQ(countOf(after, "writing to file"), 2);
  EXPECT_NE(r.out.find("VORSPAL detected 2 + 2 source files ..."), std::string::npos);
}

// The error report lists the sections in slot order.
TEST(GuideShapes, ErrorReportListsTheSlotsInOrder) {
  GuideBuilder g = outOfOrderIndex();
  g.patchWord(g.offsetOf(4) + 2, static_cast<std::int16_t>(g.sizeOf(4) - 26 + 3));
  const RunOutcome r = runInMemory(g.bytes());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.error().line, "ERROR 4 !  Section is 3 bytes too long");
  const std::string table = "    addr[0] = " + std::to_string(g.offsetOf(1)) +
                            "\n    addr[1] = " + std::to_string(g.offsetOf(3)) +
                            "\n    addr[2] = " + std::to_string(g.offsetOf(4)) +
                            "\n    addr[3] = " + std::to_string(g.offsetOf(5)) + "\n";
  EXPECT_NE(r.out.find(table), std::string::npos) << r.out;
}

// A no-break space (0xFF) typed at the end of a line: the 0 that ends the
// line is no run count but the line's end, after one space. In an item
// text it ends the item.
TEST(GuideShapes, NoBreakSpaceAtTheEndOfALine) {
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}});
  g.shortEntry({{"A\xFF", Target::entry(2)}, {"B^b\xFF", Target::none()}, {"C", Target::none()}});
  g.longEntry({"one\xFF", "two", "\xFF", "^Bend"});
  const RunOutcome r = runInMemory(g.bytes());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("guide"), kEmptyHeader + lines({"A ", "~sone ", "two", " ", "~1end~1", "~s",
                                                   "B~1 ~1", "~sC"}) +
                                 "~s");
}

// Bold in either case, through both operations of the filter.
TEST(GuideShapes, BoldInEitherCase) {
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(3)}});
  g.shortEntry({{"Use ^bthis^B", Target::entry(2)}});
  g.longEntry({"a ^bbold^b word"});
  g.longEntry({"^bTitle^b", "text"});
  const RunOutcome r = runInMemory(g.bytes());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("guide"), kEmptyHeader + lines({"Use ~1this~1", "~sa ~1bold~1 word", "~s",
                                                   "Title~s", "text", "~s"}));
}

// Guides copied from DOS have upper-case names. The output names keep the
// base name as typed.
TEST(GuideShapes, DatabaseNameInAnotherCase) {
  GuideBuilder g;
  g.menu("G", {{"1", Target::entry(1)}});
  g.longEntry({"text"});
  const std::string db = g.bytes();
  struct Case {
    const char* argument;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    const char* opened;  // the database opened, "" when none
    const char* output;
  } cases[] = {
      {"help", {"HELP.NG"}, {}, "HELP.NG", "help"},
      {"HELP.NG", {"help.ng"}, {}, "help.ng", "HELP"},
      {"help", {"HELP.NG", "help.ng"}, {}, "help.ng", "help"},
      {"Help", {"HELP.NG", "hELP.NG", "Help.Ng", "Help.nG"}, {}, "Help.Ng", "Help"},
      {"help", {"hELP.NG", "HELP.NG", "Help.ng"}, {}, "HELP.NG", "help"},
      {"dir/help", {"dir/HELP.NG", "HELP.NG"}, {}, "dir/HELP.NG", "help"},
      {"help", {"HELP.NG", "help.ngx", "xhelp.ng"}, {}, "HELP.NG", "help"},
      // An entry of the exact name stops the search, even when it cannot
      // be read.
      {"help", {"HELP.NG"}, {"help.ng"}, "", "help"},
      {"help", {"help.n", "other.ng"}, {}, "", "help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument + std::string(" ") + c.files.front());
    MemoryFileSystem fs;
    for (const auto& f : c.files) fs.files[f] = db;
    for (const auto& d : c.directories) fs.notRegular.insert(d);
    const RunOutcome r =
        runInMemory("", {.args = {c.argument}, .databaseName = "", .files = std::move(fs)});
    const std::string base = c.output;
    if (*c.opened) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.files.opened.front(), std::string("r ") + c.opened);
      EXPECT_EQ(r.file(base), kEmptyHeader + lines({"text", "~s"}));
      EXPECT_EQ(r.file(base + ".bat"), "ngml " + base + "\r\n");
    } else {
      EXPECT_EQ(r.status, 1);
      const std::string dir = std::string(c.argument).find('/') == std::string::npos ? "" : "dir/";
      EXPECT_NE(r.out.find("cannot read '" + dir + "help.ng'"), std::string::npos) << r.out;
      EXPECT_EQ(r.file(base), "<absent>");
    }
  }
}

}  // namespace
}  // namespace ng2orv::testing
