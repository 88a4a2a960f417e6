// The text of a long entry: T bytes of lines, each ended by a 0 byte, in
// which 0xFF and the byte after it stand for a run of that many spaces. A
// run whose count is 0 is a no-break space typed at the end of a line: one
// space, then the line's end.
//
// consumeLongTextByByte is the definition: one decoded byte at a time, as
// the reader hands them out. walkWholeText is the fast path for a text that
// lies whole in the reader's buffer; it must report exactly what the
// definition reports, in the same order, and stop at the same byte. Tests
// (tests/text_runs_test.cpp) and a fuzz property hold the two against each
// other.
//
// Hooks (the long-entry text part of the entry walkers' hooks):
//   textChar(int c)          a text character (neither 0 nor 0xFF)
//   textSpaces(int n)        a run of n spaces
//   lineEnd()                a line ends
// and optionally
//   textPlain(StoredBytes text)
//                            at least one text character as stored, none
//                            of which decodes to 0, 0xFF or '^': the same
//                            as textChar for each in turn
//   textEscape(int c)        the same as textChar('^') then textChar(c),
//                            for a text character c
//   W textWriter(size_t t), textDone(W&)
//                            the fast path reports a whole text of t bytes
//                            to the writer W instead, which takes the
//                            calls above, and hands it back at its end; a
//                            writer with size_t writeWholeText(StoredBytes,
//                            size_t t) takes the whole text in that one
//                            call, and returns where the walk stops
// Hooks that declare kIgnoresText = true do nothing in any of these; the
// fast path then looks only at the run markers at the text's end, the one
// thing that changes where it stops.
#pragma once

#include <bit>
#include <climits>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "util/byte_search.h"
#include "guide/layout.h"
#include "guide/reader.h"

#if defined(__GNUC__)
#define NG2ORV_ALWAYS_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define NG2ORV_ALWAYS_INLINE __forceinline
#else
#define NG2ORV_ALWAYS_INLINE inline
#endif

namespace ng2orv {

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
concept TakesPlainText = requires(Hooks& h, StoredBytes b) { h.textPlain(b); };
template <class Hooks>
concept TakesEscapes = requires(Hooks& h, int c) { h.textEscape(c); };
template <class Hooks>
concept WritesWholeTexts =
    requires(Hooks& h, std::size_t t, decltype(std::declval<Hooks&>().textWriter(0))& w) {
      h.textDone(w);
    };
template <class Writer>
concept TakesWholeTexts = requires(Writer& w, StoredBytes b, std::size_t t) {
  { w.writeWholeText(b, t) } -> std::same_as<std::size_t>;
};

namespace detail {

// A run marker and its count.
template <class Hooks>
void spaceRun(Hooks& h, int count) {
  if (count == 0) {
    h.textSpaces(1);
    h.lineEnd();
  } else {
    h.textSpaces(count);
  }
}

}  // namespace detail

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
      detail::spaceRun(h, count);
    } else {
      h.textChar(held);
    }
    held = r.readByte();
  }
  return held;
}

// The bytes of a text that need a decision, 64 at a time, with the rule of
// the definition for which of them are taken with the byte before: a run
// marker takes the byte after it (its count), a caret the byte after it
// when that byte is in the text and is neither a line end nor a run marker
// (the character of an escape). A byte so taken needs no decision of its
// own, and takes nothing: in a stretch of bytes each of which would take
// the next, the first takes the second, the third the fourth, and so on.
struct TextBlock {
  // The bytes that start a decision, by kind, as bit k for byte k.
  std::uint64_t lineEnds;
  std::uint64_t runs;
  std::uint64_t carets;
  // Those of them that take the byte after them.
  std::uint64_t takers;
  // The block's last byte takes the first of the next.
  bool takesNext;
};

// The block of stored text at p, of which n bytes, 1 to 64, are text; with
// `more`, n is 64 and the text goes on at p[64], which can be read;
// `firstTaken`: the block before took this block's first byte. Reads 64
// bytes, and the 65th with `more`.
inline TextBlock scanTextBlock(const std::uint8_t* p, std::size_t n, bool more, bool firstTaken) {
  constexpr std::uint8_t kEnd = StoredBytes::stored(kTextEnd);
  constexpr std::uint8_t kRun = StoredBytes::stored(kSpaceRun);
  constexpr std::uint8_t kCaret = StoredBytes::stored('^');
  const BlockMasks m = blockMasks(p, kEnd, kRun, kCaret);
  const std::uint64_t inText = n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  // Bit k: the byte after byte k cannot be the character of an escape.
  std::uint64_t blocked = (m.a | m.b) >> 1;
  if (more) {
    blocked |= std::uint64_t{p[64] == kEnd || p[64] == kRun} << 63;
  } else {
    blocked |= ~std::uint64_t{0} << (n - 1);
  }
  const std::uint64_t would = (m.b | (m.c & ~blocked)) & inText;
  // Each stretch of bytes that would take the next is taken in turns from
  // its start: the carries of one subtraction mark its takers, whether the
  // stretch starts at an odd or an even bit.
  constexpr std::uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAULL;
  const std::uint64_t first = firstTaken ? 1 : 0;
  const std::uint64_t free = would & ~first;
  const std::uint64_t code = (((free << 1) | kOddBits) - free) ^ kOddBits;
  const std::uint64_t taken = code ^ (would | first);
  const std::uint64_t takers = code & would;
  const std::uint64_t starts = ~taken & inText;
  return {m.a & starts, m.b & starts, m.c & starts, takers, more && (takers >> 63) != 0};
}

