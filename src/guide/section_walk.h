// The walk over the sections that both passes make: the entry loop of each
// section, the short entry with the classification of its items, the item
// loop that pairs items with the long entries that follow, and the
// end-of-section checks. The scan and the conversion differ only in the
// Pass hooks they hand in, so their byte accounting and their item places
// cannot differ.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <vector>

#include "guide/entries.h"
#include "guide/reader.h"
#include "util/run_error.h"
#include "guide/section_table.h"

namespace ng2orv {

// Where the long entry of a short-entry item lies, found by its target t
// against the short entry's own offset s and the end of its section k:
//   None    t < 0, or t before every section: no long entry
//   Back    0 <= t < s: in the source file of the slot that holds t
//   Here    s <= t < sectionEnd(k): it follows in this section
//   Beyond  t >= sectionEnd(k): it starts an additional source file
// Items beyond the item count have no target and are given a negative one.
//
// One Here target starts an additional source file as well: a short entry
// that an item points at, past the end of the item's own short entry and
// past every Here target met so far in the section (the index of a guide
// without menus, whose items lead to further indexes). The scan, which
// grows the table, looks at the entry there and makes it the section's new
// end; the conversion then finds it Beyond in the final table.
enum class ItemPlace { None, Here, Beyond, Back };
inline ItemPlace placeOf(std::int64_t target, std::int64_t shortStart, std::int64_t sectionEnd) {
  if (target < 0) return ItemPlace::None;
  if (target < shortStart) return ItemPlace::Back;
  if (target < sectionEnd) return ItemPlace::Here;
  return ItemPlace::Beyond;
}

// An item's place, and for Back and Beyond the source file number that
// holds its long entry.
struct ItemLink {
  ItemPlace place = ItemPlace::None;
  int file = -1;
  bool namesFile() const { return place == ItemPlace::Back || place == ItemPlace::Beyond; }
};

// The hooks of a pass over the sections, besides the long-entry hooks:
//   sectionBegin(k)           before the entry loop of section k
//   shortBegin()              a short entry begins
//   int beyondItem(target)    an item beyond the section's end: returns its
//                             source file number (no default: every pass
//                             numbers the additional files)
//   itemBegin(link)           an item's text begins
//   itemChar(c), itemRun(stored), itemSpaces(n)
//                             item text
//   shortEnd()                the short entry's items are all read
//   itemTopic(link)           the item loop takes the next item; its long
//                             entry follows when it is Here and the input
//                             has not ended
//   ownTopic()                a long entry is consumed on its own
//   topicEnd()                after the long entry of either
//   sectionDone()             the section has passed its checks
// A pass that declares kLooksAtTargets = true has the entry at a Here
// target looked at, as above.
template <class Pass>
concept LooksAtTargets = requires { requires Pass::kLooksAtTargets; };

// Where the walk stands at the top of a section's entry loop with no item
// left to pair: the section, the offset of the lookahead byte (the reader's
// position), the lookahead, and how many items beyond their section's end
// the walk has met so far. From such a point on, the walk depends on
// nothing before it but these; a walk can start there and stop there.
struct WalkPoint {
  int section = 1;
  std::int64_t position = -1;
  int lookahead = 0;
  int beyondItems = 0;
  bool operator==(const WalkPoint&) const = default;
  // This point is at or past `other`, in the order of the walk.
  bool reaches(const WalkPoint& other) const {
    return section > other.section || (section == other.section && position >= other.position);
  }
};
// A point no walk reaches.
inline constexpr WalkPoint kWalkEnd{std::numeric_limits<int>::max(), 0, 0, 0};

// A pass that has loopTop(point) is told every such point.
template <class Pass>
concept WatchesLoopTops = requires(Pass& p, const WalkPoint& point) { p.loopTop(point); };

template <class Pass>
concept PassHooks = LongEntryHooks<Pass> &&
    requires(Pass& p, int k, std::int64_t target, ItemLink link, StoredBytes text) {
      p.sectionBegin(k);
      p.shortBegin();
      { p.beyondItem(target) } -> std::same_as<int>;
      p.itemBegin(link);
      p.itemChar(k);
      p.itemRun(text);
      p.itemSpaces(k);
      p.shortEnd();
      p.itemTopic(link);
      p.ownTopic();
      p.topicEnd();
      p.sectionDone();
    };
struct PassHooksBase : LongEntryHooksBase {
  void sectionBegin(int) {}
  void shortBegin() {}
  void itemBegin(ItemLink) {}
  void itemChar(int) {}
  void itemRun(StoredBytes) {}
  void itemSpaces(int) {}
  void shortEnd() {}
  void itemTopic(ItemLink) {}
  void ownTopic() {}
  void topicEnd() {}
  void sectionDone() {}
};

template <PassHooks Pass>
class SectionWalk {
 public:
  SectionWalk(GuideReader& reader, const SectionTable& table, Pass& pass)
      : r_(reader), table_(table), pass_(pass) {}

  // Walks section after section, reading count() afresh at every turn, from
  // the lookahead left by the menus. Stops the run with RunError 2 to 6.
  void run(int lookahead) {
    WalkPoint start;
    start.position = r_.position();
    start.lookahead = lookahead;
    walk(start, true, kWalkEnd);
  }

