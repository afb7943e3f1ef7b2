// The distinct addresses of a run in one hash table, which one thread adds
// to; sorted once all are in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "address_sort.h"
#include "address_text.h"
#include "huge_pages.h"

namespace mailsieve {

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
  // in that order (SortAddresses, on up to `threads` threads).
  void Sort(std::size_t threads = 1);
  // Sort(threads), telling `sortedSoFar` as it goes how many of the first
  // addresses are in their final order (see SortAddresses): at() gives
  // those meanwhile, and size() is the number of them all.
  void Sort(std::size_t threads, SortedSoFar sortedSoFar);
  // Lets go of the addresses and their texts: the table is empty then.
  void Clear();
  std::size_t size() const { return entries_.size(); }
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
  SortedAddresses entries_;  // made by Sort
};

}  // namespace mailsieve
