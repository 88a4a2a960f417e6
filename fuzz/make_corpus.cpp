// Writes the fuzzer's seed corpus with the fixture builder, one database per
// path through the scan and the conversion:
//
//   make_corpus DIR        writes DIR/NAME.ng for every seed
//   make_corpus --report   prints each seed's outcome and work instead
//
// Errors 1 to 4 and 6 each have seeds. Errors 5 and 7 cannot be reached
// from the bytes alone: the last section ends at the file's length, and a
// read at that offset finds the end (only a file that grows while it is
// read gives error 5); and the memory files take every write. The fuzz
// targets reach error 7 themselves, since they run every input again with
// a file whose writes fail.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "run/driver.h"
#include "support/guide_builder.h"
#include "support/memory_io.h"
#include "support/sample_guide.h"
#include "work_bound.h"

namespace {

using namespace ng2orv::testing;

// Offsets inside an entry's head.
constexpr int kLength = 2;      // every entry: its length word
constexpr int kCount = 4;       // menu and short entry: the item count
constexpr int kSeeAlso = 6;     // long entry: the see-also offset
constexpr int kBody = 26;       // the first byte after the head

std::string withNul(std::initializer_list<std::string> pieces) {
  std::string s;
  bool first = true;
  for (const auto& p : pieces) {
    if (!first) s += '\0';
    s += p;
    first = false;
  }
  return s;
}

struct Seed {
  const char* name;
  std::function<std::string()> bytes;
};

// Every kind of topic: a short entry with an item of each kind, see-also
// links into the own and another section, sections that begin with long
// entries.
GuideBuilder everyKindOfTopic() {
  GuideBuilder g;
  g.title("Every ^BTopic^B").credit(0, "Credits line").credit(2, "Third ^bline^^");
  g.menu("Main", {{"Start", Target::entry(1)}, {"Setup", Target::entry(4)}});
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

std::vector<Seed> seeds() {
  std::vector<Seed> s;
  auto add = [&](const char* name, std::function<GuideBuilder()> build) {
    s.push_back({name, [build] { return build().bytes(); }});
  };

  // Sound guides: every kind of topic block, links, runs and escapes.
  s.push_back({"sample", [] { return sampleGuide(); }});
  add("every-kind-of-topic", everyKindOfTopic);
  add("own-topics", [] {
    // Long entries met on their own: a bold first line becomes the title; the pairing of
    // caret-B runs on from one entry and one section to the next.
    GuideBuilder g;
    g.menu("M", {{"1", Target::entry(1)}, {"2", Target::entry(3)}});
    g.longEntry({"^BOne", "body ^^ ^b ^C"});
    g.longEntry({"Two^B", "^Bbold^B again"});
    g.longEntry({"^BThird^B^B", "odd"}, {{"One", Target::entry(1)}});
    g.longEntry({"Four^B"});
    return g;
  });
  add("no-menu", [] {
    GuideBuilder g;
    g.longEntry({"first"});
    g.shortEntry({{"a", Target::none()}, {"b", Target::entry(2)}});
    g.longEntry({"b"});
    return g;
  });
  add("menu-title-only", [] {
    GuideBuilder g;
    g.menu("Only a title", {});
    g.longEntry({"a"}, {{"x", Target::entry(1)}});
    g.longEntry({"b"});
    return g;
  });
  add("two-menus", [] {
    GuideBuilder g;
    g.menu("First", {{"1", Target::entry(2)}, {"2", Target::entry(4)}});
    g.menu("Second", {{"3", Target::entry(6)}});
    g.longEntry({"one"}, {{"three", Target::entry(6)}});
    g.longEntry({"one more"});
    g.shortEntry({{"x", Target::entry(5)}, {"y", Target::entry(7)}});
    g.longEntry({"x"});
    g.longEntry({"three"});
    g.longEntry({"beyond"});
    return g;
  });
  add("equal-targets", [] {
    // An item at the start of a later section and two items with the same
    // target give empty sections.
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(3)}, {"3", Target::entry(4)}});
    g.shortEntry({{"own", Target::entry(2)}, {"s3", Target::entry(4)}, {"x", Target::entry(5)},
                  {"x", Target::entry(5)}});
    g.longEntry({"own"});
    g.longEntry({"two"});
    g.longEntry({"three"});
    g.longEntry({"five"}, {{"own", Target::entry(2)}, {"x", Target::entry(5)}});
    return g;
  });
  add("many-files", [] {
    // 510 additional source files, all but the last empty, from items that
    // point at the start of the next section: file numbers of three digits
    // and more, more than 500 items and sections.
    constexpr int kFiles = 510;
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(3)}});
    std::vector<Link> items{{"here", Target::entry(2)}};
    for (int i = 0; i < kFiles; ++i) items.push_back({"", Target::entry(3)});
    g.shortEntry(items);
    g.longEntry({"here"}, {{"last", Target::entry(3)}, {"self", Target::entry(2)}});
    g.longEntry({"the one file with an entry"});
    return g;
  });
  add("see-also-forms", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(4)}});
    // Targets below every section (a warning), in the own and in another
    // section; a bold prompt.
    g.longEntry({"links"}, {{"Lost", Target::at(10)}, {"Self", Target::entry(1)},
                            {"^BNext^B", Target::entry(4)}});
    // A see-also block with no links: three bytes.
    g.longEntry({"none"}, {}, true);
    // More prompts than link offsets.
    g.longEntry({"extra"}, {{withNul({"a", "b", "c"}), Target::entry(4)}});
    g.longEntry({"two"}, {{"back", Target::entry(2)}, {"neg", Target::at(-5)}});
    return g;
  });
  add("see-also-255-links", [] {
    // The most links a see-also block can count, into three sections.
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
    std::vector<Link> links;
    for (int i = 0; i < 255; ++i) links.push_back({i % 7 == 0 ? "^Bp" : "", Target::entry(1 + i % 3)});
    g.longEntry({"many"}, links);
    g.longEntry({"two"});
    return g;
  });
  add("space-runs", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(3)}});
    g.shortEntry({{"A" + spaces(3) + "B", Target::entry(2)}, {spaces(0) + "z", Target::none()}});
    g.longEntry({"", "A" + spaces(2), spaces(0), "", "x" + spaces(255) + "y", spaces(1)});
    g.longEntry({spaces(7) + "^BT^B" + spaces(2), "end"});
    return g;
  });
  add("carets", [] {
    // A caret held back across an item line, across a text line end and
    // from the header's last credit into the first item.
    GuideBuilder g;
    g.credit(4, "last credit ends in a caret^");
    g.menu("G", {{"1", Target::entry(1)}});
    g.shortEntry({{"Bar", Target::entry(2)}, {"One^", Target::none()}, {"Two", Target::entry(3)},
                  {"end^", Target::entry(4)}});
    g.longEntry({"A^", "B", "^^B ^b ^ ^"});
    g.longEntry({"x^"});
    g.longEntry({"y"}, {{"p^", Target::entry(2)}, {"Bq", Target::entry(3)}});
    return g;
  });
  add("short-last", [] {
    // A short entry that ends the database: items with no long entry, an
    // item whose long entry is missing and one in another file, which
    // starts at the end of the file (one that started past it would stop
    // the run: the input would end before the section).
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    g.shortEntry({{"a", Target::none()}, {"b", Target::entry(1)}, {"c", Target::entry(2)}});
    return g;
  });
  add("long-after-items", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    g.shortEntry({{"a", Target::none()}, {"b", Target::entry(2)}});
    g.longEntry({"b"});
    g.longEntry({"no item"});
    g.longEntry({"^Bnor^B this"});
    return g;
  });
  add("two-shorts", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(6)}});
    g.shortEntry({{"a", Target::entry(2)}, {"b", Target::none()}});
    g.longEntry({"a"});
    g.shortEntry({{"c", Target::none()}, {"d", Target::entry(4)}, {"e", Target::entry(5)}});
    g.longEntry({"d"});
    g.longEntry({"e"});
    g.longEntry({"two"});
    return g;
  });
  add("items-beyond-count", [] {
    // More item texts than records, and a last entry whose count is patched
    // to 0, so that its record bytes are read as texts: texts without a
    // record have no target.
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(3)}});
    g.shortEntry({{"a", Target::entry(2)}, {"b", Target::entry(5)}});
    g.longEntry({"a"});
    g.shortEntry({{withNul({"c", "d", "e"}), Target::entry(4)}});
    g.longEntry({"c"});
    g.longEntry({"b"});
    const int last = g.shortEntry({{"zero", Target::entry(1)}});
    g.patchWord(g.offsetOf(last) + kCount, 0);
    return g;
  });
  add("cr-in-item", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    g.shortEntry({{"car\rriage", Target::entry(2)}, {"\r\n", Target::none()}});
    g.longEntry({"line\rwith cr"});
    return g;
  });
  add("space-amplifier", [] {
    // The most output a byte can make: runs of 255 spaces.
    std::string line;
    for (int i = 0; i < 500; ++i) line += spaces(255);
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    g.shortEntry({{line.substr(0, 200), Target::entry(2)}});
    g.longEntry({line});
    return g;
  });
  add("link-amplifier", [] {
    // Prompts with no link offset of their own: a warning and a prefix each.
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    g.longEntry({"t"}, {{std::string(1500, '\0'), Target::at(1)}});
    return g;
  });
  add("many-sections", [] {
    // 120 sections and links into many of them: the lookups of a large
    // table.
    constexpr int kSections = 120;
    GuideBuilder g;
    std::vector<Link> prompts;
    for (int i = 1; i <= kSections; ++i) prompts.push_back({"", Target::entry(i)});
    g.menu("", prompts);
    for (int i = 1; i <= kSections; ++i) {
      std::vector<Link> links;
      if (i % 10 == 0) {
        for (int j = 1; j <= kSections; j += 13) links.push_back({"", Target::entry(j)});
      }
      g.longEntry({""}, links);
    }
    return g;
  });

  // Error 1: the menus do not end where the first prompt points.
  add("e1-header-long", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entryPlus(1, -10)}});
    g.longEntry({"a"});
    return g;
  });
  add("e1-header-short", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entryPlus(1, 22)}, {"2", Target::entry(2)}});
    g.longEntry({"a"});
    g.longEntry({"b"});
    return g;
  });
  s.push_back({"e1-shorter-than-header", [] { return std::string(100, 'N'); }});
  add("header-only", [] {
    GuideBuilder g;
    g.title("just a header");
    return g;
  });
  add("e1-menu-cut", [] {
    GuideBuilder g;
    g.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(1)}});
    g.longEntry({"a"});
    g.truncate(g.offsetOf(0) + 26 + 8 + 24 + 3);
    return g;
  });

  // Error 2: a short entry followed by anything but a long entry.
  add("e2-short-short", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    g.shortEntry({{"a", Target::none()}});
    g.shortEntry({{"b", Target::none()}});
    g.longEntry({"x"});
    return g;
  });
  add("e2-short-menu", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    g.shortEntry({{"a", Target::none()}});
    g.menu("M", {});
    return g;
  });

  // Error 3: an entry id other than short or long inside a section.
  add("e3-menu-in-section", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    g.longEntry({"x"});
    g.menu("M", {});
    return g;
  });
  add("e3-unknown-id", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    g.rawEntry(std::string("\x07\x00", 2) + std::string(30, 'x'));
    return g;
  });

  // Error 4: an entry runs past its section's end or the file's.
  add("e4-long-too-long", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
    const int l = g.longEntry({std::string(100, 'x')});
    g.longEntry({std::string(100, 'y')});
    g.patchWord(g.offsetOf(l) + kLength, static_cast<std::int16_t>(g.sizeOf(l) - kBody + 4));
    return g;
  });
  add("e4-short-past-section", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entryPlus(1, 30)}});
    g.shortEntry({{"ab", Target::entry(2)}});
    g.longEntry({"x"});
    return g;
  });
  add("e4-prompts-unordered", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entryPlus(1, -200)}});
    g.longEntry({std::string(300, 'x')});
    return g;
  });
  add("inserts-out-of-order", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(3)}, {"3", Target::entry(5)}});
    g.shortEntry({{"own", Target::entry(2)}, {"back", Target::entry(4)}});
    g.longEntry({"own"});
    g.longEntry({"two"});
    g.longEntry({"four"});
    g.longEntry({"five"});
    return g;
  });
  add("e4-cut-long-text", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
    const int l = g.longEntry({std::string(173, 'x')});
    g.longEntry({"y"});
    g.truncate(g.offsetOf(l) + 150);
    return g;
  });
  add("e4-cut-see-also", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    const int l = g.longEntry({"text"}, {{"one", Target::entry(1)}, {"two", Target::entry(1)}});
    g.truncate(g.offsetOf(l) + g.sizeOf(l) - 4);
    return g;
  });
  add("e4-cut-short-records", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    const int s0 = g.shortEntry({{"a", Target::entry(2)}, {"b", Target::entry(2)}});
    g.longEntry({"a"});
    g.truncate(g.offsetOf(s0) + kBody + 8);
    return g;
  });

  // Error 6: items of a short entry left at its section's end, whose long
  // entries should follow there.
  add("e6-items-left", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
    g.shortEntry({{"ab", Target::entryPlus(1, 20)}, {"cd", Target::entryPlus(1, 30)}});
    g.longEntry({"next section"});
    return g;
  });
  add("items-at-a-section-end", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
    g.shortEntry({{"ab", Target::none()}, {"cd", Target::none()}});
    g.longEntry({"next section"});
    return g;
  });

  // Damaged lengths and counts, each taken as it comes.
  add("damaged-see-also-count0", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    const int l = g.longEntry({"text"}, {{"p", Target::at(0x07070707)}});
    g.patch(g.offsetOf(l) + kBody + 5, 0);
    return g;
  });
  add("damaged-see-also-before-text", [] {
    // A see-also offset beyond the length: R comes out negative.
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
    const int l = g.longEntry({"text", "more"}, {{"p", Target::entry(1)}});
    g.longEntry({"b"});
    g.patchWord(g.offsetOf(l) + kSeeAlso, static_cast<std::int16_t>(g.sizeOf(l) - kBody + 3));
    return g;
  });
  add("damaged-negative-lengths", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}, {"2", Target::entry(2)}});
    const int l = g.longEntry({"text"});
    const int s0 = g.shortEntry({{"a", Target::none()}});
    g.longEntry({"b"});
    g.patchWord(g.offsetOf(l) + kLength, -5);
    g.patchWord(g.offsetOf(s0) + kLength, -300);
    return g;
  });
  add("damaged-records-past-length", [] {
    // A short entry length smaller than its item records.
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    const int s0 = g.shortEntry({{"a", Target::entry(2)}, {"b", Target::none()}, {"c", Target::none()}});
    g.longEntry({"a"});
    g.patchWord(g.offsetOf(s0) + kLength, 7);
    return g;
  });
  add("damaged-menu-counts", [] {
    GuideBuilder g;
    g.menu("A", {{"1", Target::entry(3)}});
    const int m1 = g.menu("B", {{"2", Target::entry(3)}});
    const int m2 = g.menu("C", {});
    g.longEntry({"x"});
    g.patchWord(g.offsetOf(m1) + kCount, 1);
    g.patchWord(g.offsetOf(m2) + kCount, -3);
    return g;
  });

  // The farthest a run reads past the end of the file, and the largest
  // error report: the fixed part of the work bound.
  add("cut-menu-count-max", [] {
    GuideBuilder g;
    const int m = g.menu("G", {{"1", Target::entry(1)}});
    g.longEntry({"x"});
    g.patchWord(g.offsetOf(m) + kCount, 32767);
    g.truncate(g.offsetOf(m) + kBody);
    return g;
  });
  add("cut-short-counts-max", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    const int s0 = g.shortEntry({{"a", Target::entry(2)}});
    g.longEntry({"x"});
    g.patchWord(g.offsetOf(s0) + kLength, 32767);
    g.patchWord(g.offsetOf(s0) + kCount, 32767);
    g.truncate(g.offsetOf(s0) + 6);
    return g;
  });
  add("cut-long-lengths-max", [] {
    GuideBuilder g;
    g.menu("G", {{"1", Target::entry(1)}});
    const int l = g.longEntry({"x"}, {{"p", Target::entry(1)}});
    g.patchWord(g.offsetOf(l) + kLength, -1);
    g.patchWord(g.offsetOf(l) + kSeeAlso, 32767);
    g.truncate(g.offsetOf(l) + kBody);
    return g;
  });
  return s;
}

