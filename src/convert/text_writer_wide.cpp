// The wide way of writing a whole text, for processors with AVX-512 and
// VBMI2: what the baseline (text_writer.cpp) writes, from the same tables
// (text_steps.h), with the decisions of 256 bytes found at once. Built
// where the compiler can make code for processors other than the one it
// targets, and the system keeps the wide registers as it should (the
// build says where: NG2ORV_WIDE_VECTORS in CMakeLists.txt); taken only
// where TextWriter::canUse says the processor has it.
#include "convert/text_steps.h"
#include "guide/block_bounds.h"

#ifdef NG2ORV_WIDE_VECTORS

#include <immintrin.h>

#include <algorithm>

#define NG2ORV_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi,bmi2")))

namespace ng2orv {

using namespace text_steps;

namespace {

// The wide way finds the decisions of a window of kWideWindow bytes first,
// a block of 64 at a time: their offsets in the window, their kinds and the
// bytes after them, each packed into a list by the vector unit. It then
// takes them in one loop over the window. A loop per block would leave
// each block at a branch that the processor cannot foresee, and would find
// each decision's kind with scalar loads. An escape of a kind that neither
// opens nor closes a phrase is no decision here: it is copied with the
// stretch around it, which is then written by the rules a character at a
// time whenever the shape asks for the rules (slowText).
constexpr std::size_t kWideWindow = 256;  // offsets in a window fit a byte
// A block reads 64 bytes from its second byte on, and a stretch's copy 64
// from its first: past a text's last byte, the two bytes after it and the
// slack of StoredBytes must hold them.
static_assert(2 + kStoredSlack >= 64);
static_assert(kWideWindow % 64 == 0);

struct WideDecisions {
  // Every byte of a window may be a decision, and a block's are written 64
  // bytes at once.
  std::uint8_t at[kWideWindow + 64];
  std::uint8_t kind[kWideWindow + 64];
  std::uint8_t next[kWideWindow + 64];  // the byte after, decoded
};

// The most a byte of text can make in the loop: a run of 32 spaces for two
// bytes, or a step of 16 for one; and what a decision writes past what it
// keeps, the 64 bytes of a stretch.
constexpr std::size_t kMostPerByte = 16;
constexpr std::size_t kWrittenPast = 128;

// Whether kind k takes the byte after it: the runs and the escapes.
constexpr unsigned kTakesNext = (1u << kRunThenLineEnd) | (1u << kSpaces) | (1u << kLongSpaces) |
                                (1u << kBoldEscape) | (1u << kNormalEscape) | (1u << kOtherEscape);

NG2ORV_WIDE inline __m512i wideBytes(int c) { return _mm512_set1_epi8(static_cast<char>(c)); }

NG2ORV_WIDE inline void wideXorCopy64(const std::uint8_t* from, char* to) {
  // As words, so that the key can come with the instruction.
  const __m512i key = _mm512_set1_epi32(kEntryKey * 0x01010101);
  _mm512_storeu_si512(to, _mm512_xor_epi32(_mm512_loadu_si512(from), key));
}

// The decisions of the block at p (n bytes of text, `more` as in
// startsOf), at `offset` in its window, added to the `count` in d; the
// new count.
NG2ORV_WIDE inline unsigned wideBlock(const std::uint8_t* p, std::size_t n, bool more, bool& firstTaken,
                                      unsigned offset, WideDecisions& d, unsigned count) {
  const __m512i v = _mm512_loadu_si512(p);
  const __m512i next = _mm512_xor_si512(_mm512_loadu_si512(p + 1), wideBytes(kEntryKey));
  const BlockMasks m{_mm512_cmpeq_epi8_mask(v, wideBytes(kStoredTextEnd)),
                     _mm512_cmpeq_epi8_mask(v, wideBytes(kStoredSpaceRun)),
                     _mm512_cmpeq_epi8_mask(v, wideBytes(kStoredCaret))};
  const BlockStarts s = startsOf(m, p, n, more, firstTaken);
  firstTaken = ((s.takers >> (n - 1)) & 1) != 0;
  // The kind of every byte, as kKindOf finds it for the decisions.
  const __m512i lower = _mm512_or_si512(next, wideBytes(0x20));
  const std::uint64_t bold = m.c & _mm512_cmpeq_epi8_mask(lower, wideBytes('b'));
  const std::uint64_t normal = m.c & _mm512_cmpeq_epi8_mask(lower, wideBytes('n'));
  // An escape of another kind writes the caret and its character, from
  // every shape, and makes the line no longer empty, as two characters of
  // text do: it is taken as part of the stretch around it.
  const std::uint64_t decisions = (m.a | m.b | bold | normal | (m.c & s.blocked)) & s.starts;
  __m512i kinds = wideBytes(kLineEnd);
  kinds = _mm512_mask_mov_epi8(kinds, m.b, wideBytes(kLongSpaces));
  kinds = _mm512_mask_mov_epi8(kinds, m.b & _mm512_cmple_epu8_mask(next, wideBytes(32)), wideBytes(kSpaces));
  kinds = _mm512_mask_mov_epi8(kinds, m.b & _mm512_cmpeq_epi8_mask(next, wideBytes(0)),
                               wideBytes(kRunThenLineEnd));
  kinds = _mm512_mask_mov_epi8(kinds, bold, wideBytes(kBoldEscape));
  kinds = _mm512_mask_mov_epi8(kinds, normal, wideBytes(kNormalEscape));
  kinds = _mm512_mask_mov_epi8(kinds, m.c & s.blocked, wideBytes(kLoneCaret));
  const __m512i offsets = _mm512_add_epi8(
      _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42,
                      41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20,
                      19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
      wideBytes(static_cast<int>(offset)));
  _mm512_storeu_si512(d.at + count, _mm512_maskz_compress_epi8(decisions, offsets));
  _mm512_storeu_si512(d.kind + count, _mm512_maskz_compress_epi8(decisions, kinds));
  _mm512_storeu_si512(d.next + count, _mm512_maskz_compress_epi8(decisions, next));
  return count + static_cast<unsigned>(_mm_popcnt_u64(decisions));
}

}  // namespace

struct WideWriting {
  // Room for what the text makes from `from` up to `until`, the bytes
  // before `pendingUntil` being copied as they are.
  static char* roomUntil(TextWriter& w, char* out, const std::uint8_t* from, const std::uint8_t* end,
                         const std::uint8_t* pendingUntil, const std::uint8_t* until) {
    const std::uint8_t* const rest = std::max(from, pendingUntil);
    const std::size_t pending = pendingUntil > from ? static_cast<std::size_t>(pendingUntil - from) : 0;
    const std::size_t after = until > rest ? static_cast<std::size_t>(until - rest) : 0;
    const std::size_t need = pending + kMostPerByte * after + kWrittenPast;
    if (NG2ORV_RARELY(static_cast<std::size_t>(w.end_ - out) < need)) {
      w.out_.at = out;
      const std::size_t left = from < end ? static_cast<std::size_t>(end - from) : 0;
      w.makeRoom(std::max(need, TextWriter::roomFor(left)));
      out = w.out_.at;
    }
    return out;
  }

