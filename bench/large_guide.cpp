#include "large_guide.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "support/guide_builder.h"

namespace ng2orv::bench {

using testing::GuideBuilder;
using testing::Link;
using testing::Target;
using testing::spaces;

namespace {

constexpr int kHeaderBytes = 378;
// A section holds about this much on average; the number of sections grows
// with the size of the guide.
constexpr std::int64_t kSectionBytes = 100'000;
// One section in this many is an additional source file.
constexpr int kAdditionalEvery = 5;
constexpr int kPromptsPerMenu = 40;
// Entry lengths are 16-bit; long-entry texts stay well below that.
constexpr std::size_t kMaxLongText = 24'000;

// splitmix64: small, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool percent(int p) { return below(100) < p; }

 private:
  std::uint64_t s_;
};

const char* const kWords[] = {
    "the",     "file",    "record",  "index",    "returns", "value",   "buffer",  "field",
    "array",   "string",  "number",  "is",       "a",       "of",      "to",      "and",
    "when",    "database", "cursor", "screen",   "window",  "key",     "pointer", "handle",
    "opens",   "closes",  "reads",   "writes",   "each",    "every",   "first",   "last",
    "length",  "offset",  "table",   "column",   "row",     "function", "command", "option",
    "default", "error",   "status",  "memory",   "block",   "line",    "page",    "text",
    "if",      "not",     "or",      "with",     "from",    "into",    "by",      "set",
    "clear",   "flag",    "mode",    "date",     "time",    "name",    "path",    "drive",
};
constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);

const char* const kCode[] = {
    "USE customer INDEX custname", "DO WHILE .NOT. EOF()", "  SKIP", "ENDDO",
    "? DTOC(DATE())",              "nHandle := FOPEN(cFile)", "IF nHandle == -1",
    "RETURN NIL",                  "@ 10, 5 SAY \"Name:\" GET cName", "READ",
    "x := SUBSTR(cText, 1, 8)",    "FCLOSE(nHandle)",
};
constexpr int kCodeCount = static_cast<int>(sizeof kCode / sizeof kCode[0]);

std::string word(Rng& rng) { return kWords[rng.below(kWordCount)]; }

std::string capitalised(std::string w) {
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// Prose with the escapes a guide author uses: bold phrases, other
// attributes, a literal caret, and now and then a run of spaces. Each random
// draw is a statement of its own, so the text does not depend on the order in
// which a compiler evaluates operands.
std::string proseLine(Rng& rng, std::size_t width) {
  std::string s = capitalised(word(rng));
  while (s.size() < width) {
    const int pick = rng.below(100);
    if (pick < 6) {
      s += " ^B";
      s += word(rng);
      s += ' ';
      s += word(rng);
      s += "^B";
    } else if (pick < 8) {
      s += " ^b";
      s += word(rng);
      s += "^b";
    } else if (pick < 10) {
      s += " ^U";
      s += word(rng);
      s += "^U";
    } else if (pick < 11) {
      s += " ^^";
      s += word(rng);
    } else if (pick < 12) {
      s += " ^R";
      s += word(rng);
      s += "^N";
    } else if (pick < 15) {
      s += spaces(rng.between(2, 6));
      s += word(rng);
    } else if (pick < 17) {
      s += ' ';
      s += std::to_string(rng.below(10000));
    } else {
      s += ' ';
      s += word(rng);
    }
  }
  if (rng.percent(40)) s += '.';
  return s;
}

// A column layout: words separated by runs of spaces.
std::string tableLine(Rng& rng) {
  std::string s = spaces(rng.between(1, 4));
  s += capitalised(word(rng));
  const int columns = rng.between(2, 4);
  for (int c = 0; c < columns; ++c) {
    s += spaces(rng.between(2, 20));
    s += word(rng);
  }
  return s;
}

std::string textLine(Rng& rng) {
  const int pick = rng.below(100);
  if (pick < 9) return "";
  if (pick < 12) return std::string(static_cast<std::size_t>(rng.between(20, 60)), '\xC4');
  if (pick < 24) {
    std::string s = spaces(rng.between(2, 8));
    return s + kCode[rng.below(kCodeCount)];
  }
  if (pick < 33) return tableLine(rng);
  return proseLine(rng, static_cast<std::size_t>(rng.between(24, 74)));
}

// The lines of a long entry's text; `titled` when it starts with a bold
// title line, as the topics of their own do.
std::vector<std::string> longEntryLines(Rng& rng, bool titled) {
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  if (titled) {
    std::string title = "^B" + capitalised(word(rng));
    title += ' ';
    title += word(rng);
    lines.push_back(title + "^B");
    lines.emplace_back("");
  }
  const int pick = rng.below(100);
  const int count = pick < 5 ? rng.between(150, 400) : pick < 40 ? rng.between(3, 12) : rng.between(12, 60);
  for (int i = 0; i < count && bytes < kMaxLongText; ++i) {
    lines.push_back(textLine(rng));
    bytes += lines.back().size() + 1;
  }
  return lines;
}

std::string itemText(Rng& rng, int n) {
  const int pick = rng.below(100);
  std::string s = pick < 15 || pick >= 25 ? capitalised(word(rng)) : "^B";
  if (pick < 15) {
    s += spaces(rng.between(2, 12));
    s += word(rng);
    s += ' ';
    s += word(rng);
  } else if (pick < 25) {
    s += capitalised(word(rng));
    s += "^B ";
    s += word(rng);
  } else if (pick < 30) {
    s += "()";
    s += spaces(rng.between(1, 8));
    s += "Function";
  } else {
    s += ' ';
    s += word(rng);
    s += ' ';
    s += std::to_string(n);
  }
  return s;
}

}  // namespace

