// Finding the line ends of a text many bytes at a time, for the reference
// pass that cuts the text into lines (CutLines).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mailsieve::scan {

using common::scan::FirstHit;
using common::scan::kWordScan;
using common::scan::Load;
using common::scan::Matches;

inline std::uint64_t LineEnds(std::uint64_t word) { return Matches(word, '\r') | Matches(word, '\n'); }

#if defined(__SSE2__)
// Bit k set where byte k of the sixteen at `at` is a CR or an LF.
inline unsigned LineEnds16(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i ends =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  return static_cast<unsigned>(_mm_movemask_epi8(ends));
}
#endif

// The first CR or LF in [p, end), or end.
inline const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the instructions (every
  // x86-64 has): the lines holding an at sign are scanned over their length.
  for (; end - p >= 16; p += 16) {
    if (const unsigned hits = LineEnds16(p); hits != 0) return p + std::countr_zero(hits);
  }
#endif
  if constexpr (kWordScan) {
    for (; end - p >= 8; p += 8) {
      if (const std::uint64_t hits = LineEnds(Load(p)); hits != 0) return p + FirstHit(hits);
    }
  }
  while (p != end && *p != '\r' && *p != '\n') ++p;
  return p;
}

// The last CR or LF in [begin, end), or nullptr.
inline const char* FindLastLineEnd(const char* begin, const char* end) {
#if defined(__SSE2__)
  for (; end - begin >= 16; end -= 16) {
    if (const unsigned hits = LineEnds16(end - 16); hits != 0) return end - 16 + (31 - std::countl_zero(hits));
  }
#endif
  if constexpr (kWordScan) {
    for (; end - begin >= 8; end -= 8) {
      if (const std::uint64_t hits = LineEnds(Load(end - 8)); hits != 0) {
        return end - 8 + (63 - std::countl_zero(hits)) / 8;
      }
    }
  }
  while (end != begin) {
    --end;
    if (*end == '\r' || *end == '\n') return end;
  }
  return nullptr;
}

}  // namespace mailsieve::scan
