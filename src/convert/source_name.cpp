/*
 * Builds a source file's name by first measuring its stem in bytes, then cutting the base name
 * there and appending the number.
 */
#include "convert/source_name.h"

#include <cstddef>
#include <string_view>

#include "platform/terminal_text.h"

namespace ng2orv {

namespace {

constexpr std::size_t kStemCharacters = 4;

// How many bytes of the base name the stem of its source names takes.
std::size_t stemBytes(std::string_view baseName) {
  std::size_t stem = 0;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < baseName.size();) {
    std::size_t length = 1;
    if (static_cast<unsigned char>(baseName[at]) >= 0x80) {
      char32_t code = 0;
      length = utf8Character(baseName, at, code);
      // This can exceed a short name's size; substr in sourceName then stops at the name's end.
      if (length == 0) return kStemCharacters;  // not UTF-8: bytes
    }
    at += length;
    // The loop does not stop at the fourth character: an invalid byte later in the name still
    // switches the stem to bytes.
    if (++characters == kStemCharacters) stem = at;
  }
  return characters < kStemCharacters ? baseName.size() : stem;
}

}  // namespace

std::string sourceName(const std::string& baseName, int n) {
  std::string name = baseName.substr(0, stemBytes(baseName));
  name += '_';
  if (n < 0) return name + "???";
  const std::string digits = std::to_string(n);
  // For n = 7 two zeros go in, giving "007"; 1234 gets none.
  if (digits.size() < 3) name.append(3 - digits.size(), '0');
  return name + digits;
}

}  // namespace ng2orv
