// Where a range is cut into parts that several threads take in turn.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace common {

// The cuts of a range of `total` (a file's bytes, a folder's hash positions)
// into parts for `ways` threads that each take the next part whenever they
// have ended their last: each part a (2 x ways)th of what is left, none
// shorter than `least`, the last taking the rest rather than leave one
// shorter. The parts shrink towards the end, so that the threads end at
// about the same time however fast each goes (one slowed by other work on
// its processor takes fewer), while the parts stay few. Gives the starts of
// the parts after the first, in increasing order (none where the range is
// one part).
inline std::vector<std::uint64_t> ShrinkingCuts(std::uint64_t total, std::uint64_t ways, std::uint64_t least) {
  ways = std::max<std::uint64_t>(ways, 1);
  least = std::max<std::uint64_t>(least, 1);
  std::vector<std::uint64_t> cuts;
  for (std::uint64_t at = 0;;) {
    const std::uint64_t left = total - at;
    const std::uint64_t part = std::max(left / (2 * ways), least);
    if (left - std::min(left, part) < least) break;
    at += part;
    cuts.push_back(at);
  }
  return cuts;
}

}  // namespace common
