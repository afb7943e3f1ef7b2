#include "shared_address_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace mailsieve {

namespace {

using address_text::CopyText;
using address_text::GrownSlots;
using address_text::HashOf;
using address_text::kFewestSlots;

}  // namespace

SharedAddressTable::SharedAddressTable(std::size_t writers, HashFunction hash, std::size_t mostSlices,
                                       std::size_t slots)
    : hash_(hash),
      mostSlices_(std::min(mostSlices, kMostSlices)),
      writers_(writers),
      slots_(std::bit_ceil(std::max(slots, kFewestSlots))),
      mask_(slots_.size() - 1),
      chunks_((mostSlices_ + kSlicesPerChunk - 1) / kSlicesPerChunk),
      slices_(mostSlices_),
      sliceUsed_(mostSlices_),
      active_(writers),
      left_(writers, false) {
  ZeroUnwritten(slots_.data(), slots_.size() * sizeof(std::uint64_t));
}

inline void SharedAddressTable::Enqueue(Writer& writer, std::string_view address, std::uint64_t hash) {
  Queued& slotOfOldest = writer.queue[writer.added % kQueued];
  // The oldest address most likely stands in the slot seen on its way: a
  // repeat is confirmed here, and only a new address (or one whose slot was
  // not seen) goes through Insert's probes.
  if (writer.added >= kQueued &&
      !(slotOfOldest.seen != 0 && Holds(slotOfOldest.seen, Fingerprint(slotOfOldest.hash), slotOfOldest)) &&
      !Insert(writer, slotOfOldest)) {
    writer.full = true;
    return;
  }
  if (writer.added >= kQueued / 2) {
    // As AddressTable's queue: the text that the address halfway along it
    // most likely equals is fetched now.
    // The slot is kept with the address: a slot is set once, and its text
    // stays where it is, so that where the text is the address's, the
    // address is in the table without its slots being looked at again.
    Queued& halfway = writer.queue[(writer.added - kQueued / 2) % kQueued];
    const std::uint64_t fingerprint = Fingerprint(halfway.hash);
    std::size_t slot = halfway.hash & mask_;
    for (std::size_t k = 0; k < 4; ++k, slot = (slot + 1) & mask_) {
      const std::uint64_t word = Load(slot);
      if (word == 0) break;
      if (word >> 40 == fingerprint) {
        const char* text = TextOf(word);
        __builtin_prefetch(text);
        __builtin_prefetch(text + LengthOf(word) - 1);
        halfway.seen = word;
        break;
      }
    }
  }
  slotOfOldest.hash = hash;
  slotOfOldest.length = address.size();
  slotOfOldest.seen = 0;
  CopyText(slotOfOldest.text, address.data(), address.size());
  ++writer.added;
  __builtin_prefetch(&slots_[hash & mask_]);
}

bool SharedAddressTable::Add(std::size_t writer, std::string_view address) {
  Writer& mine = writers_[writer];
  if (mine.full) return false;
  if (address.empty()) return true;
  if (growing_.load(std::memory_order_relaxed)) WaitWhileGrowing();
  Enqueue(mine, address, hash_ == nullptr ? HashOf(address) : hash_(address));
  return !mine.full;
}

bool SharedAddressTable::Insert(Writer& writer, const Queued& address) {
  const std::uint64_t fingerprint = Fingerprint(address.hash);
  if (address.seen != 0 && Holds(address.seen, fingerprint, address)) return true;
  for (;;) {
    std::size_t slot = address.hash & mask_;
    for (std::uint64_t word; (word = Load(slot)) != 0; slot = (slot + 1) & mask_) {
      if (Holds(word, fingerprint, address)) return true;
    }
    // Room for a slot is taken before one is set, so that the writers
    // together never fill more than half of them.
    if (writer.places == 0) {
      const std::size_t size = mask_ + 1;
      if (placesTaken_.fetch_add(kPlacesTaken, std::memory_order_relaxed) + kPlacesTaken > size / 2) {
        placesTaken_.fetch_sub(kPlacesTaken, std::memory_order_relaxed);
        Grow(size);
        continue;
      }
      writer.places = kPlacesTaken;
    }
    const std::uint64_t position = Append(writer, address.text, address.length);
    if (position == kNoRoom) return false;
    const std::uint64_t mine = fingerprint << 40 | position << 8 | address.length;
    for (;;) {
      std::uint64_t seen = 0;
      if (SlotAt(slot).compare_exchange_strong(seen, mine, std::memory_order_release, std::memory_order_acquire)) {
        --writer.places;
        return true;
      }
      // Another writer set the slot first, maybe to this same address: the
      // slots from there on are looked at again.
      for (; seen != 0; slot = (slot + 1) & mask_, seen = Load(slot)) {
        if (Holds(seen, fingerprint, address)) {
          Unappend(writer, address.length);
          return true;
        }
      }
    }
  }
}

