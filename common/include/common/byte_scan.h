// Looking at eight bytes of a text at a time: scans for a few characters that
// most bytes of a text are not.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace common::scan {

// True where words can be scanned with the helpers below (little-endian);
// elsewhere callers go byte by byte.
inline constexpr bool kWordScan = std::endian::native == std::endian::little;

// The eight bytes at `at` as one word.
inline std::uint64_t Load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of every byte of `word` that equals `c`, and no other bit.
inline std::uint64_t Matches(std::uint64_t word, unsigned char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (kOnes * c);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The index (0 to 7) of the first byte whose high bit `hits` holds.
inline int FirstHit(std::uint64_t hits) { return std::countr_zero(hits) / 8; }

}  // namespace common::scan
