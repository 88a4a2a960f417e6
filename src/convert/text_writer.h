// Long-entry text as it goes into the output file: the text rules, and the
// writer that applies them straight into room at the end of the output
// buffer, either one call per character, run of spaces or line end, as the
// walk of the definition (guide/long_text.h) makes them, or a whole text at
// once, which must write exactly what those calls write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/caret_filter.h"
#include "guide/reader.h"
#include "util/text_buffer.h"

namespace ng2orv {

// The text rules: a line that is empty gets a single space; a line that
// ends right after a run of spaces, even an empty run, gets none; spaces go
// through putAutotype, the other characters through putTitle in a topic of
// its own. `lineEmpty` holds at a topic's start and after a line end, until
// anything is written. They write to whatever the caret filter writes to.
struct TextRules {
  CaretFilter filter;
  bool title = false;  // the text is a topic of its own
  bool lineEmpty = true;

  template <class Text>
  constexpr void put(int c, Text& out) {
    if (title) {
      filter.putTitle(c, out);
    } else {
      filter.putAutotype(c, out);
    }
  }
  template <class Text>
  constexpr void textChar(int c, Text& out) {
    put(c, out);
    lineEmpty = false;
  }
  // A caret and the text character after it.
  template <class Text>
  constexpr void textEscape(int c, Text& out) {
    put('^', out);
    put(c, out);
    lineEmpty = false;
  }
  // Into a TextCursor, with room for count + 8 bytes.
  template <class Text>
  constexpr void textSpaces(int count, Text& out) {
    filter.putSpaces(count, out);
    lineEmpty = false;
  }
  template <class Text>
  constexpr void lineEnd(Text& out) {
    if (lineEmpty) filter.putAutotype(' ', out);
    filter.endLine(out);
    out += std::string_view("\r\n");
    lineEmpty = true;
  }
};

// Writes the text of one long entry into room at the end of `buffer`, with
// the run's filter and the topic's `lineEmpty`, which it takes at its start
// and hands back in done().
class TextWriter {
 public:
  // Room for the output of a text of t bytes, beyond its runs of spaces of
  // more than 32: a byte makes at most four bytes ("~1" or "~s" and the
  // line end for a 0, "~1^N" or "~s^N" for an escape of two), a caret
  // pending from before makes its first character two, and a block of 64
  // bytes written at once takes at most kStretchRoom (runs of up to 32
  // spaces for two bytes, and the 64 bytes written past the last kept).
  static constexpr std::size_t kStretchRoom = 1280;
  static constexpr std::size_t roomFor(std::size_t t) { return 4 * t + 64 + kStretchRoom; }

  TextWriter(CaretFilter& filter, bool title, bool& lineEmpty, TextBuffer& buffer, std::size_t t);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Characters none of which is a caret, a line end or a run marker: only
  // the first can complete a pending caret.
  void textPlain(StoredBytes text);
  void textChar(int c) { rules_.textChar(c, out_); }
  void textEscape(int c) { rules_.textEscape(c, out_); }
  void textSpaces(int n);
  void lineEnd() { rules_.lineEnd(out_); }

  // The whole text of t >= 1 bytes that lies in `b` with the two bytes
  // after it: what the walk of the definition reports, written as the calls
  // above write it. Returns where the definition stops: t, or t + 1 when a
  // run marker at t - 1 takes the byte at t as its count.
  std::size_t writeWholeText(StoredBytes b, std::size_t t) { return writeWholeText(b, t, fastestWay()); }

  // The ways of writing a whole text, each to the same bytes: with the
  // vectors of every processor of its kind (SSE2 on x86-64), or with 64
  // bytes at a time where the processor has them (AVX-512 with VBMI2).
  enum class Way : std::uint8_t { Baseline, Wide };
  static bool canUse(Way way);
  static Way fastestWay();
  std::size_t writeWholeText(StoredBytes b, std::size_t t, Way way);

  // Takes what was written into the buffer and hands the filter and
  // `lineEmpty` back.
  void done();

 private:
  // Room for n more bytes from the write position on.
  void makeRoom(std::size_t n);

  // The shapes of state that writeWholeText keeps in one small number, and
  // back (text_writer.cpp).
  struct Written {
    char* out;
    unsigned shape;
  };
  unsigned capture();
  void takeShape(unsigned shape);
  Written slowStretch(StoredBytes b, std::size_t from, std::size_t to, Written at);
  Written slowText(StoredBytes b, std::size_t from, std::size_t to, Written at);
  Written slowSpecial(unsigned kind, int next, Written at);
  std::size_t writeBaseline(StoredBytes b, std::size_t t);
  template <bool kLastBlock>
  Written writeBlock(StoredBytes b, std::size_t t, std::size_t base, std::size_t& i, Written w);
  // The wide way (text_writer.cpp).
  friend struct WideWriting;

  CaretFilter& runFilter_;
  bool& lineEmptyOut_;
  TextBuffer& buffer_;
  TextRules rules_;
  // The title mark of the filter in a text that is no topic of its own,
  // which its shapes leave out.
  CaretFilter::Title otherTitle_;
  const std::size_t bound_;
  TextCursor out_{};
  char* end_ = nullptr;
};

}  // namespace ng2orv
