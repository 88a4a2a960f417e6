// The first pass: builds the section table from the menus, discovers the
// additional source files and checks the layout of the whole database. It
// writes nothing but console lines.
#pragma once

#include <cstdint>

#include "guide/reader.h"
#include "platform/platform.h"
#include "guide/section_table.h"

namespace ng2orv {

// Reads the database from its start: past the header, the menus fill the
// table, which the database length closes; then every section is walked,
// each additional source file inserted in order and announced, and every
// section's end checked. On return the table is final and frozen. RunError 1 to 6
// when the layout does not hold.
void scanPass(GuideReader& r, SectionTable& table, std::int64_t length, Console& console);

}  // namespace ng2orv
