#include "convert/convert_pass.h"

#include "convert/source_name.h"
#include "convert/text_writer.h"
#include "util/run_error.h"
#include "guide/section_walk.h"

namespace ng2orv {

namespace {

// The staged items of one short entry: one line per item, its place and its
// text as the filter wrote it; lines are taken back in order. The text of an
// item goes through the filter twice on purpose: once into the scratch, and
// again, with the one run-wide filter state, as the title of its block.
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

 private:
  std::vector<Line> lines_;  // kept across entries to reuse their storage
  std::size_t used_ = 0;
  std::size_t next_ = 0;
};


const char kWarning[] = " WARNING - Database error ! ...";

std::string rightAligned(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// Echoes the menus' titles and prompts, raw, straight to the screen, in
// pieces of bounded size: a title may be as long as the file.
struct MenuEcho {
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
  Console& console;
  std::string text;
  void promptTarget(std::int32_t) {}
  void menuChar(int c) {
    text += static_cast<char>(c);
    if (text.size() >= kPieceBytes) menuTextEnd();
  }
  void menuTextEnd() {
    if (!text.empty()) console.echo(text);
    text.clear();
  }
};

class ConvertHooks : public PassHooksBase {
 public:
  ConvertHooks(ChunkTarget& t, ItemScratch& scratch, const WalkPoint& from)
      : t_(t), out_(t.text), scratch_(scratch),
        nextFileNumber_(t.table.menuFileCount() + from.beyondItems), k_(from.section) {}

  void sectionBegin(int k) {
    k_ = k;
    const std::int64_t p = t_.length > 0 ? t_.table.sectionStart(k) * 100 / t_.length : 0;
    t_.console.out(" " + rightAligned(std::to_string(p), 2) + "% complete\n");
    if (k - 1 == t_.table.firstAdditionalSlot()) {
      t_.console.out("\n    ***  ADDITIONAL SOURCE FILES  ***\n\n");
    }
    t_.console.out("    writing to file " + t_.shownBaseName + " ...");
  }
  void sectionDone() { spill(); }

  // Short entries: each item becomes one staged line, and an item beyond
  // the section gets the next additional source file and its "ngc" line.
  // Each item text is a line of its own: a bold phrase ends with it.
  void shortBegin() {
    scratch_.clear();
    item_ = nullptr;
  }
  int beyondItem(std::int64_t) {
    const int n = nextFileNumber_++;
    t_.batch += "ngc " + sourceName(t_.baseName, n) + "\r\n";
    if (t_.batchFile) t_.batchFile->spill();
    return n;
  }
  void itemBegin(ItemLink link) {
    if (item_ != nullptr) t_.filter.endLine(*item_);
    item_ = &scratch_.add(link);
  }
  void itemChar(int c) { t_.filter.putAutotype(c, *item_); }
  void itemRun(StoredBytes text) {
    decoded_.resize(text.size + 16);
    text.decodeTo(decoded_.data());
    t_.filter.putAutotypeText(std::string_view(decoded_.data(), text.size), *item_);
  }
  void itemSpaces(int n) { t_.filter.putSpaces(n, *item_); }
  void shortEnd() { t_.filter.endLine(*item_); }

  // Topic blocks. An item's title is its staged text, filtered once more:
  // a caret pending from the item before completes there.
  void itemTopic(ItemLink link) {
    const ItemScratch::Line& line = scratch_.take();
    t_.filter.putAutotypeText(line.text, out_);
    t_.filter.endLine(out_);
    out_ += "\r\n~s";
    if (link.namesFile()) {
      out_ += "!file: ";
      out_ += sourceName(t_.baseName, link.file);
      out_ += ".ngo\r\n";
    }
    titleText_ = false;
    lineEmpty_ = true;
    spill();
  }
  void ownTopic() {
    titleText_ = true;
    t_.filter.startTitle();
    lineEmpty_ = true;
  }
  // The end of the text is the end of its last line.
  void topicEnd() {
    t_.filter.endLine(out_);
    out_ += "~s\r\n";
    spill();
  }

  // Long-entry text, written by a TextWriter straight into room at the end
  // of the output buffer: a whole text that lies in the reader's buffer at
  // once, or one byte's worth at a time.
  std::size_t wholeText(StoredBytes b, std::size_t t) {
    TextWriter w = textWriter(t);
    const std::size_t stop = w.writeWholeText(b, t);
    textDone(w);
    return stop;
  }

  // Text that is walked byte by byte goes through the same writer, one
  // byte's worth of room at a time.
  void textChar(int c) {
    TextWriter w = textWriter(1);
    w.textChar(c);
    textDone(w);
  }
  void textSpaces(int n) {
    TextWriter w = textWriter(1);
    w.textSpaces(n);
    textDone(w);
  }
  void lineEnd() {
    TextWriter w = textWriter(1);
    w.lineEnd();
    textDone(w);
  }

  // See-also line: "See also: " and the links, each "~1" prompt "~1" with
  // the source file of a target in another section in front.
  void seeAlsoBegin() {
    t_.filter.endLine(out_);
    out_ += "See also: ";
  }
  void seeAlsoTargets(int n) {
    links_.resize(static_cast<std::size_t>(n));
  }
  void linkTarget(int i, std::int32_t target) { links_[static_cast<std::size_t>(i)] = target; }
  void firstLink() {
    link_ = 0;
    linkPrefix();
    out_ += "~1";
  }
  void nextLink() {
    ++link_;
    out_ += "~1 ";
    linkPrefix();
    out_ += "~1";
  }
  void promptChar(int c) { t_.filter.putPrompt(c, out_); }
  void promptRun(StoredBytes text) {
    decoded_.resize(text.size + 16);
    text.decodeTo(decoded_.data());
    t_.filter.putPromptText(std::string_view(decoded_.data(), text.size), out_);
  }
  void linksEnd() { out_ += "~1"; }
  void seeAlsoEnd() { out_ += "\r\n"; }

  std::uint64_t linksToNoSection() const { return linksToNoSection_; }

 private:
  // The text goes on to the output file as it grows, when the chunk is
  // written there at once.
  void spill() {
    if (t_.output) {
      t_.output->spill();
    } else if (out_.size() > t_.keepAtMost) {
      throw ChunkTooLong{};
    }
  }
  TextWriter textWriter(std::size_t t) {
    return TextWriter(t_.filter, titleText_, lineEmpty_, out_, t);
  }
  void textDone(TextWriter& w) {
    w.done();
    spill();  // a line of space runs can come to megabytes
  }

  // The walk reports one link per prompt and at most one per link offset.
  void linkPrefix() {
    const int m = link_ < links_.size() ? t_.table.findSection(links_[link_]) : -1;
    if (m < 0) t_.console.out(kWarning);
    if (m != k_ - 1) {
      if (m < 0) ++linksToNoSection_;
      out_ += sourceName(t_.baseName, m < 0 ? -1 : t_.table.fileNumber(m));
      out_ += ".ngo:";
    }
  }

  ChunkTarget& t_;
  TextBuffer& out_;
  ItemScratch& scratch_;
  std::string* item_ = nullptr;
  int nextFileNumber_;
  int k_ = 0;
  bool titleText_ = false;
  bool lineEmpty_ = true;
  std::vector<std::int32_t> links_;
  std::size_t link_ = 0;
  std::uint64_t linksToNoSection_ = 0;  // written as file -1's
  std::vector<char> decoded_;  // a run of item or prompt text, decoded
};

// The header block: the title and the credit lines, their 0 bytes dropped
// wherever they stand.
struct HeaderCopy {
  TextBuffer& out;
  CaretFilter& filter;
  bool inTitle = true;
  void titleByte(int b) {
    if (b != 0) filter.putAutotype(b, out);
  }
  void creditByte(int b) {
    if (inTitle) {
      filter.endLine(out);
      out += "\r\nCredits:\r\n~s";
      inTitle = false;
    }
    if (b != 0) filter.putAutotype(b, out);
  }
  void creditLineEnd() {
    filter.endLine(out);
    out += "\r\n";
  }
};

void copyHeader(ConvertTarget& t) {
  TextBuffer& out = t.output.text();
  t.reader.rewind();
  out += "...   name   ... ";
  HeaderCopy copy{out, t.filter};
  consumeHeader(t.reader, copy);
  out += "~s\r\n";
}

int echoMenus(ConvertTarget& t) {
  t.console.flushOut();
  MenuEcho echo{t.console, {}};
  const int lookahead = consumeMenus(t.reader, t.reader.readByte(), echo);
  checkHeader(t.reader, t.table, lookahead);
  const int menuFiles = t.table.menuFileCount();
  t.console.out("\nVORSPAL detected " + std::to_string(menuFiles) + " + " +
                std::to_string(t.table.count() - menuFiles) + " source files ...\n\n");
  t.console.out("    writing batch & menu file...");
  return lookahead;
}

}  // namespace

WalkPoint convertHead(ConvertTarget& t) {
  copyHeader(t);
  WalkPoint start;
  start.lookahead = echoMenus(t);
  start.position = t.reader.position();
  return start;
}

std::string shownBaseName(const ConvertTarget& t) {
  return rightAligned(t.console.shown(t.baseName, Console::kOutStream), 8);
}

WalkPoint convertChunk(ChunkTarget& c, const WalkPoint& from, bool sectionStarts,
                       const WalkPoint& until) {
  ItemScratch items;
  ConvertHooks hooks(c, items, from);
  SectionWalk<ConvertHooks> walk(c.reader, c.table, hooks);
  const WalkPoint end = walk.walk(from, sectionStarts, until);
  c.linksToNoSection += hooks.linksToNoSection();
  return end;
}

ConvertResult convertPass(ConvertTarget& t) {
  const WalkPoint start = convertHead(t);
  const std::string shown = shownBaseName(t);
  ChunkTarget whole{t.reader,        t.table,      t.length,  t.baseName, shown, t.output.text(),
                    &t.output,       t.batch.text(), &t.batch, t.console, t.filter};
  convertChunk(whole, start, true, kWalkEnd);
  return {whole.linksToNoSection};
}

}  // namespace ng2orv
