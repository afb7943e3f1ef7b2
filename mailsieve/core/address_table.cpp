#include "address_table.h"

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
using address_text::SameText;

}  // namespace

AddressTable::AddressTable(std::size_t expected)
    : slots_(std::bit_ceil(std::max<std::size_t>(kFewestSlots, expected * 2)), Slot{}) {}

AddressTable::AddressTable(std::size_t expected, HashFunction hash) : AddressTable(expected) { hash_ = hash; }

std::size_t AddressTable::GrownSize() const { return slots_.empty() ? kFewestSlots : GrownSlots(slots_.size()); }

void AddressTable::Grow(std::size_t size) {
  std::vector<Slot, HugePageAllocator<Slot>> slots(size, Slot{});
  const std::size_t mask = slots.size() - 1;
  for (const Slot& old : slots_) {
    if (old.place == 0) continue;
    std::size_t slot = old.hash & mask;
    while (slots[slot].place != 0) slot = (slot + 1) & mask;
    slots[slot] = old;
  }
  slots_ = std::move(slots);
}

void AddressTable::Add(std::string_view address) {
  if (address.empty()) return;
  Enqueue(address, hash_ == nullptr ? HashOf(address) : hash_(address));
}

void AddressTable::Enqueue(std::string_view address, std::uint64_t hash) {
  Queued& slotOfOldest = queue_[added_ % kQueued];
  if (added_ >= kQueued) Insert(slotOfOldest);
  if (added_ >= kQueued / 2 && !slots_.empty()) {
    // The slot fetched when the address halfway along the queue was queued
    // points to the text that it most likely equals, if any: the first with
    // the same hash. (Written out here: in a function of its own, which does
    // nothing but fetch, the compiler drops the call.) Where the text is
    // the address's, the address is in the table: the slot's place is kept
    // with it (a text stays where it is), and the slots are not looked at
    // again.
    Queued& halfway = queue_[(added_ - kQueued / 2) % kQueued];
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = halfway.hash & mask, k = 0; k < 4 && slots_[slot].place != 0;
         slot = (slot + 1) & mask, ++k) {
      if (slots_[slot].hash == halfway.hash) {
        const char* text = TextOf(slots_[slot]);
        __builtin_prefetch(text);
        __builtin_prefetch(text + LengthOf(slots_[slot]) - 1);
        halfway.seen = slots_[slot].place;
        break;
      }
    }
  }
  slotOfOldest.hash = hash;
  slotOfOldest.length = address.size();
  slotOfOldest.seen = 0;
  CopyText(slotOfOldest.text, address.data(), address.size());
  ++added_;
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

std::uint64_t AddressTable::Append(const char* text, std::size_t length) {
  // A text that would not fit in the last chunk starts a new one.
  if (chunks_.empty() || chunkUsed_.back() + 1 + length > kTextChunkBytes) {
    chunkUsed_.reserve(chunks_.size() + 1);  // so that the push below cannot fail
    TextChunk fresh(static_cast<char*>(AllocateOnSmallPages(kTextChunkBytes)));
    chunks_.push_back(std::move(fresh));
    chunkUsed_.push_back(0);
  }
  char* const chunk = chunks_.back().get();
  std::uint32_t& used = chunkUsed_.back();
  chunk[used] = static_cast<char>(length);
  std::memcpy(chunk + used + 1, text, length);
  const std::uint64_t position = (chunks_.size() - 1) << kTextChunkBits | (used + 1);
  used += static_cast<std::uint32_t>(1 + length);
  return position;
}

void AddressTable::Insert(const Queued& address) {
  if (address.seen != 0 && (address.seen & 0xFF) == address.length &&
      SameText(Text(address.seen >> 8), address.text, address.length)) {
    return;
  }
  if (slots_.empty()) Grow(GrownSize());
  std::size_t mask = slots_.size() - 1;
  std::size_t slot = address.hash & mask;
  for (; slots_[slot].place != 0; slot = (slot + 1) & mask) {
    const Slot& s = slots_[slot];
    if (s.hash == address.hash && LengthOf(s) == address.length &&
        SameText(TextOf(s), address.text, address.length)) {
      return;
    }
  }
  if ((count_ + 1) * 2 > slots_.size()) {
    Grow(GrownSize());
    mask = slots_.size() - 1;
    for (slot = address.hash & mask; slots_[slot].place != 0; slot = (slot + 1) & mask) {
    }
  }
  slots_[slot] = {address.hash, Append(address.text, address.length) << 8 | address.length};
  ++count_;
}

void AddressTable::Clear() {
  Flush();
  decltype(slots_)().swap(slots_);
  SortedAddresses().swap(entries_);
  chunks_.clear();
  chunkUsed_.clear();
  adopted_.clear();
  adoptedRuns_.clear();
  count_ = 0;
}

std::string_view AddressTable::at(std::size_t index) const {
  const SortedAddress& e = entries_[index];
  return std::string_view(e.text, e.length());
}

void AddressTable::Flush() {
  for (std::uint64_t k = added_ > kQueued ? added_ - kQueued : 0; k < added_; ++k) Insert(queue_[k % kQueued]);
  added_ = 0;
}

void AddressTable::AdoptDistinct(std::vector<TextChunk> memory, std::vector<TextRun> runs, std::size_t count) {
  adopted_ = std::move(memory);
  adoptedRuns_ = std::move(runs);
  count_ = count;
}

void AddressTable::Sort(std::size_t threads) {
  Sort(threads, [](std::size_t) {});
}

void AddressTable::Sort(std::size_t threads, SortedSoFar sortedSoFar) {
  Flush();
  // The slots are no longer needed, and go before the entries are made.
  decltype(slots_)().swap(slots_);
  std::vector<TextRun> runs;
  runs.reserve(chunks_.size() + adoptedRuns_.size());
  for (std::size_t c = 0; c < chunks_.size(); ++c) runs.push_back({chunks_[c].get(), chunkUsed_[c]});
  runs.insert(runs.end(), adoptedRuns_.begin(), adoptedRuns_.end());
  SortAddresses(runs, count_, threads, entries_, sortedSoFar);
}

}  // namespace mailsieve
