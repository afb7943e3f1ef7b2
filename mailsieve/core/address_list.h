// Pass 4: the distinct addresses of a run, sorted, into the list file; and
// the two texts that report the result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "address_text.h"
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

// The texts of a table's addresses stand one after another in chunks of a
// huge page each, so that they grow without being copied over and over, each
// after a byte that holds its length, so that a chunk can be read through in
// turn; no text spans two chunks.
inline constexpr unsigned kTextChunkBits = 21;
inline constexpr std::uint64_t kTextChunkBytes = std::uint64_t{1} << kTextChunkBits;
struct FreeTextChunk {
  void operator()(char* chunk) const { FreeHuge(chunk, kTextChunkBytes); }
};
using TextChunk = std::unique_ptr<char[], FreeTextChunk>;
// Texts one after another, each after its length, in `bytes` bytes.
struct TextRun {
  const char* texts;
  std::uint32_t bytes;
};

// The distinct addresses of a run: its size grows with the addresses, not
// with the input.
class AddressTable {
 public:
  using HashFunction = std::uint64_t (*)(std::string_view address);

  AddressTable() = default;
  // With room for `expected` distinct addresses before the table first grows:
  // growing rehashes all over memory, so a run that expects many starts big.
  explicit AddressTable(std::size_t expected);
  // A table that places its addresses by `hash` instead of its own hash: the
  // tests give one under which different addresses collide.
  AddressTable(std::size_t expected, HashFunction hash);
  // Adds the address (at most 255 characters; an empty one is passed over)
  // unless the table holds it.
  void Add(std::string_view address);
  // Takes `count` distinct addresses, gathered elsewhere, as the table's
  // own: their texts in `runs`, which lie in `memory`. The table holds none
  // before, and is sorted after.
  void AdoptDistinct(std::vector<TextChunk> memory, std::vector<TextRun> runs, std::size_t count);
  // Puts the addresses in increasing order: byte by byte, the smaller code
  // first; an address that is the start of another comes first. Called once
  // all are added (the slots are let go of); then size() and at() give them
  // in that order. Many addresses are sorted on up to `threads` threads, the
  // caller's among them.
  void Sort(std::size_t threads = 1);
  std::size_t size() const { return entries_.size(); }
  // The distinct addresses added so far, but for the last few.
  std::size_t Held() const { return count_; }
  std::string_view at(std::size_t index) const;  // from 0

 private:
  // Open addressing over slots of 16 bytes, four to a cache line: 100,000
  // addresses take 4 MB of slots, which the processor's caches and the huge
  // pages' few translations cover better than 64-byte slots holding the text.
  // A slot holds the address's whole hash and where its text stands in the
  // chunks, with its length in the low byte (0 where the slot is free). A
  // lookup of a repeated address fetches its slot and then its text, which
  // only an equal hash sends it to.
  struct Slot {
    std::uint64_t hash;
    std::uint64_t place;  // position in the chunks << 8 | length
  };
  static_assert(sizeof(Slot) == 16);
  struct Entry {
    // The first 16 bytes as two big-endian numbers, zero-padded: they order
    // most pairs without looking at the text.
    std::uint64_t head;
    std::uint64_t next;
    const char* text;
    std::uint32_t length;
  };
  // An address on its way into the table, with its hash and a copy of its
  // text. Its lookup waits for kQueued later addresses: when the address is
  // queued its slot is fetched from memory, halfway along the queue the text
  // that its slot points to, and once it leaves the queue both are at hand.
  // With addresses spread over megabytes, and the text's blocks passing
  // through the caches between them, waiting for memory is most of a
  // lookup's time.
  using Queued = address_text::Queued;
  static constexpr std::size_t kQueued = 16;
  void Enqueue(std::string_view address, std::uint64_t hash);
  void Insert(const Queued& address);
  void Flush();  // inserts the queued addresses
  void Grow(std::size_t size);
  std::size_t GrownSize() const;
  // The texts, in chunks (TextChunk). A text's position is its chunk's
  // number << kTextChunkBits | its offset there.
  const char* Text(std::uint64_t position) const {
    return chunks_[position >> kTextChunkBits].get() + (position & (kTextChunkBytes - 1));
  }
  const char* TextOf(const Slot& slot) const { return Text(slot.place >> 8); }
  static std::size_t LengthOf(const Slot& slot) { return slot.place & 0xFF; }
  std::uint64_t Append(const char* text, std::size_t length);

  HashFunction hash_ = nullptr;  // the table's own hash where null
  std::array<Queued, kQueued> queue_;
  std::uint64_t added_ = 0;  // the addresses queued since the last Flush
  std::vector<TextChunk> chunks_;
  std::vector<std::uint32_t> chunkUsed_;  // the bytes of each chunk in use
  std::vector<TextChunk> adopted_;        // (AdoptDistinct)
  std::vector<TextRun> adoptedRuns_;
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
