// The text of a long entry: T bytes of lines, each ended by a 0 byte, in
// which 0xFF and the byte after it stand for a run of that many spaces. A
// run whose count is 0 is a no-break space typed at the end of a line: one
// space, then the line's end.
//
// consumeLongTextByByte is the definition: one decoded byte at a time, as
// the reader hands them out, to the hooks
//   textChar(int c)          a text character (neither 0 nor 0xFF)
//   textSpaces(int n)        a run of n spaces
//   lineEnd()                a line ends
// A pass may also take a whole text at once, through the one hook
//   std::size_t wholeText(StoredBytes text, std::size_t t)
// which is handed a text of t >= 1 bytes that lies in `text` with the two
// bytes after it, must do what the calls above would do for it, and
// returns where the definition stops: t, or t + 1 when a run marker at
// t - 1 takes the byte at t as its count. Each pass holds its whole-text
// hook equal to the definition in its own tests.
#pragma once

#include <climits>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "guide/layout.h"
#include "guide/reader.h"

namespace ng2orv {

// Hooks that ignore texts (the scan): the walkers then look only at the
// bytes that steer the byte accounting.
template <class Hooks>
concept IgnoresText = requires { requires Hooks::kIgnoresText; };

// What every receiver of long-entry text has.
template <class Hooks>
concept LongTextHooks = requires(Hooks& h, int c) {
  h.textChar(c);
  h.textSpaces(c);
  h.lineEnd();
};
template <class Hooks>
concept TakesWholeTexts = requires(Hooks& h, StoredBytes b, std::size_t t) {
  { h.wholeText(b, t) } -> std::same_as<std::size_t>;
};

// What a run marker stands for, by its count: that many spaces, or for a
// count of 0 one space and the end of the line.
template <class Spaces, class LineEnd>
constexpr void forSpaceRun(int count, Spaces spaces, LineEnd lineEnd) {
  if (count == 0) {
    spaces(1);
    lineEnd();
  } else {
    spaces(count);
  }
}

// The definition: the text takes t bytes (none when t is not positive), a
// run marker taking the byte after it as its count, also when that byte
// lies after the text. Returns the byte read after the text.
template <LongTextHooks Hooks>
int consumeLongTextByByte(GuideReader& r, Hooks& h, std::int16_t t) {
  int held = r.readByte();
  for (std::int16_t d = 0; d < t; d = static_cast<std::int16_t>(d + 1)) {
    if (held == kTextEnd) {
      h.lineEnd();
    } else if (held == kSpaceRun) {
      const int count = r.readByte();
      d = static_cast<std::int16_t>(d + 1);
      forSpaceRun(
          count, [&](int n) { h.textSpaces(n); }, [&] { h.lineEnd(); });
    } else {
      h.textChar(held);
    }
    held = r.readByte();
  }
  return held;
}

// The text of a long entry: whole, to hooks that take whole texts, when it
// lies in the reader's buffer with the two bytes after it that the walk may
// take; otherwise by the definition. Returns the byte read after the text.
//
// The byte counter is 16-bit: with t = 32767 and a run marker at t - 1 it
// wraps past the count byte, and the text goes on 65536 bytes further.
// Such a text takes the byte-by-byte walk, which has that counter.
template <LongTextHooks Hooks>
int consumeLongText(GuideReader& r, Hooks& h, std::int16_t t) {
  if constexpr (TakesWholeTexts<Hooks>) {
    if (t > 0 && t < INT16_MAX) {
      const std::size_t need = static_cast<std::size_t>(t) + 2;
      if (r.buffered().size < need) r.ensure(need);
      const StoredBytes b = r.buffered();
      if (b.size >= need) {
        const std::size_t stop = h.wholeText(b, static_cast<std::size_t>(t));
        r.advance(stop + 1);
        return b.decoded(stop);
      }
    }
  }
  // Near the end of the file, or a length that is not positive or is the
  // longest.
  return consumeLongTextByByte(r, h, t);
}

}  // namespace ng2orv
