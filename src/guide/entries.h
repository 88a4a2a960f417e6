// How many bytes each kind of entry takes and where its fields lie. These
// walkers decide it; each pass hands them a hooks object that keeps or
// ignores what is read, so the passes cannot drift apart. The one place
// where a pass takes part is a long entry's text taken whole
// (guide/long_text.h): it must stop where the definition stops, which the
// pass's tests and a fuzz property hold. Every walker is entered with the entry's first id byte already read
// as the `lookahead`, consumes the entry and returns the next `lookahead`.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "util/byte_search.h"
#include "guide/layout.h"
#include "guide/long_text.h"
#include "guide/reader.h"

namespace ng2orv {

// Hooks may take the plain stretches of a text at once, doing for every
// byte what the one-byte hook would do, in order:
//   itemRun(StoredBytes)    itemChar; no byte is an item end or a run marker
//   promptRun(StoredBytes)  promptChar; no byte is a prompt end
// Long-entry text has hooks of its own (guide/long_text.h). Hooks that
// declare kIgnoresText = true do nothing in lineEnd, textChar, nextLink and
// promptChar; the walkers then look only at the bytes that steer the byte
// accounting. Hooks with neither are called byte by byte.
template <class Hooks>
concept TakesItemRuns = requires(Hooks& h, StoredBytes b) { h.itemRun(b); };
template <class Hooks>
concept TakesPromptRuns = requires(Hooks& h, StoredBytes b) { h.promptRun(b); };

// The hooks of each walker, as contracts: a walker accepts only hooks that
// have every member with a matching signature. The bases do nothing; a
// hooks type derives from one and names only the hooks it uses.

// Menu entry: the target of each prompt, the characters of the title and
// the prompts, and the end of each of those texts.
template <class Hooks>
concept MenuHooks = requires(Hooks& h, std::int32_t target, int c) {
  h.promptTarget(target);
  h.menuChar(c);
  h.menuTextEnd();
};
struct MenuHooksBase {
  void promptTarget(std::int32_t) {}
  void menuChar(int) {}
  void menuTextEnd() {}
};

// Short entry: its length word A and item count B, each item's target,
// then item j's text begins (item(j)), its characters and its runs of
// spaces.
template <class Hooks>
concept ShortEntryHooks = requires(Hooks& h, std::int16_t count, int j, std::int32_t target) {
  h.shortHead(count, count);
  h.itemTarget(j, target);
  h.item(j);
  h.itemChar(j);
  h.itemSpaces(j);
};

// Long entry: its text (LongTextHooks) and its see-also block: the block
// begins, its n link targets, the first link, the next one at each 0 byte
// among the prompts, the prompts' characters, the links' end, the block's
// end.
template <class Hooks>
concept LongEntryHooks = LongTextHooks<Hooks> && requires(Hooks& h, int n, std::int32_t target) {
  h.seeAlsoBegin();
  h.seeAlsoTargets(n);
  h.linkTarget(n, target);
  h.firstLink();
  h.nextLink();
  h.promptChar(n);
  h.linksEnd();
  h.seeAlsoEnd();
};
struct LongEntryHooksBase {
  void textChar(int) {}
  void textSpaces(int) {}
  void lineEnd() {}
  void seeAlsoBegin() {}
  void seeAlsoTargets(int) {}
  void linkTarget(int, std::int32_t) {}
  void firstLink() {}
  void nextLink() {}
  void promptChar(int) {}
  void linksEnd() {}
  void seeAlsoEnd() {}
};

namespace detail {

// The buffered bytes, at most `room` of them.
inline StoredBytes upTo(const GuideReader& r, int room) {
  const StoredBytes b = r.buffered();
  return b.first(std::min(b.size, static_cast<std::size_t>(room)));
}

// Item text of a short entry: the buffered bytes, at most `room`, up to the
// first item end or run marker, to hooks that take them whole; returns
// their number.
template <class Hooks>
int takeItemText(GuideReader& r, Hooks& h, int room) {
  if constexpr (TakesItemRuns<Hooks>) {
    if (room <= 0) return 0;
    const StoredBytes b = upTo(r, room);
    const std::size_t n = paddedLengthWithout(b.data, b.size, kStoredTextEnd, kStoredSpaceRun);
    if (n != 0) h.itemRun(b.first(n));
    r.advance(n);
    return static_cast<int>(n);
  } else {
    return 0;
  }
}

// See-also prompts: the buffered bytes, at most `room`, up to the first 0
// byte, which ends a prompt; hooks that ignore text take them all unseen.
// Returns their number.
template <class Hooks>
int takePromptText(GuideReader& r, Hooks& h, int room) {
  if (room <= 0) return 0;
  const StoredBytes b = upTo(r, room);
  std::size_t n = 0;
  if constexpr (IgnoresText<Hooks>) {
    n = b.size;
  } else if constexpr (TakesPromptRuns<Hooks>) {
    n = lengthWithout(b.data, b.size, kStoredTextEnd);
    if (n != 0) h.promptRun(b.first(n));
  }
  r.advance(n);
  return static_cast<int>(n);
}

}  // namespace detail

// The header, in field order, stored plain (guide/layout.h): the lead bytes
// not interpreted, the title and the credit lines. Hooks that ignore text
// have it skipped whole.
template <class Hooks>
concept HeaderHooks = IgnoresText<Hooks> || requires(Hooks& h, int byte) {
  h.titleByte(byte);
  h.creditByte(byte);
  h.creditLineEnd();
};
template <HeaderHooks Hooks>
void consumeHeader(GuideReader& r, Hooks& h) {
  if constexpr (IgnoresText<Hooks>) {
    r.skip(kHeaderBytes);
  } else {
    r.skip(kHeaderLeadBytes);
    for (int i = 0; i < kTitleBytes; ++i) h.titleByte(r.readRaw());
    for (int line = 0; line < kCreditLines; ++line) {
      for (int i = 0; i < kCreditBytes; ++i) h.creditByte(r.readRaw());
      h.creditLineEnd();
    }
  }
}

// Reads a menu title or prompt: one byte at a time up to its 0 byte, or
// until a read finds no byte (that byte is not kept). A read that begins
// with no byte left reads nothing.
template <MenuHooks Hooks>
void consumeMenuText(GuideReader& r, Hooks& h) {
  while (!r.exhausted()) {
    const int b = r.readByte();
    if (r.exhausted() || b == kTextEnd) break;
    h.menuChar(b);
  }
  h.menuTextEnd();
}

// Menu entry. The entry length word plays no part: the content decides.
template <MenuHooks Hooks>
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

// Short entry. A 0 ends an item text; so does a run marker whose count is
// 0, after one space. Returns the number of item texts met (one more
// than the separators examined). A short entry takes 26 + A bytes; its
// last byte is consumed unexamined. The next `lookahead` is left to the
// caller, which reads it with the reader.
template <ShortEntryHooks Hooks>
int consumeShortBody(GuideReader& r, Hooks& h) {
  r.skip(1);
  const std::int16_t a = r.readWord();
  const std::int16_t b = r.readWord();
  r.skip(kShortUnusedAfterCount);
  h.shortHead(a, b);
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
      if (count == 0) {
        // A no-break space typed at the end of an item text: one space,
        // and the 0 ends the item, unless it is the entry's last byte,
        // which ends the last item.
        h.itemSpaces(1);
        if (d < limit) h.item(++item);
      } else {
        h.itemSpaces(count);
      }
    } else {
      h.itemChar(held);
    }
    d = static_cast<std::int16_t>(d + detail::takeItemText(r, h, limit - 1 - d));
    held = r.readByte();
  }
  return item + 1;
}

