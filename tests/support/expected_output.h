// What the output file holds around the topic blocks, for tests that
// compare it whole.
#pragma once

#include <initializer_list>
#include <string>

namespace ng2orv::testing {

// The header block of a guide whose title and credit lines are empty.
inline const std::string kEmptyHeader = "...   name   ... \r\nCredits:\r\n~s\r\n\r\n\r\n\r\n\r\n~s\r\n";

// The lines, each ended by CR LF.
inline std::string lines(std::initializer_list<const char*> ls) {
  std::string s;
  for (const char* l : ls) s += std::string(l) + "\r\n";
  return s;
}

}  // namespace ng2orv::testing
