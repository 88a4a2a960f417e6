// The structured fuzz target: the bytes are a program for the fixture
// builder, which turns them into a database whose lengths and counts agree
// with its contents, with damage added only where the program asks for it.
// Random bytes seldom pass the scan, so the raw target rarely reaches the
// conversion of unusual but consistent guides (hundreds of links, items or
// sections, odd texts); this one mostly does. The same properties are
// checked.
//
// With NG2ORV_BUILT_OUT set to a path, each database built is also written
// there, so that a finding can be kept as a plain database.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "properties.h"
#include "support/guide_builder.h"

namespace {

using ng2orv::testing::GuideBuilder;
using ng2orv::testing::Link;
using ng2orv::testing::Target;

// Reads the program; past its end every byte is 0.
class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int next() { return at_ < size_ ? data_[at_++] : 0; }
  bool done() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr int kMostEntries = 300;
constexpr std::size_t kMostBytes = 1 << 16;

// A text: printable characters, with caret escapes, space runs, 0 bytes
// (item and line separators) and carriage returns mixed in.
std::string text(Program& p) {
  std::string s;
  const int length = p.next() % 16;
  for (int i = 0; i < length; ++i) {
    const int b = p.next();
    if (b < 0xC0) {
      s += static_cast<char>(0x20 + b % 0x5F);
    } else if (b < 0xD0) {
      s += "^B";
    } else if (b < 0xD8) {
      s += '^';
    } else if (b < 0xE0) {
      s += ng2orv::testing::spaces(p.next());
    } else if (b < 0xE8) {
      s += '\0';
    } else if (b < 0xEC) {
      s += '\r';
    } else {
      s += static_cast<char>(b);
    }
  }
  return s;
}

// How many: mostly few, now and then many. The program may end inside the
// list; the rest is made of empty texts with no target.
int howMany(Program& p, int few, int many) {
  const int b = p.next();
  return b >= 0xF8 ? many - (b & 7) : b % few;
}

// A target, resolved once all entries are known: an entry (its start, or a
// little off it), nothing, or an offset.
struct TargetRef {
  int kind;
  int value;
};

TargetRef targetRef(Program& p) { return {p.next() % 8, p.next() | (p.next() << 8)}; }

Target resolve(const TargetRef& t, int entries) {
  const int entry = t.value % (entries + 1);
  switch (t.kind) {
    case 0: return Target::none();
    case 1: return Target::at(t.value);
    case 2: return Target::entryPlus(entry, t.value % 7 - 3);
    default: return Target::entry(entry);
  }
}

struct Op {
  int kind;  // 0 menu, 1 short entry, 2 long entry, 3 raw entry, 4 damage
  std::vector<std::pair<std::string, TargetRef>> links;  // prompts, items or see-also links
  std::vector<std::string> lines;
  bool withSeeAlso = false;
  int entry = 0;  // damage: which entry, where and what
  int at = 0;
  int value = 0;
};

std::vector<Op> decode(Program& p, int& entries) {
  std::vector<Op> ops;
  entries = 0;
  while (!p.done() && entries < kMostEntries) {
    Op op;
    const int b = p.next();
    op.kind = b < 0x20 ? 0 : b < 0x70 ? 1 : b < 0xD0 ? 2 : b < 0xE0 ? 3 : 4;
    switch (op.kind) {
      case 0:
      case 1: {
        const int n = op.kind == 0 ? howMany(p, 6, 600) : howMany(p, 8, 600);
        for (int i = 0; i < n; ++i) op.links.push_back({text(p), targetRef(p)});
        break;
      }
      case 2: {
        const int lines = howMany(p, 5, 200);
        for (int i = 0; i < lines; ++i) op.lines.push_back(text(p));
        const int links = howMany(p, 4, 255);
        for (int i = 0; i < links; ++i) op.links.push_back({text(p), targetRef(p)});
        op.withSeeAlso = p.next() % 8 == 0;
        break;
      }
      case 3:
        op.lines.push_back(text(p));
        break;
      default:
        op.entry = p.next();
        op.at = p.next() % 48;
        op.value = p.next() | (p.next() << 8);
        break;
    }
    if (op.kind < 4) ++entries;
    ops.push_back(std::move(op));
  }
  return ops;
}

// False when the program asks for something the builder refuses (a patch
// beyond the end), or for a database beyond the size limit.
bool build(const std::vector<Op>& ops, int entries, int header, std::string& out) {
  GuideBuilder g;
  g.title(header % 2 ? "Guide ^BTitle^B" : "Guide");
  if (header % 4 >= 2) g.credit(4, "ends in a caret^");
  int built = 0;
  for (const Op& op : ops) {
    std::vector<Link> links;
    for (const auto& [prompt, target] : op.links) links.push_back({prompt, resolve(target, entries)});
    switch (op.kind) {
      case 0: g.menu("Menu", links); break;
      case 1: g.shortEntry(links); break;
      case 2: g.longEntry(op.lines, links, op.withSeeAlso); break;
      case 3: g.rawEntry(op.lines[0]); break;
      default: {
        if (built == 0) break;
        const int e = op.entry % built;
        const std::int64_t at = g.offsetOf(e) + op.at;
        switch (op.value % 4) {
          case 0: g.patch(at, static_cast<std::uint8_t>(op.value >> 8)); break;
          case 1: g.patchWord(at, static_cast<std::int16_t>(op.value)); break;
          case 2: g.patchWord(g.offsetOf(e) + 2 * (op.at % 4), static_cast<std::int16_t>(op.value)); break;
          default: g.truncate(at); break;
        }
        break;
      }
    }
    if (op.kind < 4) ++built;
  }
  try {
    out = g.bytes();
  } catch (const std::out_of_range&) {
    return false;
  }
  return out.size() <= kMostBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program p(data, size);
  const int header = p.next();
  int entries = 0;
  const std::vector<Op> ops = decode(p, entries);
  std::string database;
  if (!build(ops, entries, header, database)) return 0;
  if (const char* path = std::getenv("NG2ORV_BUILT_OUT")) {
    std::ofstream(path, std::ios::binary) << database;
  }
  ng2orv::fuzzing::checkConversion(database);
  return 0;
}
