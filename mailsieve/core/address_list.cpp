#include "address_list.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/io_error.h"
#include "common/replacement_file.h"
#include "common/text_file.h"

namespace mailsieve {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;  // on x86-64 and most others
constexpr std::align_val_t kCacheLine{64};

}  // namespace

// From half a huge page on, a whole one: in a virtual machine, the 256
// faults of a megabyte of small pages cost more than the memory saved.
void* AllocateHuge(std::size_t bytes) {
  if (bytes < kHugePage / 2) return ::operator new(bytes, kCacheLine);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without huge pages all still works
#endif
  return p;
}

void FreeHuge(void* p, std::size_t bytes) {
  if (bytes < kHugePage / 2) {
    ::operator delete(p, kCacheLine);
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
    : slots_(std::bit_ceil(std::max<std::size_t>(std::size_t{1} << 12, expected * 2)), Slot{}) {}

void AddressTable::Grow() {
  // Small tables grow four times over, keeping the rehashing, which touches
  // memory all over, to a third of the slots' final number; big ones twice,
  // keeping the memory near what the addresses need.
  const std::size_t size = slots_.size() < (std::size_t{1} << 16) ? slots_.size() * 4 : slots_.size() * 2;
  std::vector<Slot, HugePageAllocator<Slot>> slots(std::max<std::size_t>(std::size_t{1} << 12, size), Slot{});
  const std::size_t mask = slots.size() - 1;
  for (const Slot& old : slots_) {
    if (old.length == 0) continue;
    std::size_t slot = old.hash & mask;
    while (slots[slot].length != 0) slot = (slot + 1) & mask;
    slots[slot] = old;
  }
  slots_ = std::move(slots);
}

void AddressTable::Add(std::string_view address) {
  Queued& slotOfOldest = queue_[added_ % kQueued];
  if (added_ >= kQueued) Insert(slotOfOldest);
  slotOfOldest.hash = HashOf(address);
  slotOfOldest.length = static_cast<std::uint8_t>(address.size());
  std::memset(slotOfOldest.text, 0, kInline);
  std::memcpy(slotOfOldest.text, address.data(), address.size());
  ++added_;
  if (!slots_.empty()) __builtin_prefetch(&slots_[slotOfOldest.hash & (slots_.size() - 1)]);
}

const char* AddressTable::TextOf(const Slot& slot) const {
  if (Inline(slot.length)) return slot.text;
  std::uint64_t position;
  std::memcpy(&position, slot.text, sizeof position);
  return Text(position);
}

void AddressTable::Insert(const Queued& address) {
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = address.hash & mask;
  const bool isInline = Inline(address.length);
  for (; slots_[slot].length != 0; slot = (slot + 1) & mask) {
    const Slot& s = slots_[slot];
    if (s.hash != address.hash || s.length != address.length) continue;
    // Both texts are zero-padded over the slot: compared whole, word by word.
    if (isInline) {
      const char* ours = reinterpret_cast<const char*>(&s) + offsetof(Slot, length);
      const char* theirs = reinterpret_cast<const char*>(&address) + offsetof(Queued, length);
      std::uint64_t differ = 0;
      for (std::size_t k = 0; k < kInline + 1; k += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, ours + k, 8);
        std::memcpy(&b, theirs + k, 8);
        differ |= a ^ b;
      }
      if (differ == 0) return;
    } else if (std::memcmp(TextOf(s), address.text, address.length) == 0) {
      return;
    }
  }
  Slot& free = slots_[slot];
  free.hash = address.hash;
  free.length = address.length;
  if (isInline) {
    std::memcpy(free.text, address.text, kInline);
  } else {
    // A record that would not fit in the last chunk starts a new one.
    const std::uint64_t used = textSize_ & (kChunk - 1);
    if (textSize_ == chunks_.size() * kChunk || used + address.length > kChunk) {
      if (textSize_ != chunks_.size() * kChunk) textSize_ += kChunk - used;
      chunks_.emplace_back(kChunk);
    }
    std::memcpy(chunks_.back().data() + (textSize_ & (kChunk - 1)), address.text, address.length);
    std::memset(free.text, 0, kInline);
    std::memcpy(free.text, &textSize_, sizeof textSize_);
    textSize_ += address.length;
  }
  ++count_;
}

std::string_view AddressTable::at(std::size_t index) const {
  const Entry& e = entries_[index];
  return std::string_view(e.text, e.length);
}

void AddressTable::Flush() {
  for (std::uint64_t k = added_ > kQueued ? added_ - kQueued : 0; k < added_; ++k) Insert(queue_[k % kQueued]);
  added_ = 0;
}

void AddressTable::AddAll(AddressTable& other) {
  other.Flush();
  for (const Slot& slot : other.slots_) {
    if (slot.length != 0) Add(std::string_view(other.TextOf(slot), slot.length));
  }
}

void AddressTable::Sort() {
  Flush();
  entries_.clear();
  entries_.reserve(count_);
  for (const Slot& slot : slots_) {
    if (slot.length == 0) continue;
    const std::string_view address(TextOf(slot), slot.length);
    entries_.push_back({BigEndianBytes(address, 0), BigEndianBytes(address, 8), address.data(), slot.length});
  }
  // Different leading numbers order two addresses as their bytes do: a zero
  // pad stands where the shorter one has ended, and it comes first. Equal ones
  // leave the rest of the text to compare.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    const std::uint32_t n = std::min(a.length, b.length);
    const int c = n > 16 ? std::memcmp(a.text + 16, b.text + 16, n - 16) : 0;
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
