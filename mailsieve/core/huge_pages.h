// Memory for the big arrays of a run (the address tables' slots and texts,
// the scan's buffers), on huge pages where the system gives them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "function_ref.h"

namespace mailsieve {

// Allocates `bytes` on huge pages where the system gives them: lookups land
// all over the address tables' arrays, and on small pages most of them would
// first wait for the page tables (and each page, at its first touch, for the
// kernel). Small arrays come from the usual heap, aligned to a cache line.
// Raises std::bad_alloc when memory runs out. FreeHuge lets go of them, told
// the same size.
void* AllocateHuge(std::size_t bytes);
void FreeHuge(void* p, std::size_t bytes);
// Allocates `bytes` (a whole number of huge pages) mapped for them alone, as
// AllocateHuge does, but on small pages unless a huge page let go of is at
// hand (see FreeHuge): for an array that fills from its start (a table's
// chunk of texts), of which each page is touched once it is reached. A fresh
// huge page is cleared whole at its first touch, and where the machine had
// given the memory back to its host meanwhile (a few seconds after a run),
// that took 2 to 4 ms a page, of a scan that stands still meanwhile; small
// pages took a fifth of that. FreeOnSmallPages lets go of it, told the same
// size.
void* AllocateOnSmallPages(std::size_t bytes);
void FreeOnSmallPages(void* p, std::size_t bytes);
// The same, but never a huge page let go of, and with no byte written;
// ZeroUnwritten(p, bytes) then writes its zeros. A block mapped for itself
// is zeros already, its pages not yet there: one call puts them all in
// place (MADV_POPULATE_WRITE), without the fault that each page's first
// touch costs (2 MB of slots: 0.49 ms against 0.70 ms for a store to each
// page, measured here; the array's own zeros written by std::vector took
// 0.9 ms, before any thread of the run started); each page is touched where
// the kernel does not know that call. FreeOnSmallPages lets it go.
void* AllocateUnwrittenOnSmallPages(std::size_t bytes);
void ZeroUnwritten(void* p, std::size_t bytes);

// Memory made ready ahead for one array, on small pages mapped for it
// alone: PrepareAhead maps `bytes` and touches its pages in turn, 64 KB at a
// time while `keepGoing()` says so (from the first call on, later calls do
// nothing until the block is taken or dropped), on a thread that would wait
// meanwhile. The kernel makes each fresh page ready at its first touch, some
// microseconds a page here: 100,000 entries of the sort take 600. TakePrepared
// gives the block for an array of `bytes` (null when none was prepared, or
// it is smaller: then it is let go of); FreePrepared lets go of a block that
// TakePrepared gave and says so, false for any other. DropPrepared lets go
// of one not taken. Any thread may call them; a block is prepared on one
// thread at a time. Under AddressSanitizer nothing is prepared.
void PrepareAhead(std::size_t bytes, FunctionRef<bool()> keepGoing);
void* TakePrepared(std::size_t bytes);
bool FreePrepared(void* p);
void DropPrepared();

template <typename T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}  // NOLINT: converts as allocators do
  T* allocate(std::size_t n) { return static_cast<T*>(AllocateHuge(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { FreeHuge(p, n * sizeof(T)); }
  bool operator==(const HugePageAllocator&) const = default;
};

// An allocator of numbers or pointers whose array, made by its size alone
// (std::vector's count constructor), has no element written, its memory
// left as `Memory` gives it; made with a value, it has that value written
// as usual. `Memory` gives and takes back the bytes (Allocate, Free).
template <typename T, typename Memory>
struct UnwrittenAllocator {
  using value_type = T;
  UnwrittenAllocator() = default;
  template <typename U>
  UnwrittenAllocator(const UnwrittenAllocator<U, Memory>&) {}  // NOLINT: converts as allocators do
  T* allocate(std::size_t n) { return static_cast<T*>(Memory::Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { Memory::Free(p, n * sizeof(T)); }
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename V>
  void construct(U* p, V&& value) {
    ::new (static_cast<void*>(p)) U(static_cast<V&&>(value));
  }
  bool operator==(const UnwrittenAllocator&) const = default;
};

// On small pages (AllocateUnwrittenOnSmallPages), for an array that all of
// several threads reach at once from its start (a shared table's slots): a
// fresh huge page is cleared whole at its first touch, which took 0.25 ms
// for 2 MB, but 4.5 to 5 ms where the machine had given the memory back to
// its host (in 5 of 8 runs a few seconds apart); its small pages, written
// once the array was made, took 0.9 ms whatever came before, and the scan
// over them no longer (measured). (Left to be touched as the threads reach
// them, they cost more: a page read before it is written is faulted twice.)
// Made by its size alone, the array is for ZeroUnwritten to put its zeros in
// place in one call (0.5 ms).
struct UnwrittenSmallPages {
  static void* Allocate(std::size_t bytes) { return AllocateUnwrittenOnSmallPages(bytes); }
  static void Free(void* p, std::size_t bytes) { FreeOnSmallPages(p, bytes); }
};
template <typename T>
using SmallPageAllocator = UnwrittenAllocator<T, UnwrittenSmallPages>;

// Zeros from the C library (calloc), for an array made by its size alone,
// of which a run uses the first few (a shared table's slices): the library
// leaves memory that it has just mapped as the kernel gave it, untouched,
// where std::vector wrote every page (0.1 ms of faults for the 192 KB of a
// big text's table).
struct CallocMemory {
  static void* Allocate(std::size_t bytes) {
    void* p = std::calloc(bytes, 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  static void Free(void* p, std::size_t) { std::free(p); }
};
template <typename T>
using ZeroedAllocator = UnwrittenAllocator<T, CallocMemory>;

}  // namespace mailsieve
