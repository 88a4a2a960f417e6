#include "guide/section_table.h"

#include <algorithm>
#include <bit>

namespace ng2orv {

void SectionTable::reset() {
  nodes_.clear();
  root_ = -1;
  frozen_ = false;
  starts_.clear();
  files_.clear();
  firstAdditional_ = -1;
  sentinel_ = 0;
  count_ = 0;
  menuFileCount_ = 0;
  nextFile_ = 0;
  ordered_ = 0;
}

void SectionTable::addMenuFile(std::int64_t offset) {
  insertAt(count_, offset, count_);
  ++count_;
}

void SectionTable::closeMenuFiles(std::int64_t length) {
  menuFileCount_ = count_;
  nextFile_ = count_;
  sentinel_ = length;
  ordered_ = count_ == 0 ? 0 : 1;
  std::int64_t previous = count_ == 0 ? 0 : slot(0);
  while (ordered_ < count_) {
    const std::int64_t start = slot(ordered_);
    if (start < previous) break;
    previous = start;
    ++ordered_;
  }
}

int SectionTable::appendSection(std::int64_t offset) {
  const int index = findSection(offset) + 1;
  const int file = nextFile_++;
  insertAt(index, offset, file);
  ++count_;
  // The new start lies between its neighbours in the ordered run, or ends
  // it just before a descent: the run grows by one.
  ++ordered_;
  return file;
}

std::int64_t SectionTable::slot(int i) const {
  if (i == count_) return sentinel_;
  if (frozen_) return starts_[static_cast<std::size_t>(i)];
  return at(i).start;
}

int SectionTable::fileNumber(int i) const {
  if (frozen_) return files_[static_cast<std::size_t>(i)];
  return at(i).file;
}

int SectionTable::findSection(std::int64_t offset) const {
  if (frozen_) {
    const auto first = starts_.begin();
    const auto last = first + ordered_;
    const auto it = std::upper_bound(first, last, offset);
    probes_ += static_cast<std::uint64_t>(std::bit_width(static_cast<unsigned>(ordered_)));
    return static_cast<int>(it - first) - 1;
  }
  // The predicate "in the ordered run and at or below the offset" holds for
  // a leading stretch of the slots: find the last slot of that stretch.
  int found = -1;
  int base = 0;
  int t = root_;
  while (t >= 0) {
    ++probes_;
    const Node& n = node(t);
    const int index = base + sizeOf(n.left);
    if (index < ordered_ && n.start <= offset) {
      found = index;
      base = index + 1;
      t = n.right;
    } else {
      t = n.left;
    }
  }
  return found;
}

void SectionTable::freeze() {
  starts_.clear();
  files_.clear();
  starts_.reserve(static_cast<std::size_t>(count_));
  files_.reserve(static_cast<std::size_t>(count_));
  // In-order walk without recursion.
  std::vector<int> stack;
  int t = root_;
  while (t >= 0 || !stack.empty()) {
    while (t >= 0) {
      stack.push_back(t);
      t = node(t).left;
    }
    t = stack.back();
    stack.pop_back();
    starts_.push_back(node(t).start);
    files_.push_back(node(t).file);
    t = node(t).right;
  }
  firstAdditional_ = -1;
  for (int i = 0; i < count_; ++i) {
    if (files_[static_cast<std::size_t>(i)] >= menuFileCount_) {
      firstAdditional_ = i;
      break;
    }
  }
  frozen_ = true;
}

int SectionTable::firstAdditionalSlot() const {
  if (frozen_) return firstAdditional_;
  for (int i = 0; i < count_; ++i) {
    if (fileNumber(i) >= menuFileCount_) return i;
  }
  return -1;
}

void SectionTable::update(int t) {
  Node& n = node(t);
  n.size = 1 + sizeOf(n.left) + sizeOf(n.right);
}

// The first k slots of tree t go to `left`, the rest to `right`.
void SectionTable::split(int t, int k, int& left, int& right) {
  if (t < 0) {
    left = right = -1;
    return;
  }
  const int leftSize = sizeOf(node(t).left);
  if (leftSize < k) {
    int rest = -1;
    split(node(t).right, k - leftSize - 1, rest, right);
    node(t).right = rest;
    left = t;
  } else {
    int front = -1;
    split(node(t).left, k, left, front);
    node(t).left = front;
    right = t;
  }
  update(t);
}

int SectionTable::merge(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  if (node(a).priority > node(b).priority) {
    node(a).right = merge(node(a).right, b);
    update(a);
    return a;
  }
  node(b).left = merge(a, node(b).left);
  update(b);
  return b;
}

void SectionTable::insertAt(int index, std::int64_t start, int file) {
  frozen_ = false;
  // xorshift32: the same priorities on every run and every machine.
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  nodes_.push_back(Node{start, file, seed_});
  const int fresh = static_cast<int>(nodes_.size()) - 1;
  int left = -1;
  int right = -1;
  split(root_, index, left, right);
  root_ = merge(merge(left, fresh), right);
}

const SectionTable::Node& SectionTable::at(int index) const {
  int t = root_;
  while (true) {
    const Node& n = node(t);
    const int leftSize = sizeOf(n.left);
    if (index < leftSize) {
      t = n.left;
    } else if (index == leftSize) {
      return n;
    } else {
      index -= leftSize + 1;
      t = n.right;
    }
  }
}

}  // namespace ng2orv
