// The operations that take many bytes at once must do exactly what one call
// per byte does: the word-wise searches, the block masks, the text buffer,
// the caret filter's runs, and the scan's taking of whole texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/caret_filter.h"
#include "convert/text_block.h"
#include "scan/skipped_text.h"
#include "util/byte_search.h"
#include "guide/entries.h"
#include "guide/reader.h"
#include "util/text_buffer.h"
#include "support/bytes_reader.h"
#include "support/guide_builder.h"
#include "support/memory_io.h"

namespace ng2orv {
namespace {

// Bytes with the slack that StoredBytes promises after them.
struct Padded {
  explicit Padded(std::vector<std::uint8_t> b) : bytes(std::move(b)) {
    size = bytes.size();
    bytes.resize(size + kStoredSlack, 0xA5);
  }
  StoredBytes stored() const { return {bytes.data(), size}; }
  std::vector<std::uint8_t> bytes;
  std::size_t size;
};

std::vector<std::uint8_t> randomBytes(std::mt19937& rng, std::size_t n,
                                      const std::vector<std::uint8_t>& likely) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    const auto pick = rng() % 8;
    b = pick < 2 ? likely[rng() % likely.size()] : static_cast<std::uint8_t>(rng() % 256);
  }
  return v;
}

TEST(ByteSearch, LengthWithoutMatchesAPlainLoop) {
  std::mt19937 rng(1);
  for (int round = 0; round < 2000; ++round) {
    const Padded p(randomBytes(rng, rng() % 40, {0x00, 0xFF, 0x1A, 0xE5}));
    const std::uint8_t a = round % 2 ? 0x1A : 0x00;
    const std::uint8_t b = round % 3 ? 0xE5 : 0xFF;
    std::size_t expect = 0;
    while (expect < p.size && p.bytes[expect] != a && p.bytes[expect] != b) ++expect;
    EXPECT_EQ(paddedLengthWithout(p.bytes.data(), p.size, a, b), expect);
    std::size_t one = 0;
    while (one < p.size && p.bytes[one] != a) ++one;
    EXPECT_EQ(lengthWithout(p.bytes.data(), p.size, a), one);
  }
}

// The block masks and copies, on every path the platform has, against
// plain loops: the vector form and the portable one must agree.
TEST(ByteSearch, BlockMasksAndCopiesMatchPlainLoops) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const Padded p(randomBytes(rng, 64, {0x1A, 0xE5, 0x44, 0x00, 0xFF}));
    const std::uint8_t a = 0x1A;
    const std::uint8_t b = round % 2 ? 0xE5 : 0xFF;
    const std::uint8_t c = round % 3 ? 0x44 : 0x1A;  // at times the same as a
    BlockMasks masks{0, 0, 0};
    for (unsigned k = 0; k < 64; ++k) {
      const std::uint8_t v = p.bytes[k];
      masks.a |= static_cast<std::uint64_t>(v == a) << k;
      masks.b |= static_cast<std::uint64_t>(v == b) << k;
      masks.c |= static_cast<std::uint64_t>(v == c) << k;
    }
    auto same = [&](const BlockMasks& m) { return m.a == masks.a && m.b == masks.b && m.c == masks.c; };
    EXPECT_TRUE(same(blockMasksBytes(p.bytes.data(), a, b, c))) << "round " << round;
    EXPECT_TRUE(same(blockMasks(p.bytes.data(), a, b, c))) << "round " << round;
#ifdef NG2ORV_SSE2
    EXPECT_TRUE(same(blockMasksSse2(p.bytes.data(), a, b, c))) << "round " << round;
#endif
    const std::size_t n = rng() % 49;
    std::string expect(n, '\0');
    for (std::size_t i = 0; i < n; ++i) expect[i] = static_cast<char>(p.bytes[i] ^ 0x1A);
    std::vector<std::string> copies;
    std::string out(n + 16, '?');
    xorCopy(p.bytes.data(), n, out.data(), 0x1A);
    copies.push_back(out.substr(0, n));
    xorCopyWords(p.bytes.data(), n, out.data(), 0x1A);
    copies.push_back(out.substr(0, n));
