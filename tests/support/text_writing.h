// The conversion's writing of one long-entry text, two ways: by the
// definition (the text read one byte per read and walked byte by byte into
// the writer, one call per character, run and line end) and at once (the
// writer's whole-text path). The tests and the fuzzer hold them equal from
// every state the caret filter and the topic can be in.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "convert/caret_filter.h"
#include "convert/text_writer.h"

namespace ng2orv::testing {

// Where a text begins: the filter, the kind of topic, the line so far.
struct TextStart {
  CaretFilter filter;
  bool title = false;  // a topic of its own
  bool lineEmpty = true;
};

// What a writing leaves: the bytes, the filter's state at the end of a
// line, whether a caret is pending, whether the line is empty so far, and
// where the walk stopped.
struct TextWritten {
  std::string bytes;
  std::string filterEnd;
  bool pending = false;
  bool lineEmpty = false;
  std::int64_t stop = 0;
  bool operator==(const TextWritten&) const = default;
};

// The text of t bytes at the start of `stored` (bytes as stored), written
// by the definition; `stop` is the position of the byte read after it.
TextWritten writtenByDefinition(const std::string& stored, std::int16_t t, const TextStart& start);

// The same, written at once, in the way given; t >= 1, and `stored` holds
// the two bytes after the text.
TextWritten writtenAtOnce(const std::string& stored, std::size_t t, const TextStart& start,
                          TextWriter::Way way = TextWriter::fastestWay());

// The ways of writing at once that this processor has.
std::vector<TextWriter::Way> usableWays();
std::string describe(TextWriter::Way way);

// Every state a text can begin in: the filter's caret, block and title,
// the topic's kind, and whether the line is empty so far.
std::vector<TextStart> textStarts();

std::string describe(const TextStart& s);

// How a test shows a writing: its bytes with the line ends spelled out.
void PrintTo(const TextWritten& w, std::ostream* os);

}  // namespace ng2orv::testing
