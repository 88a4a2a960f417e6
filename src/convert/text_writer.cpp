#include "convert/text_writer.h"

#include <array>
#include <bit>
#include <cstring>

#include "convert/text_block.h"
#include "guide/layout.h"
#include "guide/long_text.h"
#include "util/byte_search.h"

#if defined(__GNUC__)
#define NG2ORV_RARELY(x) __builtin_expect(!!(x), 0)
#else
#define NG2ORV_RARELY(x) (x)
#endif

// The wide way is built where the compiler can make code for processors
// other than the one it targets, and the system keeps the wide registers
// as it should (the build says where: CMakeLists.txt).
#ifdef NG2ORV_WIDE_VECTORS
#include <immintrin.h>
#define NG2ORV_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi,bmi2")))
#endif

namespace ng2orv {

namespace {

using Title = CaretFilter::Title;

// A whole text is written a block of 64 bytes at a time. The bytes that
// need a decision (line ends, run markers, carets) are found by vector
// comparisons, with those that are taken with the byte before them
// (TextBlock); the stretch before each of the others is decoded and
// copied 64 bytes at once, of which the stretch's length is kept; and what
// the byte itself writes is looked up by the state and the kind of byte,
// so that a common decision takes no branch that depends on the text.
//
// The state is one number, its `shape`: bit 0 set after a line end, bit 1
// while an autotype block is open, and from bit 2 on where the title of a
// topic of its own stands (0: none, or done; 1: before it; 2: in it). A
// caret that is pending, or a title begun in a text that is no topic of its
// own, has no shape: kNoShape, in which the rules themselves are applied to
// every piece. In the loop a shape is kept as the offset of its steps.
constexpr unsigned kShapes = 12;
constexpr unsigned kNoShape = kShapes;

// What a byte that needs a decision is, with the byte after it.
enum Kind : std::uint8_t {
  kLineEnd,
  kRunThenLineEnd,  // a run whose count is 0
  kSpaces,          // a run of 1 to 32 spaces
  kLongSpaces,      // a run of 33 to 255
  kBoldEscape,
  kNormalEscape,
  kOtherEscape,
  kLoneCaret,  // a caret that takes nothing (caretTakesNext)
  kKinds,
};

// What one such byte writes from one shape, and the shape after it. The
// text is written whole (32 bytes: the text twice, or 32 spaces for a
// run); of it `length` bytes are kept, plus the run's count where
// countMask is 0xFF. The character of an escape, when the rules write it,
// goes at charAt, else somewhere past what is kept. A step that the rules
// apply themselves is `slow`. Steps lie by shape, kind, and whether text
// came before the byte in its line; `next` is the offset of the next
// shape's steps.
struct alignas(32) Step {
  char text[16] = {};
  std::uint8_t length = 0;
  std::uint8_t charAt = 31;
  std::uint8_t countMask = 0;
  std::uint8_t slow = 1;
  std::uint16_t next = 0;
};
constexpr std::size_t kStepsPerShape = kKinds * 2;
constexpr unsigned offsetOf(unsigned shape, unsigned kind = 0, unsigned stretch = 0) {
  return ((shape * kKinds + kind) * 2 + stretch) * static_cast<unsigned>(sizeof(Step));
}
constexpr unsigned kNoShapeOffset = offsetOf(kNoShape);

// Text for the rules to write at compile time.
struct FixedText {
  char c[32] = {};
  std::size_t n = 0;
  constexpr FixedText& operator+=(char ch) {
    c[n++] = ch;
    return *this;
  }
  constexpr FixedText& operator+=(std::string_view s) {
    for (const char ch : s) c[n++] = ch;
    return *this;
  }
  constexpr void append(std::size_t k, char ch) {
    for (; k > 0; --k) c[n++] = ch;
  }
};

// The rules in the state a shape stands for, in a topic of its own when
// the shape has a title; a shape without one is a text whose filter is
// done with its title, or that is no topic of its own.
constexpr TextRules rulesOf(unsigned shape) {
  TextRules r;
  const unsigned title = shape >> 2;
  r.title = title != 0;
  r.filter.setState({false, (shape & 2) != 0, title == 1 ? Title::Before : title == 2 ? Title::In : Title::Done});
  r.lineEmpty = (shape & 1) != 0;
  return r;
}
constexpr unsigned shapeOf(const TextRules& r) {
  const CaretFilter::State f = r.filter.state();
  if (f.caretPending) return kNoShape;
  unsigned title = 0;
  if (r.title) {
    title = f.title == Title::Before ? 1 : f.title == Title::In ? 2 : 0;
  } else if (f.title == Title::In) {
    return kNoShape;
  }
  return (r.lineEmpty ? 1u : 0u) | (f.blockOpen ? 2u : 0u) | (title << 2);
}

constexpr Step stepOf(unsigned shape, unsigned kind) {
  Step step;
  if (shape == kNoShape || kind == kLoneCaret || kind == kLongSpaces) return step;
  TextRules r = rulesOf(shape);
  FixedText out;
  // The escaped character stands for any of its kind; the rules write it
  // last, if at all.
  char escaped = 0;
  switch (kind) {
    case kLineEnd: r.lineEnd(out); break;
    case kRunThenLineEnd:
    case kSpaces:
      forSpaceRun(
          kind == kSpaces ? 1 : 0, [&](int n) { r.textSpaces(n, out); }, [&] { r.lineEnd(out); });
      break;
    case kBoldEscape: escaped = 'B'; break;
    case kNormalEscape: escaped = 'N'; break;
    default: escaped = 'x'; break;
  }
  if (escaped != 0) r.textEscape(escaped, out);
  const unsigned next = shapeOf(r);
  if (next == kNoShape || out.n > 16) return step;
  step.slow = 0;
  step.next = static_cast<std::uint16_t>(offsetOf(next));
  if (kind == kSpaces) {
    for (char& c : step.text) c = ' ';
    step.length = 0;
    step.countMask = 0xFF;
    step.charAt = 32;
    return step;
  }
  for (std::size_t k = 0; k < out.n; ++k) step.text[k] = out.c[k];
  step.length = static_cast<std::uint8_t>(out.n);
  if (escaped != 0 && out.n > 0 && out.c[out.n - 1] == escaped) step.charAt = static_cast<std::uint8_t>(out.n - 1);
  return step;
}

// Every shape's steps; `stretch` 1: text came before the byte in its line,
// which is then no longer empty.
constexpr std::array<Step, kShapes * kStepsPerShape> kSteps = [] {
  std::array<Step, kShapes * kStepsPerShape> steps{};
  for (unsigned shape = 0; shape < kShapes; ++shape) {
    for (unsigned kind = 0; kind < kKinds; ++kind) {
      steps[offsetOf(shape, kind, 0) / sizeof(Step)] = stepOf(shape, kind);
      steps[offsetOf(shape, kind, 1) / sizeof(Step)] = stepOf(shape & ~1u, kind);
    }
  }
  return steps;
}();

// A line end after text writes just that, and after none a space too; an
// escape of another kind writes the caret and its character; from every
// shape, the rules are needed only for a caret that stands alone and for
// a run too long for the spaces written at once.
static_assert(sizeof(Step) == 32);
constexpr const Step& stepAt(unsigned shape, unsigned kind, unsigned stretch) {
  return kSteps[offsetOf(shape, kind, stretch) / sizeof(Step)];
}
static_assert(stepAt(0, kLineEnd, 0).length == 2 && stepAt(1, kLineEnd, 1).length == 2);
static_assert(stepAt(1, kLineEnd, 0).length == 3);
static_assert(stepAt(0, kOtherEscape, 0).length == 2 && stepAt(0, kOtherEscape, 0).charAt == 1);
static_assert([] {
  for (unsigned shape = 0; shape < kShapes; ++shape) {
    for (unsigned kind = 0; kind < kKinds; ++kind) {
      for (unsigned stretch = 0; stretch < 2; ++stretch) {
        const bool slow = stepAt(shape, kind, stretch).slow != 0;
        if (slow != (kind == kLoneCaret || kind == kLongSpaces)) return false;
      }
    }
  }
  return true;
}());

// The kind of each byte that needs a decision, with the byte after it, both
// as stored: the offset of its steps within a shape's, and whether it takes
// the byte after it. The row is the top three bits of the byte itself.
struct KindOf {
  std::uint16_t steps;
  std::uint8_t second;
};
constexpr unsigned rowOf(std::uint8_t stored) { return stored >> 5; }
static_assert(rowOf(kStoredTextEnd) != rowOf(kStoredCaret) &&
              rowOf(kStoredSpaceRun) != rowOf(kStoredCaret) &&
              rowOf(kStoredSpaceRun) != rowOf(kStoredTextEnd));
constexpr KindOf kindOf(Kind kind, bool second) {
  return KindOf{static_cast<std::uint16_t>(offsetOf(0, kind)), static_cast<std::uint8_t>(second ? 1 : 0)};
}
// A caret's, by the rule, with the byte after it at `next` when that byte
// is in the text.
constexpr KindOf caretKindOf(bool nextInText, const std::uint8_t* next) {
  if (!caretTakesNext(nextInText, next)) return kindOf(kLoneCaret, false);
  const auto c = static_cast<char>(*next ^ kEntryKey);
  return kindOf(CaretFilter::isBold(c) ? kBoldEscape : CaretFilter::isNormal(c) ? kNormalEscape : kOtherEscape,
                true);
}
constexpr std::array<KindOf, 8 * 256> kKindOf = [] {
  std::array<KindOf, 8 * 256> kinds{};
  for (int next = 0; next < 256; ++next) {
    const std::uint8_t stored = StoredBytes::stored(next);
    kinds[rowOf(kStoredTextEnd) * 256 + stored] = kindOf(kLineEnd, false);
    kinds[rowOf(kStoredSpaceRun) * 256 + stored] =
        kindOf(next == 0 ? kRunThenLineEnd : next <= 32 ? kSpaces : kLongSpaces, true);
    kinds[rowOf(kStoredCaret) * 256 + stored] = caretKindOf(true, &stored);
  }
  return kinds;
}();
// The kind of the steps at an offset within a shape's.
constexpr unsigned kindOfSteps(unsigned steps) {
  return steps / (2 * static_cast<unsigned>(sizeof(Step)));
}

void store16(char* to, const char* from) { std::memcpy(to, from, 16); }

}  // namespace

TextWriter::TextWriter(CaretFilter& filter, bool title, bool& lineEmpty, TextBuffer& buffer,
                       std::size_t t)
    : runFilter_(filter), lineEmptyOut_(lineEmpty), buffer_(buffer), rules_{filter, title, lineEmpty},
      otherTitle_(filter.state().title), bound_(roomFor(t)) {
  out_.at = buffer_.room(bound_);
  end_ = out_.at + bound_;
}

void TextWriter::makeRoom(std::size_t n) {
  buffer_.commitUpTo(out_.at);
  out_.at = buffer_.room(n);
  end_ = out_.at + n;
}

void TextWriter::textPlain(StoredBytes text) {
  if (rules_.filter.caretPending()) {
    rules_.put(text.decoded(0), out_);
    text.data += 1;
    text.size -= 1;
  }
  text.decodeTo(out_.at);
  out_.at += text.size;
  rules_.lineEmpty = false;
}

void TextWriter::textSpaces(int n) {
  const auto need = bound_ + static_cast<std::size_t>(n) + 8;
  if (static_cast<std::size_t>(end_ - out_.at) < need) makeRoom(need);
  rules_.textSpaces(n, out_);
}

void TextWriter::done() {
  buffer_.commitUpTo(out_.at);
  runFilter_ = rules_.filter;
  lineEmptyOut_ = rules_.lineEmpty;
}

unsigned TextWriter::capture() {
  // The title mark of a text that is no topic of its own stays as the
  // rules leave it: a line end may have ended a title begun before.
  if (!rules_.title) otherTitle_ = rules_.filter.state().title;
  return shapeOf(rules_);
}

void TextWriter::takeShape(unsigned shape) {
  if (shape == kNoShape) return;  // the rules hold the state
  const unsigned title = shape >> 2;
  rules_.filter.setState({false, (shape & 2) != 0,
                          title == 1 ? Title::Before : title == 2 ? Title::In
                                                   : rules_.title ? Title::Done
                                                                  : otherTitle_});
  rules_.lineEmpty = (shape & 1) != 0;
}

// The stretch [from, to) by the rules.
TextWriter::Written TextWriter::slowStretch(StoredBytes b, std::size_t from, std::size_t to,
                                            Written at) {
  if (to <= from) return at;
  takeShape(at.shape);
  out_.at = at.out;
  textPlain(StoredBytes{b.data + from, to - from});
  return {out_.at, capture()};
}

// The same for a stretch that may hold escapes of their own kind, a
// character at a time: a caret pending from before pairs its bytes
// otherwise than the blocks do.
TextWriter::Written TextWriter::slowText(StoredBytes b, std::size_t from, std::size_t to, Written at) {
  if (to <= from) return at;
  takeShape(at.shape);
  out_.at = at.out;
  for (std::size_t k = from; k < to; ++k) textChar(b.decoded(k));
  return {out_.at, capture()};
}

// A byte that needs a decision, by the rules, as the walk of the
// definition reports it: `next` is the byte after it, decoded.
TextWriter::Written TextWriter::slowSpecial(unsigned kind, int next, Written at) {
  takeShape(at.shape);
  out_.at = at.out;
  switch (kind) {
    case kLineEnd: lineEnd(); break;
    case kRunThenLineEnd:
    case kSpaces:
    case kLongSpaces:
      forSpaceRun(
          next, [&](int n) { textSpaces(n); }, [&] { lineEnd(); });
      break;
    case kLoneCaret: textChar('^'); break;
    default: textEscape(next); break;
  }
  return {out_.at, capture()};
}

// The block of 64 bytes from `base` on, or the text's last bytes, from the
// first byte not yet taken, i.
template <bool kLastBlock>
TextWriter::Written TextWriter::writeBlock(StoredBytes b, std::size_t t, std::size_t base,
                                           std::size_t& i, Written w) {
  char* out = w.out;
  unsigned shape = offsetOf(w.shape);
  const std::size_t blockEnd = kLastBlock ? t : base + 64;
  const TextBlock block = scanTextBlock(b.data + base, blockEnd - base, !kLastBlock, i > base);
  std::uint64_t bits = block.lineEnds | block.runs | block.carets;
  const std::uint8_t* const p = b.data + base;
  const std::uint8_t* from = b.data + i;
  const auto* const steps = reinterpret_cast<const char*>(kSteps.data());
  while (bits != 0) {
    const std::uint8_t* const j = p + static_cast<unsigned>(std::countr_zero(bits));
    bits &= bits - 1;
    const unsigned row = rowOf(j[0]) * 256 + j[1];
    unsigned kindSteps = kKindOf[row].steps;
    unsigned second = kKindOf[row].second;
    if (kLastBlock && NG2ORV_RARELY(j + 1 == b.data + t) && j[0] == kStoredCaret) {
      // The text's last byte: the byte after it is not in the text.
      constexpr KindOf kLast = caretKindOf(false, nullptr);
      kindSteps = kLast.steps;
      second = kLast.second;
    }
    const int next = j[1] ^ kEntryKey;
    if (NG2ORV_RARELY(shape == kNoShapeOffset)) {
      Written s = slowStretch(b, static_cast<std::size_t>(from - b.data),
                              static_cast<std::size_t>(j - b.data), {out, kNoShape});
      s = slowSpecial(kindOfSteps(kindSteps), next, s);
      out = s.out;
      shape = offsetOf(s.shape);
      from = j + 1 + second;
      continue;
    }
    // The stretch before it: 64 bytes decoded, its length kept; then what
    // the byte writes.
    xorCopy64(from, out, kEntryKey);
    const unsigned stretch = j > from ? 1 : 0;
    out += j - from;
    const Step& step = *reinterpret_cast<const Step*>(steps + shape + kindSteps + stretch * sizeof(Step));
    if (NG2ORV_RARELY(step.slow != 0)) {
      const Written s = slowSpecial(kindOfSteps(kindSteps), next, {out, (shape / offsetOf(1)) & ~stretch});
      out = s.out;
      shape = offsetOf(s.shape);
    } else {
      store16(out, step.text);
      store16(out + 16, step.text);
      out[step.charAt] = static_cast<char>(next);
      out += step.length + (static_cast<unsigned>(next) & step.countMask);
      shape = step.next;
    }
    from = j + 1 + second;
  }
  const std::size_t taken = static_cast<std::size_t>(from - b.data);
  // The rest of the block.
  if (NG2ORV_RARELY(shape == kNoShapeOffset)) {
    const Written s = slowStretch(b, taken, blockEnd, {out, kNoShape});
    out = s.out;
    shape = offsetOf(s.shape);
  } else {
    xorCopy64(from, out, kEntryKey);
    const std::size_t rest = blockEnd > taken ? blockEnd - taken : 0;
    // Text makes the line no longer empty: the shape without bit 0.
    if (rest != 0) shape = offsetOf((shape / offsetOf(1)) & ~1u);
    out += rest;
  }
  i = taken > blockEnd ? taken : blockEnd;
  return {out, shape / offsetOf(1)};
}

std::size_t TextWriter::writeBaseline(StoredBytes b, std::size_t t) {
  Written w{out_.at, capture()};
  std::size_t i = 0;  // the first byte not yet taken
  for (std::size_t base = 0; base < t; base += 64) {
    if (NG2ORV_RARELY(static_cast<std::size_t>(end_ - w.out) < kStretchRoom)) {
      out_.at = w.out;
      makeRoom(roomFor(t - base));
      w.out = out_.at;
    }
    w = t - base > 64 ? writeBlock<false>(b, t, base, i, w) : writeBlock<true>(b, t, base, i, w);
  }
  out_.at = w.out;
  takeShape(w.shape);
  return i > t ? i : t;
}


bool TextWriter::canUse(Way way) {
  if (way == Way::Baseline) return true;
#ifdef NG2ORV_WIDE_VECTORS
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
  }();
  return wide;
#else
  return false;
#endif
}

TextWriter::Way TextWriter::fastestWay() {
  static const Way way = canUse(Way::Wide) ? Way::Wide : Way::Baseline;
  return way;
}

#ifdef NG2ORV_WIDE_VECTORS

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

#endif

std::size_t TextWriter::writeWholeText(StoredBytes b, std::size_t t, Way way) {
#ifdef NG2ORV_WIDE_VECTORS
  if (way == Way::Wide && canUse(Way::Wide)) return WideWriting::write(*this, b, t);
#endif
  (void)way;
  return writeBaseline(b, t);
}

}  // namespace ng2orv
