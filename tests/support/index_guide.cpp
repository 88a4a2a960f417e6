#include "support/index_guide.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "support/guide_builder.h"

namespace ng2orv::testing {

namespace {

constexpr std::size_t kItemsPerEntry = 4000;  // 7 bytes each: well within a short entry

// The guide with item j pointing at offset targets[j], or at 0 when there
// are none yet. Returns the index of the first target entry.
int build(GuideBuilder& g, std::size_t n, const std::vector<std::int32_t>& targets) {
  g.menu("Index", {{"Index", Target::entry(1)}});
  for (std::size_t first = 0; first < n; first += kItemsPerEntry) {
    const std::size_t last = std::min(n, first + kItemsPerEntry);
    std::vector<Link> items;
    items.reserve(last - first);
    for (std::size_t j = first; j < last; ++j) {
      items.push_back({"", Target::at(targets.empty() ? 0 : targets[j])});
    }
    g.shortEntry(std::move(items));
    // The last one ends its section, at the first target.
    if (last < n) g.longEntry({"x"});
  }
  int firstTarget = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const int e = g.shortEntry({{"", Target::none()}});
    if (i == 0) firstTarget = e;
  }
  return firstTarget;
}

}  // namespace

IndexGuide indexGuide(const std::vector<int>& order) {
  const std::size_t n = order.size();
  // The target entries all have one size: their offsets follow from the
  // first one's, which the items' targets do not move.
  GuideBuilder plan;
  const int firstTarget = build(plan, n, {});
  const std::int32_t base = plan.offsetOf(firstTarget);
  const std::int32_t size = plan.sizeOf(firstTarget);
  std::vector<std::int32_t> targets(n);
  for (std::size_t j = 0; j < n; ++j) targets[j] = base + size * order[j];

  GuideBuilder g;
  build(g, n, targets);
  IndexGuide guide{g.bytes(), {g.offsetOf(1)}};
  for (std::size_t i = 0; i < n; ++i) guide.slots.push_back(base + size * static_cast<std::int32_t>(i));
  guide.slots.push_back(g.end());
  return guide;
}

std::vector<int> targetOrder(TargetOrder kind, int n) {
  std::vector<int> order(static_cast<std::size_t>(n));
  switch (kind) {
    case TargetOrder::Rising:
      std::iota(order.begin(), order.end(), 0);
      break;
    case TargetOrder::Falling:
      std::iota(order.rbegin(), order.rend(), 0);
      break;
    case TargetOrder::BothEnds:
      for (int j = 0; j < n; ++j) order[static_cast<std::size_t>(j)] = j % 2 == 0 ? j / 2 : n - 1 - j / 2;
      break;
    case TargetOrder::SeededTreap: {
      std::uint32_t x = 0x9E3779B9u;
      const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
      };
      next();  // the index's
      std::vector<std::uint32_t> priority(order.size());
      for (auto& p : priority) p = next();
      // xorshift32 repeats no value within 2^32 - 1 draws: the ranks are
      // a permutation.
      std::vector<int> byPriority(order.size());
      std::iota(byPriority.begin(), byPriority.end(), 0);
      std::sort(byPriority.begin(), byPriority.end(), [&](int a, int b) {
        return priority[static_cast<std::size_t>(a)] < priority[static_cast<std::size_t>(b)];
      });
      for (int rank = 0; rank < n; ++rank) order[static_cast<std::size_t>(byPriority[static_cast<std::size_t>(rank)])] = rank;
      break;
    }
  }
  return order;
}

const char* orderName(TargetOrder kind) {
  switch (kind) {
    case TargetOrder::Rising: return "rising";
    case TargetOrder::Falling: return "falling";
    case TargetOrder::BothEnds: return "from both ends";
    case TargetOrder::SeededTreap: return "seeded treap";
  }
  return "";
}

}  // namespace ng2orv::testing
