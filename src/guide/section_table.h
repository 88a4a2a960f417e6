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
  std::int64_t slot(int i) const;
  // The source file number of slot i, 0 <= i < count().
  int fileNumber(int i) const;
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
  void freeze();
  // The first slot that holds an additional source file, or -1.
  int firstAdditionalSlot() const;

  // Nodes and slots looked at by findSection calls so far.
  std::uint64_t probes() const { return probes_; }

 private:
  // While the table grows, its slots are an implicit treap (a tree in slot
  // order, balanced by pseudo-random priorities), so that a slot can be
  // read, inserted or searched in logarithmic time however the additional
  // files fall; a crafted database cannot make the scan quadratic.
  struct Node {
    std::int64_t start;
    int file;
    std::uint32_t priority;
    int left = -1;
    int right = -1;
    int size = 1;
  };
  int sizeOf(int t) const { return t < 0 ? 0 : nodes_[static_cast<std::size_t>(t)].size; }
  Node& node(int t) { return nodes_[static_cast<std::size_t>(t)]; }
  const Node& node(int t) const { return nodes_[static_cast<std::size_t>(t)]; }
  void update(int t);
  void split(int t, int k, int& left, int& right);
  int merge(int a, int b);
  void insertAt(int index, std::int64_t start, int file);
  const Node& at(int index) const;

  std::vector<Node> nodes_;
  int root_ = -1;
  std::uint32_t seed_ = 0x9E3779B9u;

  // After freeze(): the slots as arrays.
  bool frozen_ = false;
  std::vector<std::int64_t> starts_;
  std::vector<int> files_;
  int firstAdditional_ = -1;

  std::int64_t sentinel_ = 0;
  int count_ = 0;
  int menuFileCount_ = 0;
  int nextFile_ = 0;
  // Leading slots whose starts do not descend.
  int ordered_ = 0;
  mutable std::uint64_t probes_ = 0;
};

}  // namespace ng2orv
