// The sort of a run's distinct addresses: byte by byte, many at once spread
// by their first two bytes and sorted on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "address_text.h"
#include "huge_pages.h"

namespace mailsieve {

// An address in the sorted list.
struct SortedAddress {
  // The first 16 bytes as two big-endian numbers, zero-padded: they order
  // most pairs without looking at the text.
  std::uint64_t head;
  std::uint64_t next;
  const char* text;
  std::uint32_t length;
};
using SortedAddresses = std::vector<SortedAddress, HugePageAllocator<SortedAddress>>;

// Puts the `count` distinct texts of `runs` into `sorted` in increasing
// order: byte by byte, the smaller code first; a text that is the start of
// another comes first. The texts stay where they are, in the runs. Many are
// sorted on up to `threads` threads, the caller's among them.
void SortAddresses(std::span<const TextRun> runs, std::size_t count, std::size_t threads, SortedAddresses& sorted);

}  // namespace mailsieve
