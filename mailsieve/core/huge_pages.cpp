#include "huge_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "mutex.h"

namespace mailsieve {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;  // on x86-64 and most others
constexpr std::align_val_t kCacheLine{64};

}  // namespace

// Under AddressSanitizer the big arrays come from the heap too, where it
// sees them, so that a block not let go of or a read past its end is told.
#if defined(__SANITIZE_ADDRESS__)
#define MAILSIEVE_HUGE_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAILSIEVE_HUGE_FROM_HEAP 1
#endif
#endif

// From half a huge page on, whole ones: in a virtual machine, the 256
// faults of a megabyte of small pages cost more than the memory saved. They
// are mapped for the array alone and unmapped when it is let go of (but
// for one of a single huge page, kept below), so that the memory goes back
// to the system at once: from the heap, a freed array
// stays with the process (the allocator keeps blocks of a size it has seen
// freed), and a table let go of, before a text is read again on one thread,
// would count towards the run's peak beside the growing table that reads it.
namespace {

std::size_t InHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

#if !defined(MAILSIEVE_HUGE_FROM_HEAP)
// One array of a single huge page let go of is kept for the next of that
// size (a table's slots outgrown, then its next chunk of texts): a fresh
// huge page is cleared by the kernel at its first touch, which took 2 to
// 2.5 ms a page where the machine had given the memory back to its host
// meanwhile (as it does a few seconds after a run). The process holds at
// most this one page more than its arrays.
Mutex spareMutex;
void* spare GUARDED_BY(spareMutex) = nullptr;

void* TakeSpare() {
  const MutexLock lock(spareMutex);
  void* p = spare;
  spare = nullptr;
  return p;
}

bool KeepSpare(void* p) {
  const MutexLock lock(spareMutex);
  if (spare != nullptr) return false;
  spare = p;
  return true;
}
#endif

}  // namespace

namespace {

// `bytes` mapped for them alone, from a huge page's start (aligned_alloc
// under AddressSanitizer), with `advice` for the kernel; with `takeSpare`,
// one huge page let go of is taken where the array is that size.
void* Map(std::size_t bytes, [[maybe_unused]] int advice, [[maybe_unused]] bool takeSpare) {
  const std::size_t rounded = InHugePages(bytes);
#if defined(MAILSIEVE_HUGE_FROM_HEAP)
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#else
  if (takeSpare && rounded == kHugePage) {
    if (void* kept = TakeSpare()) return kept;
  }
  // A huge page more than the array, of which what lies before its first
  // huge page's start and after its end is given back.
  void* mapped = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (aligned > start) munmap(mapped, aligned - start);
  if (const std::uintptr_t after = start + kHugePage - aligned; after > 0) {
    munmap(reinterpret_cast<void*>(aligned + rounded), after);
  }
  void* p = reinterpret_cast<void*>(aligned);
  if (advice != 0) madvise(p, rounded, advice);  // a hint: without it all still works
#endif
  return p;
}

void Unmap(void* p, std::size_t bytes, [[maybe_unused]] bool mayKeep) {
#if defined(MAILSIEVE_HUGE_FROM_HEAP)
  std::free(p);
#else
  const std::size_t rounded = InHugePages(bytes);
  if (mayKeep && rounded == kHugePage && KeepSpare(p)) return;
  munmap(p, rounded);
#endif
}

#if defined(MADV_HUGEPAGE)
constexpr int kHugeAdvice = MADV_HUGEPAGE;
#else
constexpr int kHugeAdvice = 0;
#endif
#if defined(MADV_NOHUGEPAGE)
constexpr int kSmallAdvice = MADV_NOHUGEPAGE;
#else
constexpr int kSmallAdvice = 0;
#endif

}  // namespace

void* AllocateHuge(std::size_t bytes) {
  if (bytes < kHugePage / 2) return ::operator new(bytes, kCacheLine);
  return Map(bytes, kHugeAdvice, true);
}

void FreeHuge(void* p, std::size_t bytes) {
  if (bytes < kHugePage / 2) {
    ::operator delete(p, kCacheLine);
    return;
  }
  Unmap(p, bytes, true);
}

