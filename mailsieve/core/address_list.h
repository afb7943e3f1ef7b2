// Pass 4: the distinct addresses of a run, sorted, into the list file; and
// the two texts that report the result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk.h"

namespace mailsieve {

// Allocates the address table's big arrays on huge pages where the system
// gives them: lookups land all over these arrays, and on small pages most of
// them would first wait for the page tables (and each page, at its first
// touch, for the kernel). Small arrays come from the usual heap, aligned to
// a cache line.
void* AllocateHuge(std::size_t bytes);
void FreeHuge(void* p, std::size_t bytes);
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

// The distinct addresses of a run: its size grows with the addresses, not
// with the input.
class AddressTable {
 public:
  AddressTable() = default;
  // With room for `expected` distinct addresses before the table first grows:
  // growing rehashes all over memory, so a run that expects many starts big.
  explicit AddressTable(std::size_t expected);
  // Adds the address (at most 255 characters) unless the table holds it.
  void Add(std::string_view address);
  // Adds each address of `other` (not yet sorted) unless the table holds it.
  void AddAll(AddressTable& other);
  // Puts the addresses in increasing order: byte by byte, the smaller code
  // first; an address that is the start of another comes first. Called once
  // all are added; then size() and at() give them in that order.
  void Sort();
  std::size_t size() const { return entries_.size(); }
  // The distinct addresses added so far, but for the last few.
  std::size_t Held() const { return count_; }
  std::string_view at(std::size_t index) const;  // from 0

 private:
  // Addresses of up to this many characters stand in their slot.
  static constexpr std::size_t kInline = 55;
  // Open addressing over slots of one cache line each: a lookup of an address
  // that stands in its slot, as most do, fetches one place in memory. The
  // slot holds the address's hash, its length (0 where the slot is free) and
  // its text, zero-padded; a longer address keeps its text in the chunks and
  // its place there in the slot's first eight bytes of text.
  struct alignas(64) Slot {
    std::uint64_t hash;
    std::uint8_t length;
    char text[kInline];
  };
  static_assert(sizeof(Slot) == 64 && offsetof(Slot, length) == 8);
  struct Entry {
    // The first 16 bytes as two big-endian numbers, zero-padded: they order
    // most pairs without looking at the text.
    std::uint64_t head;
    std::uint64_t next;
    const char* text;
    std::uint32_t length;
  };
  // An address on its way into the table, laid out as a slot's first bytes
  // with its text zero-padded over a slot's length. Its lookup waits for a
  // few later ones, so that its slot is fetched from memory meanwhile: with
  // addresses spread over megabytes, waiting for memory is most of a
  // lookup's time.
  struct Queued {
    std::uint64_t hash;
    std::uint8_t length;
    char text[255];
  };
  static_assert(offsetof(Queued, length) == offsetof(Slot, length) && offsetof(Queued, text) == offsetof(Slot, text));
  static constexpr std::size_t kQueued = 16;
  void Insert(const Queued& address);
  void Flush();  // inserts the queued addresses
  void Grow();
  static bool Inline(std::size_t length) { return length <= kInline; }
  // The text of a long address, at `position`: kept in chunks, so that it
  // grows without being copied over and over, and no record spans two chunks.
  const char* Text(std::uint64_t position) const {
    return chunks_[position >> kChunkBits].data() + (position & (kChunk - 1));
  }
  const char* TextOf(const Slot& slot) const;
  static constexpr unsigned kChunkBits = 21;  // a huge page
  static constexpr std::uint64_t kChunk = std::uint64_t{1} << kChunkBits;

  std::array<Queued, kQueued> queue_;
  std::uint64_t added_ = 0;  // all Add calls
  std::vector<std::vector<char, HugePageAllocator<char>>> chunks_;
  std::uint64_t textSize_ = 0;  // where the next long text goes
  std::vector<Slot, HugePageAllocator<Slot>> slots_;
  std::size_t count_ = 0;
  std::vector<Entry, HugePageAllocator<Entry>> entries_;  // made by Sort
};

// Writes the addresses of the sorted table to the list file `listFileName`,
// one a line, each ending with CR LF; gives their number. The list is
// written complete to a new work file beside it, brought onto the disk and
// then put in place of `listFileName` in one step, keeping the permission
// bits of an earlier list: when a step fails, common::IoError is raised, the
// earlier list is as it was and the work file is gone.
std::uint64_t BuildAddressList(const AddressTable& sorted, std::string_view listFileName,
                               common::Disk& disk);

// The stem of the list's hidden work files (see common::ReplacementFile).
inline constexpr std::string_view kWorkFileStem = "mailsieve";

// "Destination file is <list>. There are <count> recipients."
std::string DestinationSummary(std::string_view listFileName, std::uint64_t count);
// "Open <list>. Copy-Paste its content into field To/CC/BCC to send your message!"
std::string PasteHint(std::string_view listFileName);

}  // namespace mailsieve
