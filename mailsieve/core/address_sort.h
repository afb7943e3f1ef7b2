// The sort of a run's distinct addresses: byte by byte, many at once spread
// by their first two bytes and sorted on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "address_text.h"
#include "function_ref.h"
#include "huge_pages.h"

namespace mailsieve {

// An address in the sorted list.
struct SortedAddress {
  // The first 16 bytes as two big-endian numbers, zero-padded: they order
  // most pairs without looking at the text.
  std::uint64_t head;
  std::uint64_t next;
  // The text, in its run, after the byte that holds its length: 24 bytes an
  // entry instead of 32, each page of which the kernel makes ready at its
  // first touch (the spread of 100,000 took a quarter less time).
  const char* text;
  std::size_t length() const { return static_cast<unsigned char>(text[-1]); }
};
// The entries are on small pages from the heap, made without being cleared
// first: each is written once, by its spread, then sorted within its group
// and read in turn, which few small pages' translations serve (unlike the
// tables' lookups all over their slots). A fresh huge page, which the kernel clears
// at the first touch, cost 2 to 2.5 ms where the machine had given the
// memory back to its host meanwhile (as after a pause of a few seconds);
// the 800 small pages of 100,000 entries, about 1 ms. Where a block was made
// ready ahead for them (PrepareAhead, SortMemoryBytes), they take it.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <typename U>
  UnclearedAllocator(const UnclearedAllocator<U>&) {}  // NOLINT: converts as allocators do
  T* allocate(std::size_t n) {
    if (void* p = TakePrepared(n * sizeof(T))) return static_cast<T*>(p);
    return std::allocator<T>::allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (!FreePrepared(p)) std::allocator<T>::deallocate(p, n);
  }
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using SortedAddresses = std::vector<SortedAddress, UnclearedAllocator<SortedAddress>>;
// The memory to make ready ahead for the sort of about `count` addresses,
// with room for some more.
inline std::size_t SortMemoryBytes(std::size_t count) { return (count + count / 4 + 1024) * sizeof(SortedAddress); }

// Puts the `count` distinct texts of `runs` into `sorted` in increasing
// order: byte by byte, the smaller code first; a text that is the start of
// another comes first. The texts stay where they are, in the runs. Many are
// sorted on up to `threads` threads, the caller's among them.
void SortAddresses(std::span<const TextRun> runs, std::size_t count, std::size_t threads, SortedAddresses& sorted);
// Told, on the caller's thread while the sort goes on, that the first
// `ready` entries are in their final order: more each time, all `count` the
// last time. What it raises ends the sort (the other threads stop first) and
// passes on.
using SortedSoFar = FunctionRef<void(std::size_t ready)>;
// As above, telling `sortedSoFar` of the sorted entries as they are ready,
// the first ones long before the last: their list can be written meanwhile.
void SortAddresses(std::span<const TextRun> runs, std::size_t count, std::size_t threads, SortedAddresses& sorted,
                   SortedSoFar sortedSoFar);

}  // namespace mailsieve
