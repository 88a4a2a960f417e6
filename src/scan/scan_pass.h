// The first pass: builds the section table from the menus, discovers the
// additional source files and checks the layout of the whole database. It
// writes nothing but console lines.
#pragma once

#include <cstdint>

#include "guide/reader.h"
#include "util/run_io.h"
#include "guide/section_table.h"

namespace ng2orv {

struct ScanState {
  int lookahead = 0;
};

// Rewinds the database, reads the header and the menus into the table and
// closes it with `length`. Leaves the lookahead at the first entry after
// the menus. RunError 1 when the menus do not end where the first prompt
// points, or when the file is shorter than its header.
void scanMenus(GuideReader& r, SectionTable& table, std::int64_t length, Console& console,
               ScanState& state);

// Walks every section, appends and announces each additional source file,
// and checks every section's end (RunError 2 to 6). On return the table is
// final and frozen.
void scanSections(GuideReader& r, SectionTable& table, Console& console, ScanState& state);

}  // namespace ng2orv
