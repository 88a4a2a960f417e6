#include <gtest/gtest.h>

#include "run/driver.h"
#include "support/expected_output.h"
#include "support/guide_builder.h"
#include "support/memory_io.h"
#include "support/scan_probe.h"

namespace ng2orv::testing {
namespace {


// Every kind of topic block: four items of one short entry (a long entry
// that follows, none, one in an additional source file, bold in the
// title), a see-also line with a link into another section, and sections
// 2 and 3 that begin with long entries of their own.
GuideBuilder everyKindOfTopic() {
  GuideBuilder g;
  g.menu("Guide" + std::string(38, '.'), {{"Functions", Target::entry(1)},
                                          {"Commands", Target::entry(4)}});
  g.shortEntry({{"Overview", Target::entry(2)},
                {"Index", Target::none()},
                {"Details", Target::entry(5)},
                {"Usage ^BNote^B", Target::entry(3)}});
  g.longEntry({"First line", "", "Third line" + spaces(4) + "indented"});
  g.longEntry({"Type ^Bdemo^B to start."},
              {{"Overview", Target::entry(2)}, {"Setup", Target::entry(4)}});
  g.longEntry({"^BSetup^B", "This explains setup."}, {{"Overview", Target::entry(2)}});
  g.longEntry({"^BDetails^B", "More text."});
  return g;
}

TEST(Conversion, EveryKindOfTopic) {
  const GuideBuilder g = everyKindOfTopic();
  ASSERT_EQ(g.offsetOf(1), 500);
  ASSERT_EQ(g.offsetOf(2), 588);
  ASSERT_EQ(g.offsetOf(3), 647);
  ASSERT_EQ(g.offsetOf(4), 723);
  ASSERT_EQ(g.offsetOf(5), 796);
  ASSERT_EQ(g.end(), 845);
  const RunOutcome p = runInMemory(g.bytes());
  ASSERT_FALSE(p.error());
  EXPECT_EQ(p.file("guide.bat"), "ngc guid_002\r\nngml guide\r\n");
  const ScanProbe scan = scanOnly(g.bytes());
  EXPECT_EQ(slots(scan.table), (std::vector<std::int64_t>{500, 723, 796, 845}));
  EXPECT_EQ(p.file("guide"), kEmptyHeader + lines({
                          "Overview",
                          "~sFirst line",
                          " ",
                          "Third line    indented",
                          "~s",
                          "Index",
                          "~sDetails",
                          "~s!file: guid_002.ngo",
                          "Usage ~1Note~1",
                          "~sType ~1demo~1 to start.",
                          "See also: ~1Overview~1 guid_001.ngo:~1Setup~1",
                          "~s",
                          "Setup~s",
                          "This explains setup.",
                          "See also: guid_000.ngo:~1Overview~1",
                          "~s",
                          "Details~s",
                          "More text.",
                          "~s",
                      }));
}

// The whole console of a run with an additional source file: standard
// output, and the menu echo apart on standard error.
TEST(Conversion, ConsoleOfACompleteRun) {
  GuideBuilder g;
  g.menu("Guide", {{"Functions", Target::entry(1)}, {"Commands", Target::entry(3)}});
  g.shortEntry({{"A", Target::entry(2)}, {"B", Target::entry(4)}});
  g.longEntry({std::string(169, 'a')});
  g.longEntry({std::string(73, 'b')});
  g.longEntry({std::string(73, 'c')});
  ASSERT_EQ(g.offsetOf(1), 462);
  ASSERT_EQ(g.offsetOf(3), 700);
  ASSERT_EQ(g.offsetOf(4), 800);
  ASSERT_EQ(g.end(), 900);
  const RunOutcome r = runInMemory(g.bytes());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, bannerText() +
                       "    detected   2 original source files\n"
                       "    ... searching for additional files\n"
                       "    ... detected file 3\n"
                       "\nVORSPAL detected 2 + 1 source files ...\n\n"
                       "    writing batch & menu file... 51% complete\n"
                       "    writing to file    guide ... 77% complete\n"
                       "    writing to file    guide ... 88% complete\n"
                       "\n    ***  ADDITIONAL SOURCE FILES  ***\n\n"
                       "    writing to file    guide ..."
                       "\n\nSUCCESSFUL - Created 3 source files !\n"
                       "\n");
  EXPECT_EQ(r.echo, "GuideFunctionsCommands");
  EXPECT_EQ(r.file("guide.bat"), "ngc guid_002\r\nngml guide\r\n");
  EXPECT_EQ(r.files.opened, (std::vector<std::string>{"r guide.ng", "w guide.bat", "w guide"}));
}

TEST(Conversion, HeaderBlock) {
  GuideBuilder g;
  g.title(std::string("Sample ^BGu\0ide^B", 17)).credit(0, "First credit");
  g.longEntry({"x"});
  const RunOutcome p = runInMemory(g.bytes());
  ASSERT_FALSE(p.error());
  EXPECT_EQ(p.file("guide").substr(0, p.file("guide").find("~s\r\n") + 4),
            "...   name   ... Sample ~1Guide~1\r\nCredits:\r\n~sFirst credit\r\n\r\n\r\n\r\n\r\n~s\r\n");
}

// A caret pending at the end of one text completes with the next character
// that goes through the filter, wherever that is written.
TEST(Conversion, PendingCaretsCrossStreams) {
  {
    GuideBuilder g;
    g.credit(4, "last^");
    g.shortEntry({{"Bar", Target::none()}});
    const RunOutcome p = runInMemory(g.bytes());
    ASSERT_FALSE(p.error());
    EXPECT_NE(p.file("guide").find("last\r\n~s\r\n~1ar~1\r\n~s"), std::string::npos) << p.file("guide");
  }
  for (auto [second, title] : {std::pair{"Bar", "~1ar~1"}, std::pair{"Two", "^Two"}}) {
    GuideBuilder g;
    g.shortEntry({{"One^", Target::none()}, {second, Target::none()}});
    const RunOutcome p = runInMemory(g.bytes());
    EXPECT_EQ(p.file("guide"), kEmptyHeader + std::string("One\r\n~s") + title + "\r\n~s");
  }
  {
    GuideBuilder g;
    g.shortEntry({{"One", Target::entry(1)}, {"Two^", Target::entry(2)}});
    g.longEntry({"A^", "B"});
    g.longEntry({"b"});
    const RunOutcome p = runInMemory(g.bytes());
    ASSERT_FALSE(p.error());
    EXPECT_EQ(p.file("guide"), kEmptyHeader + lines({"^One", "~sA", "~1~1", "~s", "Two", "~sb", "~s"}));
  }
}

// An empty line is a single space; a line that ends after a run of spaces
// gets none. A run marker with a count of 0 is a no-break space typed at
// the end of a line: one space and the line's end, and the 0 byte that
// follows it ends the next line, here an empty one.
TEST(Conversion, LongEntryTextRules) {
  GuideBuilder g;
  g.longEntry({"", "A" + spaces(2), "", spaces(3) + "x", "B" + spaces(0) + "C"});
  const RunOutcome p = runInMemory(g.bytes());
  ASSERT_FALSE(p.error());
  EXPECT_EQ(p.file("guide"), kEmptyHeader + lines({" ", "A  ", " ", "   x", "B ", "C", "~s"}));
}

// The text that writes the most per byte: empty lines, three bytes each,
// and escapes that close a block, written whole.
TEST(Conversion, DenseTextFillsItsRoom) {
  GuideBuilder g;
  g.shortEntry({{"a", Target::entry(1)}});
  std::vector<std::string> text(3000, "");
  text.push_back("^Bx^N^b");
  g.longEntry(text);
  g.longEntry({"z"});  // so that the text is not the file's last bytes
  const RunOutcome p = runInMemory(g.bytes());
  ASSERT_FALSE(p.error());
  std::string expected = kEmptyHeader + lines({"a", "~s "});
  for (int i = 1; i < 3000; ++i) expected += " \r\n";
  EXPECT_EQ(p.file("guide"), expected + lines({"~1x~1^N~1~1", "~s", "z", "~s"}));
}

// Each entry that is a topic of its own takes its first bold phrase as its
// title, ended at the closing escape, at ^N or at the end of its line.
TEST(Conversion, TitlePairingStartsAfreshInEachEntry) {
  GuideBuilder g;
  g.longEntry({"^BOne"});
  g.longEntry({"Two^B"});
  g.longEntry({"^b^^B^Cx^B"});
  g.longEntry({"Name : ^nHere ^BT^Nrest", "more ^Bbold^B, ^Bopen"});
  g.longEntry({"plain ^N"});
  const RunOutcome p = runInMemory(g.bytes());
  ASSERT_FALSE(p.error());
  // Bold in either case opens; "^^" is two carets, so the B after it is text.
  EXPECT_EQ(p.file("guide"), kEmptyHeader + lines({"One~s", "~s", "Two~s", "~s", "^^B^Cx~s", "~s",
                                            "Name : ^nHere T~s^Nrest", "more ~1bold~1, ~1open~1",
                                            "~s", "plain ^N", "~s"}));
}

TEST(Conversion, SeeAlsoLines) {
  struct Case {
    const char* name;
    std::vector<Link> links;
    bool forceBlock;
    const char* line;
    int warnings;
  } cases[] = {
      {"targets below every section, here and beyond",
       {{"Lost", Target::at(10)}, {"Self", Target::entry(1)}, {"Next", Target::entry(3)}},
       false, "See also: guid_???.ngo:~1Lost~1 ~1Self~1 guid_001.ngo:~1Next~1", 1},
      {"no links", {}, true, "See also: ", 0},
      {"bold prompt", {{"^BA^B", Target::entry(1)}}, false, "See also: ~1^BA^B~1", 0},
      {"more prompts than offsets",
       {{std::string("a\0b\0c", 5), Target::entry(3)}}, false,
       "See also: guid_001.ngo:~1a~1", 0},
      {"stale bytes after the last prompt",
       {{std::string("a\0b", 3), Target::entry(1)}, {"c^B", Target::entry(3)}}, false,
       "See also: ~1a~1 guid_001.ngo:~1b~1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuideBuilder g;
    g.menu("M", {{"1", Target::entry(1)}, {"2", Target::entry(3)}});
    g.longEntry({"x"}, c.links, c.forceBlock);
    g.longEntry({"y"});
    g.longEntry({"z"});
    const RunOutcome p = runInMemory(g.bytes());
    ASSERT_FALSE(p.error());
    EXPECT_NE(p.file("guide").find(std::string("x\r\n") + c.line + "\r\n~s\r\n"), std::string::npos)
        << p.file("guide");
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = p.out.find(" WARNING - Database error ! ...", at)) != std::string::npos; ++at) ++warnings;
    EXPECT_EQ(warnings, static_cast<std::size_t>(c.warnings));
  }
}

