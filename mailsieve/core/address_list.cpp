#include "address_list.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "common/io_error.h"
#include "common/replacement_file.h"
#include "common/text_file.h"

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
// are mapped for the array alone and unmapped when it is let go of, so that
// the memory goes back to the system at once: from the heap, a freed array
// stays with the process (the allocator keeps blocks of a size it has seen
// freed), and a table let go of, before a text is read again on one thread,
// would count towards the run's peak beside the growing table that reads it.
namespace {

std::size_t InHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* AllocateHuge(std::size_t bytes) {
  if (bytes < kHugePage / 2) return ::operator new(bytes, kCacheLine);
  const std::size_t rounded = InHugePages(bytes);
#if defined(MAILSIEVE_HUGE_FROM_HEAP)
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#else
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
#endif
#if defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without huge pages all still works
#endif
  return p;
}

void FreeHuge(void* p, std::size_t bytes) {
  if (bytes < kHugePage / 2) {
    ::operator delete(p, kCacheLine);
    return;
  }
#if defined(MAILSIEVE_HUGE_FROM_HEAP)
  std::free(p);
#else
  munmap(p, InHugePages(bytes));
#endif
}

namespace {

using address_text::CopyText;
using address_text::GrownSlots;
using address_text::HashOf;
using address_text::kFewestSlots;
using address_text::Load64;
using address_text::SameText;

// The first 16 bytes of a text of `n` bytes as two big-endian numbers,
// zero-padded where it is shorter.
std::pair<std::uint64_t, std::uint64_t> LeadingNumbers(const char* text, std::size_t n) {
  char lead[16] = {};
  std::memcpy(lead, text, std::min<std::size_t>(n, 16));
  return {__builtin_bswap64(Load64(lead)), __builtin_bswap64(Load64(lead + 8))};
}

// From this many addresses on, Sort spreads them by their first two bytes
// before it sorts.
constexpr std::size_t kFewestToSpread = std::size_t{1} << 12;
// Sort takes a thread more for each this many addresses, up to the threads it
// is given.
constexpr std::size_t kFewestToSortOnAThread = std::size_t{1} << 14;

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
    TextChunk fresh(static_cast<char*>(AllocateHuge(kTextChunkBytes)));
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

std::string_view AddressTable::at(std::size_t index) const {
  const Entry& e = entries_[index];
  return std::string_view(e.text, e.length);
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
  Flush();
  // The texts in their chunks, read through in turn; the slots are no longer
  // needed, and go before the entries are made.
  decltype(slots_)().swap(slots_);
  const auto eachText = [this](auto&& take) {
    const auto through = [&take](const char* run, std::uint32_t bytes) {
      for (std::uint32_t at = 0; at < bytes;) {
        const std::size_t length = static_cast<unsigned char>(run[at]);
        take(run + at + 1, length);
        at += static_cast<std::uint32_t>(1 + length);
      }
    };
    for (std::size_t c = 0; c < chunks_.size(); ++c) through(chunks_[c].get(), chunkUsed_[c]);
    for (const TextRun& run : adoptedRuns_) through(run.texts, run.bytes);
  };
  const auto entryOf = [](const char* text, std::size_t length) {
    const auto [head, next] = LeadingNumbers(text, length);
    return Entry{head, next, text, static_cast<std::uint32_t>(length)};
  };
  // Different leading numbers order two addresses as their bytes do: a zero
  // pad stands where the shorter one has ended, and it comes first. Equal ones
  // leave the rest of the text to compare.
  const auto before = [](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    const std::uint32_t n = std::min(a.length, b.length);
    const int c = n > 16 ? std::memcmp(a.text + 16, b.text + 16, n - 16) : 0;
    return c != 0 ? c < 0 : a.length < b.length;
  };
  entries_.clear();
  if (count_ < kFewestToSpread) {
    entries_.reserve(count_);
    eachText([&](const char* text, std::size_t length) { entries_.push_back(entryOf(text, length)); });
    std::sort(entries_.begin(), entries_.end(), before);
    return;
  }
  // Many are first spread by their first two bytes, each into its place
  // among those of the same two (a radix pass, as the texts are made into
  // entries); then each such group, of a few hundred where there are
  // 100,000, is sorted within the processor's own cache.
  constexpr std::size_t kGroups = std::size_t{1} << 16;
  const auto groupOf = [](const char* text, std::size_t length) {
    const auto first = static_cast<unsigned char>(text[0]);
    return std::size_t{first} << 8 | (length > 1 ? static_cast<unsigned char>(text[1]) : 0u);
  };
  std::vector<std::uint32_t> starts(kGroups + 1, 0);
  eachText([&](const char* text, std::size_t length) { ++starts[groupOf(text, length) + 1]; });
  for (std::size_t g = 0; g < kGroups; ++g) starts[g + 1] += starts[g];
  entries_.resize(count_);
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  eachText([&](const char* text, std::size_t length) { entries_[next[groupOf(text, length)]++] = entryOf(text, length); });
  const auto sortGroups = [&](std::size_t first, std::size_t last) {
    for (std::size_t g = first; g < last; ++g) {
      if (starts[g + 1] - starts[g] > 1) std::sort(entries_.begin() + starts[g], entries_.begin() + starts[g + 1], before);
    }
  };
  // The groups in runs of about as many entries, one a thread, the last on
  // this one; where no thread more can be had, this one sorts the rest.
  threads = std::clamp<std::size_t>(count_ / kFewestToSortOnAThread, 1, std::max<std::size_t>(threads, 1));
  std::vector<std::thread> helpers;
  std::size_t first = 0;
  for (std::size_t t = 1; t < threads; ++t) {
    const auto goal = static_cast<std::uint32_t>(count_ / threads * t);
    const auto last = static_cast<std::size_t>(std::lower_bound(starts.begin() + first, starts.end() - 1, goal) - starts.begin());
    try {
      helpers.emplace_back(sortGroups, first, last);
    } catch (const std::system_error&) {
      break;
    }
    first = last;
  }
  sortGroups(first, kGroups);
  for (std::thread& helper : helpers) helper.join();
}

std::uint64_t BuildAddressList(const AddressTable& sorted, std::string_view listFileName, common::Disk& disk) {
  common::ReplacementFile list(disk, listFileName, kWorkFileStem);
  // The lines go to the file some 64 KB at a time: a call a line, of the
  // file's checks and its buffer, cost a big list a millisecond or two.
  constexpr std::size_t kLinesAtOnce = std::size_t{64} << 10;
  std::string lines;
  lines.reserve(kLinesAtOnce + 258);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    lines += sorted.at(i);
    lines += "\r\n";
    if (lines.size() >= kLinesAtOnce) {
      list.Out().Write(lines);
      lines.clear();
    }
  }
  if (!lines.empty()) list.Out().Write(lines);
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
