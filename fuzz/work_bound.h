// The bounds on a run's work that the fuzz target checks, in counts that do
// not depend on the machine. The whole work is held to a*size + b in the
// database's size; since b has to allow for the farthest reading past the
// end of the file, which small files can reach too, each count is also held
// to a tight bound of its own.
#pragma once

#include <bit>
#include <cstdint>

namespace ng2orv::fuzzing {

struct Work {
  std::uint64_t bytesRead = 0;     // asked of the reader, both passes
  std::uint64_t bytesWritten = 0;  // into the output and batch files
  std::uint64_t consoleBytes = 0;  // standard output and the menu echo
  std::uint64_t tableSteps = 0;    // nodes and slots the section table looked at
  std::uint64_t total() const { return bytesRead + bytesWritten + consoleBytes + tableSteps; }
  // Not work of their own: what the table's steps are held to.
  std::uint64_t tableOperations = 0;  // its lookups, searches and inserts
  std::uint64_t tableSlots = 0;       // its final count of slots
};

// Reads. Each pass takes the database strictly forward from its start, so
// the bytes taken from the file are at most twice its size. Past the end a
// pass goes on only as far as the counts of the one entry it is in reach,
// and then stops: the reading position has run beyond the last section's
// end, which stops the run, so only the scan pass gets that far. The
// farthest reach is a short entry whose length A and item count B are
// 32767: 25 bytes of head after the id byte, then the first text byte, and
// 6 x B bytes of item records and the text loop from 6 x B, wrapped to 16
// bits, up to A - 1, which come to 229374 for every B from 27307 up; then
// the count of a run marker met last, and the next id byte. A file shorter
// than its header costs the 378-byte header skip and one read.
inline constexpr std::uint64_t kReadsPerByte = 2;
inline constexpr std::uint64_t kReadsPastEnd = 25 + 1 + 229374 + 1 + 1;

// A database that cannot be read from some offset on, like a bad sector,
// stops the run at the failed read, so such a run reads no more than any
// other.

// Files. Only the conversion pass writes them, and it runs only after a
// scan that read no further than the end, so it reads each byte once. The
// most a byte can write is half a space run: two bytes write up to 255
// spaces. Fixed: the header block's markers and the closing "ngml" line.
inline constexpr std::uint64_t kWrittenPerByte = 128;
inline constexpr std::uint64_t kWrittenFixed = 64;

// Console. Every message beyond the banner and the fixed texts of a run is
// paid for by reads: the most costly is the see-also warning, 31 bytes for
// a prompt's 0 byte read once by each pass; a section's progress lines or
// its report line come to less than 7 bytes per read of its start offset.
inline constexpr std::uint64_t kConsolePerRead = 16;
inline constexpr std::uint64_t kConsoleFixed = 1024;  // about 700 are used

// All work. A byte of the database costs its two reads and at most what it
// makes the run write: a space run's 127.5 bytes; a see-also prompt's 0
// byte, with its link prefix, warning and search, comes to less than 70.
// The section table's steps (bounded below) come to less than 45 per
// lookup in any table of fewer than 2^31 slots: a 0 byte in an item text
// costs the scan one lookup, and an item record of 6 bytes with its text
// byte at most an insert and the six lookups of the item and of the
// section it makes, with that section's lines, less than 100 per byte in
// all. The menus' slots cost no steps until the first additional file.
// Beyond that a run has a fixed cost: the banner and fixed messages, the
// reads past the end above, and the error report of a menu whose item
// count, read as 32767, makes the menu scan take 32766 section starts from
// past the end: one report line of 22 bytes and the digits of its slot
// number each, read from the table's list without a step.
inline constexpr std::uint64_t kWorkPerByte = 130;
inline constexpr std::uint64_t kMenuReportPastEnd =
    22 * 32766 + (10 * 1 + 90 * 2 + 900 * 3 + 9000 * 4 + 22766 * 5);
inline constexpr std::uint64_t kWorkFixed =
    kConsoleFixed + kWrittenFixed + kReadsPastEnd + kMenuReportPastEnd;

// The section table. Its tree never grows deeper than an AVL tree of its
// slots can be, fewer than 1.4405 log2(n + 2) levels for n slots: a lookup
// or a search goes down one path, an insert down one path and back up it,
// so no operation looks at more than 2 x 1.4405 log2(n + 2) + 1 nodes,
// which is at most 3 bit_width(n + 1) + 1. Beyond its operations the table
// looks at each slot once when it makes the menus' slots into a tree and
// once when it is frozen. A tree that a file can drive into a long path
// breaks this bound as soon as the path is a few dozen nodes long,
// whatever else the run does.
inline std::uint64_t tableStepsPerOperation(std::uint64_t slots) {
  return 3 * static_cast<std::uint64_t>(std::bit_width(slots + 1)) + 1;
}
inline bool tableWithinBound(const Work& w) {
  return w.tableSteps <= w.tableOperations * tableStepsPerOperation(w.tableSlots) + 2 * w.tableSlots;
}

inline bool readsWithinBound(const Work& w, std::uint64_t size) {
  return w.bytesRead <= kReadsPerByte * size + kReadsPastEnd;
}
inline bool writesWithinBound(const Work& w, std::uint64_t size) {
  return w.bytesWritten <= kWrittenPerByte * size + kWrittenFixed;
}
inline bool consoleWithinBound(const Work& w) {
  return w.consoleBytes <= kConsolePerRead * w.bytesRead + kConsoleFixed;
}
inline bool workWithinBound(const Work& w, std::uint64_t size) {
  return w.total() <= kWorkPerByte * size + kWorkFixed;
}
inline bool allWithinBounds(const Work& w, std::uint64_t size) {
  return readsWithinBound(w, size) && writesWithinBound(w, size) && consoleWithinBound(w) &&
         tableWithinBound(w) && workWithinBound(w, size);
}

}  // namespace ng2orv::fuzzing
