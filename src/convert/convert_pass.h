// The second pass: the header block, the menu echo and announcement, and the
// walk over the finished section table that writes the topic blocks and the
// "ngc" lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/caret_filter.h"
#include "guide/reader.h"
#include "util/file_writer.h"
#include "util/run_io.h"
#include "guide/section_table.h"
#include "guide/section_walk.h"

namespace ng2orv {

struct ConvertTarget {
  GuideReader& reader;
  const SectionTable& table;  // final and frozen
  std::int64_t length;        // the database length
  const std::string& baseName;
  FileWriter& output;
  FileWriter& batch;
  Console& console;
  CaretFilter& filter;  // run-wide
  // Once the conversion has succeeded and before its success message: closes
  // the files, printing the failure in place of the message and returning
  // false when they could not be written in full. May be empty.
  std::function<bool()> closeFiles;
};

// The staged items of one short entry: one line per item, its code and its
// text as the filter wrote it. Lines are taken back in order.
class ItemScratch {
 public:
  struct Line {
    ItemLink link;
    std::string text;
  };
  void clear() {
    used_ = 0;
    next_ = 0;
  }
  std::string& add(ItemLink link) {
    if (used_ == lines_.size()) lines_.emplace_back();
    Line& line = lines_[used_++];
    line.link = link;
    line.text.clear();
    return line.text;
  }
  bool atEnd() const { return next_ == used_; }
  const Line& take() { return lines_[next_++]; }
  // The lines in the item-line form: code, "short:", text, CR LF. The code
  // is " " for no long entry, "!" for one that follows, the character
  // 33 + n for additional source file n, and "<n>" for a long entry in the
  // earlier source file n.
  std::string itemLines() const;

 private:
  std::vector<Line> lines_;  // kept across entries to reuse their storage
  std::size_t used_ = 0;
  std::size_t next_ = 0;
};

// Runs copyHeader, echoMenus and convertSections, then closeFiles; prints
// the success message and returns true unless closeFiles fails. Stops the
// run with RunError 1 to 7. `scratch` is exposed for tests and may be null.
bool convertPass(ConvertTarget& target, ItemScratch* scratch = nullptr);

}  // namespace ng2orv