int writeSeeds(const std::string& dir) {
  for (const auto& seed : seeds()) {
    const std::string path = dir + "/" + seed.name + ".ng";
    std::ofstream out(path, std::ios::binary);
    const std::string bytes = seed.bytes();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write '%s'\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

int report() {
  std::printf("%-30s %6s %6s %9s %9s %9s %7s %10s %8s\n", "seed", "size", "status", "read",
              "written", "console", "steps", "work", "per byte");
  for (const auto& seed : seeds()) {
    const std::string bytes = seed.bytes();
    const RunOutcome r = runInMemory(bytes);
    const ng2orv::fuzzing::Work w{.bytesRead = r.counts.bytesRead,
                                  .bytesWritten = r.files.bytesWritten,
                                  .consoleBytes = r.out.size() + r.echo.size(),
                                  .tableSteps = r.counts.tableSteps,
                                  .tableOperations = r.counts.tableOperations,
                                  .tableSlots = r.counts.tableSlots};
    const std::string outcome =
        r.error() ? "E" + std::to_string(r.error().code) : std::to_string(r.status);
    std::printf("%-30s %6zu %6s %9llu %9llu %9llu %7llu %10llu %8.1f%s\n", seed.name, bytes.size(),
                outcome.c_str(), static_cast<unsigned long long>(w.bytesRead),
                static_cast<unsigned long long>(w.bytesWritten),
                static_cast<unsigned long long>(w.consoleBytes),
                static_cast<unsigned long long>(w.tableSteps),
                static_cast<unsigned long long>(w.total()),
                bytes.empty() ? 0.0 : static_cast<double>(w.total()) / static_cast<double>(bytes.size()),
                ng2orv::fuzzing::allWithinBounds(w, bytes.size()) ? "" : "  OVER A BOUND");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--report") return report();
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR | --report\n");
    return 1;
  }
  return writeSeeds(argv[1]);
}
