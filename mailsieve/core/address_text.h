// The short texts of addresses in the address tables: where they stand (in
// chunks, each after its length), their hash, a comparison and a copy, each a
// few words at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "huge_pages.h"

namespace mailsieve {

// The texts of a table's addresses stand one after another in chunks of the
// size of a huge page each (on small pages: AllocateOnSmallPages), so that
// they grow without being copied over and over, each
// after a byte that holds its length, so that a chunk can be read through in
// turn; no text spans two chunks.
inline constexpr unsigned kTextChunkBits = 21;
inline constexpr std::uint64_t kTextChunkBytes = std::uint64_t{1} << kTextChunkBits;
struct FreeTextChunk {
  void operator()(char* chunk) const { FreeOnSmallPages(chunk, kTextChunkBytes); }
};
using TextChunk = std::unique_ptr<char[], FreeTextChunk>;
// Texts one after another, each after its length, in `bytes` bytes.
struct TextRun {
  const char* texts;
  std::uint32_t bytes;
};

}  // namespace mailsieve

namespace mailsieve::address_text {

inline std::uint64_t Load64(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline std::uint32_t Load32(const char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The loads of the next three functions stay within the `length` bytes: the
// last word of a text overlaps the one before it where the length is no
// multiple of eight, and texts shorter than a word are read in halves that
// overlap, or byte by byte.

// A hash of an address: its first and last sixteen bytes (the words
// overlap where it is shorter than 32) and, of a longer one, those in
// between, each pair of words multiplied into 128 bits and the halves
// folded together. The two pairs' products are independent, so that the
// processor makes them side by side: a chain of a multiply for each eight
// bytes cost the lookups more than their own work. Every address byte is
// below 128 and every constant has a byte from 128 on, so that no factor
// is 0 (which would make a product forget the other factor).
inline std::uint64_t FoldedProduct(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}
inline std::uint64_t HashOf(std::string_view address) {
  constexpr std::uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull;
  constexpr std::uint64_t k2 = 0x8EBC6AF09C88C6E3ull, k3 = 0x589965CC75374CC3ull | 0x8000000000000000ull;
  const char* p = address.data();
  const std::size_t n = address.size();
  std::uint64_t a = 0, b = 0, c = 0, d = 0, between = k2;
  if (n >= 16) {
    a = Load64(p);
    b = Load64(p + 8);
    c = Load64(p + n - 16);
    d = Load64(p + n - 8);
    for (std::size_t i = 16; i + 16 < n; i += 16) between = FoldedProduct(Load64(p + i) ^ between, Load64(p + i + 8) ^ k3);
  } else if (n >= 8) {
    a = Load64(p);
    b = Load64(p + n - 8);
  } else if (n >= 4) {
    a = Load32(p);
    b = Load32(p + n - 4);
  } else if (n > 0) {
    a = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
        static_cast<unsigned char>(p[n - 1]) << 16;
  }
  const std::uint64_t first = FoldedProduct(a ^ k0, b ^ k1);
  const std::uint64_t last = FoldedProduct(c ^ between, d ^ k3);
  return FoldedProduct(first ^ (n * k3) ^ k2, last ^ k0);
}

inline bool SameText(const char* a, const char* b, std::size_t n) {
  // Most addresses hold 16 to 32 bytes: four words that overlap where it
  // is shorter, the same steps whatever the length, so that the processor
  // does not guess how many times a loop goes round.
  if (n >= 16 && n <= 32) {
    return ((Load64(a) ^ Load64(b)) | (Load64(a + 8) ^ Load64(b + 8)) | (Load64(a + n - 16) ^ Load64(b + n - 16)) |
            (Load64(a + n - 8) ^ Load64(b + n - 8))) == 0;
  }
  if (n >= 8) {
    std::uint64_t differ = Load64(a + n - 8) ^ Load64(b + n - 8);
    for (std::size_t i = 0; i + 8 < n; i += 8) differ |= Load64(a + i) ^ Load64(b + i);
    return differ == 0;
  }
  if (n >= 4) return ((Load32(a) ^ Load32(b)) | (Load32(a + n - 4) ^ Load32(b + n - 4))) == 0;
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

// Copies `n` bytes, 1 to 255, into `to`, which has room for 256.
inline void CopyText(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// The slots of a table at first, and the number it grows to from `size`:
// small tables grow four times over, keeping the rehashing, which touches
// memory all over, to a third of the slots' final number; big ones twice,
// keeping the memory near what the addresses need.
inline constexpr std::size_t kFewestSlots = std::size_t{1} << 12;
inline std::size_t GrownSlots(std::size_t size) { return size < (std::size_t{1} << 16) ? size * 4 : size * 2; }

// An address on its way into a table, with its hash and a copy of its text
// (see AddressTable).
struct Queued {
  std::uint64_t hash;
  std::size_t length;
  std::uint64_t seen;  // a slot whose text it most likely is, seen on the way (0: none)
  char text[256];
};

}  // namespace mailsieve::address_text
