// The one map of the database that both passes share: the start offset of
// every section, closed by the database length as sentinel. Section k (from
// 1) runs from slot k - 1 up to slot k.
//
// The menus' source files keep their slots in menu order. An additional
// source file found at target t goes into slot findSection(t) + 1, and the
// slots from there on move up one, so a table that was in order stays in
// order. A slot's index and its source file number differ: the menus' files
// are numbered 0 to menuFileCount() - 1, the additional ones on from there
// in the order in which they are found.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ng2orv {

class SectionTable {
 public:
  // Empties the table, before the menus are read.
  void reset();
  void addMenuFile(std::int64_t offset);
  // Records the original source files and stores the sentinel.
  void closeMenuFiles(std::int64_t length);
  // Inserts the start of an additional source file into slot
  // findSection(offset) + 1; returns its source file number.
  int appendSection(std::int64_t offset);

  int count() const { return count_; }
  int menuFileCount() const { return menuFileCount_; }
  // Slots 0 to count() - 1, then the sentinel.
  std::int64_t slot(int i) const {
    if (frozen_ && i != count_) return starts_[static_cast<std::size_t>(i)];
    return slotOf(i);
  }
  // The source file number of slot i, 0 <= i < count().
  int fileNumber(int i) const {
    if (frozen_) return files_[static_cast<std::size_t>(i)];
    return fileNumberOf(i);
  }
  std::int64_t sectionStart(int k) const { return slot(k - 1); }
  // For k = count() this is the sentinel.
  std::int64_t sectionEnd(int k) const { return slot(k); }

  // The highest slot whose start is at or below the offset, from -1 (none)
  // to count() - 1, searched among the leading slots whose starts do not
  // descend; the sentinel is never searched. Among equal starts the higher
  // slot wins. Only menus whose prompts are out of order make a descent,
  // and inserts never make one.
  int findSection(std::int64_t offset) const;

  // The table is final: lookups need no more than an array from here on.
  // Freezing a frozen table does nothing.
  void freeze();
  // A copy for lookups alone, with counts of its own that go on from this
  // table's: of a frozen table, its arrays without the tree they were made
  // from, which no lookup reads; of any other, the whole table.
  SectionTable lookupCopy() const;
  // The first slot that holds an additional source file, or -1.
  int firstAdditionalSlot() const;

  // Nodes and slots looked at by findSection calls so far.
  std::uint64_t probes() const { return probes_; }
  // The table's whole work so far, in nodes and slots looked at: by every
  // lookup, search and insert, and once per slot when the slots are made
  // into a tree and when the table is frozen. Kept across reset().
  std::uint64_t steps() const { return steps_; }
  // The lookups, searches and inserts among those steps: each looks at no
  // more than 2 x 1.4405 log2(count() + 2) + 1 nodes or slots (see below).
  // Reads of a slot that take no step (the list, the frozen arrays) are
  // not counted. Kept across reset().
  std::uint64_t operations() const { return operations_; }

 private:
  // Node i holds the start of source file i: the files are numbered in the
  // order in which they are added, so a node needs no file number of its
  // own. Until the first additional file the nodes are a list in slot
  // order, read directly and searched by halving. The first additional
  // file links them into a tree of the slots in slot order, keyed by
  // position (the count of slots before a node), and every slot added from
  // then on is inserted into that tree.
  //
  // The tree is an AVL tree: the heights of a node's two subtrees differ by
  // at most one, restored by rotations on the way back up from an insert.
  // Its shape follows from its own rule and the sequence of inserts alone,
  // so a run is the same on every machine, and no order of the targets can
  // make it deep: a tree of n nodes has fewer than 1.4405 log2(n + 2)
  // levels (23 for 100,000 slots, 44 below 2^31). A lookup or a search goes
  // down one path, an insert down one path and back up it. Every walk over
  // the tree is a loop; a path is kept in a fixed array of kMaxLevels.
  //
  // A node takes 24 bytes; freezing adds 12 per slot for the arrays.
  struct Node {
    std::int64_t start;
    int left = -1;
    int right = -1;
    int before = 0;  // slots in the left subtree
    int height = 1;  // levels of the subtree from this node down
  };
  static_assert(sizeof(Node) == 24);
  static constexpr int kMaxLevels = 64;

  Node& node(int t) { return nodes_[static_cast<std::size_t>(t)]; }
  const Node& node(int t) const { return nodes_[static_cast<std::size_t>(t)]; }
  std::int64_t slotOf(int i) const;
  int fileNumberOf(int i) const;
  int heightOf(int t) const { return t < 0 ? 0 : node(t).height; }
  void linkMenuFiles();
  // Inserts node `fresh` into the gap after the last slot for which
  // goesRight(node, index) holds: a predicate that holds on a leading
  // stretch of the slots. Returns the number of nodes passed on the way
  // down.
  template <class GoesRight>
  int insertNode(int fresh, GoesRight goesRight);
  int rebalance(int t);
  int rotateLeft(int t);
  int rotateRight(int t);
  void setHeight(int t);
  // The node at slot index, 0 <= index < count_.
  int at(int index) const;
  // Calls f(node) on the nodes in slot order until it returns false.
  template <class F>
  void walkInOrder(F f) const;

  std::vector<Node> nodes_;
  int root_ = -1;
  bool linked_ = false;  // the nodes form the tree rooted at root_

  // After freeze(): the slots as arrays, which the table's lookup copies
  // share; read through the two pointers into them.
  struct Frozen {
    std::vector<std::int64_t> starts;
    std::vector<int> files;
  };
  bool frozen_ = false;
  std::shared_ptr<const Frozen> frozenArrays_;
  const std::int64_t* starts_ = nullptr;
  const int* files_ = nullptr;
  int firstAdditional_ = -1;

  std::int64_t sentinel_ = 0;
  int count_ = 0;
  int menuFileCount_ = 0;
  // Leading slots whose starts do not descend.
  int ordered_ = 0;
  // The slot that the last search of the frozen table found: the next
  // one mostly finds it again, and it is looked at first.
  mutable int lastFound_ = -1;
  // The slot of the tree that slotOf read last, its start and the steps
  // its lookup took; -1 once the tree has changed.
  mutable int seenSlot_ = -1;
  mutable std::int64_t seenStart_ = 0;
  mutable std::uint64_t seenSteps_ = 0;
  mutable std::uint64_t probes_ = 0;
  mutable std::uint64_t steps_ = 0;
  mutable std::uint64_t operations_ = 0;
};

}  // namespace ng2orv