// A see-also block whose length leaves no room for its prompts: both passes
// take no prompt bytes, and the link is written with an empty prompt.
TEST(Conversion, SeeAlsoWithoutRoomForPrompts) {
  GuideBuilder g;
  const int l = g.longEntry({"x"}, {{"", Target::entry(0)}});
  const std::int32_t text = 2;
  g.patchWord(g.offsetOf(l) + 2, static_cast<std::int16_t>(text + 7));  // R = -1
  g.truncate(g.offsetOf(l) + 26 + text + 7);
  const RunOutcome p = runInMemory(g.bytes());
  ASSERT_FALSE(p.error());
  EXPECT_EQ(p.file("guide"), kEmptyHeader + lines({"x", "See also: ~1~1", "~s"}));
}

TEST(Conversion, ItemTopics) {
  // Source file 25 is named with two digits after its zero, file 300 with
  // three; a carriage return inside an item text stays in its title.
  for (int menuFiles : {25, 300}) {
    SCOPED_TRACE(menuFiles);
    GuideBuilder g;
    std::vector<Link> prompts;
    for (int i = 0; i < menuFiles; ++i) prompts.push_back({"p", Target::entry(i == 0 ? 1 : 2 + i)});
    g.menu("M", prompts);
    g.shortEntry({{"Far", Target::entry(menuFiles + 2)},
                  {"Near\rby", Target::entry(2)},
                  {"None", Target::none()}});
    g.longEntry({"near"});
    for (int i = 1; i < menuFiles; ++i) g.longEntry({"t"});
    g.longEntry({"far"});
    const RunOutcome p = runInMemory(g.bytes());
    ASSERT_FALSE(p.error());
    const std::string file = menuFiles == 25 ? "guid_025" : "guid_300";
    EXPECT_EQ(p.file("guide.bat"), "ngc " + file + "\r\nngml guide\r\n");
    const std::string expected =
        "Far\r\n~s!file: " + file + ".ngo\r\nNear\rby\r\n~snear\r\n~s\r\nNone\r\n~s";
    EXPECT_NE(p.file("guide").find(expected), std::string::npos) << p.file("guide").substr(0, 200);
  }
}