std::uint64_t SharedAddressTable::Append(Writer& writer, const char* text, std::size_t length) {
  if (writer.slice == kMostSlices || writer.used + 1 + length > kSliceBytes) {
    const std::size_t number = TakeSlice();
    if (number == kMostSlices) return kNoRoom;
    if (writer.slice != kMostSlices) sliceUsed_[writer.slice] = writer.used;
    writer.slice = number;
    writer.used = 0;
  }
  char* const slice = slices_[writer.slice];
  const std::uint32_t used = writer.used;
  slice[used] = static_cast<char>(length);
  std::memcpy(slice + used + 1, text, length);
  writer.used = used + static_cast<std::uint32_t>(1 + length);
  return std::uint64_t{writer.slice} << kSliceBits | (used + 1);
}

std::size_t SharedAddressTable::TakeSlice() {
  const MutexLock lock(sliceMutex_);
  const std::size_t number = slicesTaken_.load(std::memory_order_relaxed);
  if (number >= mostSlices_) return kMostSlices;
  // The first slice of a chunk brings it (where memory runs out, the slice
  // stays untaken).
  TextChunk& chunk = chunks_[number / kSlicesPerChunk];
  if (number % kSlicesPerChunk == 0) chunk.reset(static_cast<char*>(AllocateOnSmallPages(kTextChunkBytes)));
  slices_[number] = chunk.get() + number % kSlicesPerChunk * kSliceBytes;
  slicesTaken_.store(number + 1, std::memory_order_relaxed);
  return number;
}

void SharedAddressTable::WaitWhileGrowing() {
  MutexLock lock(mutex_);
  WaitForGrowthLocked(lock);
}

void SharedAddressTable::WaitForGrowthLocked(MutexLock& lock) {
  if (!growing_.load(std::memory_order_relaxed)) return;
  ++waitingWriters_;
  waiting_.notify_all();
  while (growing_.load(std::memory_order_relaxed)) lock.Wait(grown_);
  --waitingWriters_;
}

void SharedAddressTable::Grow(std::size_t size) {
  MutexLock lock(mutex_);
  if (growing_.load(std::memory_order_relaxed)) {
    WaitForGrowthLocked(lock);
    return;
  }
  if (mask_ + 1 != size) return;  // another grew it meanwhile
  growing_.store(true, std::memory_order_relaxed);
  // However this ends, the others go on.
  struct Grown {
    SharedAddressTable& table;
    ~Grown() {
      table.growing_.store(false, std::memory_order_relaxed);
      table.grown_.notify_all();
    }
  } grown{*this};
  while (waitingWriters_ + 1 < active_) lock.Wait(waiting_);

  decltype(slots_) slots(GrownSlots(size));
  ZeroUnwritten(slots.data(), slots.size() * sizeof(std::uint64_t));
  const std::size_t mask = slots.size() - 1;
  // Every text in the slices is in a slot (a writer that waits has none
  // half added): read through in turn, they give the slots again.
  NoteSlicesInUse();
  const std::size_t slices = slicesTaken_.load(std::memory_order_relaxed);
  for (std::size_t k = 0; k < slices; ++k) {
    const char* const slice = slices_[k];
    for (std::uint32_t at = 0; at < sliceUsed_[k];) {
      const std::size_t length = static_cast<unsigned char>(slice[at]);
      const std::string_view text(slice + at + 1, length);
      const std::uint64_t hash = hash_ == nullptr ? HashOf(text) : hash_(text);
      std::size_t slot = hash & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = Fingerprint(hash) << 40 | (std::uint64_t{k} << kSliceBits | (at + 1)) << 8 | length;
      at += static_cast<std::uint32_t>(1 + length);
    }
  }
  slots_ = std::move(slots);
  mask_ = mask;
}

void SharedAddressTable::NoteSlicesInUse() {
  for (const Writer& writer : writers_) {
    if (writer.slice != kMostSlices) sliceUsed_[writer.slice] = writer.used;
  }
}

void SharedAddressTable::Leave(std::size_t writer) {
  const MutexLock lock(mutex_);
  if (left_[writer]) return;
  left_[writer] = true;
  --active_;
  waiting_.notify_all();
}

bool SharedAddressTable::MoveInto(AddressTable& table) {
  for (Writer& writer : writers_) {
    if (writer.full) return false;
    for (std::uint64_t k = writer.added > kQueued ? writer.added - kQueued : 0; k < writer.added; ++k) {
      if (!Insert(writer, writer.queue[k % kQueued])) return false;
    }
  }
  decltype(slots_)().swap(slots_);  // (assigning {} would keep the memory)
  NoteSlicesInUse();
  // Each slot set took a place, and the places each writer still has are
  // the rest.
  std::size_t count = placesTaken_.load(std::memory_order_relaxed);
  for (const Writer& writer : writers_) count -= writer.places;
  std::vector<TextRun> runs;
  const std::size_t slices = slicesTaken_.load(std::memory_order_relaxed);
  for (std::size_t k = 0; k < slices; ++k) runs.push_back({slices_[k], sliceUsed_[k]});
  table.AdoptDistinct(std::move(chunks_), std::move(runs), count);
  return true;
}

}  // namespace mailsieve
