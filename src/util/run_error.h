// A layout inconsistency, or a write that failed while the output was made,
// stops the run: it travels as one value from the place where it is found
// to the driver, which prints the report once.
#pragma once

namespace ng2orv {

enum class RunError : int {
  HeaderLength = 1,
  ShortNotFollowedByLong = 2,
  UnrecognisedEntry = 3,
  SectionLength = 4,
  // The same code for a section that ends before its end offset: the input
  // ended first, as in a file cut on an entry boundary or one that shrank
  // while it was read. Its message says "too short".
  SectionNotEnded = 4,
  InputNotAtEnd = 5,
  ScratchNotAtEnd = 6,
  WriteError = 7,
};

struct RunFailure {
  RunError code;
  int section;    // section number k where it stopped, 0 before any
  int lookahead;  // the entry id byte held when the pass stopped
};

[[noreturn]] inline void raise(RunError code, int section = 0, int lookahead = 0) {
  throw RunFailure{code, section, lookahead};
}

}  // namespace ng2orv
