/*
 * Builds the bytes of a guide in memory from a header and a list of entries, and can then damage
 * them on purpose. The entry methods append a body whose link targets are still zero and note the
 * position of each; bytes() fills them in later, so a link may name an entry added after it. It
 * then encodes what follows the header and applies the recorded damage in the order it was asked
 * for. Offsets count from the first byte of the guide.
 */
#include "support/guide_builder.h"

#include <stdexcept>

namespace ng2orv::testing {

namespace {

// Must equal the length of the header that bytes() lays out, or each computed target is off: 8 +
// 40 + 5 credit lines of 66 = 378.
constexpr int kHeader = 378;

void putWord(std::string& s, std::int64_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void putLong(std::string& s, std::int64_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void setWord(std::string& s, std::size_t at, std::int64_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Text that fills the whole width is left without a closing zero byte.
std::string fixed(const std::string& text, std::size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, '\0');
  return s;
}

}  // namespace

// A run of spaces takes two bytes, the mark and the count: spaces(3) is FF 03. The braces matter,
// since parentheses would mean a repeat count and a character.
std::string spaces(int n) { return std::string{'\xFF', static_cast<char>(n)}; }

GuideBuilder& GuideBuilder::title(std::string text) {
  title_ = std::move(text);
  return *this;
}

GuideBuilder& GuideBuilder::credit(int line, std::string text) {
  credits_[line] = std::move(text);
  return *this;
}

GuideBuilder& GuideBuilder::rawHeader(std::string bytes) {
  rawHeader_ = true;
  header_ = std::move(bytes);
  return *this;
}

// The count is one more than the prompts, but only the prompts get a target. The length leaves out
// the 26-byte head: title "Book" with one prompt "A" gives 26 + 4 + 16 + 5 + 2 + 1 = 54 bytes, so
// 28 is stored.
int GuideBuilder::menu(std::string title, std::vector<Link> prompts) {
  Entry e{2, {}, {}};
  const auto n = static_cast<std::int64_t>(prompts.size() + 1);
  putWord(e.head, 2);
  putWord(e.head, 0);  // length, filled below
  putWord(e.head, n);
  e.head.append(20, '\0');
  for (const auto& p : prompts) {
    e.targets.emplace_back(e.head.size(), p.second);
    putLong(e.head, 0);
  }
  e.head.append(static_cast<std::size_t>(8 * n), '\0');
  e.head += title;
  e.head += '\0';
  for (const auto& p : prompts) {
    e.head += p.first;
    e.head += '\0';
  }
  e.head += '\0';
  setWord(e.head, 2, static_cast<std::int64_t>(e.head.size()) - 26);
  entries_.push_back(std::move(e));
  return static_cast<int>(entries_.size()) - 1;
}

int GuideBuilder::shortEntry(std::vector<Link> items) {
  Entry e{0, {}, {}};
  putWord(e.head, 0);
  putWord(e.head, 0);  // A, filled below
  putWord(e.head, static_cast<std::int64_t>(items.size()));
  e.head.append(20, '\0');
  for (const auto& item : items) {
    putWord(e.head, 0);
    // The position is taken after the item's leading zero word and before the placeholder, so it
    // points at the four bytes to fill.
    e.targets.emplace_back(e.head.size(), item.second);
    putLong(e.head, 0);
  }
  for (const auto& item : items) {
    e.head += item.first;
    e.head += '\0';
  }
  setWord(e.head, 2, static_cast<std::int64_t>(e.head.size()) - 26);
  entries_.push_back(std::move(e));
  return static_cast<int>(entries_.size()) - 1;
}

// T is where the see-also block starts, counted after the 26-byte head, and stays 0 without one.
// Lines "ab" and "c" with one link "x" give T = 5 and L = 5 + 9 = 14. With withSeeAlso set and no
// links, the block is a zero count and a closing zero byte.
int GuideBuilder::longEntry(std::vector<std::string> lines, std::vector<Link> seeAlso,
                            bool withSeeAlso) {
  Entry e{1, {}, {}};
  putWord(e.head, 1);
  putWord(e.head, 0);  // L, filled below
  putWord(e.head, static_cast<std::int64_t>(lines.size()));
  putWord(e.head, 0);  // T, filled below
  e.head.append(18, '\0');
  for (const auto& line : lines) {
    e.head += line;
    e.head += '\0';
  }
  const std::int64_t text = static_cast<std::int64_t>(e.head.size()) - 26;
  if (!seeAlso.empty() || withSeeAlso) {
    putWord(e.head, static_cast<std::int64_t>(seeAlso.size()));
    for (const auto& link : seeAlso) {
      e.targets.emplace_back(e.head.size(), link.second);
      putLong(e.head, 0);
    }
    for (const auto& link : seeAlso) {
      e.head += link.first;
      e.head += '\0';
    }
    e.head += '\0';
    setWord(e.head, 6, text);
  }
  setWord(e.head, 2, static_cast<std::int64_t>(e.head.size()) - 26);
  entries_.push_back(std::move(e));
  return static_cast<int>(entries_.size()) - 1;
}

int GuideBuilder::rawEntry(std::string decoded) {
  const int id = decoded.empty() ? -1 : static_cast<unsigned char>(decoded[0]);
  entries_.push_back(Entry{id, std::move(decoded), {}});
  return static_cast<int>(entries_.size()) - 1;
}

// Targets are filled in place, four bytes for four, so offsets hold before they are resolved. An
// index equal to the entry count gives the end of the guide; a larger one would read past the
// list.
std::int32_t GuideBuilder::offsetOf(int entry) const {
  std::int64_t at = rawHeader_ ? static_cast<std::int64_t>(header_.size()) : kHeader;
  for (int i = 0; i < entry; ++i) at += static_cast<std::int64_t>(entries_[static_cast<std::size_t>(i)].head.size());
  return static_cast<std::int32_t>(at);
}

std::int32_t GuideBuilder::sizeOf(int entry) const {
  return static_cast<std::int32_t>(entries_.at(static_cast<std::size_t>(entry)).head.size());
}

std::int32_t GuideBuilder::end() const { return offsetOf(static_cast<int>(entries_.size())); }

GuideBuilder& GuideBuilder::patch(std::int64_t offset, std::uint8_t decoded) {
  damage_.push_back({Damage::Byte, offset, decoded});
  return *this;
}
GuideBuilder& GuideBuilder::patchWord(std::int64_t offset, std::int16_t value) {
  damage_.push_back({Damage::Word, offset, value});
  return *this;
}
GuideBuilder& GuideBuilder::patchLong(std::int64_t offset, std::int32_t value) {
  damage_.push_back({Damage::Long, offset, value});
  return *this;
}
GuideBuilder& GuideBuilder::truncate(std::int64_t length) {
  damage_.push_back({Damage::Cut, length, 0});
  return *this;
}

// A plain offset passes unchecked, so a link can point anywhere, even outside the guide. For an
// entry, delta_ moves the target into or before it.
std::int32_t GuideBuilder::resolve(const Target& t) const {
  if (t.kind_ == Target::Kind::Offset) return t.value_;
  if (t.value_ < 0 || t.value_ > static_cast<int>(entries_.size())) {
    throw std::out_of_range("target names no entry");
  }
  return offsetOf(t.value_) + t.delta_;
}

std::string GuideBuilder::bytes() const {
  std::string out;
  if (rawHeader_) {
    out = header_;
  } else {
    out = fixed("NG", 8) + fixed(title_, 40);
    for (const auto& c : credits_) out += fixed(c, 66);
  }
  const std::size_t headerSize = out.size();
  for (const auto& e : entries_) {
    std::string head = e.head;
    for (const auto& [at, target] : e.targets) {
      const std::int64_t v = resolve(target);
      for (int i = 0; i < 4; ++i) head[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    out += head;
  }
  // Everything after the header is stored XOR 0x1A.
  for (std::size_t i = headerSize; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ 0x1A);

  // Takes the decoded value and encodes it by position: 2 is stored as 0x18 after the header and
  // as 2 within it. The bound is the current size, so a patch beyond an earlier cut throws.
  auto store = [&](std::int64_t at, std::int64_t value) {
    if (at < 0 || at >= static_cast<std::int64_t>(out.size())) throw std::out_of_range("patch");
    const auto u = static_cast<std::size_t>(at);
    const int key = u >= headerSize ? 0x1A : 0;
    out[u] = static_cast<char>((value & 0xFF) ^ key);
  };
  for (const auto& d : damage_) {
    switch (d.kind) {
      case Damage::Byte: store(d.offset, d.value); break;
      case Damage::Word:
        for (int i = 0; i < 2; ++i) store(d.offset + i, d.value >> (8 * i));
        break;
      case Damage::Long:
        for (int i = 0; i < 4; ++i) store(d.offset + i, d.value >> (8 * i));
        break;
      case Damage::Cut:
        // A length beyond the current end pads with plain zero bytes, which are not encoded.
        out.resize(static_cast<std::size_t>(d.offset));
        break;
    }
  }
  return out;
}

}  // namespace ng2orv::testing
