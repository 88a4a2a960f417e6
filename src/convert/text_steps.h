// The tables by which the text writer writes a whole text a block at a
// time, in either of its ways (text_writer.cpp, text_writer_wide.cpp): the
// shapes of its state, the kinds of the bytes that need a decision, and
// what each of those writes from each shape, made by the compiler from the
// text rules themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/caret_filter.h"
#include "convert/text_block.h"
#include "convert/text_writer.h"
#include "guide/layout.h"
#include "guide/long_text.h"
#include "guide/reader.h"

#if defined(__GNUC__)
#define NG2ORV_RARELY(x) __builtin_expect(!!(x), 0)
#else
#define NG2ORV_RARELY(x) (x)
#endif

namespace ng2orv::text_steps {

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
inline constexpr unsigned kShapes = 12;
inline constexpr unsigned kNoShape = kShapes;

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
inline constexpr std::size_t kStepsPerShape = kKinds * 2;
constexpr unsigned offsetOf(unsigned shape, unsigned kind = 0, unsigned stretch = 0) {
  return ((shape * kKinds + kind) * 2 + stretch) * static_cast<unsigned>(sizeof(Step));
}
inline constexpr unsigned kNoShapeOffset = offsetOf(kNoShape);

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
inline constexpr std::array<Step, kShapes * kStepsPerShape> kSteps = [] {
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
inline constexpr std::array<KindOf, 8 * 256> kKindOf = [] {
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

inline void store16(char* to, const char* from) { std::memcpy(to, from, 16); }

}  // namespace ng2orv::text_steps

namespace ng2orv {

// The wide way (text_writer_wide.cpp), where the build has it
// (NG2ORV_WIDE_VECTORS) and only where the processor has it.
std::size_t writeWholeTextWide(TextWriter& w, StoredBytes b, std::size_t t);

}  // namespace ng2orv
