// Large, realistic guides for the benchmark, made with the fixture builder
// one piece at a time so that memory stays small whatever the size.
//
// Layout of a guide: the header, a run of menu entries whose prompts point
// at the original source files, the sections of the original source files,
// then the additional source files, each of which is reached from exactly
// one short-entry item of an original source file, in ascending order.
// Every section holds a few long entries of its own (topics without an item
// title), then short entries with dozens of items, each followed by the long
// entries of its items. Texts have space runs, caret escapes, empty lines
// and line-drawing characters; many long entries have see-also links into
// their own section and into others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ng2orv::bench {

class LargeGuide {
 public:
  // Plans a guide of about `targetBytes` bytes (at least a few kilobytes).
  // The plan builds every piece once to learn its size; nothing is kept but
  // the section starts.
  explicit LargeGuide(std::int64_t targetBytes, std::uint64_t seed = 1);

  // The exact size the guide will have.
  std::int64_t bytes() const { return total_; }
  int sections() const { return static_cast<int>(starts_.size()); }
  int additionalFiles() const { return additional_; }

  // Builds the guide again, piece by piece, and writes it to `path`, through
  // to the disk. False when the file cannot be written in full.
  bool write(const std::string& path) const;

 private:
  // The bytes of one piece. Piece 0 is the header and the menus; piece s
  // (from 1) is section s. `starts` holds the start of every section (all
  // zero while planning: the size of a piece does not depend on them).
  std::string piece(int s, const std::vector<std::int64_t>& starts,
                    std::int64_t budget) const;
  std::string menusPiece(const std::vector<std::int64_t>& starts) const;

  std::uint64_t seed_;
  int menuFiles_ = 0;
  int additional_ = 0;
  std::vector<std::int64_t> starts_;   // section starts, in table order
  std::vector<std::int64_t> budgets_;  // the size aimed at for each section
  std::int64_t total_ = 0;
};

// Long-entry texts as the guides hold them (decoded: lines each ended by a
// 0 byte, runs of spaces as 0xFF and a count), about `bytes` of them in
// all, for timing the writing of texts alone.
std::vector<std::string> longTexts(std::size_t bytes, std::uint64_t seed = 1);

}  // namespace ng2orv::bench
