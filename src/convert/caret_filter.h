// The one way by which text characters of the database reach a file. A
// caret followed by B, in either case, marks bold; every other caret escape
// passes unchanged. The state is run-wide: a caret held back by one call is
// completed by the next call of any operation, whatever it writes to.
//
// The operations write to any text that can be appended to (a std::string,
// or a TextBuffer, which plain text and spaces fill in place).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/byte_search.h"
#include "guide/layout.h"
#include "guide/reader.h"
#include "util/text_buffer.h"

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

  // Text characters as stored in the database, none of which decodes to
  // '^', 0 or 0xFF: the same as one call per character. Only the first can
  // complete a pending caret; the rest pass unchanged.
  template <class Text>
  void putAutotypePlain(const std::uint8_t* stored, std::size_t n, Text& out) {
    putPlain<false>(stored, n, out);
  }
  template <class Text>
  void putTitlePlain(const std::uint8_t* stored, std::size_t n, Text& out) {
    putPlain<true>(stored, n, out);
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
  void putPlain(const std::uint8_t* stored, std::size_t n, Text& out) {
    if (n == 0) return;
    if (caretPending_) {
      put<Title>(stored[0] ^ kEntryKey, out);
      ++stored;
      --n;
    }
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(stored[i] ^ kEntryKey);
  }
  // The same into a TextBuffer, a block at a time into room that holds the
  // last block whole; the slack of StoredBytes makes it readable.
  template <bool Title>
  void putPlain(const std::uint8_t* stored, std::size_t n, TextBuffer& out) {
    if (n == 0) return;
    if (caretPending_) {
      put<Title>(stored[0] ^ kEntryKey, out);
      ++stored;
      --n;
    }
    xorCopy(stored, n, out.room(n + 16), kEntryKey);
    out.commit(n);
  }

  bool caretPending_ = false;
  bool boldOpen_ = false;  // putTitle only: a caret-B has not yet been paired
};

}  // namespace ng2orv