#ifdef NG2ORV_SSE2
    xorCopySse2(p.bytes.data(), n, out.data(), 0x1A);
    copies.push_back(out.substr(0, n));
#endif
    for (const auto& copy : copies) EXPECT_EQ(copy, expect);
  }
}

TEST(TextBuffer, AppendsGrowsAndFillsInPlace) {
  TextBuffer t;
  t += "ab";
  t += 'c';
  t.append(3, ' ');
  t.append("xyz", 2);
  EXPECT_EQ(t.view(), "abc   xy");
  char* room = t.room(100);
  room[0] = '!';
  room[1] = '?';
  t.commit(1);
  EXPECT_EQ(t.view(), "abc   xy!");
  std::string big(100000, 'q');
  t += big;
  EXPECT_EQ(t.size(), 9u + big.size());
  EXPECT_EQ(t.view().substr(0, 9), "abc   xy!");
  t.clear();
  EXPECT_TRUE(t.empty());
}

#ifndef _WIN32
// A writer that fills past the room it asked for stops the run at its
// commit; under AddressSanitizer the write itself is caught.
TEST(TextBufferDeathTest, WritesPastTheRoomAreCaught) {
  EXPECT_DEATH(
      {
        TextBuffer t;
        t.reserve(64);
        t.room(4);
        t.commit(5);
      },
      "");
#ifdef NG2ORV_CHECKED_ROOM
  EXPECT_DEATH(
      {
        TextBuffer t;
        t.reserve(64);
        char* room = t.room(4);
        room[4] = 'x';
      },
      "");
#endif
}
#endif

// One caret filter fed character by character, one fed the same text
// through the run operations, from the same state (a caret pending, a bold
// phrase open, a title begun or not): same output, same state after.
TEST(CaretFilterRuns, MatchOneCallPerCharacter) {
  std::mt19937 rng(7);
  const std::vector<std::uint8_t> likely = {'^', 'B', 'b', 'N', 'n', ' '};
  for (int round = 0; round < 3000; ++round) {
    const std::vector<std::uint8_t> bytes = randomBytes(rng, rng() % 50, likely);
    const std::string text(bytes.begin(), bytes.end());
    // The state to start from, set up by the same calls on both.
    std::string lead;
    for (int i = static_cast<int>(rng() % 4); i > 0; --i) lead += static_cast<char>(likely[rng() % likely.size()]);
    const bool titled = round % 3 == 0;
    auto prepare = [&](CaretFilter& f, std::string& out) {
      if (titled) f.startTitle();
      for (char c : lead) {
        if (titled) {
          f.putTitle(static_cast<unsigned char>(c), out);
        } else {
          f.putAutotype(static_cast<unsigned char>(c), out);
        }
      }
    };
    // What a run of the state leaves: the end of a line shows it.
    auto finish = [](CaretFilter& f, std::string& out) {
      const bool pending = f.caretPending();
      f.endLine(out);
      out += pending ? "|pending" : "|";
    };

    for (const bool prompt : {false, true}) {
      CaretFilter one;
      CaretFilter many;
      std::string expect;
      std::string leadOut;
      prepare(one, expect);
      prepare(many, leadOut);
      for (char c : text) {
        if (prompt) {
          one.putPrompt(static_cast<unsigned char>(c), expect);
        } else {
          one.putAutotype(static_cast<unsigned char>(c), expect);
        }
      }
      std::string got = leadOut;
      TextBuffer buffer;
      CaretFilter manyBuffer = many;
      if (prompt) {
        many.putPromptText(text, got);
        manyBuffer.putPromptText(text, buffer);
      } else {
        many.putAutotypeText(text, got);
        manyBuffer.putAutotypeText(text, buffer);
      }
      std::string gotBuffer = leadOut + std::string(buffer.view());
      finish(one, expect);
      finish(many, got);
      finish(manyBuffer, gotBuffer);
      EXPECT_EQ(got, expect) << "round " << round << (prompt ? " prompt" : "");
      EXPECT_EQ(gotBuffer, expect) << "round " << round << (prompt ? " prompt" : "");
    }

    // Spaces, into a string and into room handed out by a buffer.
    std::string expect;
    std::string leadOut;
    CaretFilter one;
    CaretFilter many;
    prepare(one, expect);
    prepare(many, leadOut);
    CaretFilter manyRoom = many;
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) one.putAutotype(' ', expect);
    std::string got = leadOut;
    many.putSpaces(count, got);
    TextBuffer room;
    TextCursor cursor{room.room(static_cast<std::size_t>(count) + 8)};
    const char* begin = cursor.at;
    manyRoom.putSpaces(count, cursor);
    room.commit(static_cast<std::size_t>(cursor.at - begin));
    std::string gotRoom = leadOut + std::string(room.view());
    finish(one, expect);
    finish(many, got);
    finish(manyRoom, gotRoom);
    EXPECT_EQ(got, expect);
    EXPECT_EQ(gotRoom, expect);
  }
}