// Long entry. The text takes T bytes (T = L when the see-also offset is 0). A see-also
// block whose link count n is at least 1 takes L - T bytes: the count word,
// n link offsets, max(R + 1, 0) prompt bytes with R = L - T - 4n - 4, and
// one byte more. The prompts are converted up to the 0 byte that ends the
// n-th one, and never beyond the first R bytes; what follows is read and
// not converted. With n = 0 the block takes 3 bytes whatever L says.
template <LongEntryHooks Hooks>
int consumeLong(GuideReader& r, Hooks& h) {
  r.skip(1);
  const std::int16_t l = r.readWord();
  r.skip(2);  // line count
  std::int16_t t = r.readWord();
  if (t == 0) t = l;
  r.skip(kLongUnusedAfterSeeAlso);
  int held = consumeLongText(r, h, t);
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
      int ended = 0;  // prompts ended by their 0 byte
      for (std::int16_t d = 0; d < rest; d = static_cast<std::int16_t>(d + 1)) {
        if (held == kTextEnd) {
          if (++ended == n) {
            // The reads that the loop would still make, d to rest - 1.
            r.skip(rest - d);
            break;
          }
          h.nextLink();
        } else {
          h.promptChar(held);
        }
        d = static_cast<std::int16_t>(d + detail::takePromptText(r, h, rest - 1 - d));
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
