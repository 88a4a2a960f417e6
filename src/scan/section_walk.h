// The walk over the sections that both passes make: the entry loop of each
// section, the short entry with the classification of its items, the item
// loop that pairs items with the long entries that follow, and the
// end-of-section checks. The scan and the conversion differ only in the
// Pass hooks they hand in, so their byte accounting and their item codes
// cannot differ.
#pragma once

#include <cstdint>
#include <vector>

#include "guide/entries.h"
#include "guide/reader.h"
#include "run/run_error.h"
#include "scan/section_table.h"

namespace ng2orv {

// The code of a short-entry item; written as one character into item lines.
inline constexpr int kLinkNone = 32;  // no long entry
inline constexpr int kLinkHere = 33;  // its long entry follows in this section
// 33 + n: the item's long entry starts additional source file n.
inline constexpr int linkCodeOf(int sourceFile) { return kLinkHere + sourceFile; }

// The rule that classifies an item of a short entry in section k: by its
// target against the section's end only. Items beyond the item count have
// no target and are given a negative one.
enum class ItemPlace { None, Here, Beyond };
inline ItemPlace placeOf(std::int64_t target, std::int64_t sectionEnd) {
  if (target < 0) return ItemPlace::None;
  if (target < sectionEnd) return ItemPlace::Here;
  return ItemPlace::Beyond;
}

// Pass hooks, besides the long-entry hooks of consumeLong:
//   sectionBegin(int k)            before the entry loop of section k
//   shortBegin()                   a short entry begins
//   int beyondItem(int64 target)   an item beyond the section's end: returns
//                                  its source file number
//   itemBegin(int j, int code)     item j's text begins
//   itemChar(int), itemRun(StoredBytes), itemSpaces(int)
//                                  item text
//   shortEnd()                     the short entry's items are all read
//   itemTopic(int code, bool body) the item loop takes the next item; body:
//                                  its long entry follows and is consumed
//   ownTopic()                     a long entry is consumed on its own
//   topicEnd()                     after the long entry of either
//   sectionDone(int k, bool shortSeen)  the section has passed its checks
template <class Pass>
class SectionWalk {
 public:
  SectionWalk(GuideReader& reader, const SectionTable& table, Pass& pass)
      : r_(reader), table_(table), pass_(pass) {}

  // Walks section after section, reading count() afresh at every turn, from
  // the lookahead left by the menus. Stops the run with RunError 2 to 6.
  void run(int lookahead) {
    la_ = lookahead;
    for (k_ = 1; k_ <= table_.count(); ++k_) {
      shortSeen_ = false;
      pass_.sectionBegin(k_);
      while (r_.position() < table_.sectionEnd(k_) && !r_.atEnd()) {
        if (la_ == kShortEntry) {
          shortEntry();
        } else if (la_ == kLongEntry) {
          itemLoop();
        } else {
          raise(RunError::UnrecognisedEntry, k_, la_);
        }
      }
      checkSectionEnd();
      pass_.sectionDone(k_, shortSeen_);
    }
  }

  int section() const { return k_; }
  int lookahead() const { return la_; }

  // Short-entry hooks, kept here: the item records and codes are the
  // walk's own.
  void itemCount(std::int16_t b) {
    targetCount_ = b > 0 ? b : 0;
    if (targets_.size() < static_cast<std::size_t>(targetCount_)) {
      targets_.resize(static_cast<std::size_t>(targetCount_));
    }
  }
  void itemTarget(int j, std::int32_t target) { targets_[static_cast<std::size_t>(j)] = target; }
  void item(int j) {
    const std::int64_t target = j < targetCount_ ? targets_[static_cast<std::size_t>(j)] : -1;
    int code = kLinkNone;
    switch (placeOf(target, table_.sectionEnd(k_))) {
      case ItemPlace::None: code = kLinkNone; break;
      case ItemPlace::Here: code = kLinkHere; break;
      case ItemPlace::Beyond: code = linkCodeOf(pass_.beyondItem(target)); break;
    }
    codes_.push_back(code);
    pass_.itemBegin(j, code);
  }
  void itemChar(int c) { pass_.itemChar(c); }
  void itemRun(StoredBytes text) { pass_.itemRun(text); }
  void itemSpaces(int n) { pass_.itemSpaces(n); }

 private:
  void shortEntry() {
    codes_.clear();
    pass_.shortBegin();
    consumeShortBody(r_, *this);
    nextItem_ = 0;
    shortSeen_ = true;
    pass_.shortEnd();
    la_ = r_.readByte();
    if (r_.atEnd()) {
      itemLoop();
      return;
    }
    if (la_ != kLongEntry) raise(RunError::ShortNotFollowedByLong, k_, la_);
  }

  bool itemsLeft() const { return shortSeen_ && nextItem_ < codes_.size(); }

  // After a short entry, one run accounts for all of its items and consumes
  // one long entry per LinkHere item, whatever entry comes next; a LinkHere
  // item met at the end of the input consumes nothing. A long entry with no
  // item left for it is consumed on its own.
  void itemLoop() {
    do {
      if (itemsLeft()) {
        const int code = codes_[nextItem_++];
        const bool body = code == kLinkHere && !r_.atEnd();
        pass_.itemTopic(code, body);
        if (body) {
          la_ = consumeLong(r_, pass_);
          pass_.topicEnd();
        }
      } else {
        pass_.ownTopic();
        la_ = consumeLong(r_, pass_);
        pass_.topicEnd();
      }
    } while (itemsLeft());
  }

  // The checks apply to the last section as well, whose end is the
  // database length: an entry cut short by the end of the file leaves the
  // position beyond it.
  void checkSectionEnd() const {
    if (table_.sectionEnd(k_) < r_.position()) raise(RunError::SectionLength, k_, la_);
    // The input ended before the section did: a file cut on an entry
    // boundary, or one that shrank while it was read.
    if (r_.atEnd() && r_.position() < table_.sectionEnd(k_)) {
      raise(RunError::SectionNotEnded, k_, la_);
    }
    if (k_ == table_.count() && !r_.atEnd()) raise(RunError::InputNotAtEnd, k_, la_);
    if (itemsLeft()) raise(RunError::ScratchNotAtEnd, k_, la_);
  }

  GuideReader& r_;
  const SectionTable& table_;
  Pass& pass_;
  int la_ = 0;
  int k_ = 0;
  bool shortSeen_ = false;
  std::vector<std::int32_t> targets_;
  int targetCount_ = 0;
  std::vector<int> codes_;  // one per item text met, in order
  std::size_t nextItem_ = 0;
};

// Reads the menus from the first lookahead on; returns the lookahead of the
// first entry that is not a menu entry.
template <class Hooks>
int consumeMenus(GuideReader& r, int lookahead, Hooks& h) {
  while (lookahead == kMenuEntry) lookahead = consumeMenu(r, h);
  return lookahead;
}

// After the menus, `position` must be the first section's start.
inline void checkHeader(const GuideReader& r, const SectionTable& table, int lookahead) {
  if (r.position() != table.sectionStart(1)) raise(RunError::HeaderLength, 0, lookahead);
}

}  // namespace ng2orv