namespace detail {

// The fast path's loop over one text, reporting to `sink`. Inlined into
// its caller, which holds the sink.
template <class Sink>
NG2ORV_ALWAYS_INLINE std::size_t walkWholeTextWith(StoredBytes b, std::size_t t, Sink& sink) {
  constexpr std::uint8_t kEnd = StoredBytes::stored(kTextEnd);
  constexpr std::uint8_t kRun = StoredBytes::stored(kSpaceRun);
  constexpr std::uint8_t kCaret = StoredBytes::stored('^');
  constexpr bool kPlainRuns = TakesPlainText<Sink>;

  // Hands the bytes [from, to) on; none of them needs a decision.
  auto plain = [&](std::size_t from, std::size_t to) {
    if constexpr (kPlainRuns) {
      if (to > from) sink.textPlain(StoredBytes{b.data + from, to - from});
    } else {
      for (std::size_t k = from; k < to; ++k) sink.textChar(b.decoded(k));
    }
  };

  if constexpr (IgnoresText<Sink>) {
    // Only where the walk stops is wanted: at t, or at t + 1 when the byte
    // at t - 1 is a run marker, which takes the byte at t as its count. A
    // byte 0xFF is a marker unless it is the count of the one before it, so
    // in a stretch of 0xFF bytes that follows any other byte (or begins the
    // text) the markers are the first, the third, and so on: the byte at
    // t - 1 is one when the stretch that ends there is of odd length.
    std::size_t from = t;
    while (from > 0 && b.data[from - 1] == kRun) --from;
    return (t - from) % 2 == 1 ? t + 1 : t;
  }

  std::size_t i = 0;  // the first byte not yet taken
  for (std::size_t base = 0; base < t; base += 64) {
    std::uint64_t bits = 0;
    if constexpr (kPlainRuns) {
      bits = blockMask(b.data + base, kEnd, kRun, kCaret);
    } else {
      bits = blockMask(b.data + base, kEnd, kRun, kRun);
    }
    if (t - base < 64) bits &= (std::uint64_t{1} << (t - base)) - 1;
    // A byte taken with the one before it may lie at the start of this
    // block.
    if (i > base) bits &= ~std::uint64_t{0} << (i - base);
    while (bits != 0) {
      const std::size_t at = static_cast<std::size_t>(std::countr_zero(bits));
      const std::size_t j = base + at;
      bits &= bits - 1;
      plain(i, j);
      const std::uint8_t c = b.data[j];
      std::size_t taken = 1;
      if (c == kRun) {
        spaceRun(sink, b.decoded(j + 1));
        taken = 2;
      } else if (c == kEnd) {
        sink.lineEnd();
      } else if constexpr (TakesEscapes<Sink>) {
        // A caret and the text character after it, in one call.
        const std::uint8_t next = b.data[j + 1];
        if (j + 1 < t && next != kEnd && next != kRun) {
          sink.textEscape(next ^ kEntryKey);
          taken = 2;
        } else {
          sink.textChar('^');
        }
      } else {
        sink.textChar('^');
      }
      i = j + taken;
      // The byte taken with this one needs no decision of its own (a
      // shift to bit 64 leaves nothing to clear).
      if (taken == 2) bits &= ~((std::uint64_t{1} << at) << 1);
    }
  }
  if (i < t) plain(i, t);
  return i > t ? i : t;
}

// The sink is the hooks themselves, or the text writer that they hand out.
// The writer is made here, in the frame of the call that runs the loop, so
// that its fields can stay in registers.
template <class Sink, class Hooks>
std::size_t walkWholeTextInto(StoredBytes b, std::size_t t, Hooks& h) {
  if constexpr (std::is_same_v<Sink, Hooks>) {
    return walkWholeTextWith(b, t, h);
  } else {
    Sink sink = h.textWriter(t);
    std::size_t stop = 0;
    if constexpr (TakesWholeTexts<Sink>) {
      stop = sink.writeWholeText(b, t);
    } else {
      stop = walkWholeTextWith(b, t, sink);
    }
    h.textDone(sink);
    return stop;
  }
}

}  // namespace detail

// The fast path, for a text of t >= 1 bytes that lies in `b` whole with
// the two bytes after it. The bytes that need a decision are found 64 at a
// time as a bit mask; the stretches between them go to the hooks whole.
// Returns the index at which the definition stops: t, or t + 1 when a run
// marker at t - 1 takes the byte at t as its count.
template <LongTextHooks Hooks>
std::size_t walkWholeText(StoredBytes b, std::size_t t, Hooks& h) {
  if constexpr (WritesWholeTexts<Hooks>) {
    return detail::walkWholeTextInto<decltype(h.textWriter(t))>(b, t, h);
  } else {
    return detail::walkWholeTextInto<Hooks>(b, t, h);
  }
}

// The text of a long entry. Returns the byte read after the text.
//
// The byte counter is 16-bit: with t = 32767 and a run marker at t - 1 it
// wraps past the count byte, and the text goes on 65536 bytes further.
// Such a text takes the byte-by-byte walk, which has that counter.
template <LongTextHooks Hooks>
int consumeLongText(GuideReader& r, Hooks& h, std::int16_t t) {
  if (t > 0 && t < INT16_MAX) {
    // The text, and the two bytes after it that the walk may take.
    const std::size_t need = static_cast<std::size_t>(t) + 2;
    if (r.buffered().size < need) r.ensure(need);
    const StoredBytes b = r.buffered();
    if (b.size >= need) {
      const std::size_t stop = walkWholeText(b, static_cast<std::size_t>(t), h);
      r.advance(stop + 1);
      return b.decoded(stop);
    }
  }
  // Near the end of the file, or a length that is not positive or is the
  // longest.
  return consumeLongTextByByte(r, h, t);
}

}  // namespace ng2orv
