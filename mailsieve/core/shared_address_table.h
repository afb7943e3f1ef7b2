// The distinct addresses of a big text's parts, gathered into one table by
// the parts' threads at once. Most of a big text's addresses stand in every
// part: a table for each part would hold each of them once a part, fetch
// fresh memory for every copy and leave the copies to be joined; in one
// table each address takes its slot and its text once, and a repeat is
// found by whichever thread meets it.
//
// Thread safety
// -------------
// The table is made with a number of writers, and each writer is one thread:
// Add(writer, ...) is called on that writer's thread only, until it calls
// Leave(writer) (on its thread, or on another once it has stopped), once.
// Writers add at the same time without a lock; AddedAny(writer) is read on
// the writer's thread or once it has left. MoveInto is called once every
// writer has left, on one thread, with no Add after it; the table is then
// done with. Nothing else may be called concurrently with a writer.
//
// Invariants
// ----------
// - A slot is one 64-bit word (its layout below). It is 0 while free, and is
//   set once, from 0 to its final word, by one compare-and-swap; it never
//   changes again until the table grows. So a slot read as non-zero names
//   a text that stays where it is and never changes.
// - A text is written, into the slice its writer alone fills, before the
//   slot that names it is set: the compare-and-swap releases, and every load
//   of a slot acquires, so that a writer that sees the slot sees the text.
//   A writer whose compare-and-swap failed takes its text back (the slice is
//   its own, and no slot names the text).
// - The slots are never more than half full: before it sets a slot, a writer
//   takes room for kPlacesTaken of them at once from placesTaken_ (relaxed:
//   it is a count, and orders nothing); where that would pass half of the
//   slots, it grows the table instead. Each writer keeps the rest of its room
//   (places) to itself. Slots set = placesTaken_ - the writers' places.
// - One address is in at most one slot: a writer looks from its hash's slot
//   on to the first free one; where another writer set that slot first, it
//   looks again from there, so two writers of one address end on one slot.
// - Growth: the writer that would pass half full grows the table. It takes
//   mutex_ and sets growing_; every other writer that has not left looks at
//   growing_ (relaxed) before each address it adds, and where it is set
//   waits under mutex_ (waitingWriters_) until it is cleared. Once all the
//   other writers that have not left wait (waitingWriters_ + 1 == active_),
//   the grower alone rehashes every text of the slices into slots two or four
//   times as many, replaces slots_ and mask_, clears growing_ and wakes them.
//   The mutex orders the new slots before every later read by the others. A
//   writer that waits holds no address half added; one that has left adds
//   none, so the grower does not wait for it. Two writers that would grow at
//   once: the second waits for the first's growth and then looks again.
// - Slices: a writer that needs a new slice takes the next under
//   sliceMutex_, which also makes the chunk of each eighth slice;
//   slicesTaken_ is set under it and read relaxed by the grower and by
//   MoveInto, which run while no writer takes one. A slice's bytes in use are
//   kept on its writer's cache line while it fills it (Writer::used), and in
//   sliceUsed_ once it moves on or the table is grown or handed over.
// - The table is full once all the slices its texts may take are taken: a
//   writer that finds no room (Writer::full) adds nothing more, and MoveInto
//   hands nothing over.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "address_table.h"
#include "address_text.h"
#include "huge_pages.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace mailsieve {

class SharedAddressTable {
 public:
  using HashFunction = AddressTable::HashFunction;
  // The texts stand in slices of 256 KB, each filled by one writer, eight to
  // a chunk (TextChunk): as many writers' texts take fresh memory by the
  // bytes they need, within a slice each. 4 GB of them at most: where a slot
  // tells one apart (32 bits).
  static constexpr unsigned kSliceBits = 18;
  static constexpr std::size_t kSliceBytes = std::size_t{1} << kSliceBits;
  static constexpr std::size_t kSlicesPerChunk = kTextChunkBytes / kSliceBytes;
  static constexpr std::size_t kMostSlices = std::size_t{1} << (32 - kSliceBits);

