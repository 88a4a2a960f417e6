#include "convert/text_writer.h"

#include <bit>
#include <cstring>

#include "convert/text_steps.h"
#include "util/byte_search.h"

namespace ng2orv {

using namespace text_steps;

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

std::size_t TextWriter::writeWholeText(StoredBytes b, std::size_t t, Way way) {
#ifdef NG2ORV_WIDE_VECTORS
  if (way == Way::Wide && canUse(Way::Wide)) return writeWholeTextWide(*this, b, t);
#endif
  (void)way;
  return writeBaseline(b, t);
}

}  // namespace ng2orv