// Records what a long entry's walker reports, byte by byte or in runs.
struct Recorder {
  std::string log;
  void textChar(int c) { log += static_cast<char>(c); }
  void textSpaces(int n) { log += "<" + std::to_string(n) + ">"; }
  void lineEnd() { log += "|"; }
  void seeAlsoBegin() { log += "[see"; }
  void seeAlsoTargets(int n) { log += std::to_string(n); }
  void linkTarget(int, std::int32_t t) { log += "@" + std::to_string(t); }
  void firstLink() { log += "{"; }
  void nextLink() { log += "/"; }
  void promptChar(int c) { log += static_cast<char>(c); }
  void linksEnd() { log += "}"; }
  void seeAlsoEnd() { log += "]"; }
};
// Hooks that ignore text: only where the walk stops tells. They take whole
// texts as the scan does.
struct SkipRecorder {
  std::size_t wholeText(StoredBytes b, std::size_t t) const { return skippedTextStop(b, t); }
  static constexpr bool kIgnoresText = true;
  std::string log;
  void textChar(int) {}
  void textSpaces(int) {}
  void lineEnd() {}
  void seeAlsoBegin() { log += "[see"; }
  void seeAlsoTargets(int n) { log += std::to_string(n); }
  void linkTarget(int, std::int32_t t) { log += "@" + std::to_string(t); }
  void firstLink() { log += "{"; }
  void nextLink() {}
  void promptChar(int) {}
  void linksEnd() { log += "}"; }
  void seeAlsoEnd() { log += "]"; }
};
// Hooks that take see-also prompts in runs.
struct RunRecorder : Recorder {
  void promptRun(StoredBytes b) {
    for (std::size_t i = 0; i < b.size; ++i) promptChar(b.decoded(i));
  }
};
// A change of the hooks' signatures would quietly turn the whole texts and
// the runs off.
static_assert(TakesWholeTexts<SkipRecorder>);
static_assert(TakesPromptRuns<RunRecorder>);

// What a walk reported, the byte after it and where the reader stands.
std::string walkEnd(const std::string& log, int next, const GuideReader& r) {
  return log + "=" + std::to_string(next) + "@" + std::to_string(r.position()) +
         (r.atEnd() ? " end" : "");
}

// Walks the first long entry of `stored`, read `piece` bytes at a time, so
// that the reader reads ahead across many reads or one.
enum class Hooks { ByteByByte, Runs, Skipping };
std::string walk(const std::string& stored, Hooks kind, std::size_t piece, std::int64_t& position) {
  testing::BytesReader over(stored, {.piece = piece});
  GuideReader& r = *over;
  const int id = r.readByte();
  std::string log = "#" + std::to_string(id) + ":";
  auto run = [&](auto h) {
    const int next = consumeLong(r, h);
    log += h.log + "=" + std::to_string(next);
  };
  switch (kind) {
    case Hooks::ByteByByte: run(Recorder{}); break;
    case Hooks::Runs: run(RunRecorder{}); break;
    case Hooks::Skipping: run(SkipRecorder{}); break;
  }
  position = r.position();
  return log + (r.atEnd() ? " end" : "");
}

