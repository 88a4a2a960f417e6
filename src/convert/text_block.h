// The bytes of a text that need a decision, 64 at a time: the line ends, the
// run markers and the carets, found by vector comparisons, with the rule of
// the definition (guide/long_text.h) for which of them are taken with the
// byte before. The text writer (text_writer.cpp) writes a whole text a
// block at a time from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guide/layout.h"
#include "util/byte_search.h"  // NG2ORV_SSE2 where the target has SSE2

namespace ng2orv {

// Bit k of a, b and c set when p[k], 0 <= k < 64, equals a, b and c.
struct BlockMasks {
  std::uint64_t a, b, c;
};

// The masks a byte at a time: the portable form, built on every target so
// that tests hold the vector form equal to it. Reads 64 bytes.
inline BlockMasks blockMasksBytes(const std::uint8_t* p, std::uint8_t a, std::uint8_t b,
                                  std::uint8_t c) {
  BlockMasks m{0, 0, 0};
  for (unsigned k = 0; k < 64; ++k) {
    m.a |= static_cast<std::uint64_t>(p[k] == a) << k;
    m.b |= static_cast<std::uint64_t>(p[k] == b) << k;
    m.c |= static_cast<std::uint64_t>(p[k] == c) << k;
  }
  return m;
}
#ifdef NG2ORV_SSE2
inline BlockMasks blockMasksSse2(const std::uint8_t* p, std::uint8_t a, std::uint8_t b,
                                 std::uint8_t c) {
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
  BlockMasks m{0, 0, 0};
  for (unsigned q = 0; q < 4; ++q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    auto bits = [&](__m128i x) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, x))))
             << (16 * q);
    };
    m.a |= bits(va);
    m.b |= bits(vb);
    m.c |= bits(vc);
  }
  return m;
}
#endif
// The masks by the fastest form the target has.
inline BlockMasks blockMasks(const std::uint8_t* p, std::uint8_t a, std::uint8_t b,
                             std::uint8_t c) {
#ifdef NG2ORV_SSE2
  return blockMasksSse2(p, a, b, c);
#else
  return blockMasksBytes(p, a, b, c);
#endif
}

// The rule for a caret, as stored bytes: it takes the byte after it, at
// `next` (the character of an escape), when that byte is in the text and
// is neither a line end nor a run marker. So a caret that is the text's
// last byte takes nothing, and `next` is then not read. A run marker
// always takes the byte after it, its count.
constexpr bool caretTakesNext(bool nextInText, const std::uint8_t* next) {
  return nextInText && *next != kStoredTextEnd && *next != kStoredSpaceRun;
}

// What the rule makes of a block's masks, as bit k for byte k. A byte taken
// with the byte before needs no decision of its own, and takes nothing: in
// a stretch of bytes each of which would take the next, the first takes
// the second, the third the fourth, and so on.
struct BlockStarts {
  std::uint64_t starts;   // the bytes of text not taken with the byte before
  std::uint64_t blocked;  // the byte after byte k cannot be the character of an escape
  std::uint64_t takers;   // the starts that take the byte after them
};

// The block of stored text at p, of which n bytes, 1 to 64, are text; with
// `more`, n is 64 and the text goes on at p[64], which can be read;
// `firstTaken`: the block before took this block's first byte. Reads p[n]
// only with `more`.
inline BlockStarts startsOf(const BlockMasks& m, const std::uint8_t* p, std::size_t n, bool more,
                            bool firstTaken) {
  const std::uint64_t inText = n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  // Bit k: the byte after byte k cannot be the character of an escape
  // (caretTakesNext, a bit at a time). After the block's last byte of text
  // comes p[n], which is in the text only with `more`.
  std::uint64_t blocked = (m.a | m.b) >> 1;
  blocked |= std::uint64_t{!caretTakesNext(more, p + n)} << (n - 1);
  const std::uint64_t would = (m.b | (m.c & ~blocked)) & inText;
  // Each stretch of bytes that would take the next is taken in turns from
  // its start: the carries of one subtraction mark its takers, whether the
  // stretch starts at an odd or an even bit.
  constexpr std::uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAULL;
  const std::uint64_t first = firstTaken ? 1 : 0;
  const std::uint64_t free = would & ~first;
  const std::uint64_t code = (((free << 1) | kOddBits) - free) ^ kOddBits;
  const std::uint64_t taken = code ^ (would | first);
  const std::uint64_t starts = ~taken & inText;
  return {starts, blocked, would & starts};
}

// The bytes of a block that start a decision, by kind.
struct TextBlock {
  std::uint64_t lineEnds;
  std::uint64_t runs;
  std::uint64_t carets;
};

// The same block, as startsOf reads it; reads 64 bytes, and the 65th with
// `more`.
inline TextBlock scanTextBlock(const std::uint8_t* p, std::size_t n, bool more, bool firstTaken) {
  const BlockMasks m = blockMasks(p, kStoredTextEnd, kStoredSpaceRun, kStoredCaret);
  const std::uint64_t starts = startsOf(m, p, n, more, firstTaken).starts;
  return {m.a & starts, m.b & starts, m.c & starts};
}

}  // namespace ng2orv
