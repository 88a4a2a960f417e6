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

std::size_t TextWriter::writeWholeText(StoredBytes b, std::size_t t) {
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

}  // namespace ng2orv
