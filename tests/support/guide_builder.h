// Writes a small database in a few lines: header, menus, short and long
// entries with symbolic targets resolved to offsets, and deliberate damage.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ng2orv::testing {

// Where a prompt, item or see-also link points.
class Target {
 public:
  static Target entry(int index) { return Target(Kind::Entry, index); }
  static Target at(std::int32_t offset) { return Target(Kind::Offset, offset); }
  static Target none() { return Target(Kind::Offset, -1); }
  // The start of entry `index`, plus `delta`.
  static Target entryPlus(int index, std::int32_t delta) { return Target(Kind::Entry, index, delta); }

 private:
  enum class Kind { Entry, Offset };
  Target(Kind kind, std::int32_t value, std::int32_t delta = 0)
      : kind_(kind), value_(value), delta_(delta) {}
  friend class GuideBuilder;
  Kind kind_;
  std::int32_t value_;
  std::int32_t delta_;
};

using Link = std::pair<std::string, Target>;

// The two bytes that stand for a run of n spaces inside a text.
std::string spaces(int n);

class GuideBuilder {
 public:
  GuideBuilder& title(std::string text);
  GuideBuilder& credit(int line, std::string text);
  // The raw header, replacing title and credits; it may be any length.
  GuideBuilder& rawHeader(std::string bytes);

  // Each returns the entry's index, counted from 0 in the order added.
  // A menu's item count is the number of prompts plus one.
  int menu(std::string title, std::vector<Link> prompts);
  int shortEntry(std::vector<Link> items);
  // Lines are joined with their 0 bytes; a see-also block follows when
  // links are given (withSeeAlso forces one with no links).
  int longEntry(std::vector<std::string> lines, std::vector<Link> seeAlso = {},
                bool withSeeAlso = false);
  // Any decoded bytes, stored as entry bytes.
  int rawEntry(std::string decoded);

  std::int32_t offsetOf(int entry) const;
  std::int32_t sizeOf(int entry) const;
  // Offset just past the last entry.
  std::int32_t end() const;

  // Damage, applied in order to the finished bytes. Offsets are file offsets.
  GuideBuilder& patch(std::int64_t offset, std::uint8_t decoded);
  GuideBuilder& patchWord(std::int64_t offset, std::int16_t value);
  GuideBuilder& patchLong(std::int64_t offset, std::int32_t value);
  GuideBuilder& truncate(std::int64_t length);

  // The finished database.
  std::string bytes() const;

 private:
  struct Entry {
    int id;
    std::string head;  // decoded bytes, targets not yet filled
    std::vector<std::pair<std::size_t, Target>> targets;  // where each long goes
  };
  struct Damage {
    enum Kind { Byte, Word, Long, Cut } kind;
    std::int64_t offset;
    std::int64_t value;
  };
  std::int32_t resolve(const Target& t) const;

  std::string title_;
  std::string credits_[5];
  bool rawHeader_ = false;
  std::string header_;
  std::vector<Entry> entries_;
  std::vector<Damage> damage_;
};

}  // namespace ng2orv::testing
