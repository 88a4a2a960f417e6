// Names of the source files the guide divides into.
#pragma once

#include <string>

namespace ng2orv {

// Source file n: the first four characters of the base name, '_' and n with
// leading zeros to three digits (more digits as needed); "???" for a
// negative n, a target that lies in no section.
std::string sourceName(const std::string& baseName, int n);

}  // namespace ng2orv
