// The one way by which text characters of the database reach a file. A
// caret followed by B, in either case, marks bold; every other caret escape
// passes unchanged. The state is run-wide: a caret held back by one call is
// completed by the next call of either operation, whatever it writes to.
//
// The operations write to any text that can be appended to (a std::string,
// or a TextBuffer, which the runs of stored text fill in place).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "guide/byte_search.h"
#include "guide/layout.h"
#include "guide/reader.h"
#include "run/text_buffer.h"

namespace ng2orv {

class CaretFilter {
 public:
  // Both escapes of a bold phrase become "~1", the autotype marker.
  template <class Text>
  void putAutotype(int c, Text& out) {
    const char ch = static_cast<char>(c);
    if (caretPending_) {
      caretPending_ = false;
      if (ch == 'B' || ch == 'b') {
        out += "~1";
      } else {
        out += '^';
        out += ch;
      }
    } else if (ch == '^') {
      caretPending_ = true;
    } else {
      out += ch;
    }
  }

  // The opening escape of a bold phrase is dropped and the closing one
  // becomes "~s", the end of a title line. The pairing carries on from one
  // long entry and one section to the next.
  template <class Text>
  void putTitle(int c, Text& out) {
    const char ch = static_cast<char>(c);
    if (caretPending_) {
      caretPending_ = false;
      if (ch == 'B' || ch == 'b') {
        if (boldOpen_) out += "~s";
        boldOpen_ = !boldOpen_;
      } else {
        out += '^';
        out += ch;
      }
    } else if (ch == '^') {
      caretPending_ = true;
    } else {
      out += ch;
    }
  }

  // `count` spaces through putAutotype: only the first can complete a
  // pending caret.
  template <class Text>
  void putSpaces(int count, Text& out) {
    if (count <= 0) return;
    if (caretPending_) {
      putAutotype(' ', out);
      --count;
    }
    out.append(static_cast<std::size_t>(count), ' ');
  }
  void putSpaces(int count, TextBuffer& out) {
    if (count <= 0) return;
    if (caretPending_) {
      putAutotype(' ', out);
      --count;
    }
    // A word of spaces at a time, into room that has space for the last.
    const auto n = static_cast<std::size_t>(count);
    char* to = out.room(n + 8);
    for (std::size_t i = 0; i < n; i += 8) words::store(to + i, words::repeated(' '));
    out.commit(n);
  }

  // Runs of characters, each the same as one call per character in turn:
  // text as stored in the database, and text already decoded.
  template <class Text>
  void putAutotypeRun(StoredBytes text, Text& out) {
    putStored(text, out);
  }
  template <class Text>
  void putAutotypeText(std::string_view text, Text& out) {
    std::size_t i = 0;
    while (i < text.size()) {
      if (caretPending_) {
        putAutotype(static_cast<unsigned char>(text[i++]), out);
        continue;
      }
      const std::size_t plain =
          lengthWithout(reinterpret_cast<const std::uint8_t*>(text.data() + i), text.size() - i, '^');
      out.append(text.data() + i, plain);
      i += plain;
      if (i < text.size()) {  // a caret: held back until the next character
        caretPending_ = true;
        ++i;
      }
    }
  }

  // Text characters as stored in the database, from the front of `text` up
  // to its first line end or run marker (the bytes of a text that are not
  // characters) or its end: the same as one call per character. Returns how
  // many bytes were taken.
  template <class Text>
  std::size_t putAutotypeChars(StoredBytes text, Text& out) {
    return putChars<false>(text, out);
  }
  template <class Text>
  std::size_t putTitleChars(StoredBytes text, Text& out) {
    return putChars<true>(text, out);
  }

  bool caretPending() const { return caretPending_; }

 private:
  template <bool Title, class Text>
  void put(int c, Text& out) {
    if constexpr (Title) {
      putTitle(c, out);
    } else {
      putAutotype(c, out);
    }
  }

  // Between carets the characters pass unchanged, so they are decoded and
  // copied as a block.
  template <class Text>
  void putStored(StoredBytes text, Text& out) {
    const std::uint8_t caret = StoredBytes::stored('^');
    std::size_t i = 0;
    while (i < text.size) {
      if (caretPending_) {
        putAutotype(text.decoded(i++), out);
        continue;
      }
      const std::size_t n = lengthWithout(text.data + i, text.size - i, caret);
      for (std::size_t j = i; j < i + n; ++j) out += static_cast<char>(text.decoded(j));
      i += n;
      if (i < text.size) {  // a caret: held back until the next character
        caretPending_ = true;
        ++i;
      }
    }
  }

  template <bool Title, class Text>
  std::size_t putChars(StoredBytes text, Text& out) {
    std::size_t i = 0;
    while (i < text.size) {
      const int c = text.decoded(i);
      if (c == kTextEnd || c == kSpaceRun) break;
      if (caretPending_ || c == '^') {
        put<Title>(c, out);
        ++i;
        continue;
      }
      i += copyChars(StoredBytes{text.data + i, text.size - i}, out);
    }
    return i;
  }

  // Decodes and writes the bytes at the front of `text` that are neither a
  // caret, a line end nor a run marker; returns their number.
  template <class Text>
  static std::size_t copyChars(StoredBytes text, Text& out) {
    std::size_t n = 0;
    for (; n < text.size; ++n) {
      const int c = text.decoded(n);
      if (c == '^' || c == kTextEnd || c == kSpaceRun) break;
      out += static_cast<char>(c);
    }
    return n;
  }
  // The same into a TextBuffer, a word at a time: each word is decoded and
  // stored whole into the room at the end of the buffer, and only the bytes
  // before the first that stops the copy are kept. The slack of StoredBytes
  // makes the last word readable, and the room asked for makes it writable.
  static std::size_t copyChars(StoredBytes text, TextBuffer& out) {
    if constexpr (!words::kUsable) {
      return copyChars<TextBuffer>(text, out);
    } else {
      char* to = out.room(text.size + StoredBytes::kSlack);
      const std::uint64_t key = words::repeated(kEntryKey);
      const std::uint64_t caret = words::repeated('^');
      std::size_t n = 0;
      for (; n < text.size; n += 8) {
        const std::uint64_t v = words::load(text.data + n) ^ key;
        words::store(to + n, v);
        const std::uint64_t hits = words::zeroOrAllOnesBytes(v) | words::zeroBytes(v ^ caret);
        if (hits != 0) {
          n += words::firstFlagged(hits);
          break;
        }
      }
      if (n > text.size) n = text.size;
      out.commit(n);
      return n;
    }
  }

  bool caretPending_ = false;
  bool boldOpen_ = false;  // putTitle only: a caret-B has not yet been paired
};

}  // namespace ng2orv
