// A guide whose index leads to many additional source files in an order
// of the caller's choice, for runs in which the section table grows large.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ng2orv::testing {

struct IndexGuide {
  std::string bytes;
  // The slots of the final table: the start of the index (the one
  // original source file), the starts of the additional files in the
  // order in which they lie, then the database length.
  std::vector<std::int64_t> slots;
};

// One menu prompt leads to the index: short entries of up to 4000 items,
// each but the last followed by a long entry, then order.size() short
// entries of one item with no target. Item j of the index points at the
// order[j]-th of those short entries, so each of them starts an additional
// source file, inserted into the table as item j is met: file j + 1 lies in
// slot order[j] + 1. `order` is a permutation of 0 to order.size() - 1, and
// not empty. Built with the fixture builder.
IndexGuide indexGuide(const std::vector<int>& order);

// Orders for indexGuide of n targets, n >= 1:
//   Rising         0, 1, ..., n - 1
//   Falling        n - 1, ..., 1, 0
//   BothEnds       0, n - 1, 1, n - 2, ...: each new slot next to the last
//                  one or next to the one before it
//   SeededTreap    the order that makes a treap one long path when its
//                  priorities are drawn from xorshift32 with the fixed seed
//                  0x9E3779B9, one per slot as it is added (the first for
//                  the index): the additional files then lie in the order
//                  of their priorities. The section table was once such a
//                  treap; this order made its scan quadratic and its
//                  recursion as deep as the index was long.
enum class TargetOrder { Rising, Falling, BothEnds, SeededTreap };
std::vector<int> targetOrder(TargetOrder kind, int n);
const char* orderName(TargetOrder kind);

}  // namespace ng2orv::testing
