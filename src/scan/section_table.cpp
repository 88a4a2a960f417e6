/*
 * Keeps section starts in the order they are added, the sentinel behind them, and looks offsets up
 * by a backward scan until freeze() has built the suffix minima for a binary search.
 */
#include "scan/section_table.h"

#include <algorithm>

namespace ng2orv {

void SectionTable::reset() {
  addr_.clear();
  suffixMin_.clear();
  count_ = 0;
  menuFileCount_ = 0;
}

void SectionTable::addMenuFile(std::int64_t offset) {
  addr_.resize(static_cast<std::size_t>(count_));
  addr_.push_back(offset);
  ++count_;
}

void SectionTable::closeMenuFiles(std::int64_t length) {
  menuFileCount_ = count_;
  addr_.resize(static_cast<std::size_t>(count_));
  addr_.push_back(length);
}

int SectionTable::appendSection(std::int64_t offset) {
  const int n = count_;
  // Needs the sentinel from closeMenuFiles() in place: on an empty vector, end() - 1 is undefined.
  addr_.insert(addr_.end() - 1, offset);
  ++count_;
  return n;
}

void SectionTable::freeze() {
  suffixMin_.assign(addr_.begin(), addr_.begin() + count_);
  // Starts 10, 50, 30 give minima 10, 30, 30: offset 40 then finds slot 2, offset 20 slot 0.
  for (int i = count_ - 2; i >= 0; --i) {
    const auto u = static_cast<std::size_t>(i);
    suffixMin_[u] = std::min(suffixMin_[u], suffixMin_[u + 1]);
  }
}

int SectionTable::findSection(std::int64_t offset) const {
  // A size mismatch means slots were added that the minima do not cover.
  if (static_cast<int>(suffixMin_.size()) != count_) {
    int m = count_ - 1;
    while (m >= 0 && offset < slot(m)) {
      ++probes_;
      --m;
    }
    return m;
  }
  int lo = 0;
  int hi = count_;  // answer + 1 lies in [lo, hi]
  while (lo < hi) {
    ++probes_;
    const int mid = lo + (hi - lo) / 2;
    if (suffixMin_[static_cast<std::size_t>(mid)] <= offset) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo - 1;
}

}  // namespace ng2orv