namespace {

// Builds one section into a builder whose offsets count from 0; `base` is
// the section's start in the file.
class SectionMaker {
 public:
  SectionMaker(Rng& rng, std::int64_t base, const std::vector<std::int64_t>& starts)
      : rng_(rng), base_(base), starts_(starts) {
    g_.rawHeader("");
  }

  GuideBuilder& builder() { return g_; }
  std::int64_t size() const { return g_.end(); }

  // A long entry; `titled` when it starts with a bold title line, as the
  // topics of their own do.
  void longEntry(bool titled) {
    std::vector<std::string> lines = longEntryLines(rng_, titled);
    std::vector<Link> seeAlso;
    if (rng_.percent(45)) {
      const int links = rng_.between(1, 6);
      for (int i = 0; i < links; ++i) {
        std::string prompt = capitalised(word(rng_));
        if (rng_.percent(30)) {
          prompt += ' ';
          prompt += word(rng_);
        }
        if (rng_.percent(5)) prompt = "^B" + prompt + "^B";
        const Target target = linkTarget();
        seeAlso.emplace_back(prompt, target);
      }
    }
    entries_ = g_.longEntry(std::move(lines), std::move(seeAlso)) + 1;
  }

  // A short entry and the long entries of its items. `beyond` are the
  // starts of additional source files that items of this entry reach.
  void group(int items, const std::vector<std::int64_t>& beyond) {
    std::vector<Link> list;
    int here = 0;
    std::size_t b = 0;
    // Items that lead to another file come in ascending order, spread out.
    const int stride = beyond.empty() ? 0 : std::max(1, items / static_cast<int>(beyond.size() + 1));
    const int first = entries_ + 1;  // where this entry's long entries begin
    for (int j = 0; j < items; ++j) {
      if (b < beyond.size() && j > 0 && j % stride == 0) {
        list.emplace_back(itemText(rng_, j), Target::at(static_cast<std::int32_t>(beyond[b++])));
      } else if (j > 0 && rng_.percent(8)) {
        list.emplace_back(itemText(rng_, j), Target::none());
      } else {
        list.emplace_back(itemText(rng_, j), Target::entryPlus(first + here, offsetBase()));
        ++here;
      }
    }
    while (b < beyond.size()) {
      list.emplace_back(itemText(rng_, items), Target::at(static_cast<std::int32_t>(beyond[b++])));
    }
    entries_ = g_.shortEntry(std::move(list)) + 1;
    for (int i = 0; i < here; ++i) longEntry(rng_.percent(30));
  }

 private:
  std::int32_t offsetBase() const { return static_cast<std::int32_t>(base_); }

  // Into this section (an entry already made), or the start of any section.
  Target linkTarget() {
    if (entries_ > 0 && rng_.percent(60)) {
      return Target::entryPlus(rng_.below(entries_), offsetBase());
    }
    const auto s = static_cast<std::size_t>(rng_.below(static_cast<int>(starts_.size())));
    return Target::at(static_cast<std::int32_t>(starts_[s]));
  }

  Rng& rng_;
  std::int64_t base_;
  const std::vector<std::int64_t>& starts_;
  GuideBuilder g_;
  int entries_ = 0;
};

std::uint64_t pieceSeed(std::uint64_t seed, int s) {
  const std::uint64_t mix = seed * 0x100000001B3ULL;
  Rng r(mix + static_cast<unsigned>(s));
  return r.next();
}

}  // namespace

