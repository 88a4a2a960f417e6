#include "guide/section_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>
#include <utility>

namespace ng2orv {

template <class GoesRight>
int SectionTable::insertNode(int fresh, GoesRight goesRight) {
  // The path down to the gap, and at each level whether it went right. An
  // AVL tree of fewer than 2^31 nodes has at most 44 levels, so the path
  // fits.
  std::array<int, kMaxLevels> path;
  std::uint64_t wentRight = 0;
  int depth = 0;
  int base = 0;
  int t = root_;
  while (t >= 0) {
    const Node& n = node(t);
    const int index = base + n.before;
    // Balance keeps the tree far lower; a tree that was not balanced must
    // stop the run here, not overrun the path.
    if (depth == kMaxLevels) std::abort();
    path[static_cast<std::size_t>(depth)] = t;
    if (goesRight(n, index)) {
      wentRight |= std::uint64_t{1} << depth;
      base = index + 1;
      t = n.right;
    } else {
      t = n.left;
    }
    ++depth;
  }
  // Back up the path: each node takes the subtree below it, which a
  // rotation may have given a new top, and is balanced in turn.
  int child = fresh;
  for (int d = depth - 1; d >= 0; --d) {
    const int p = path[static_cast<std::size_t>(d)];
    Node& n = node(p);
    if ((wentRight >> d) & 1) {
      n.right = child;
    } else {
      n.left = child;
      ++n.before;
    }
    child = rebalance(p);
  }
  root_ = child;
  // Down, the new node, and up again.
  steps_ += 2 * static_cast<std::uint64_t>(depth) + 1;
  return depth;
}

template <class F>
void SectionTable::walkInOrder(F f) const {
  // The nodes above the current one whose slots come after it: at most one
  // per level.
  std::array<int, kMaxLevels> above;
  int pending = 0;
  std::uint64_t looked = 0;
  int t = root_;
  while (t >= 0 || pending > 0) {
    while (t >= 0) {
      if (pending == kMaxLevels) std::abort();
      above[static_cast<std::size_t>(pending++)] = t;
      t = node(t).left;
    }
    t = above[static_cast<std::size_t>(--pending)];
    ++looked;
    if (!f(t)) break;
    t = node(t).right;
  }
  steps_ += looked;
}

void SectionTable::reset() {
  seenSlot_ = -1;
  nodes_.clear();
  root_ = -1;
  linked_ = false;
  frozen_ = false;
  frozenArrays_.reset();
  starts_ = nullptr;
  files_ = nullptr;
  firstAdditional_ = -1;
  sentinel_ = 0;
  count_ = 0;
  menuFileCount_ = 0;
  ordered_ = 0;
}

void SectionTable::addMenuFile(std::int64_t offset) {
  seenSlot_ = -1;
  frozen_ = false;
  nodes_.push_back(Node{offset});
  const int fresh = count_++;
  if (linked_) {
    ++operations_;
    insertNode(fresh, [](const Node&, int) { return true; });
  }
}

void SectionTable::closeMenuFiles(std::int64_t length) {
  menuFileCount_ = count_;
  sentinel_ = length;
  ordered_ = 0;
  std::int64_t previous = std::numeric_limits<std::int64_t>::min();
  const auto inOrder = [&](int t) {
    const std::int64_t start = node(t).start;
    if (start < previous) return false;
    previous = start;
    ++ordered_;
    return true;
  };
  if (linked_) {
    walkInOrder(inOrder);
  } else {
    for (int i = 0; i < count_ && inOrder(i); ++i) {
    }
  }
}

int SectionTable::appendSection(std::int64_t offset) {
  seenSlot_ = -1;
  linkMenuFiles();
  frozen_ = false;
  ++operations_;
  nodes_.push_back(Node{offset});
  const int fresh = count_++;
  // The gap after the last slot that findSection(offset) would accept,
  // found by the same descent.
  probes_ += static_cast<std::uint64_t>(insertNode(fresh, [this, offset](const Node& n, int index) {
    return index < ordered_ && n.start <= offset;
  }));
  // The new start lies between its neighbours in the ordered run, or ends
  // it just before a descent: the run grows by one.
  ++ordered_;
  return fresh;
}

std::int64_t SectionTable::slotOf(int i) const {
  if (i == count_) return sentinel_;
  if (frozen_) return starts_[static_cast<std::size_t>(i)];
  if (!linked_) return node(i).start;
  // The walk asks for the end of its section after every entry: the slot
  // looked up last is kept until the tree changes, and counted as the
  // lookup it stands for.
  if (i != seenSlot_) {
    const std::uint64_t before = steps_;
    seenStart_ = node(at(i)).start;
    seenSlot_ = i;
    seenSteps_ = steps_ - before;
    return seenStart_;
  }
  ++operations_;
  steps_ += seenSteps_;
  return seenStart_;
}

int SectionTable::fileNumberOf(int i) const {
  if (frozen_) return files_[static_cast<std::size_t>(i)];
  if (!linked_) return i;
  return at(i);
}

int SectionTable::findSection(std::int64_t offset) const {
  if (frozen_ || !linked_) {
    // By halving, over the slots in slot order.
    ++operations_;
    const auto looked = static_cast<std::uint64_t>(std::bit_width(static_cast<unsigned>(ordered_)));
    probes_ += looked;
    steps_ += looked;
    if (frozen_) {
      // The same slot as the search finds: the last at or below the
      // offset among the ordered ones.
      const int last = lastFound_;
      if (last >= 0 && last < ordered_ && starts_[static_cast<std::size_t>(last)] <= offset &&
          (last + 1 == ordered_ || starts_[static_cast<std::size_t>(last) + 1] > offset)) {
        return last;
      }
      const std::int64_t* const first = starts_;
      lastFound_ = static_cast<int>(std::upper_bound(first, first + ordered_, offset) - first) - 1;
      return lastFound_;
    }
    const auto first = nodes_.begin();
    return static_cast<int>(std::ranges::upper_bound(first, first + ordered_, offset, {},
                                                     &Node::start) -
                            first) -
           1;
  }
  ++operations_;
  // The predicate "in the ordered run and at or below the offset" holds for
  // a leading stretch of the slots: find the last slot of that stretch.
  std::uint64_t looked = 0;
  int found = -1;
  int base = 0;
  int t = root_;
  while (t >= 0) {
    ++looked;
    const Node& n = node(t);
    const int index = base + n.before;
    if (index < ordered_ && n.start <= offset) {
      found = index;
      base = index + 1;
      t = n.right;
    } else {
      t = n.left;
    }
  }
  probes_ += looked;
  steps_ += looked;
  return found;
}

void SectionTable::freeze() {
  if (frozen_) return;
  auto arrays = std::make_shared<Frozen>();
  arrays->starts.reserve(static_cast<std::size_t>(count_));
  arrays->files.reserve(static_cast<std::size_t>(count_));
  const auto keep = [this, &arrays](int t) {
    arrays->starts.push_back(node(t).start);
    arrays->files.push_back(t);
    return true;
  };
  if (linked_) {
    walkInOrder(keep);
  } else {
    for (int i = 0; i < count_; ++i) keep(i);
    steps_ += static_cast<std::uint64_t>(count_);
  }
  starts_ = arrays->starts.data();
  files_ = arrays->files.data();
  frozenArrays_ = std::move(arrays);
  firstAdditional_ = -1;
  for (int i = 0; i < count_; ++i) {
    if (files_[static_cast<std::size_t>(i)] >= menuFileCount_) {
      firstAdditional_ = i;
      break;
    }
  }
  frozen_ = true;
}

SectionTable SectionTable::lookupCopy() const {
  if (!frozen_) return *this;
  SectionTable copy;
  copy.root_ = root_;
  copy.linked_ = linked_;
  copy.frozen_ = true;
  copy.frozenArrays_ = frozenArrays_;
  copy.starts_ = starts_;
  copy.files_ = files_;
  copy.firstAdditional_ = firstAdditional_;
  copy.sentinel_ = sentinel_;
  copy.count_ = count_;
  copy.menuFileCount_ = menuFileCount_;
  copy.ordered_ = ordered_;
  copy.lastFound_ = lastFound_;
  copy.probes_ = probes_;
  copy.steps_ = steps_;
  copy.operations_ = operations_;
  return copy;
}

int SectionTable::firstAdditionalSlot() const {
  if (frozen_) return firstAdditional_;
  if (!linked_) return count_ > menuFileCount_ ? menuFileCount_ : -1;
  int slot = 0;
  int found = -1;
  walkInOrder([&](int t) {
    if (t >= menuFileCount_) {
      found = slot;
      return false;
    }
    ++slot;
    return true;
  });
  return found;
}

// The menus' slots as a tree of the least height: the middle slot of every
// range at its top, the slots before it to the left, those after it to the
// right. A range of m slots then takes bit_width(m) levels, and the two
// halves of a range differ by at most one slot, so by at most one level.
void SectionTable::linkMenuFiles() {
  if (linked_) return;
  linked_ = true;
  const auto middle = [](int lo, int hi) { return lo < hi ? lo + (hi - lo) / 2 : -1; };
  root_ = middle(0, count_);
  // Ranges still to be linked, at most one per level and one more.
  std::array<std::pair<int, int>, kMaxLevels> ranges;
  int pending = 0;
  if (count_ > 0) ranges[static_cast<std::size_t>(pending++)] = {0, count_};
  while (pending > 0) {
    const auto [lo, hi] = ranges[static_cast<std::size_t>(--pending)];
    const int mid = middle(lo, hi);
    Node& n = node(mid);
    n.left = middle(lo, mid);
    n.right = middle(mid + 1, hi);
    n.before = mid - lo;
    n.height = static_cast<int>(std::bit_width(static_cast<unsigned>(hi - lo)));
    if (n.right >= 0) ranges[static_cast<std::size_t>(pending++)] = {mid + 1, hi};
    if (n.left >= 0) ranges[static_cast<std::size_t>(pending++)] = {lo, mid};
  }
  steps_ += static_cast<std::uint64_t>(count_);
}

// Node t's subtrees are balanced AVL trees whose heights differ by at most
// two: returns the top of the balanced subtree that takes t's place.
int SectionTable::rebalance(int t) {
  const Node& n = node(t);
  const int hl = heightOf(n.left);
  const int hr = heightOf(n.right);
  if (hl > hr + 1) {
    const Node& l = node(n.left);
    if (heightOf(l.left) < heightOf(l.right)) node(t).left = rotateLeft(n.left);
    return rotateRight(t);
  }
  if (hr > hl + 1) {
    const Node& r = node(n.right);
    if (heightOf(r.right) < heightOf(r.left)) node(t).right = rotateRight(n.right);
    return rotateLeft(t);
  }
  setHeight(t);
  return t;
}

// t's left child becomes the top, t its right child.
int SectionTable::rotateRight(int t) {
  Node& n = node(t);
  const int l = n.left;
  Node& top = node(l);
  n.left = top.right;
  top.right = t;
  n.before -= top.before + 1;
  setHeight(t);
  setHeight(l);
  return l;
}

// t's right child becomes the top, t its left child.
int SectionTable::rotateLeft(int t) {
  Node& n = node(t);
  const int r = n.right;
  Node& top = node(r);
  n.right = top.left;
  top.left = t;
  top.before += n.before + 1;
  setHeight(t);
  setHeight(r);
  return r;
}

void SectionTable::setHeight(int t) {
  Node& n = node(t);
  n.height = 1 + std::max(heightOf(n.left), heightOf(n.right));
}

int SectionTable::at(int index) const {
  ++operations_;
  std::uint64_t looked = 0;
  int t = root_;
  while (true) {
    ++looked;
    const Node& n = node(t);
    if (index < n.before) {
      t = n.left;
    } else if (index == n.before) {
      break;
    } else {
      index -= n.before + 1;
      t = n.right;
    }
  }
  steps_ += looked;
  return t;
}

}  // namespace ng2orv
