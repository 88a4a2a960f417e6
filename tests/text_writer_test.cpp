// The conversion's writing of whole texts at once against the definition:
// the same text walked byte by byte (consumeLongTextByByte) into the same
// writer, one call per character, run and line end, from every state the
// caret filter and the topic can be in, with texts whose bytes need a
// decision at every place of the 64-byte blocks, at their ends, and at the
// text's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "convert/caret_filter.h"
#include "convert/text_block.h"
#include "convert/text_writer.h"
#include "guide/long_text.h"
#include "guide/reader.h"
#include "support/bytes_reader.h"
#include "support/memory_io.h"
#include "support/text_writing.h"

namespace ng2orv {
namespace {

using testing::TextStart;
using Start = testing::TextStart;
using Written = testing::TextWritten;

Written byDefinition(const std::string& stored, std::int16_t t, const Start& start) {
  return testing::writtenByDefinition(stored, t, start);
}
Written atOnce(const std::string& stored, std::size_t t, const Start& start, TextWriter::Way way) {
  return testing::writtenAtOnce(stored, t, start, way);
}

std::string stored(const std::string& decoded) {
  std::string s = decoded;
  for (char& c : s) c = static_cast<char>(c ^ 0x1A);
  return s;
}

std::vector<Start> starts() { return testing::textStarts(); }

TEST(TextWriter, WholeTextsMatchTheDefinition) {
  std::mt19937 rng(17);
  const std::vector<Start> states = starts();
  // Pieces of decoded text: plain characters, line ends, runs of every
  // length (0 among them), carets before every kind of character, before a
  // line end, a run or another caret.
  const std::vector<std::string> pieces = {
      "a",    "word ", "\xC4", std::string(1, '\0'), std::string(2, '\0'), "^", "^B", "^b", "^N",
      "^n",   "^U",    "^^",   "^\xFF",             std::string("^\0", 2), " ", "~1",
      // Stretches without a decision, longer than a block and than a window.
      std::string(70, 'x'), std::string(300, 'y')};
  const std::vector<TextWriter::Way> ways = testing::usableWays();
  for (int round = 0; round < 6000; ++round) {
    std::string decoded;
    const auto size = static_cast<std::size_t>(rng() % (round % 10 == 0 ? 1400 : 200));
    while (decoded.size() < size) {
      const auto pick = rng() % 20;
      if (pick == 19 && rng() % 4 != 0) continue;  // the long pieces only now and then
      if (pick < 3) {
        // A run, its count any byte: 0, short, just past what is written
        // at once, or long.
        const int counts[] = {0, 1, 5, 31, 32, 33, 0xFF, static_cast<int>(rng() % 256)};
        decoded += '\xFF';
        decoded += static_cast<char>(counts[rng() % 8]);
      } else if (pick < 4) {
        decoded += static_cast<char>(rng() % 256);
      } else {
        decoded += pieces[rng() % pieces.size()];
      }
    }
    // Lengths at and around the blocks' and the windows' ends and the bytes
    // held, and any.
    const std::size_t lengths[] = {decoded.size(), decoded.size() - std::min<std::size_t>(decoded.size(), 1),
                                   64, 63, 65, 128, 127, 255, 256, 257, 513, 1 + rng() % (decoded.size() + 1)};
    std::size_t t = lengths[rng() % 12];
    if (t == 0) t = 1;
    if (t + 2 > decoded.size()) decoded.resize(t + 2, 'z');
    const Start& start = states[rng() % states.size()];
    const std::string bytes = stored(decoded);
    const Written definition = byDefinition(bytes, static_cast<std::int16_t>(t), start);
    for (const TextWriter::Way way : ways) {
      const Written fast = atOnce(bytes, t, start, way);
      ASSERT_EQ(fast, definition) << "round " << round << ", t = " << t << ", " << describe(start) << ", "
                                  << testing::describe(way) << "\n  definition: " << definition.bytes
                                  << "\n  at once:    " << fast.bytes;
    }
  }
}

// Every short ending of a text, after fillers that put it at each edge of
// the 64-byte blocks and the windows of 256: the last bytes of the text
// and the two after it, over the bytes that need a decision, from every
// state and in every way.
TEST(TextWriter, EndingsAtBlockAndWindowEdgesMatchTheDefinition) {
  const std::string fillers[] = {"x", "^^", std::string("\xFF\x20", 2), "^x", std::string(1, '\0')};
  const std::size_t lengths[] = {1, 63, 64, 255, 256, 511};
  // The text's bytes, then those after it: what a caret or a run takes.
  const char inText[] = {'a', '^', 'B', '\0', '\xFF'};
  const char after[] = {'B', '\0', '\xFF'};
  const std::vector<Start> states = starts();
  const std::vector<TextWriter::Way> ways = testing::usableWays();
  for (const std::string& filler : fillers) {
    for (const std::size_t length : lengths) {
      std::string prefix;
      while (prefix.size() < length) prefix += filler;
      prefix.resize(length);
      // A tail of one or two text bytes, then the two bytes after the text.
      for (int code = 0; code < 5 * 5 * 3 * 3; ++code) {
        std::string decoded = prefix;
        decoded += inText[code % 5];
        decoded += inText[code / 5 % 5];
        decoded += after[code / 25 % 3];
        decoded += after[code / 75];
        for (const std::size_t tail : {std::size_t{1}, std::size_t{2}}) {
          const std::size_t t = length + tail;
          const std::string bytes = stored(decoded.substr(0, t + 2));
          for (std::size_t s = 0; s < states.size(); s += 7) {
            const Written definition = byDefinition(bytes, static_cast<std::int16_t>(t), states[s]);
            for (const TextWriter::Way way : ways) {
              ASSERT_EQ(atOnce(bytes, t, states[s], way), definition)
                  << "filler " << filler << ", t = " << t << ", code " << code << ", " << describe(states[s])
                  << ", " << testing::describe(way);
            }
          }
        }
      }
    }
  }
}

// A text whose every byte needs a decision, from every state: line ends
// only, runs only, carets only, in every mix.
TEST(TextWriter, DenseTextsMatchTheDefinition) {
  const std::string all[] = {
      std::string(600, '\0'),
      std::string(601, '\xFF'),
      std::string(599, '^'),
      [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += std::string("^B\0\xFF\x03^", 6);
        return s;
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += std::string("\xFF\0^\0^^\xFF\xFF\xFF", 9);
        return s;
      }(),
      // The most that a text makes without the rules: 32 spaces for every
      // two bytes, far beyond the room first asked for.
      [] {
        std::string s;
        for (int i = 0; i < 400; ++i) s += "\xFF\x20";
        return s;
      }(),
      // As long as a text that is taken whole can be: t = 32766.
      [] {
        std::string s;
        for (int i = 0; i < 16384; ++i) s += "\xFF\x20";
        return s;
      }(),
  };
  for (const std::string& decoded : all) {
    for (const Start& start : starts()) {
      for (const std::size_t t : {decoded.size() - 2, std::size_t{64}, std::size_t{65}, std::size_t{1}}) {
        const std::string bytes = stored(decoded);
        const Written definition = byDefinition(bytes, static_cast<std::int16_t>(t), start);
        for (const TextWriter::Way way : testing::usableWays()) {
          SCOPED_TRACE(describe(start) + ", t = " + std::to_string(t) + ", " + testing::describe(way));
          EXPECT_EQ(atOnce(bytes, t, start, way), definition);
        }
      }
    }
  }
}

// The bytes of a block that start a decision, against the rule taken one
// byte at a time: those taken with the byte before start none.
TEST(TextBlock, TakenBytesFollowTheRuleByteByByte) {
  std::mt19937 rng(23);
  const std::uint8_t kEnd = StoredBytes::stored(0);
  const std::uint8_t kRun = StoredBytes::stored(0xFF);
  const std::uint8_t kCaret = StoredBytes::stored('^');
  const std::uint8_t values[] = {kEnd, kRun, kCaret, 0x41, 0x7B};
  for (int round = 0; round < 20000; ++round) {
    std::uint8_t block[65];
    for (std::uint8_t& b : block) b = values[rng() % (round % 2 == 0 ? 3 : 5)];
    const std::size_t n = round % 3 == 0 ? 64 : 1 + rng() % 64;
    const bool more = n == 64 && rng() % 2 == 0;
    const bool firstTaken = rng() % 2 == 0;
    std::uint64_t starts = 0;
    for (std::size_t k = firstTaken ? 1 : 0; k < n; ++k) {
      const std::uint8_t b = block[k];
      if (b != kEnd && b != kRun && b != kCaret) continue;
      starts |= std::uint64_t{1} << k;
      const bool nextInText = k + 1 < n || more;
      const bool takes = b == kRun || (b == kCaret && nextInText && block[k + 1] != kEnd && block[k + 1] != kRun);
      if (!takes) continue;
      ++k;
    }
    const TextBlock got = scanTextBlock(block, n, more, firstTaken);
    ASSERT_EQ(got.lineEnds | got.runs | got.carets, starts) << "round " << round;
    for (std::size_t k = 0; k < 64; ++k) {
      if ((starts >> k & 1) == 0) continue;
      const std::uint64_t bit = std::uint64_t{1} << k;
      ASSERT_EQ((got.lineEnds & bit) != 0, block[k] == kEnd);
      ASSERT_EQ((got.runs & bit) != 0, block[k] == kRun);
      ASSERT_EQ((got.carets & bit) != 0, block[k] == kCaret);
    }
  }
}

}  // namespace
}  // namespace ng2orv
