#include "scan/scan_pass.h"

#include <string>

#include "guide/section_walk.h"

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

  ScanHooks(SectionTable& t, Console& c) : table(t), console(c) {}
  SectionTable& table;
  Console& console;

  int beyondItem(std::int64_t target) {
    const int n = table.appendSection(target);
    console.out("    ... detected file " + std::to_string(table.count()) + "\n");
    return n;
  }
};

std::string padded3(int n) {
  std::string s = std::to_string(n);
  if (s.size() < 3) s.insert(0, 3 - s.size(), ' ');
  return s;
}

}  // namespace

void scanMenus(GuideReader& r, SectionTable& table, std::int64_t length, Console& console,
               ScanState& state) {
  r.rewind();
  table.reset();
  r.skip(kHeaderBytes);
  r.setPosition(kHeaderLastOffset);
  MenuScan menus(table);
  state.lookahead = consumeMenus(r, r.readByte(), menus);

  if (length < kHeaderBytes) raise(RunError::HeaderLength, 0, state.lookahead);
  // Without any menu prompt the first entry after the menus starts the one
  // original source file.
  if (table.count() == 0) table.addMenuFile(r.position());
  checkHeader(r, table, state.lookahead);

  console.out("    detected " + padded3(table.count()) + " original source files\n");
  console.out("    ... searching for additional files\n");
  table.closeMenuFiles(length);
}

void scanSections(GuideReader& r, SectionTable& table, Console& console, ScanState& state) {
  ScanHooks hooks{table, console};
  SectionWalk<ScanHooks> walk(r, table, hooks);
  walk.run(state.lookahead);
  state.lookahead = walk.lookahead();
  table.freeze();
}

}  // namespace ng2orv
