#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "convert/caret_filter.h"
#include "convert/source_name.h"

namespace ng2orv {
namespace {

// Feeds `input` through one operation; '\n' stands for the end of a line
// of filtered text, written as endLine and then CR LF.
enum class Op { Autotype, Title, Prompt };
std::string filtered(Op op, std::string_view input) {
  CaretFilter f;
  if (op == Op::Title) f.startTitle();
  std::string out;
  for (char ch : input) {
    const int c = static_cast<unsigned char>(ch);
    if (ch == '\n') {
      f.endLine(out);
      out += "\r\n";
    } else if (op == Op::Autotype) {
      f.putAutotype(c, out);
    } else if (op == Op::Title) {
      f.putTitle(c, out);
    } else {
      f.putPrompt(c, out);
    }
  }
  return out;
}

TEST(CaretFilter, EscapeTable) {
  struct Case {
    const char* input;
    const char* autotype;
    const char* title;
    const char* prompt;
  } cases[] = {
      {"A", "A", "A", "A"},
      {"^B", "~1", "", "^B"},
      {"^Bx^B", "~1x~1", "x~s", "^Bx^B"},
      {"^Bx^By^Bz", "~1x~1y~1z", "x~sy~1z", "^Bx^By^Bz"},
      {"^Bx^By^Bz\n", "~1x~1y~1z~1\r\n", "x~sy~1z~1\r\n", "^Bx^By^Bz\r\n"},
      {"^b", "~1", "", "^b"},
      {"^bx^B", "~1x~1", "x~s", "^bx^B"},
      // ^N ends an open block or title and passes; with none open it only passes.
      {"^Bx^Ny", "~1x~1^Ny", "x~s^Ny", "^Bx^Ny"},
      {"^bx^nz^Bw^N", "~1x~1^nz~1w~1^N", "x~s^nz~1w~1^N", "^bx^nz^Bw^N"},
      {"^N^n", "^N^n", "^N^n", "^N^n"},
      {"Address : ^nHere", "Address : ^nHere", "Address : ^nHere", "Address : ^nHere"},
      // The end of a line closes what is open; text before a title passes.
      {"^bx\ny", "~1x~1\r\ny", "x~s\r\ny", "^bx\r\ny"},
      {"a\n^Bt\nb^Bc\n", "a\r\n~1t~1\r\nb~1c~1\r\n", "a\r\nt~s\r\nb~1c~1\r\n", "a\r\n^Bt\r\nb^Bc\r\n"},
      // A caret pending at a line's end stays pending across it.
      {"^Bx^\nB", "~1x~1\r\n~1", "x~s\r\n~1", "^Bx\r\n^B"},
      {"^^", "^^", "^^", "^^"},
      {"^^B", "^^B", "^^B", "^^B"},
      {"^Cx", "^Cx", "^Cx", "^Cx"},
      {"^ ", "^ ", "^ ", "^ "},
      {"x^", "x", "x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(filtered(Op::Autotype, c.input), c.autotype);
    EXPECT_EQ(filtered(Op::Title, c.input), c.title);
    EXPECT_EQ(filtered(Op::Prompt, c.input), c.prompt);
  }
}

// Each kind of text opens and closes only its own phrase: a title begun
// while an autotype block is open leaves the block to its own escapes, a
// line end closes the block before the title, and a prompt's escapes close
// neither. Steps run in order on one filter; 'T' starts a title first.
TEST(CaretFilter, EachKindOfTextMarksOnlyItsOwnPhrase) {
  struct Step {
    char op;  // 'A' autotype, 'T' a new title, 't' the title goes on, 'P' prompt
    const char* input;
  };
  struct Case {
    std::vector<Step> steps;
    const char* output;
  } cases[] = {
      {{{'A', "^Bx"}, {'T', "^Bt"}, {'t', "\n"}, {'t', "u^Bv"}}, "~1xt~1\r\nu~sv"},
      {{{'A', "^Bx"}, {'T', "t^N"}, {'A', "y^N"}}, "~1xt^Ny~1^N"},
      {{{'A', "^Bx"}, {'P', "^Ny^B"}, {'A', "z^n"}}, "~1x^Ny^Bz~1^n"},
      {{{'T', "^Bt"}, {'P', "^N"}, {'t', "^N"}}, "t^N~s^N"},
      {{{'T', "^Bt^B"}, {'t', "^Bx"}, {'A', "^B"}, {'t', "\n"}}, "t~s~1x~1\r\n"},
      {{{'A', "^"}, {'T', "B"}, {'t', "x^B"}}, "x~s"},
  };
  for (const auto& c : cases) {
    CaretFilter f;
    std::string out;
    std::string trace;
    for (const Step& step : c.steps) {
      trace += std::string(1, step.op) + ":" + step.input + " ";
      if (step.op == 'T') f.startTitle();
      for (const char ch : std::string_view(step.input)) {
        const int k = static_cast<unsigned char>(ch);
        if (ch == '\n') {
          f.endLine(out);
          out += "\r\n";
        } else if (step.op == 'A') {
          f.putAutotype(k, out);
        } else if (step.op == 'P') {
          f.putPrompt(k, out);
        } else {
          f.putTitle(k, out);
        }
      }
    }
    EXPECT_EQ(out, c.output) << trace;
  }
}

// The state is shared: a pending caret completes in whatever the next call
// writes to, and each topic entry starts its title pairing afresh.
TEST(CaretFilter, StateCarriesAcrossStreamsAndOperations) {
  CaretFilter f;
  std::string first;
  std::string second;
  f.putAutotype('^', first);
  f.putAutotype('B', second);
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "~1");
  f.endLine(second);
  EXPECT_EQ(second, "~1~1");

  std::string t;
  f.startTitle();
  for (char c : std::string("^BOne")) f.putTitle(c, t);
  f.endLine(t);
  f.startTitle();
  for (char c : std::string("Two^Bx^By")) f.putTitle(c, t);
  EXPECT_EQ(t, "One~sTwox~sy");

  std::string prompt;
  f.putAutotype('^', prompt);
  f.putPrompt('B', prompt);
  EXPECT_EQ(prompt, "^B");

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
      // Valid UTF-8: four characters, never half of one.
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 8, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E_008"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9", 8, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F_008"},
      {"a\xF0\x9F\x93\x96" "bcd", -1, "a\xF0\x9F\x93\x96" "bc_???"},
      {"g\xC3\xA9nial", 2, "g\xC3\xA9ni_002"},
      // Otherwise four bytes, as a name of another code page comes.
      {"\xE6\x97\xA5\xE6\x97", 8, "\xE6\x97\xA5\xE6_008"},         // cut short
      {"d\xE9j\xE0vu", 1, "d\xE9j\xE0_001"},                       // Latin-1
      {"\xC0\x80" "abc", 1, "\xC0\x80" "ab_001"},                  // overlong
      {"\xED\xA0\x80" "abc", 1, "\xED\xA0\x80" "a_001"},          // a surrogate
      {"abc\xC3\xA9\xFF", 1, "abc\xC3_001"},                     // bad after the stem
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sourceName(c.base, c.n), c.name);
  }
}

}  // namespace
}  // namespace ng2orv