  NG2ORV_WIDE static std::size_t write(TextWriter& w, StoredBytes b, std::size_t t) {
    char* out = w.out_.at;
    // The shape is kept as the offset of its steps.
    unsigned shape = offsetOf(w.capture());
    const std::uint8_t* from = b.data;  // the first byte neither written nor taken
    const std::uint8_t* const end = b.data + t;
    const auto* const steps = reinterpret_cast<const char*>(kSteps.data());
    bool firstTaken = false;  // the block before took the first byte of the next
    WideDecisions d;
    for (std::size_t base = 0; base < t; base += kWideWindow) {
      const std::uint8_t* const window = b.data + base;
      const std::uint8_t* const until = b.data + std::min(t, base + kWideWindow);
      out = roomUntil(w, out, from, end, window, until);
      unsigned count = 0;
      for (std::size_t block = base; block < base + kWideWindow && block < t; block += 64) {
        const std::size_t left = t - block;
        count = wideBlock(b.data + block, left > 64 ? 64 : left, left > 64, firstTaken,
                          static_cast<unsigned>(block - base), d, count);
      }
      for (unsigned k = 0; k < count; ++k) {
        const std::uint8_t* const j = window + d.at[k];
        const unsigned kind = d.kind[k];
        const int next = d.next[k];
        const unsigned second = (kTakesNext >> kind) & 1;
        if (NG2ORV_RARELY(shape == kNoShapeOffset)) {
          TextWriter::Written s = w.slowText(b, static_cast<std::size_t>(from - b.data),
                                                static_cast<std::size_t>(j - b.data), {out, kNoShape});
          s = w.slowSpecial(kind, next, s);
          out = s.out;
          shape = offsetOf(s.shape);
          from = j + 1 + second;
          out = roomUntil(w, out, from, end, from, until);
          continue;
        }
        // 1 when text comes before the byte, without a branch: whether it
        // does is no more foreseeable than the text.
        const auto stretch = static_cast<unsigned>(static_cast<std::uint64_t>(from - j) >> 63);
        if (NG2ORV_RARELY(j - from > 64)) {
          do {
            wideXorCopy64(from, out);
            from += 64;
            out += 64;
          } while (j - from > 64);
        }
        // The stretch: 64 bytes decoded, its length kept; then what the
        // byte writes.
        wideXorCopy64(from, out);
        out += j - from;
        const Step& step =
            *reinterpret_cast<const Step*>(steps + shape + offsetOf(0, kind) + stretch * sizeof(Step));
        from = j + 1 + second;
        if (NG2ORV_RARELY(step.slow != 0)) {
          const TextWriter::Written s = w.slowSpecial(kind, next, {out, (shape / offsetOf(1)) & ~stretch});
          out = s.out;
          shape = offsetOf(s.shape);
          out = roomUntil(w, out, from, end, from, until);
        } else {
          // The step's 16 bytes twice: 32 spaces for a run.
          const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step.text));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_broadcastsi128_si256(text));
          out[step.charAt] = static_cast<char>(next);
          out += step.length + (static_cast<unsigned>(next) & step.countMask);
          shape = step.next;
        }
      }
    }
    // The rest of the text.
    if (NG2ORV_RARELY(shape == kNoShapeOffset)) {
      const TextWriter::Written s =
          w.slowText(b, static_cast<std::size_t>(from - b.data), t, {out, kNoShape});
      out = s.out;
      shape = offsetOf(s.shape);
    } else if (from < end) {
      while (end - from > 64) {
        wideXorCopy64(from, out);
        from += 64;
        out += 64;
      }
      wideXorCopy64(from, out);
      out += end - from;
      // Text makes the line no longer empty: the shape without bit 0.
      shape = offsetOf((shape / offsetOf(1)) & ~1u);
    }
    w.out_.at = out;
    w.takeShape(shape / offsetOf(1));
    const auto stop = static_cast<std::size_t>(from - b.data);
    return stop > t ? stop : t;
  }
};

std::size_t writeWholeTextWide(TextWriter& w, StoredBytes b, std::size_t t) { return WideWriting::write(w, b, t); }

}  // namespace ng2orv

#endif