TEST(Conversion, LongEntryWithNoItemLeftIsATopicOfItsOwn) {
  GuideBuilder g;
  g.shortEntry({{"a", Target::none()}, {"b", Target::entry(1)}});
  g.longEntry({"b"});
  g.longEntry({"^BOwn^B", "text"});
  const RunOutcome p = runInMemory(g.bytes());
  ASSERT_FALSE(p.error());
  EXPECT_EQ(p.file("guide"), kEmptyHeader + lines({"a", "~sb", "~sb", "~s", "Own~s", "text", "~s"}));
}

TEST(Conversion, ShortEntryThatEndsTheDatabase) {
  GuideBuilder g;
  g.menu("M", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
  g.longEntry({"one"});
  // "far" starts an additional source file right at the end of the file.
  g.shortEntry({{"here", Target::entry(2)}, {"none", Target::none()}, {"far", Target::entry(3)}});
  const RunOutcome r = runInMemory(g.bytes());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("guide").substr(kEmptyHeader.size()),
            lines({"one", "~s", "here"}) + "~snone\r\n~sfar\r\n~s!file: guid_002.ngo\r\n");
  EXPECT_EQ(r.file("guide.bat"), "ngc guid_002\r\nngml guide\r\n");
}

// An index whose item leads to a further index in its own section: the
// further index starts an additional source file in both passes, and the
// item names it.
TEST(Conversion, ShortEntryThatLeadsToAShortEntry) {
  GuideBuilder g;
  g.menu("M", {{"1", Target::entry(1)}});
  g.shortEntry({{"x", Target::entry(2)}, {"more", Target::entry(3)}});
  g.longEntry({"x"});
  g.shortEntry({{"z", Target::entry(4)}});
  g.longEntry({"z"});
  const RunOutcome r = runInMemory(g.bytes());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(bannerText().size()),
            "    detected   1 original source files\n"
            "    ... searching for additional files\n"
            "    ... detected file 2\n"
            "\nVORSPAL detected 1 + 1 source files ...\n\n"
            "    writing batch & menu file... 76% complete\n"
            "    writing to file    guide ... 89% complete\n"
            "\n    ***  ADDITIONAL SOURCE FILES  ***\n\n"
            "    writing to file    guide ...\n"
            "\nSUCCESSFUL - Created 2 source files !\n\n");
  EXPECT_EQ(r.file("guide"), kEmptyHeader + lines({"x", "~sx", "~s", "more"}) +
                                 "~s!file: guid_001.ngo\r\n" + lines({"z", "~sz", "~s"}));
  EXPECT_EQ(r.file("guide.bat"), "ngc guid_001\r\nngml guide\r\n");
}

TEST(Conversion, ProgressLineAlignmentAndEmptySections) {
  GuideBuilder g;
  g.menu("M", {{"1", Target::entry(1)}, {"2", Target::entry(1)}});
  g.longEntry({std::string(5000, 'x')});
  const RunOutcome r =
      runInMemory(g.bytes(), {.args = {"longname"}, .databaseName = "longname.ng"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("    writing batch & menu file...  8% complete\n"
                       "    writing to file longname ...  8% complete\n"
                       "    writing to file longname ...\n\nSUCCESSFUL - Created 2 source files !\n"),
            std::string::npos)
      << r.out;
  const RunOutcome w = runInMemory(
      g.bytes(), {.args = {"muchlongername"}, .databaseName = "muchlongername.ng"});
  EXPECT_NE(w.out.find("    writing to file muchlongername ..."), std::string::npos);
}

}  // namespace
}  // namespace ng2orv::testing