// The definition against the scan's taking of whole texts, on texts of any
// bytes with lengths that need not agree with them, read in pieces of every
// size: the walk stops at the same byte.
TEST(LongEntryWalker, SkippedWholeTextsStopWhereTheDefinitionStops) {
  std::mt19937 rng(9);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const auto size = rng() % 300;
    for (std::size_t k = 0; k < size; ++k) {
      const auto pick = rng() % 8;
      text += pick == 0 ? '\x1A' : pick == 1 ? '\xE5' : pick == 2 ? '\x44' : static_cast<char>(rng() % 256);
    }
    const auto t = static_cast<std::int16_t>(round % 3 == 0 ? rng() % 400 : size - rng() % 4);
    auto textWalk = [&](auto hooks, std::size_t piece, bool definition) {
      testing::BytesReader over(text, {.piece = piece});
      GuideReader& r = *over;
      const int next = definition ? consumeLongTextByByte(r, hooks, t) : consumeLongText(r, hooks, t);
      return walkEnd(hooks.log, next, r);
    };
    const std::string skipped = textWalk(SkipRecorder{}, 1 << 16, true);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
      EXPECT_EQ(textWalk(SkipRecorder{}, piece, false), skipped) << "round " << round;
    }
  }
}

TEST(LongEntryWalker, RunsAndWholeTextsMatchByteByByte) {
  std::mt19937 rng(3);
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::string> lines;
    const int count = static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      std::string line;
      const int len = static_cast<int>(rng() % 30);
      for (int k = 0; k < len; ++k) {
        const auto pick = rng() % 10;
        if (pick == 0) {
          line += testing::spaces(static_cast<int>(rng() % 256));
        } else if (pick == 1) {
          line += '^';
        } else {
          line += static_cast<char>(1 + rng() % 254);
        }
      }
      lines.push_back(line);
    }
    std::vector<testing::Link> links;
    if (round % 3 == 0) {
      for (int i = 0; i < static_cast<int>(rng() % 4); ++i) {
        links.emplace_back("p\xFF" + std::to_string(i), testing::Target::at(1000 + i));
      }
    }
    testing::GuideBuilder g;
    g.rawHeader("");
    if (round % 2 == 0) {
      g.longEntry(lines, links, round % 7 == 0);
    } else {
      // Any bytes at all, with length words that need not agree with them.
      std::string raw(26, '\0');
      const auto textBytes = static_cast<int>(rng() % 60);
      const int l = textBytes + static_cast<int>(rng() % 30) - 10;
      const int t = rng() % 3 == 0 ? 0 : textBytes + static_cast<int>(rng() % 5) - 2;
      raw[0] = 1;
      raw[2] = static_cast<char>(l & 0xFF);
      raw[3] = static_cast<char>((l >> 8) & 0xFF);
      raw[6] = static_cast<char>(t & 0xFF);
      raw[7] = static_cast<char>((t >> 8) & 0xFF);
      for (int k = 0; k < textBytes + 40; ++k) {
        const auto pick = rng() % 6;
        raw += pick == 0 ? '\0' : pick == 1 ? '\xFF' : pick == 2 ? '^' : static_cast<char>(rng() % 256);
      }
      g.rawEntry(raw);
    }
    g.longEntry({"next"});
    std::string bytes = g.bytes();
    if (round % 4 == 0) bytes.resize(rng() % (bytes.size() + 1));  // cut short
    if (round % 5 == 0 && !bytes.empty()) {
      bytes[rng() % bytes.size()] = static_cast<char>(rng() % 256);  // damaged
    }

    // One byte per read with one-character hooks is the reference: every
    // way of reading and every kind of hooks gives the same. Hooks that
    // ignore text see only the see-also block, and must stop where the
    // others stop.
    std::int64_t reference = 0;
    const std::string byByte = walk(bytes, Hooks::ByteByByte, 1, reference);
    std::int64_t skippedAt = 0;
    const std::string skipped = walk(bytes, Hooks::Skipping, 1, skippedAt);
    EXPECT_EQ(skippedAt, reference);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1} << 16}) {
      for (const Hooks kind : {Hooks::ByteByByte, Hooks::Runs, Hooks::Skipping}) {
        std::int64_t position = 0;
        EXPECT_EQ(walk(bytes, kind, piece, position), kind == Hooks::Skipping ? skipped : byByte)
            << "round " << round << " piece " << piece << " hooks " << static_cast<int>(kind);
        EXPECT_EQ(position, reference);
      }
    }
  }
}