  // A table that `writers` threads add to, each by its number from 0, until
  // it leaves, with `slots` slots at first (a power of two, no fewer than
  // address_text::kFewestSlots: each growth stops every writer but one, so
  // a big text's table starts at what its addresses will most likely need).
  // `hash` places the addresses instead of the table's own hash where it is
  // given, and the texts may take `mostSlices` slices (at most kMostSlices):
  // the tests give a hash under which addresses collide, and fewer slices.
  explicit SharedAddressTable(std::size_t writers, HashFunction hash = nullptr,
                              std::size_t mostSlices = kMostSlices,
                              std::size_t slots = address_text::kFewestSlots);
  SharedAddressTable(const SharedAddressTable&) = delete;
  SharedAddressTable& operator=(const SharedAddressTable&) = delete;

  // Adds the address (as AddressTable::Add), on the thread of writer
  // `writer` only, which has not left; false when the table can take no
  // more addresses (its texts' slices are all in use), from then on. Raises
  // std::bad_alloc when memory runs out.
  bool Add(std::size_t writer, std::string_view address);
  // The writer adds no more: the others, growing the table, no longer wait
  // for it. Once for each writer, on its thread or once it has stopped.
  void Leave(std::size_t writer) EXCLUDES(mutex_);
  // Whether the writer has added an address.
  bool AddedAny(std::size_t writer) const { return writers_[writer].added > 0; }
  // About the number of distinct addresses held, or some more (the writers
  // take room for several at once); unlike the rest, at any time.
  std::size_t RoughSize() const { return placesTaken_.load(std::memory_order_relaxed); }

  // Once every writer has left: adds the addresses still on their way in and
  // hands all the texts over to `table`, which holds none, to be sorted
  // (AddressTable::AdoptDistinct). False, and `table` as it was, where the
  // table could not take them all.
  bool MoveInto(AddressTable& table);

 private:
  // A slot is one word, set once by one compare-and-swap: the top 24 bits of
  // the address's hash, where its text stands (32 bits: the slice's number
  // << kSliceBits | the offset) and its length in the low
  // byte (0 where the slot is free). A lookup of a repeated address fetches
  // its slot and then its text, which only an equal top of the hash sends it
  // to. Eight bytes a slot keep 100,000 addresses within 2 MB of slots.
  static std::uint64_t Fingerprint(std::uint64_t hash) { return hash >> 40; }
  static std::size_t LengthOf(std::uint64_t slot) { return slot & 0xFF; }
  const char* TextOf(std::uint64_t slot) const {
    const std::uint64_t position = slot >> 8 & 0xFFFFFFFFu;
    return slices_[position >> kSliceBits] + (position & (kSliceBytes - 1));
  }
  std::atomic_ref<std::uint64_t> SlotAt(std::size_t slot) { return std::atomic_ref<std::uint64_t>(slots_[slot]); }
  std::uint64_t Load(std::size_t slot) { return SlotAt(slot).load(std::memory_order_acquire); }
  // Inlined where it is used: most addresses are repeats, confirmed by this
  // comparison alone, and as a call of its own (which the compiler made it)
  // it cost the repeat a tenth of its time.
  [[gnu::always_inline]] bool Holds(std::uint64_t slot, std::uint64_t fingerprint,
                                    const address_text::Queued& address) const {
    return slot >> 40 == fingerprint && LengthOf(slot) == address.length &&
           address_text::SameText(TextOf(slot), address.text, address.length);
  }

