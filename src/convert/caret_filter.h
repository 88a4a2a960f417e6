// The one way by which text characters of the database reach a file, and
// the one home of the caret rules. A caret followed by B, in either case,
// marks bold; ^N (either case) ends it, as does the end of the line; every
// other caret escape passes unchanged.
//
// The state is run-wide: a caret held back by one call is completed by the
// next call of any operation, whatever it writes to, and a caret pending at
// a line's end stays pending across it. A bold phrase that the filter opened
// is closed at the end of its line, so no block runs across a line end.
//
// The operations write to any text that can be appended to (a std::string,
// a TextBuffer, or a TextCursor into room handed out by one). Characters are
// decoded; the database's own encoding is the reader's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/byte_search.h"
#include "util/text_buffer.h"

namespace ng2orv {

class CaretFilter {
 public:
  // Autotype text: a bold phrase becomes an autotype block, "~1" at either
  // end; ^N while a block is open closes it ("~1") and passes as it came.
  template <class Text>
  constexpr void putAutotype(int c, Text& out) {
    put<Phrases::Autotype>(c, out);
  }

  // A long entry that is a topic of its own: its first bold phrase is the
  // title. Text before it passes as it came, the opening escape writes
  // nothing, and the title ends with "~s" at the closing escape, at ^N
  // (which then passes) or at the end of its line. After the title the
  // entry is autotype text. Each such entry begins with startTitle().
  constexpr void startTitle() { title_ = Title::Before; }
  template <class Text>
  constexpr void putTitle(int c, Text& out) {
    if (title_ == Title::Done) {
      put<Phrases::Autotype>(c, out);
    } else {
      put<Phrases::Title>(c, out);
    }
  }

  // See-also prompts, where "~1" marks the link: every escape, bold too,
  // is written as it came.
  template <class Text>
  constexpr void putPrompt(int c, Text& out) {
    put<Phrases::None>(c, out);
  }

  // The end of a line of filtered text, before its line end is written: an
  // open autotype block is closed, an unfinished title ends. A pending
  // caret stays pending.
  template <class Text>
  constexpr void endLine(Text& out) {
    if (phraseOpen<Phrases::Autotype>()) {
      markPhrase<Phrases::Autotype>(false, out);
    } else if (phraseOpen<Phrases::Title>()) {
      markPhrase<Phrases::Title>(false, out);
    }
  }

  // `count` spaces through putAutotype: only the first can complete a
  // pending caret, and a space ends no phrase.
  template <class Text>
  constexpr void putSpaces(int count, Text& out) {
    if (count <= 0) return;
    if (caretPending_) {
      putAutotype(' ', out);
      --count;
    }
    out.append(static_cast<std::size_t>(count), ' ');
  }
  // The same into room handed out by a TextBuffer, a word of spaces at a
  // time: the room must hold count + 8 bytes.
  void putSpaces(int count, TextCursor& out) {
    if (count <= 0) return;
    if (caretPending_) {
      putAutotype(' ', out);
      --count;
    }
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < n; i += 8) words::store(out.at + i, words::repeated(' '));
    out.at += n;
  }

  // Runs of decoded characters, each the same as one call per character.
  // Between carets the characters pass unchanged and are copied as a block.
  template <class Text>
  void putAutotypeText(std::string_view text, Text& out) {
    putText<Phrases::Autotype>(text, out);
  }
  template <class Text>
  void putPromptText(std::string_view text, Text& out) {
    putText<Phrases::None>(text, out);
  }

  constexpr bool caretPending() const { return caretPending_; }
  // Whether, between two topics, the filter acts from here on as `other`
  // does: a title that is not open plays no part until the next topic of
  // its own sets it anew (startTitle).
  constexpr bool actsBetweenTopicsAs(const CaretFilter& other) const {
    return caretPending_ == other.caretPending_ && blockOpen_ == other.blockOpen_ &&
           (title_ == Title::In) == (other.title_ == Title::In);
  }
  // The escapes that open or close a bold phrase, and those that end one.
  static constexpr bool isBold(char c) { return c == 'B' || c == 'b'; }
  static constexpr bool isNormal(char c) { return c == 'N' || c == 'n'; }

  // Where a long entry that is a topic of its own stands with its title.
  enum class Title : std::uint8_t { Before, In, Done };
  // The whole state, for writers that keep it in a form of their own
  // while they write a text, and hand it back at its end.
  struct State {
    bool caretPending = false;
    bool blockOpen = false;
    Title title = Title::Done;
  };
  constexpr State state() const { return {caretPending_, blockOpen_, title_}; }
  constexpr void setState(State s) {
    caretPending_ = s.caretPending;
    blockOpen_ = s.blockOpen;
    title_ = s.title;
  }

 private:
  // The phrase that bold escapes open and close, by the kind of text: an
  // autotype block, a topic's title, or none.
  enum class Phrases : std::uint8_t { Autotype, Title, None };

  // One character by the caret rules: a caret is held back until the
  // character after it, which makes an escape with it; a bold escape opens
  // the text's phrase, or closes it when it is open, and writes nothing
  // else; ^N closes an open phrase and passes, as every other escape does.
  // In a text without a phrase every escape passes.
  template <Phrases kPhrases, class Text>
  constexpr void put(int c, Text& out) {
    const char ch = static_cast<char>(c);
    if (caretPending_) {
      caretPending_ = false;
      if constexpr (kPhrases != Phrases::None) {
        if (isBold(ch)) {
          markPhrase<kPhrases>(!phraseOpen<kPhrases>(), out);
          return;
        }
        if (phraseOpen<kPhrases>() && isNormal(ch)) markPhrase<kPhrases>(false, out);
      }
      out += '^';
      out += ch;
    } else if (ch == '^') {
      caretPending_ = true;
    } else {
      out += ch;
    }
  }
  template <Phrases kPhrases>
  constexpr bool phraseOpen() const {
    if constexpr (kPhrases == Phrases::Autotype) {
      return blockOpen_;
    } else {
      return title_ == Title::In;
    }
  }
  // Opens the phrase, or closes it. An autotype block is marked "~1" at
  // either end; a title is marked only at its end, "~s", and there is no
  // other after it.
  template <Phrases kPhrases, class Text>
  constexpr void markPhrase(bool open, Text& out) {
    if constexpr (kPhrases == Phrases::Autotype) {
      out += "~1";
      blockOpen_ = open;
    } else {
      if (!open) out += "~s";
      title_ = open ? Title::In : Title::Done;
    }
  }

  template <Phrases kPhrases, class Text>
  void putText(std::string_view text, Text& out) {
    std::size_t i = 0;
    while (i < text.size()) {
      const int c = static_cast<unsigned char>(text[i]);
      if (caretPending_ || c == '^') {
        put<kPhrases>(c, out);
        ++i;
        continue;
      }
      const std::size_t plain =
          lengthWithout(reinterpret_cast<const std::uint8_t*>(text.data() + i), text.size() - i, '^');
      out.append(text.data() + i, plain);
      i += plain;
    }
  }

  bool caretPending_ = false;
  bool blockOpen_ = false;  // an autotype block that a bold escape opened
  Title title_ = Title::Done;
};

}  // namespace ng2orv
