// Text made safe to show on a terminal, by two rules: one for names from
// the command line or the file system, one for the guide's own bytes that
// the menus echo. Either could otherwise carry the escapes by which a
// terminal takes commands (set the window's title, write the clipboard,
// clear the screen).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ng2orv {

// The length of the valid UTF-8 character at text[at], and its code point;
// 0 when the bytes there are no valid character (a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate, past U+10FFFF).
inline std::size_t utf8Character(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// `name` with each C0 control byte and DEL, each character U+0080 to
// U+009F of UTF-8 (one '?' for its two bytes), and each byte 0x80 to 0x9F
// that is no part of a valid UTF-8 character shown as '?'. Every other
// byte, valid UTF-8 included, passes as it is.
inline std::string shownOnTerminal(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c < 0x80) {
      shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
      ++at;
      continue;
    }
    char32_t code = 0;
    if (const std::size_t length = utf8Character(name, at, code)) {
      if (code <= 0x9F) {
        shown += '?';
      } else {
        shown.append(name.substr(at, length));
      }
      at += length;
      continue;
    }
    shown += c <= 0x9F ? '?' : static_cast<char>(c);
    ++at;
  }
  return shown;
}

// A byte of the echo as a terminal shows it: C0 and C1 controls and DEL
// become '?'. The echo is the guide's own text in its own code page, which
// is no UTF-8, so it is taken byte by byte.
inline char echoedOnTerminal(char byte) {
  const auto c = static_cast<unsigned char>(byte);
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ? '?' : byte;
}

}  // namespace ng2orv
