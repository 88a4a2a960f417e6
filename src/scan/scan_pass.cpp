#include "scan/scan_pass.h"

#include <limits>
#include <string>

#include "guide/section_walk.h"
#include "scan/skipped_text.h"

namespace ng2orv {

namespace {

struct MenuScan : MenuHooksBase {
  explicit MenuScan(SectionTable& t) : table(t) {}
  SectionTable& table;
  void promptTarget(std::int32_t offset) { table.addMenuFile(offset); }
};

// The scan's one hook: each additional source file goes into the table
// and is announced.
struct ScanHooks : PassHooksBase {
  // Texts play no part in the scan: only the bytes that steer the byte
  // accounting are looked at.
  static constexpr bool kIgnoresText = true;
  // The table grows here: a Here target may start a source file of its own.
  static constexpr bool kLooksAtTargets = true;

  ScanHooks(SectionTable& t, Console& c, CutPoints* cuts) : table(t), console(c), cuts_(cuts) {}

  // A text whole in the buffer: only where its walk stops counts.
  std::size_t wholeText(StoredBytes b, std::size_t t) const { return skippedTextStop(b, t); }
  SectionTable& table;
  Console& console;

  int beyondItem(std::int64_t target) {
    const int n = table.appendSection(target);
    console.out("    ... detected file " + std::to_string(table.count()) + "\n");
    return n;
  }

  void loopTop(const WalkPoint& point) {
    if (point.position < nextCut_) return;
    if (nextCut_ == kNoCut) {
      nextCut_ = point.position + cuts_->every;
      return;
    }
    cuts_->points.push_back(point);
    nextCut_ = point.position + cuts_->every;
  }

 private:
  static constexpr std::int64_t kNoCut = -2;
  CutPoints* cuts_;
  // The first offset of the next cut; at first, before the first point.
  std::int64_t nextCut_ = cuts_ ? kNoCut : std::numeric_limits<std::int64_t>::max();
};

std::string padded3(int n) {
  std::string s = std::to_string(n);
  if (s.size() < 3) s.insert(0, 3 - s.size(), ' ');
  return s;
}

}  // namespace

namespace {

void scan(GuideReader& r, SectionTable& table, std::int64_t length, Console& console,
          CutPoints* cuts) {
  ScanHooks hooks(table, console, cuts);
  r.rewind();
  table.reset();
  consumeHeader(r, hooks);
  MenuScan menus(table);
  const int lookahead = consumeMenus(r, r.readByte(), menus);

  if (length < kHeaderBytes) raise(RunError::HeaderLength, 0, lookahead);
  // Without any menu prompt the first entry after the menus starts the one
  // original source file.
  if (table.count() == 0) table.addMenuFile(r.position());
  checkHeader(r, table, lookahead);

  console.out("    detected " + padded3(table.count()) + " original source files\n");
  console.out("    ... searching for additional files\n");
  table.closeMenuFiles(length);

  SectionWalk<ScanHooks> walk(r, table, hooks);
  walk.run(lookahead);
  table.freeze();
}

}  // namespace

void scanPass(GuideReader& r, SectionTable& table, std::int64_t length, Console& console) {
  scan(r, table, length, console, nullptr);
}

void scanPass(GuideReader& r, SectionTable& table, std::int64_t length, Console& console,
              CutPoints& cuts) {
  cuts.points.clear();
  scan(r, table, length, console, &cuts);
}

}  // namespace ng2orv
