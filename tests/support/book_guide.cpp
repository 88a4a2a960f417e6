/*
 * Generates a pseudo-random but repeatable guide and hands it to GuideBuilder. One mt19937 engine,
 * seeded from the argument, feeds the item texts, the line contents and the see-also targets in
 * turn, so adding, dropping or moving one draw changes what is drawn after it. Entries must be
 * appended in the order that the index arithmetic assumes: the menu, then for each chapter its
 * short entry followed by its long entries.
 */
#include "support/book_guide.h"

#include <random>
#include <vector>

#include "support/guide_builder.h"

namespace ng2orv::testing {

namespace {

const char* const kWords[] = {"the",   "file",  "index", "returns", "value", "buffer", "field",
                              "array", "is",    "a",     "of",      "to",    "when",   "cursor",
                              "key",   "opens", "reads", "each",    "first", "length", "table"};

// 0 to n - 1.
int below(std::mt19937& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

std::string word(std::mt19937& rng) {
  return kWords[below(rng, static_cast<int>(sizeof kWords / sizeof kWords[0]))];
}

std::string line(std::mt19937& rng) {
  const int pick = below(rng, 100);
  if (pick < 9) return "";
  if (pick < 12) return std::string(static_cast<std::size_t>(20 + below(rng, 40)), '\xC4');
  std::string s;
  if (pick < 25) {
    // Columns.
    s = spaces(1 + below(rng, 4)) + word(rng);
    const int columns = 2 + below(rng, 3);
    for (int c = 0; c < columns; ++c) s += spaces(2 + below(rng, 30)) + word(rng);
    return s;
  }
  const auto width = static_cast<std::size_t>(24 + below(rng, 50));
  s = word(rng);
  while (s.size() < width) {
    const int what = below(rng, 100);
    if (what < 6) {
      s += " ^B" + word(rng) + " " + word(rng) + "^B";
    } else if (what < 8) {
      s += " ^b" + word(rng) + "^b";
    } else if (what < 10) {
      s += " ^U" + word(rng) + "^U";
    } else if (what < 11) {
      s += " ^^" + word(rng);
    } else if (what < 12) {
      s += " ^R" + word(rng) + "^N";
    } else if (what < 15) {
      s += spaces(2 + below(rng, 5)) + word(rng);
    } else if (what < 16) {
      s += spaces(0);  // a no-break space at the line's end
      return s;
    } else {
      s += " " + word(rng);
    }
  }
  return s;
}

}  // namespace

std::string bookGuide(int chapters, int itemsPerChapter, int textBytes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  GuideBuilder g;
  g.title("Book").credit(0, "Made by the tests");
  // Entry indices: the menu is 0, chapter c's short entry 1 + c * (items + 1).
  const int stride = itemsPerChapter + 1;
  // With 4 items per chapter the stride is 5, so chapter 2 has its short entry at 11 and its long
  // entries at 12 to 15. Links made from this may name entries not yet added, because targets are
  // resolved only in g.bytes().
  auto chapterEntry = [&](int c) { return 1 + c * stride; };
  std::vector<Link> prompts;
  for (int c = 0; c < chapters; ++c) {
    if (c % 5 != 4) prompts.push_back({"Chapter " + std::to_string(c), Target::entry(chapterEntry(c))});
  }
  g.menu("Book", prompts);
  for (int c = 0; c < chapters; ++c) {
    std::vector<Link> items;
    for (int i = 0; i < itemsPerChapter; ++i) {
      const std::string text = i % 4 == 1 ? "^B" + word(rng) + "^B " + std::to_string(i)
                                          : word(rng) + spaces(2 + below(rng, 8)) + std::to_string(i);
      items.push_back({text, Target::entry(chapterEntry(c) + 1 + i)});
    }
    // Chapters 4, 9 and so on are left out of the menu, so this item of chapter 3 or 8 leads to
    // their short entry. In the last chapter the index would equal the entry count, which the
    // builder takes as the end of the guide instead of rejecting it.
    if (c % 5 == 3 && c + 1 < chapters) items.push_back({"more", Target::entry(chapterEntry(c + 1))});
    g.shortEntry(items);
    for (int i = 0; i < itemsPerChapter; ++i) {
      std::vector<std::string> lines;
      int bytes = 0;
      // The + 1 counts the zero byte that ends a line in the entry, so an empty line also makes
      // progress and the loop ends.
      while (bytes < textBytes) {
        lines.push_back(line(rng));
        bytes += static_cast<int>(lines.back().size()) + 1;
      }
      std::vector<Link> seeAlso;
      if (below(rng, 2) == 0) {
        seeAlso.push_back({word(rng), Target::entry(chapterEntry(c) + 1 + below(rng, itemsPerChapter))});
        const int other = below(rng, chapters);
        seeAlso.push_back({"^B" + word(rng) + "^B", Target::entry(chapterEntry(other) + 1)});
      }
      g.longEntry(lines, seeAlso);
    }
  }
  return g.bytes();
}

}  // namespace ng2orv::testing
