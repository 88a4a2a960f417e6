// The first pass: builds the section table from the menus, discovers the
// additional source files and checks the layout of the whole database. It
// writes nothing but console lines.
#pragma once

#include <cstdint>
#include <vector>

#include "guide/reader.h"
#include "platform/platform.h"
#include "guide/section_table.h"
#include "guide/section_walk.h"

namespace ng2orv {

// Reads the database from its start: past the header, the menus fill the
// table, which the database length closes; then every section is walked,
// each additional source file inserted in order and announced, and every
// section's end checked. On return the table is final and frozen. RunError 1 to 6
// when the layout does not hold.
void scanPass(GuideReader& r, SectionTable& table, std::int64_t length, Console& console);

// The points of the walk where a conversion may start afresh (WalkPoint),
// each the first met at least `every` bytes after the one before it or
// after the first section's start; the walk's own start is none of them.
struct CutPoints {
  std::int64_t every = 0;
  std::vector<WalkPoint> points;
};
// The scan above, which also records the cut points, when the table comes
// out final.
void scanPass(GuideReader& r, SectionTable& table, std::int64_t length, Console& console,
              CutPoints& cuts);

}  // namespace ng2orv
