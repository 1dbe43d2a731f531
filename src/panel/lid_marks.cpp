// Spreading the lid marks' badges: marks too close together form a group whose badges stand
// side by side, centred on the group's marks.
#include "panel/lid_marks.h"

#include <algorithm>
#include <numeric>
#include <vector>

std::array<double, 4> lidBadgeCentres(const std::array<double, 4>& xs, double left, double right) {
  // The marks from left to right (ties in their own order).
  std::array<int, 4> order{};
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return xs[a] < xs[b]; });

  struct Group {
    int first;  // in `order`
    int count;
    double sum;  // of the marks' xs
    double start() const { return sum / count - kLidBadgeSpacing * (count - 1) / 2; }
  };
  std::vector<Group> groups;
  for (int i = 0; i < 4; ++i) {
    groups.push_back({i, 1, xs[order[i]]});
    // A group that reaches into the one before joins it, and the merged group may reach further.
    while (groups.size() > 1) {
      const Group& last = groups.back();
      const Group& before = groups[groups.size() - 2];
      if (last.start() >= before.start() + kLidBadgeSpacing * before.count) break;
      Group merged{before.first, before.count + last.count, before.sum + last.sum};
      groups.pop_back();
      groups.back() = merged;
    }
  }
  std::array<double, 4> centres{};
  for (const Group& g : groups) {
    // Kept within the bar's ends.
    double start = std::clamp(g.start(), left, std::max(left, right - kLidBadgeSpacing * (g.count - 1)));
    for (int k = 0; k < g.count; ++k) centres[order[g.first + k]] = start + kLidBadgeSpacing * k;
  }
  return centres;
}