  // Walks from `from`, a point at the top of an entry loop where the reader
  // stands (`sectionStarts`: the walk's own start, before section
  // from.section begins), up to the first such point that reaches `until`,
  // which it returns; past the last section it returns a point of section
  // count() + 1. Stops the run with RunError 2 to 6.
  WalkPoint walk(const WalkPoint& from, bool sectionStarts, const WalkPoint& until) {
    la_ = from.lookahead;
    beyondItems_ = from.beyondItems;
    shortSeen_ = false;
    for (k_ = from.section; k_ <= table_.count(); ++k_) {
      if (sectionStarts) {
        shortSeen_ = false;
        lastHere_ = -1;
        pass_.sectionBegin(k_);
      }
      sectionStarts = true;
      while (r_.position() < table_.sectionEnd(k_) && !r_.atEnd()) {
        if (!itemsLeft()) {
          const WalkPoint here = point();
          if (here.reaches(until)) return here;
          if constexpr (WatchesLoopTops<Pass>) pass_.loopTop(here);
        }
        if (la_ == kShortEntry) {
          shortEntry();
        } else if (la_ == kLongEntry) {
          itemLoop();
        } else {
          raise(RunError::UnrecognisedEntry, k_, la_);
        }
      }
      checkSectionEnd();
      pass_.sectionDone();
    }
    return point();
  }

  // Short-entry hooks, kept here: the item records and places are the
  // walk's own.
  void shortHead(std::int16_t a, std::int16_t b) {
    shortEnd_ = shortStart_ + kEntryHeadBytes + static_cast<std::uint16_t>(a);
    targetCount_ = b > 0 ? b : 0;
    if (targets_.size() < static_cast<std::size_t>(targetCount_)) {
      targets_.resize(static_cast<std::size_t>(targetCount_));
    }
  }
  void itemTarget(int j, std::int32_t target) {
    targets_[static_cast<std::size_t>(j)] = target;
    // The entry there is looked at when the item's text has been read.
    if constexpr (LooksAtTargets<Pass>) r_.prefetch(target);
  }
  void item(int j) {
    const std::int64_t target = j < targetCount_ ? targets_[static_cast<std::size_t>(j)] : -1;
    ItemLink link{placeOf(target, shortStart_, table_.sectionEnd(k_))};
    if (link.place == ItemPlace::Here) {
      if (startsShortEntry(target)) {
        link.place = ItemPlace::Beyond;
      } else {
        lastHere_ = std::max(lastHere_, target);
      }
    }
    if (link.place == ItemPlace::Beyond) {
      ++beyondItems_;
      link.file = pass_.beyondItem(target);
    } else if (link.place == ItemPlace::Back) {
      const int m = table_.findSection(target);
      if (m < 0) {
        link.place = ItemPlace::None;
      } else {
        link.file = table_.fileNumber(m);
      }
    }
    links_.push_back(link);
    pass_.itemBegin(link);
  }
  void itemChar(int c) { pass_.itemChar(c); }
  void itemRun(StoredBytes text) { pass_.itemRun(text); }
  void itemSpaces(int n) { pass_.itemSpaces(n); }

 private:
  void shortEntry() {
    links_.clear();
    shortStart_ = r_.position();
    pass_.shortBegin();
    consumeShortBody(r_, *this);
    nextItem_ = 0;
    shortSeen_ = true;
    pass_.shortEnd();
    la_ = r_.readByte();
    // Items at the end of the input need no long entry: an item whose long
    // entry should follow has none left to take.
    if (r_.atEnd()) {
      itemLoop();
      return;
    }
    // A short entry that ends its section: the next entry belongs to the
    // next section, whatever it is, and the items need no long entry here.
    // An item whose long entry should follow would need one: the items are
    // left unaccounted.
    if (r_.position() >= table_.sectionEnd(k_)) {
      if (!hasHereItem()) itemLoop();
      return;
    }
    if (la_ != kLongEntry) raise(RunError::ShortNotFollowedByLong, k_, la_);
  }

  // A Here target at which a short entry starts, past the item's own short
  // entry and past every Here target of the section so far: then the new
  // section's start leaves every earlier pairing as it was.
  bool startsShortEntry(std::int64_t target) const {
    if constexpr (LooksAtTargets<Pass>) {
      return target >= shortEnd_ && target > lastHere_ && r_.byteAt(target) == kShortEntry;
    } else {
      return false;
    }
  }

  WalkPoint point() const { return {k_, r_.position(), la_, beyondItems_}; }

  bool itemsLeft() const { return shortSeen_ && nextItem_ < links_.size(); }
  bool hasHereItem() const {
    for (const ItemLink& link : links_) {
      if (link.place == ItemPlace::Here) return true;
    }
    return false;
  }

  // After a short entry, one run accounts for all of its items and consumes
  // one long entry per Here item, whatever entry comes next; a Here item
  // met at the end of the input consumes nothing. A long entry with no
  // item left for it is consumed on its own.
  void itemLoop() {
    do {
      if (itemsLeft()) {
        const ItemLink link = links_[nextItem_++];
        const bool body = link.place == ItemPlace::Here && !r_.atEnd();
        pass_.itemTopic(link);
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
  std::int64_t shortStart_ = 0;  // offset of the last short entry
  std::int64_t shortEnd_ = 0;    // and of the byte after it
  std::int64_t lastHere_ = -1;   // the highest Here target of the section
  std::vector<ItemLink> links_;  // one per item text met, in order
  std::size_t nextItem_ = 0;
  int beyondItems_ = 0;
};

// Reads the menus from the first lookahead on; returns the lookahead of the
// first entry that is not a menu entry.
template <MenuHooks Hooks>
int consumeMenus(GuideReader& r, int lookahead, Hooks& h) {
  while (lookahead == kMenuEntry) lookahead = consumeMenu(r, h);
  return lookahead;
}

// After the menus, `position` must be the first section's start.
inline void checkHeader(const GuideReader& r, const SectionTable& table, int lookahead) {
  if (r.position() != table.sectionStart(1)) raise(RunError::HeaderLength, 0, lookahead);
}

}  // namespace ng2orv