// An array on small pages is not kept for a later one on huge pages (a
// table's slots).
void* AllocateOnSmallPages(std::size_t bytes) {
  if (bytes < kHugePage / 2) return ::operator new(bytes, kCacheLine);
  return Map(bytes, kSmallAdvice, true);
}

void* AllocateUnwrittenOnSmallPages(std::size_t bytes) {
  if (bytes < kHugePage / 2) return ::operator new(bytes, kCacheLine);
  return Map(bytes, kSmallAdvice, false);
}

void ZeroUnwritten(void* p, std::size_t bytes) {
  char* const bytesOf = static_cast<char*>(p);
#if !defined(MAILSIEVE_HUGE_FROM_HEAP)
  if (bytes >= kHugePage / 2) {
#if defined(MADV_POPULATE_WRITE)
    if (madvise(p, InHugePages(bytes), MADV_POPULATE_WRITE) == 0) return;
#endif
    // Volatile, so that the stores, which change no byte (a fresh page is
    // all zeros), are made all the same.
    volatile char* const fresh = bytesOf;
    for (std::size_t at = 0; at < bytes; at += 4096) fresh[at] = 0;
    return;
  }
#endif
  std::memset(bytesOf, 0, bytes);
}

void FreeOnSmallPages(void* p, std::size_t bytes) {
  if (bytes < kHugePage / 2) {
    ::operator delete(p, kCacheLine);
    return;
  }
  Unmap(p, bytes, false);
}

namespace {

// The block prepared ahead, or being prepared, and the one taken.
struct Prepared {
  void* block = nullptr;
  std::size_t bytes = 0;
};
Mutex preparedMutex;
Prepared prepared GUARDED_BY(preparedMutex);
Prepared taken GUARDED_BY(preparedMutex);
bool preparing GUARDED_BY(preparedMutex) = false;

}  // namespace

void PrepareAhead([[maybe_unused]] std::size_t bytes, [[maybe_unused]] FunctionRef<bool()> keepGoing) {
#if !defined(MAILSIEVE_HUGE_FROM_HEAP)
  {
    const MutexLock lock(preparedMutex);
    if (preparing || prepared.block != nullptr) return;
    preparing = true;
  }
  constexpr std::size_t kSmallPage = 4096;
  const std::size_t rounded = (bytes + kSmallPage - 1) / kSmallPage * kSmallPage;
  void* mapped = rounded == 0 ? MAP_FAILED
                              : mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped != MAP_FAILED) {
    if (kSmallAdvice != 0) madvise(mapped, rounded, kSmallAdvice);  // a hint: without it all still works
    // Volatile, so that the stores, which change no byte the array will
    // hold (a fresh page is all zeros), are made all the same.
    volatile char* const bytesOf = static_cast<char*>(mapped);
    constexpr std::size_t kStep = std::size_t{64} << 10;
    for (std::size_t at = 0; at < rounded && keepGoing(); at += kStep) {
      for (std::size_t page = at; page < std::min(rounded, at + kStep); page += kSmallPage) bytesOf[page] = 0;
    }
  }
  const MutexLock lock(preparedMutex);
  preparing = false;
  if (mapped != MAP_FAILED) prepared = {mapped, rounded};
#endif
}

void* TakePrepared(std::size_t bytes) {
  Prepared block;
  {
    const MutexLock lock(preparedMutex);
    if (prepared.block == nullptr || preparing || taken.block != nullptr) return nullptr;
    block = std::exchange(prepared, Prepared{});
    if (block.bytes >= bytes) {
      taken = block;
      return block.block;
    }
  }
  munmap(block.block, block.bytes);
  return nullptr;
}

bool FreePrepared(void* p) {
  Prepared block;
  {
    const MutexLock lock(preparedMutex);
    if (p == nullptr || p != taken.block) return false;
    block = std::exchange(taken, Prepared{});
  }
  munmap(block.block, block.bytes);
  return true;
}

void DropPrepared() {
  Prepared block;
  {
    const MutexLock lock(preparedMutex);
    if (preparing) return;
    block = std::exchange(prepared, Prepared{});
  }
  if (block.block != nullptr) munmap(block.block, block.bytes);
}

}  // namespace mailsieve
