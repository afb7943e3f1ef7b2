// Finding the separators and the runs of spaces of a line eight bytes at a
// time, for the reference passes that split lines into fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_scan.h"

namespace mailsieve::scan {

using common::scan::FirstHit;
using common::scan::kWordScan;
using common::scan::Load;
using common::scan::Matches;

// The position of the second space of the first two spaces in a row in
// text[0, n), or n when there is none.
inline std::size_t FindSpacePair(const char* text, std::size_t n) {
  std::size_t i = 0;
  if constexpr (kWordScan) {
    // Words overlap by one byte so that no pair is missed at a word's edge.
    for (; i + 8 <= n; i += 7) {
      const std::uint64_t spaces = Matches(Load(text + i), ' ');
      if (const std::uint64_t pairs = spaces & (spaces << 8); pairs != 0) {
        return i + static_cast<std::size_t>(FirstHit(pairs));
      }
    }
  }
  for (std::size_t k = i + 1; k < n; ++k) {
    if (text[k] == ' ' && text[k - 1] == ' ') return k;
  }
  return n;
}

// The position of the first ",", ":" or ";" in text[from, n), or n.
inline std::size_t FindSeparator(const char* text, std::size_t from, std::size_t n) {
  std::size_t i = from;
  if constexpr (kWordScan) {
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t word = Load(text + i);
      if (const std::uint64_t hits = Matches(word, ',') | Matches(word, ':') | Matches(word, ';'); hits != 0) {
        return i + static_cast<std::size_t>(FirstHit(hits));
      }
    }
  }
  for (; i < n; ++i) {
    if (text[i] == ',' || text[i] == ':' || text[i] == ';') return i;
  }
  return n;
}

// The position of the first ",", ":" or ";", or of the second space of the
// first two spaces in a row, in text[from, n), whichever comes first; n when
// there is neither. The byte before `from` is taken as no space.
inline std::size_t FindSeparatorOrSpacePair(const char* text, std::size_t from, std::size_t n) {
  std::size_t i = from;
  if constexpr (kWordScan) {
    std::uint64_t spaceBefore = 0;  // the high bit of byte 0 when the byte before the word is a space
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t word = Load(text + i);
      const std::uint64_t spaces = Matches(word, ' ');
      const std::uint64_t hits = Matches(word, ',') | Matches(word, ':') | Matches(word, ';') |
                                 (spaces & ((spaces << 8) | spaceBefore));
      if (hits != 0) return i + static_cast<std::size_t>(FirstHit(hits));
      spaceBefore = spaces >> 56;
    }
  }
  for (; i < n; ++i) {
    const char c = text[i];
    if (c == ',' || c == ':' || c == ';' || (c == ' ' && i > from && text[i - 1] == ' ')) return i;
  }
  return n;
}

}  // namespace mailsieve::scan
