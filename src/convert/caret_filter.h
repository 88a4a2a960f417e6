// The one way by which text characters of the database reach a file. A
// caret followed by upper-case B marks bold; every other caret escape passes
// unchanged. The state is run-wide: a caret held back by one call is
// completed by the next call of either operation, whatever it writes to.
#pragma once

#include <string>

namespace ng2orv {

class CaretFilter {
 public:
  // Both escapes of a bold phrase become "~1", the autotype marker.
  void putAutotype(int c, std::string& out) {
    const char ch = static_cast<char>(c);
    if (caretPending_) {
      caretPending_ = false;
      if (ch == 'B') {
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
  void putTitle(int c, std::string& out) {
    const char ch = static_cast<char>(c);
    if (caretPending_) {
      caretPending_ = false;
      if (ch == 'B') {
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

  void putSpaces(int count, std::string& out) {
    for (int i = 0; i < count; ++i) putAutotype(' ', out);
  }

  bool caretPending() const { return caretPending_; }

 private:
  bool caretPending_ = false;
  bool boldOpen_ = false;  // putTitle only: a caret-B has not yet been paired
};

}  // namespace ng2orv