LargeGuide::LargeGuide(std::int64_t targetBytes, std::uint64_t seed) : seed_(seed) {
  const int sections = static_cast<int>(std::max<std::int64_t>(6, targetBytes / kSectionBytes));
  additional_ = std::max(1, sections / kAdditionalEvery);
  menuFiles_ = sections - additional_;

  std::vector<std::int64_t> zeros(static_cast<std::size_t>(sections), 0);
  std::int64_t at = static_cast<std::int64_t>(menusPiece(zeros).size());
  for (int s = 1; s <= sections; ++s) {
    starts_.push_back(at);
    const std::int64_t budget = std::max<std::int64_t>(4'000, (targetBytes - at) / (sections - s + 1));
    budgets_.push_back(budget);
    at += static_cast<std::int64_t>(piece(s, zeros, budget).size());
  }
  total_ = at;
}

std::string LargeGuide::menusPiece(const std::vector<std::int64_t>& starts) const {
  GuideBuilder header;
  header.title("Benchmark ^BGuide^B for ng2orv");
  header.credit(0, "A large guide made with the project's fixture builder");
  header.credit(1, "Many sections, short entries with dozens of items,");
  header.credit(2, "long entries with space runs and ^Bcaret^B escapes");
  std::string bytes = header.bytes();

  GuideBuilder menus;
  menus.rawHeader("");
  for (int first = 1; first <= menuFiles_; first += kPromptsPerMenu) {
    std::vector<Link> prompts;
    for (int k = first; k < first + kPromptsPerMenu && k <= menuFiles_; ++k) {
      prompts.emplace_back("Chapter " + std::to_string(k),
                           Target::at(static_cast<std::int32_t>(starts[static_cast<std::size_t>(k - 1)])));
    }
    menus.menu("Part " + std::to_string(first / kPromptsPerMenu + 1), std::move(prompts));
  }
  bytes += menus.bytes();
  return bytes;
}

std::string LargeGuide::piece(int s, const std::vector<std::int64_t>& starts,
                              std::int64_t budget) const {
  Rng rng(pieceSeed(seed_, s));
  SectionMaker m(rng, starts[static_cast<std::size_t>(s - 1)], starts);

  // The additional source files that items of this section reach: file j
  // (from 0) belongs to original source file 1 + j * menuFiles / additional.
  std::vector<std::int64_t> beyond;
  if (s <= menuFiles_) {
    const std::int64_t a = additional_;
    const std::int64_t n = menuFiles_;
    const std::int64_t j0 = ((s - 1) * a + n - 1) / n;
    const std::int64_t j1 = (s * a + n - 1) / n;
    for (std::int64_t j = j0; j < j1; ++j) {
      beyond.push_back(starts[static_cast<std::size_t>(menuFiles_ + j)]);
    }
  }

  const int own = s > menuFiles_ ? rng.between(1, 3) : rng.between(0, 2);
  for (int i = 0; i < own; ++i) m.longEntry(true);
  // One group takes roughly 1.8 kB per item.
  constexpr std::int64_t kPerItem = 1'800;
  do {
    const std::int64_t left = budget - m.size();
    const int items = static_cast<int>(std::clamp<std::int64_t>(left / kPerItem, 3, rng.between(12, 60)));
    m.group(items, beyond);
    beyond.clear();
  } while (m.size() < budget - kPerItem);
  return m.builder().bytes();
}

std::vector<std::string> longTexts(std::size_t bytes, std::uint64_t seed) {
  Rng rng(pieceSeed(seed, 0));
  std::vector<std::string> texts;
  std::size_t total = 0;
  while (total < bytes) {
    std::string text;
    const bool titled = rng.percent(30);
    for (const std::string& line : longEntryLines(rng, titled)) {
      text += line;
      text += '\0';
    }
    total += text.size();
    texts.push_back(std::move(text));
  }
  return texts;
}

bool LargeGuide::write(const std::string& path) const {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return false;
  auto put = [&](const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  };
  if (!put(menusPiece(starts_))) return false;
  for (int s = 1; s <= sections(); ++s) {
    if (!put(piece(s, starts_, budgets_[static_cast<std::size_t>(s - 1)]))) return false;
  }
  // On disk before anything is timed: the system would otherwise be writing
  // the guide out while the programs run.
  if (std::fflush(f.get()) != 0 || ::fsync(::fileno(f.get())) != 0) return false;
  return std::fclose(f.release()) == 0;
}

}  // namespace ng2orv::bench