// The conversion's own text writer against the byte-by-byte walk: the last
// long entry of a database is walked byte by byte, since nothing follows its
// text; the same entry with another after it goes to the writer. The output
// up to its block's end is the same. Carets left pending across line ends,
// runs of spaces and escapes, bold in item topics and in topics of their
// own.
TEST(LongEntryWalker, ConversionOfWholeTextsMatchesByteByByte) {
  std::mt19937 rng(5);
  const char* pieces[] = {"^", "^B", "^b", "^^", "^U", "x", "yz", "\xFF", " "};
  for (int round = 0; round < 300; ++round) {
    testing::GuideBuilder g;
    g.menu("G", {{"1", testing::Target::entry(1)}});
    auto text = [&] {
      std::vector<std::string> lines;
      const int count = static_cast<int>(rng() % 8);
      for (int i = 0; i < count; ++i) {
        std::string line;
        const int len = static_cast<int>(rng() % 12);
        for (int k = 0; k < len; ++k) {
          if (rng() % 7 == 0) {
            line += testing::spaces(static_cast<int>(rng() % 5));
          } else {
            line += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
          }
        }
        lines.push_back(line);
      }
      return lines;
    };
    const bool ownTopic = round % 2 == 1;
    if (!ownTopic) g.shortEntry({{"a^", testing::Target::entry(2)}});
    g.longEntry(text());
    testing::GuideBuilder more = g;
    more.longEntry({"z"});
    const testing::RunOutcome last = testing::runInMemory(g.bytes());
    const testing::RunOutcome followed = testing::runInMemory(more.bytes());
    ASSERT_EQ(last.status, 0) << last.out;
    ASSERT_EQ(followed.status, 0) << followed.out;
    const std::string& a = last.file("guide");
    EXPECT_EQ(followed.file("guide").substr(0, a.size()), a) << "round " << round;
  }
}

// The longest text, 32767 bytes, with a run marker at its last byte: the
// 16-bit byte counter wraps past the count, and the text goes on.
TEST(LongEntryWalker, TheLongestTextWrapsItsCounterAsByteByByte) {
  for (const char last : {'\xFF', 'x'}) {
    std::string raw(26, '\0');
    raw[0] = 1;
    raw[2] = '\xFF';
    raw[3] = '\x7F';  // L = T = 32767
    std::string text(32767, 'a');
    for (std::size_t i = 40; i < text.size(); i += 61) text[i] = '\0';
    text[32766] = last;
    raw += text + std::string(70000, 'b');
    testing::GuideBuilder g;
    g.rawHeader("");
    g.rawEntry(raw);
    const std::string bytes = g.bytes();
    std::int64_t reference = 0;
    const std::string byByte = walk(bytes, Hooks::ByteByByte, 1, reference);
    for (const Hooks kind : {Hooks::ByteByByte, Hooks::Runs}) {
      std::int64_t position = 0;
      EXPECT_EQ(walk(bytes, kind, 1 << 18, position), byByte);
      EXPECT_EQ(position, reference);
    }
  }
}

}  // namespace
}  // namespace ng2orv
