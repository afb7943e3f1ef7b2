#include "address_list.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/io_error.h"
#include "common/replacement_file.h"
#include "common/text_file.h"

namespace mailsieve {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;  // on x86-64 and most others

}  // namespace

void* AllocateHuge(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without huge pages all still works
#endif
  return p;
}

void FreeHuge(void* p, std::size_t bytes) {
  if (bytes < kHugePage) {
    ::operator delete(p);
  } else {
    std::free(p);
  }
}

namespace {

// Bytes from..from+7 of `text` as a big-endian number, zero where it has ended.
std::uint64_t BigEndianBytes(std::string_view text, std::size_t from) {
  std::uint64_t value = 0;
  for (std::size_t k = from; k < from + 8; ++k) {
    value = value << 8 | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0u);
  }
  return value;
}

// A hash of an address, eight bytes at a time: addresses are short, and a
// general-purpose string hash costs more than the lookup's own work.
std::uint64_t HashOf(std::string_view address) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ address.size();
  std::size_t i = 0;
  for (; i + 8 <= address.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, address.data() + i, 8);
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 31;
  }
  std::uint64_t last = 0;
  std::memcpy(&last, address.data() + i, address.size() - i);
  hash = (hash ^ last) * 0x94D049BB133111EBull;
  return hash ^ (hash >> 29);
}

}  // namespace

AddressTable::AddressTable(std::size_t expected)
    : slots_(std::bit_ceil(std::max<std::size_t>(std::size_t{1} << 12, expected * 2)), Slot{0, 0}) {}

void AddressTable::Grow() {
  // Growing four times over keeps the rehashing, which touches memory all
  // over, to a third of the slots' final number.
  std::vector<Slot, HugePageAllocator<Slot>> slots(std::max<std::size_t>(std::size_t{1} << 12, slots_.size() * 4),
                                                   Slot{0, 0});
  const std::size_t mask = slots.size() - 1;
  for (const Slot& old : slots_) {
    if (old.at == 0) continue;
    std::size_t slot = old.hash & mask;
    while (slots[slot].at != 0) slot = (slot + 1) & mask;
    slots[slot] = old;
  }
  slots_ = std::move(slots);
}

void AddressTable::Add(std::string_view address) {
  Queued& slotOfOldest = queue_[added_ % kQueued];
  if (added_ >= kQueued) Insert(slotOfOldest);
  slotOfOldest.hash = HashOf(address);
  slotOfOldest.length = static_cast<std::uint8_t>(address.size());
  std::memcpy(slotOfOldest.text, address.data(), address.size());
  ++added_;
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  __builtin_prefetch(&slots_[slotOfOldest.hash & mask]);
  // Half-way through the queue the slot has come: fetch the text it names.
  if (added_ > kQueued / 2) {
    const Slot& slot = slots_[queue_[(added_ - kQueued / 2 - 1) % kQueued].hash & mask];
    if (slot.at != 0) __builtin_prefetch(Text(slot.at - 1));
  }
}

void AddressTable::Insert(const Queued& address) {
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = address.hash & mask;
  for (; slots_[slot].at != 0; slot = (slot + 1) & mask) {
    if (slots_[slot].hash != address.hash) continue;
    const char* record = Text(slots_[slot].at - 1);
    if (static_cast<std::uint8_t>(record[0]) == address.length &&
        std::memcmp(record + 1, address.text, address.length) == 0) {
      return;
    }
  }
  // A record that would not fit in the last chunk starts a new one; a zero
  // length byte, where there is room for it, ends the chunk's records.
  std::uint64_t used = textSize_ & (kChunk - 1);
  if (textSize_ == chunks_.size() * kChunk || used + 1 + address.length > kChunk) {
    if (textSize_ != chunks_.size() * kChunk) {
      chunks_.back()[used] = 0;
      textSize_ += kChunk - used;
    }
    chunks_.emplace_back(kChunk);
  }
  char* record = chunks_.back().data() + (textSize_ & (kChunk - 1));
  record[0] = static_cast<char>(address.length);
  std::memcpy(record + 1, address.text, address.length);
  slots_[slot] = {address.hash, textSize_ + 1};
  textSize_ += 1 + address.length;
  ++count_;
}

std::string_view AddressTable::at(std::size_t index) const {
  const Entry& e = entries_[index];
  return std::string_view(Text(e.offset), e.length);
}

void AddressTable::Sort() {
  for (std::uint64_t k = added_ > kQueued ? added_ - kQueued : 0; k < added_; ++k) Insert(queue_[k % kQueued]);
  added_ = 0;
  slots_ = {};  // no more lookups
  entries_.clear();
  entries_.reserve(count_);
  for (std::uint64_t at = 0; at < textSize_;) {
    const auto length = static_cast<unsigned char>(*Text(at));
    if (length == 0) {  // the end of a chunk's records
      at = (at | (kChunk - 1)) + 1;
      continue;
    }
    const std::string_view address(Text(at + 1), length);
    entries_.push_back({BigEndianBytes(address, 0), BigEndianBytes(address, 8), at + 1, length});
    at += 1 + length;
  }
  // Different leading numbers order two addresses as their bytes do: a zero
  // pad stands where the shorter one has ended, and it comes first. Equal ones
  // leave the rest of the text to compare.
  std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    const std::uint32_t n = std::min(a.length, b.length);
    const int c = n > 16 ? std::memcmp(Text(a.offset + 16), Text(b.offset + 16), n - 16) : 0;
    return c != 0 ? c < 0 : a.length < b.length;
  });
}

std::uint64_t BuildAddressList(const AddressTable& sorted, std::string_view listFileName, common::Disk& disk) {
  common::ReplacementFile list(disk, listFileName, kWorkFileStem);
  for (std::size_t i = 0; i < sorted.size(); ++i) list.Out().WriteLn(sorted.at(i));
  list.Commit();
  return sorted.size();
}

std::string DestinationSummary(std::string_view listFileName, std::uint64_t count) {
  std::string text = "Destination file is ";
  text += listFileName;
  text += ". There are ";
  text += std::to_string(count);
  text += " recipients.";
  return text;
}

std::string PasteHint(std::string_view listFileName) {
  std::string text = "Open ";
  text += listFileName;
  text += ". Copy-Paste its content into field To/CC/BCC to send your message!";
  return text;
}

}  // namespace mailsieve
