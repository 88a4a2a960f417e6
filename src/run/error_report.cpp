/*
 * Turns a failure and the state of the reading into report text. errorMessage words the failure by
 * its code; printErrorReport puts that sentence in a numbered error line and adds the position,
 * the length and the table's slots. Neither changes the table.
 */
#include "run/error_report.h"

#include "guide/layout.h"

namespace ng2orv {

namespace {
// Callers subtract the smaller value from the larger and give the direction by the flag, so no
// minus sign is printed.
std::string bytesToo(std::int64_t amount, bool tooLong) {
  return std::to_string(amount) + (tooLong ? " bytes too long" : " bytes too short");
}
}  // namespace

std::string errorMessage(const RunFailure& failure, std::int64_t position,
                         const SectionTable& table, std::int64_t length) {
  switch (failure.code) {
    case RunError::HeaderLength: {
      // A file shorter than its header has no first section to compare with.
      if (length < kHeaderBytes) return "Header is " + bytesToo(kHeaderBytes - length, false);
      const std::int64_t start = table.slot(0);
      // With a start of 100, position 120 gives "20 bytes too long" and position 90 "10 bytes too
      // short"; an equal position gives "0 bytes too short".
      return "Header is " + (position > start ? bytesToo(position - start, true)
                                              : bytesToo(start - position, false));
    }
    case RunError::ShortNotFollowedByLong:
      return "Section # 0 is not followed by # 1 ( " + std::to_string(failure.lookahead) + " )";
    case RunError::UnrecognisedEntry:
      return "Cannot recognize section # " + std::to_string(failure.lookahead);
    case RunError::SectionLength: {  // and SectionNotEnded
      const std::int64_t end = table.sectionEnd(failure.section);
      return "Section is " + (position > end ? bytesToo(position - end, true)
                                             : bytesToo(end - position, false));
    }
    case RunError::InputNotAtEnd:
      return "Did not reach EOF on input database";
    case RunError::ScratchNotAtEnd:
      return "Did not reach EOF on 'temp' file";
    case RunError::WriteError:
      return "Write error - possibly out of disk space";
  }
  // Reached only by a code without a case above: the report then shows its number and no sentence.
  return {};
}

void printErrorReport(Console& console, const RunFailure& failure, std::int64_t position,
                      const SectionTable& table, std::int64_t length) {
  // In pieces: a table of many sections makes a long report.
  constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
  std::string s = "\n\nERROR " + std::to_string(static_cast<int>(failure.code)) + " !  ";
  s += errorMessage(failure, position, table, length);
  s += "\n\n";
  s += "    Byte number = " + std::to_string(position) + "\n";
  s += "    EOF = " + std::to_string(length) + "\n\n";
  for (int i = 0; i < table.count(); ++i) {
    s += "    addr[" + std::to_string(i) + "] = " + std::to_string(table.slot(i)) + "\n";
    // Tested after a line is added, so a piece can pass 65536 bytes by less than one line.
    if (s.size() >= kPieceBytes) {
      console.out(s);
      s.clear();
    }
  }
  console.out(s);
}

}  // namespace ng2orv
