#include "address_sort.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <exception>
#include <mutex>
#include <optional>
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
// The sorted groups are told of in pieces of about as many entries (a piece
// takes some 10 microseconds to sort), at most so many pieces.
constexpr std::size_t kFewestInAPiece = 1024;
constexpr std::size_t kMostPieces = 256;

}  // namespace

void SortAddresses(std::span<const TextRun> runs, std::size_t count, std::size_t threads, SortedAddresses& entries) {
  SortAddresses(runs, count, threads, entries, [](std::size_t) {});
}

void SortAddresses(std::span<const TextRun> runs, std::size_t count, std::size_t threads, SortedAddresses& entries,
                   SortedSoFar sortedSoFar) {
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
    return Entry{head, next, text};
  };
  // Different leading numbers order two addresses as their bytes do: a zero
  // pad stands where the shorter one has ended, and it comes first. Equal ones
  // leave the rest of the text to compare.
  const auto before = [](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    const std::size_t n = std::min(a.length(), b.length());
    const int c = n > 16 ? std::memcmp(a.text + 16, b.text + 16, n - 16) : 0;
    return c != 0 ? c < 0 : a.length() < b.length();
  };
  entries.clear();
  if (count < kFewestToSpread) {
    entries.reserve(count);
    eachText([&](const char* text, std::size_t length) { entries.push_back(entryOf(text, length)); });
    std::sort(entries.begin(), entries.end(), before);
    sortedSoFar(count);
    return;
  }
  // Many are first spread by their first two bytes, each into its place
  // among those of the same two (a radix pass, as the texts are made into
  // entries); then each such group, of a few hundred where there are
  // 100,000, is sorted within the processor's own cache. Every step but the
  // last few sums is shared among the threads: each counts and spreads the
  // texts of its own stretch of the runs (on one thread, the spread of
  // 100,000 took 1.5 ms while the other processor waited), and the groups,
  // in runs of about as many entries, are sorted by whichever thread is
  // free, the caller's writing out (sortedSoFar) those in final order
  // between its own.
  threads = std::clamp<std::size_t>(count / kFewestToSortOnAThread, 1, std::max<std::size_t>(threads, 1));
  constexpr std::size_t kGroups = std::size_t{1} << 16;
  const auto groupOf = [](const char* text, std::size_t length) {
    const auto first = static_cast<unsigned char>(text[0]);
    return std::size_t{first} << 8 | (length > 1 ? static_cast<unsigned char>(text[1]) : 0u);
  };
  // Where each run starts among all the runs' bytes, and each thread's
  // stretch of them: the texts that start in it.
  std::vector<std::uint64_t> runStarts(runs.size() + 1, 0);
  for (std::size_t r = 0; r < runs.size(); ++r) runStarts[r + 1] = runStarts[r] + runs[r].bytes;
  const std::uint64_t allBytes = runStarts.back();
  const auto cut = [&](std::size_t t) { return allBytes / threads * t; };
  // The texts that start from byte `from` to before byte `to`, in turn.
  const auto eachTextBetween = [&](std::uint64_t from, std::uint64_t to, auto&& take) {
    if (from >= allBytes) return;
    auto r = static_cast<std::size_t>(std::upper_bound(runStarts.begin(), runStarts.end(), from) - runStarts.begin()) - 1;
    // The first text from `from` on in its run: the run is read through
    // from its start, a byte a text, up to there.
    std::uint64_t at = 0;
    while (runStarts[r] + at < from) at += 1 + static_cast<unsigned char>(runs[r].texts[at]);
    for (; r < runs.size(); ++r, at = 0) {
      const char* run = runs[r].texts;
      const std::uint64_t end = std::min<std::uint64_t>(runs[r].bytes, to - std::min(to, runStarts[r]));
      for (; at < end;) {
        const std::size_t length = static_cast<unsigned char>(run[at]);
        take(run + at + 1, length);
        at += 1 + length;
      }
      if (runStarts[r + 1] >= to) return;
    }
  };
  // Each thread's count of its texts in each group, then where its next one
  // goes; the groups' starts, and one past the end. Their memory is fresh,
  // made ready page by page at its first touch, 256 KB an array: each thread
  // clears its own counts (cleared here at once, three such arrays took
  // 0.3 ms), and they become the places in turn.
  std::vector<std::unique_ptr<std::uint32_t[]>> counts(threads);
  for (std::size_t t = 0; t < threads; ++t) counts[t].reset(new std::uint32_t[kGroups]);
  // The entries of each thread's share of the groups, all threads' texts.
  std::vector<std::uint32_t> shareSizes(threads);
  const std::unique_ptr<std::uint32_t[]> startsMemory(new std::uint32_t[kGroups + 1]);
  const std::span<std::uint32_t> starts(startsMemory.get(), kGroups + 1);
  starts[kGroups] = static_cast<std::uint32_t>(count);
  entries.resize(count);
  // The groups in runs ("pieces") of about as many entries, taken in turn;
  // each is marked once sorted.
  const std::size_t pieces = std::max<std::size_t>(1, std::min(count / kFewestInAPiece, kMostPieces));
  const auto pieceStart = [&](std::size_t k) {
    if (k == pieces) return kGroups;
    const auto goal = static_cast<std::uint32_t>(count / pieces * k);
    return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end() - 1, goal) - starts.begin());
  };
  std::atomic<std::size_t> nextPiece{0};
  const std::unique_ptr<std::atomic<bool>[]> sortedPieces(new std::atomic<bool>[pieces]);
  for (std::size_t k = 0; k < pieces; ++k) sortedPieces[k].store(false, std::memory_order_relaxed);
  // Set where a helper failed (its error kept) or the caller gives up: the
  // helpers then take no more pieces.
  std::atomic<bool> stop{false};
  std::exception_ptr helperError;
  std::mutex helperErrorMutex;
  // Set once the helpers are made, `threads` is their number with the
  // caller's and `step` is made for them all: each thread waits there until
  // all are done counting, summing their share of the groups, placing it,
  // and spreading.
  std::atomic<bool> started{false};
  std::optional<std::barrier<>> step;
  // A group of many is put in order of its leading numbers by a radix pass
  // for each of their bytes from the third (the last first; a byte that all
  // share is passed over): of the first number for the group, of the second
  // for each run of many with the same first; only entries with both equal
  // are then sorted by their texts. Where addresses start alike (names of a
  // few syllables, as mail-like text has), groups hold thousands, and
  // std::sort over them took 6 ms of a run's processor time for 100,000
  // addresses.
  const auto sortGroups = [&](std::vector<Entry>& spare, std::size_t first, std::size_t last) {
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
  // Sorts the next piece not yet taken, if any, and marks it.
  const auto sortAPiece = [&](std::vector<Entry>& spare) {
    const std::size_t k = nextPiece.fetch_add(1, std::memory_order_relaxed);
    if (k >= pieces) return false;
    sortGroups(spare, pieceStart(k), pieceStart(k + 1));
    sortedPieces[k].store(true, std::memory_order_release);
    return true;
  };
  // What each of the threads does, the caller's as the first (then the
  // sorted pieces are told of by the caller).
  const auto work = [&](std::size_t t) {
    const std::uint64_t from = cut(t);
    const std::uint64_t to = t + 1 == threads ? allBytes : cut(t + 1);
    std::uint32_t* const mine = counts[t].get();
    std::fill_n(mine, kGroups, 0u);
    eachTextBetween(from, to, [&](const char* text, std::size_t length) { ++mine[groupOf(text, length)]; });
    step->arrive_and_wait();
    // Each thread sums the counts of its share of the groups, then, from
    // where its share starts, turns each count into the place of the first
    // of its thread's texts in the group (after those of the threads
    // before), and notes where each group starts.
    const std::size_t firstGroup = kGroups / threads * t;
    const std::size_t lastGroup = t + 1 == threads ? kGroups : kGroups / threads * (t + 1);
    std::uint32_t share = 0;
    for (std::size_t g = firstGroup; g < lastGroup; ++g) {
      for (std::size_t s = 0; s < threads; ++s) share += counts[s][g];
    }
    shareSizes[t] = share;
    step->arrive_and_wait();
    std::uint32_t place = 0;
    for (std::size_t u = 0; u < t; ++u) place += shareSizes[u];
    for (std::size_t g = firstGroup; g < lastGroup; ++g) {
      starts[g] = place;
      for (std::size_t s = 0; s < threads; ++s) place += std::exchange(counts[s][g], place);
    }
    step->arrive_and_wait();
    std::uint32_t* const next = mine;
    eachTextBetween(from, to, [&](const char* text, std::size_t length) {
      entries[next[groupOf(text, length)]++] = entryOf(text, length);
    });
    step->arrive_and_wait();
  };
  const auto help = [&](std::size_t t) {
    started.wait(false, std::memory_order_acquire);
    work(t);
    try {
      std::vector<Entry> spare;
      while (!stop.load(std::memory_order_relaxed) && sortAPiece(spare)) {
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(helperErrorMutex);
      helperError = std::current_exception();
      stop.store(true, std::memory_order_relaxed);
    }
  };
  // The helpers wait until all that could be had are made: where no thread
  // more can be had, those made share the work.
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(help, t);
    } catch (const std::system_error&) {
      break;
    }
  }
  threads = helpers.size() + 1;
  step.emplace(static_cast<std::ptrdiff_t>(threads));
  started.store(true, std::memory_order_release);
  started.notify_all();
  const auto joinHelpers = [&helpers] {
    for (std::thread& helper : helpers) helper.join();
  };
  work(0);
  // The caller's thread tells of each piece as soon as it and all before it
  // are sorted, and sorts pieces itself in between.
  try {
    std::vector<Entry> spare;
    for (std::size_t told = 0; told < pieces;) {
      std::size_t ready = told;
      while (ready < pieces && sortedPieces[ready].load(std::memory_order_acquire)) ++ready;
      if (ready > told) {
        sortedSoFar(starts[pieceStart(ready)]);
        told = ready;
      } else if (!sortAPiece(spare)) {
        // All are taken: the next waits for a helper, unless one failed.
        while (!sortedPieces[told].load(std::memory_order_acquire) && !stop.load(std::memory_order_relaxed)) {
          std::this_thread::yield();
        }
        if (stop.load(std::memory_order_relaxed) && !sortedPieces[told].load(std::memory_order_acquire)) break;
      }
    }
  } catch (...) {
    stop.store(true, std::memory_order_relaxed);
    joinHelpers();
    throw;
  }
  joinHelpers();
  if (helperError) std::rethrow_exception(helperError);
}

}  // namespace mailsieve
