// How many bytes each kind of entry takes and where its fields lie. These
// walkers are the only code that decides it; each pass hands them a hooks
// object that keeps or ignores what is read, so the passes cannot drift
// apart. Every walker is entered with the entry's first id byte already read
// as the `lookahead`, consumes the entry and returns the next `lookahead`.
#pragma once

#include <cstdint>

#include "guide/layout.h"
#include "guide/reader.h"

namespace ng2orv {

// Reads a menu title or prompt: one byte at a time up to its 0 byte, or
// until a read finds no byte (that byte is not kept). A read that begins
// with no byte left reads nothing.
template <class Hooks>
void consumeMenuText(GuideReader& r, Hooks& h) {
  while (!r.exhausted()) {
    const int b = r.readByte();
    if (r.exhausted() || b == kTextEnd) break;
    h.menuChar(b);
  }
  h.menuTextEnd();
}

// Menu entry. Hooks: promptTarget(int32), menuChar(int), menuTextEnd().
// The entry length word plays no part: the content decides.
template <class Hooks>
int consumeMenu(GuideReader& r, Hooks& h) {
  r.skip(3);  // id high byte, entry length
  const std::int16_t n = r.readWord();
  r.skip(kMenuUnusedAfterCount);
  for (int i = 1; i < n; ++i) h.promptTarget(r.readLong());
  r.skip(static_cast<std::int16_t>(kMenuUnusedPerItem * n));
  consumeMenuText(r, h);  // title
  for (int i = 1; i < n; ++i) consumeMenuText(r, h);
  r.skip(1);
  return r.readByte();
}

// Short entry. Hooks: itemCount(int16 B), itemTarget(int j, int32),
// item(int j) at the start of item j's text, itemChar(int),
// itemSpaces(int count). Returns the number of item texts met (one more
// than the separators examined). A short entry takes 26 + A bytes; its
// last byte is consumed unexamined. The next `lookahead` is left to the
// caller, which reads it with the reader.
template <class Hooks>
int consumeShortBody(GuideReader& r, Hooks& h) {
  r.skip(1);
  const std::int16_t a = r.readWord();
  const std::int16_t b = r.readWord();
  r.skip(kShortUnusedAfterCount);
  h.itemCount(b);
  for (int j = 0; j < b; ++j) {
    r.skip(kItemRecordUnused);
    h.itemTarget(j, r.readLong());
  }
  int held = r.readByte();
  int item = 0;
  h.item(0);
  const std::int16_t limit = static_cast<std::int16_t>(a - 1);
  for (std::int16_t d = static_cast<std::int16_t>(kItemRecordBytes * b); d < limit;
       d = static_cast<std::int16_t>(d + 1)) {
    if (held == kTextEnd) {
      h.item(++item);
    } else if (held == kSpaceRun) {
      const int count = r.readByte();
      d = static_cast<std::int16_t>(d + 1);
      h.itemSpaces(count);
    } else {
      h.itemChar(held);
    }
    held = r.readByte();
  }
  return item + 1;
}

// Long entry. Hooks: textChar(int), textSpaces(int count), lineEnd(),
// seeAlsoBegin(), seeAlsoTargets(int n) then linkTarget(int i, int32) n
// times, firstLink(), nextLink() at each 0 byte among the prompts,
// promptChar(int), linksEnd(), seeAlsoEnd().
//
// The text takes T bytes (T = L when the see-also offset is 0). A see-also
// block whose link count n is at least 1 takes L - T bytes: the count word,
// n link offsets, max(R + 1, 0) prompt bytes with R = L - T - 4n - 4 (all
// converted but the last), and one byte more. With n = 0 the block takes 3
// bytes whatever L says.
template <class Hooks>
int consumeLong(GuideReader& r, Hooks& h) {
  r.skip(1);
  const std::int16_t l = r.readWord();
  r.skip(2);  // line count
  std::int16_t t = r.readWord();
  if (t == 0) t = l;
  r.skip(kLongUnusedAfterSeeAlso);
  int held = r.readByte();
  for (std::int16_t d = 0; d < t; d = static_cast<std::int16_t>(d + 1)) {
    if (held == kTextEnd) {
      h.lineEnd();
    } else if (held == kSpaceRun) {
      const int count = r.readByte();
      d = static_cast<std::int16_t>(d + 1);
      h.textSpaces(count);
    } else {
      h.textChar(held);
    }
    held = r.readByte();
  }
  if (t == l) return held;

  const int n = held;  // link count, low byte only
  const std::int16_t rest = static_cast<std::int16_t>(l - t - 4 * n - 4);
  r.skip(1);  // link count, high byte
  h.seeAlsoBegin();
  if (n != 0) {
    h.seeAlsoTargets(n);
    for (int i = 0; i < n; ++i) h.linkTarget(i, r.readLong());
    h.firstLink();
    if (static_cast<std::int16_t>(rest + 1) > 0) {
      held = r.readByte();
      for (std::int16_t d = 0; d < rest; d = static_cast<std::int16_t>(d + 1)) {
        if (held == kTextEnd) {
          h.nextLink();
        } else {
          h.promptChar(held);
        }
        held = r.readByte();
      }
    }
    h.linksEnd();
  }
  h.seeAlsoEnd();
  r.skip(1);
  return r.readByte();
}

}  // namespace ng2orv
