/*
 * Turns one stored text into output along two paths and reduces each to a TextWritten, so that a
 * test can compare them with ==. One path reads a byte at a time and drives hooks that call a
 * TextWriter; the other hands the text to a single writer call. Both work on copies of the start's
 * filter and line flag, fill a buffer of their own and end in the same closing step. The remaining
 * functions list the starts and ways to combine, and word them for test output.
 */
#include "support/text_writing.h"

#include <vector>

#include "convert/text_writer.h"
#include "guide/long_text.h"
#include "guide/reader.h"
#include "support/bytes_reader.h"
#include "util/text_buffer.h"

namespace ng2orv::testing {

namespace {

// The filter is taken by value, so ending the line here leaves the caller's filter alone. The
// pending caret is read before endLine gets to act on it, and what endLine emits is kept apart
// from the bytes of the text.
TextWritten finish(TextBuffer& buffer, CaretFilter filter, bool lineEmpty, std::int64_t stop) {
  TextWritten w;
  w.pending = filter.caretPending();
  w.lineEmpty = lineEmpty;
  std::string end;
  filter.endLine(end);
  w.filterEnd = end;
  w.bytes = std::string(buffer.view());
  w.stop = stop;
  return w;
}

}  // namespace

TextWritten writtenByDefinition(const std::string& stored, std::int16_t t, const TextStart& start) {
  BytesReader reader(stored, {.piece = 1, .readAhead = false});
  GuideReader& r = *reader;
  TextBuffer buffer;
  CaretFilter filter = start.filter;
  bool lineEmpty = start.lineEmpty;
  // Each piece written as the conversion writes text that is not whole in
  // the reader's buffer.
  struct Hooks {
    TextBuffer& buffer;
    CaretFilter& filter;
    bool title;
    bool& lineEmpty;
    void textChar(int c) {
      // A writer lives for one call only; what must carry over to the next call is in the filter,
      // the flag and the buffer, all held by reference.
      TextWriter w(filter, title, lineEmpty, buffer, 1);
      w.textChar(c);
      w.done();
    }
    void textSpaces(int n) {
      TextWriter w(filter, title, lineEmpty, buffer, 1);
      w.textSpaces(n);
      w.done();
    }
    void lineEnd() {
      TextWriter w(filter, title, lineEmpty, buffer, 1);
      w.lineEnd();
      w.done();
    }
  } hooks{buffer, filter, start.title, lineEmpty};
  consumeLongTextByByte(r, hooks, t);
  return finish(buffer, filter, lineEmpty, r.position());
}

TextWritten writtenAtOnce(const std::string& stored, std::size_t t, const TextStart& start,
                          TextWriter::Way way) {
  // The slack after the bytes that the reader's buffer has.
  std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
  // The view passed on below still has the size of `stored`: 12 stored bytes give a vector of 12 +
  // kStoredSlack, but a StoredBytes of size 12.
  bytes.resize(bytes.size() + kStoredSlack, 0x5A);
  TextBuffer buffer;
  CaretFilter filter = start.filter;
  bool lineEmpty = start.lineEmpty;
  TextWriter w(filter, start.title, lineEmpty, buffer, t);
  const std::size_t stop = w.writeWholeText(StoredBytes{bytes.data(), stored.size()}, t, way);
  w.done();
  // The definition's position is that of the byte read after the text.
  return finish(buffer, filter, lineEmpty, static_cast<std::int64_t>(stop));
}

std::vector<TextWriter::Way> usableWays() {
  std::vector<TextWriter::Way> ways{TextWriter::Way::Baseline};
  if (TextWriter::canUse(TextWriter::Way::Wide)) ways.push_back(TextWriter::Way::Wide);
  return ways;
}

std::string describe(TextWriter::Way way) { return way == TextWriter::Way::Wide ? "wide" : "baseline"; }

// Gives 6 leads x 2 topic kinds x 2 title settings x 2 line flags = 48 starts. The topic kind goes
// into `title` alone, while `titled` changes only the filter.
std::vector<TextStart> textStarts() {
  std::vector<TextStart> all;
  for (const char* lead : {"", "^", "^B", "^Bx^", "^Bx^B", "x"}) {
    for (const bool ownTopic : {false, true}) {
      for (const bool titled : {false, true}) {
        TextStart s;
        if (titled) s.filter.startTitle();
        std::string ignored;
        // A title before, in or past its phrase by the lead's escapes, or
        // an autotype block open or not; in a topic of its own or not.
        for (const char c : std::string(lead)) {
          if (titled) {
            s.filter.putTitle(static_cast<unsigned char>(c), ignored);
          } else {
            s.filter.putAutotype(static_cast<unsigned char>(c), ignored);
          }
        }
        s.title = ownTopic;
        for (const bool lineEmpty : {true, false}) {
          s.lineEmpty = lineEmpty;
          all.push_back(s);
        }
      }
    }
  }
  return all;
}

std::string describe(const TextStart& s) {
  const CaretFilter::State f = s.filter.state();
  return std::string("pending ") + (f.caretPending ? "1" : "0") + " block " +
         (f.blockOpen ? "1" : "0") + " title " + std::to_string(static_cast<int>(f.title)) +
         " own topic " + (s.title ? "1" : "0") + " line empty " + (s.lineEmpty ? "1" : "0");
}

// GoogleTest finds this by its name and namespace when a comparison fails.
void PrintTo(const TextWritten& w, std::ostream* os) {
  std::string shown;
  for (const char c : w.bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  *os << "\"" << shown << "\" closing \"" << w.filterEnd << "\"" << (w.pending ? " pending" : "")
      << (w.lineEmpty ? " line empty" : "") << " stop " << w.stop;
}

}  // namespace ng2orv::testing
