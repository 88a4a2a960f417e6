// The one map of the database that both passes share: the start offset of
// every section, original source files first, then the additional ones in
// the order they are found, closed by the database length as sentinel.
// Section k (from 1) runs from slot k - 1 up to slot k and becomes source
// file k - 1. The table is neither sorted nor deduplicated.
#pragma once

#include <cstdint>
#include <vector>

namespace ng2orv {

class SectionTable {
 public:
  // Empties the table; the menu scan starts here.
  void reset();
  void addMenuFile(std::int64_t offset);
  // Records the original source files and stores the sentinel.
  void closeMenuFiles(std::int64_t length);
  // Inserts a start before the sentinel; returns the new section's source
  // file number.
  int appendSection(std::int64_t offset);

  int count() const { return count_; }
  int menuFileCount() const { return menuFileCount_; }
  std::int64_t slot(int i) const { return addr_[static_cast<std::size_t>(i)]; }
  std::int64_t sectionStart(int k) const { return slot(k - 1); }
  // For k = count() this is the sentinel.
  std::int64_t sectionEnd(int k) const { return slot(k); }

  // Prepares findSection once the table is final.
  void freeze();
  // The highest slot whose start is at or below the offset, from -1 (none)
  // to count() - 1: a source file number. Among equal starts the higher slot
  // wins; the sentinel is never examined.
  int findSection(std::int64_t offset) const;
  // Slots compared by findSection calls so far.
  std::uint64_t probes() const { return probes_; }

 private:
  std::vector<std::int64_t> addr_;
  // suffixMin_[i] is the least start among slots i to count() - 1; it never
  // decreases with i, so the answer is the last i whose value is <= offset.
  std::vector<std::int64_t> suffixMin_;
  int count_ = 0;
  int menuFileCount_ = 0;
  mutable std::uint64_t probes_ = 0;
};

}  // namespace ng2orv