  using Queued = address_text::Queued;
  static constexpr std::size_t kQueued = 16;
  // Each writer's own: its queue (as AddressTable's, the slots fetched ahead
  // of the lookups) and the slice it appends its texts to; on cache lines of
  // its own.
  struct alignas(64) Writer {
    std::array<Queued, kQueued> queue;
    std::uint64_t added = 0;  // the addresses queued
    std::size_t slice = kMostSlices;  // the slice it fills (none at first)
    std::uint32_t used = 0;           // bytes of it in use
    std::size_t places = 0;           // slots it has taken the room of, still unset
    bool full = false;
  };
  // (Inlined into Add, its one caller.)
  [[gnu::always_inline]] inline void Enqueue(Writer& writer, std::string_view address, std::uint64_t hash);
  bool Insert(Writer& writer, const Queued& address);
  // The position of the text appended in the writer's slice (a new one
  // where it would not fit), or kNoRoom when no slice is left.
  static constexpr std::uint64_t kNoRoom = ~std::uint64_t{0};
  std::uint64_t Append(Writer& writer, const char* text, std::size_t length);
  // Takes back the text just appended.
  void Unappend(Writer& writer, std::size_t length) { writer.used -= static_cast<std::uint32_t>(1 + length); }
  // Brings sliceUsed_ up to date with the slices that writers fill (each
  // keeps the count of its own on its cache line while it fills it).
  void NoteSlicesInUse();
  // The number of a slice that no writer has taken, or kMostSlices when
  // none is left.
  std::size_t TakeSlice();

  // Growing. A writer that would take the table past half full grows it:
  // once every other writer that has not left waits (each looks whether it
  // should as each address comes in), it rehashes the texts into slots twice
  // or four times as many, alone, and lets the others go on.
  void WaitWhileGrowing() EXCLUDES(mutex_);
  // Grows the table from `size` slots, unless another has meanwhile; where
  // another grows it now, waits for it instead.
  void Grow(std::size_t size) EXCLUDES(mutex_);
  void WaitForGrowthLocked(MutexLock& lock) REQUIRES(mutex_);

  const HashFunction hash_;
  const std::size_t mostSlices_;
  std::vector<Writer> writers_;
  // The slots, each read and set through std::atomic_ref while the writers
  // add, and replaced only while all but the one growing wait.
  // (On small pages: see SmallPageAllocator; their zeros written by
  // ZeroUnwritten, which the kernel does faster than a store to each page.)
  std::vector<std::uint64_t, SmallPageAllocator<std::uint64_t>> slots_;
  std::size_t mask_ = 0;
  // The slots that writers have taken room for, a few at a time, so that
  // they seldom meet here: set, or each writer's places.
  static constexpr std::size_t kPlacesTaken = 32;
  std::atomic<std::size_t> placesTaken_{0};
  // The slices by number, each filled by the writer that took it, and the
  // chunks that hold them.
  std::vector<TextChunk> chunks_;
  std::vector<char*, ZeroedAllocator<char*>> slices_;
  std::vector<std::uint32_t, ZeroedAllocator<std::uint32_t>> sliceUsed_;  // of the slices no writer fills
  Mutex sliceMutex_;
  std::atomic<std::size_t> slicesTaken_{0};  // set under sliceMutex_

  std::atomic<bool> growing_{false};  // set and cleared under mutex_ while one grows
  Mutex mutex_;
  std::condition_variable waiting_;  // another writer waits or leaves
  std::condition_variable grown_;
  std::size_t active_ GUARDED_BY(mutex_);               // writers that have not left
  std::size_t waitingWriters_ GUARDED_BY(mutex_) = 0;   // writers that wait for a growth to end
  std::vector<bool> left_ GUARDED_BY(mutex_);           // the writers that have left, by number
};

// Where the scan of a big text's parts (FindTextAddressesInParts) puts each
// address: into the shared table, on the writer of the thread that found
// it, or, once the table has been let go of (table null) and the text is
// scanned again on one thread, into `again`. A type of its own, so that the
// scan calls it, and the table's Add, directly. `addedIn` notes the parts
// that added an address (each part's flag set once, by its one thread: a
// flag written again and again would pass its cache line between them).
struct SharedTableSink {
  SharedAddressTable* table;
  AddressTable& again;
  std::vector<char>& addedIn;

  bool operator()(std::size_t thread, std::size_t part, std::string_view address) {
    if (table == nullptr) [[unlikely]] {
      again.Add(address);
      return true;
    }
    if (addedIn[part] == 0) [[unlikely]] addedIn[part] = 1;
    return table->Add(thread, address);
  }
};

}  // namespace mailsieve
