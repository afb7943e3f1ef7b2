#include "address_sort.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "address_text.h"

namespace mailsieve {

namespace {

using address_text::Load64;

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
// A group of this many addresses with the same first two bytes is put in
// order by its leading numbers' bytes before the texts are compared.
constexpr std::size_t kFewestForRadix = 64;

}  // namespace

void SortAddresses(std::span<const TextRun> runs, std::size_t count, std::size_t threads, SortedAddresses& entries) {
  using Entry = SortedAddress;
  // The texts in their runs, read through in turn.
  const auto eachText = [runs](auto&& take) {
    const auto through = [&take](const char* run, std::uint32_t bytes) {
      for (std::uint32_t at = 0; at < bytes;) {
        const std::size_t length = static_cast<unsigned char>(run[at]);
        take(run + at + 1, length);
        at += static_cast<std::uint32_t>(1 + length);
      }
    };
    for (const TextRun& run : runs) through(run.texts, run.bytes);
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
  entries.clear();
  if (count < kFewestToSpread) {
    entries.reserve(count);
    eachText([&](const char* text, std::size_t length) { entries.push_back(entryOf(text, length)); });
    std::sort(entries.begin(), entries.end(), before);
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
  entries.resize(count);
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  eachText([&](const char* text, std::size_t length) { entries[next[groupOf(text, length)]++] = entryOf(text, length); });
  // A group of many is put in order of its leading numbers by a radix pass
  // for each of their bytes from the third (the last first; a byte that all
  // share is passed over): of the first number for the group, of the second
  // for each run of many with the same first; only entries with both equal
  // are then sorted by their texts. Where addresses start alike (names of a
  // few syllables, as mail-like text has), groups hold thousands, and
  // std::sort over them took 6 ms of a run's processor time for 100,000
  // addresses.
  const auto sortGroups = [&](std::size_t first, std::size_t last) {
    std::vector<Entry> spare;
    // Sorts `n` entries from `from` by one of the numbers, its bytes from
    // the one `highest` bits up on; then each run equal in it by `rest`.
    const auto radix = [&spare](Entry* from, std::size_t n, std::uint64_t Entry::*number, int highest, auto&& rest) {
      spare.resize(std::max(spare.size(), n));
      Entry* in = from;
      Entry* out = spare.data();
      for (int shift = 0; shift <= highest; shift += 8) {
        std::uint32_t counts[256] = {};
        for (std::size_t k = 0; k < n; ++k) ++counts[(in[k].*number >> shift) & 0xFF];
        if (counts[(in[0].*number >> shift) & 0xFF] == n) continue;
        std::uint32_t at = 0;
        for (std::uint32_t& count : counts) at += std::exchange(count, at);
        for (std::size_t k = 0; k < n; ++k) out[counts[(in[k].*number >> shift) & 0xFF]++] = in[k];
        std::swap(in, out);
      }
      if (in != from) std::copy(in, in + n, from);
      for (Entry* run = from; run != from + n;) {
        Entry* end = std::find_if(run + 1, from + n, [&](const Entry& e) { return e.*number != run->*number; });
        rest(run, static_cast<std::size_t>(end - run));
        run = end;
      }
    };
    const auto byText = [&](Entry* from, std::size_t n) {
      if (n > 1) std::sort(from, from + n, before);
    };
    const auto bySecond = [&](Entry* from, std::size_t n) {
      if (n < kFewestForRadix) return byText(from, n);
      radix(from, n, &Entry::next, 56, byText);
    };
    for (std::size_t g = first; g < last; ++g) {
      Entry* from = entries.data() + starts[g];
      const std::size_t n = starts[g + 1] - starts[g];
      if (n < kFewestForRadix) {
        byText(from, n);
      } else {
        radix(from, n, &Entry::head, 40, bySecond);
      }
    }
  };
  // The groups in runs of about as many entries, one a thread, the last on
  // this one; where no thread more can be had, this one sorts the rest.
  threads = std::clamp<std::size_t>(count / kFewestToSortOnAThread, 1, std::max<std::size_t>(threads, 1));
  std::vector<std::thread> helpers;
  std::size_t first = 0;
  for (std::size_t t = 1; t < threads; ++t) {
    const auto goal = static_cast<std::uint32_t>(count / threads * t);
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

}  // namespace mailsieve
