// Names of the source files the guide divides into.
#pragma once

#include <string>

namespace ng2orv {

// Source file n: the first four characters of the base name, '_' and n with
// leading zeros to three digits (more digits as needed); "???" for a
// negative n, a target that lies in no section. The characters are those
// of UTF-8 when the whole base name is valid UTF-8 (a character is never
// cut in two), and bytes otherwise.
std::string sourceName(const std::string& baseName, int n);

}  // namespace ng2orv
