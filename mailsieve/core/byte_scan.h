// Finding the at signs of a text, and the address characters around them,
// many bytes at a time: most of a text's bytes are neither.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "address_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace mailsieve::scan {

// The text's end mark, Ctrl-Z: the finders of the at signs may look for it
// on the same pass over the bytes (kOrEnd).
inline constexpr char kEndMark = 26;

// The first at sign ("@") in [p, end), or end; with kOrEnd, the first at
// sign or Ctrl-Z. Sixteen bytes at a time, four at once, where the processor
// has the instructions: an inline loop, since at signs may stand a few
// hundred bytes apart and a call to memchr each time costs more than the
// scan.
template <bool kOrEnd>
inline const char* FindAtSignOf(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i atSigns = _mm_set1_epi8('@');
  const __m128i endMarks = _mm_set1_epi8(kEndMark);
  const auto hits = [&atSigns, &endMarks](const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i found = _mm_cmpeq_epi8(v, atSigns);
    return kOrEnd ? _mm_or_si128(found, _mm_cmpeq_epi8(v, endMarks)) : found;
  };
  for (; end - p >= 64; p += 64) {
    const __m128i a = hits(p), b = hits(p + 16), c = hits(p + 32), d = hits(p + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    const std::uint64_t mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
                               static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
                               static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
                               static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
    return p + std::countr_zero(mask);
  }
  for (; end - p >= 16; p += 16) {
    if (const int mask = _mm_movemask_epi8(hits(p)); mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  while (p != end && *p != '@' && (!kOrEnd || *p != kEndMark)) ++p;
  return p;
}
inline const char* FindAtSign(const char* p, const char* end) { return FindAtSignOf<false>(p, end); }
inline const char* FindAtSignOrEnd(const char* p, const char* end) { return FindAtSignOf<true>(p, end); }

// Wider vectors where the processor has them: the program is built for every
// x86-64, so these are compiled for their instructions alone and chosen
// once the program runs (WidestAtSignFinder).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MAILSIEVE_WIDE_SCAN 1

// The first set bit of masks of 64 bytes each, one after another, where one
// of them is not 0: counted without a branch, since which of them holds the
// hit is a coin's toss for the processor's predictor, and every wrong guess
// costs more than the counting. The instruction's count of 0 is 64, the one
// count with bit 6 set: that bit says whether the next mask's count is
// added. (Every processor with the wide vectors has the instruction.)
__attribute__((target("bmi"))) inline std::size_t FirstOfTwo(std::uint64_t first, std::uint64_t second) {
  const std::size_t inFirst = _tzcnt_u64(first);
  return inFirst + (inFirst >> 6) * _tzcnt_u64(second);
}
__attribute__((target("bmi"))) inline std::size_t FirstOfFour(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                                              std::uint64_t d) {
  const std::size_t low = FirstOfTwo(a, b);  // 128 where both are 0
  return low + (low >> 7) * FirstOfTwo(c, d);
}

// FindAtSignOf with 32-byte vectors, 128 bytes at a time.
template <bool kOrEnd>
__attribute__((target("avx2,bmi"))) inline const char* FindAtSignOfAvx2(const char* p, const char* end) {
  const __m256i atSigns = _mm256_set1_epi8('@');
  const __m256i endMarks = _mm256_set1_epi8(kEndMark);
  const auto hits = [&atSigns, &endMarks](const char* at) __attribute__((target("avx2"))) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i found = _mm256_cmpeq_epi8(v, atSigns);
    return kOrEnd ? _mm256_or_si256(found, _mm256_cmpeq_epi8(v, endMarks)) : found;
  };
  for (; end - p >= 128; p += 128) {
    const __m256i a = hits(p), b = hits(p + 32), c = hits(p + 64), d = hits(p + 96);
    if (_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)),
                           _mm256_set1_epi8(-1)) != 0) {
      continue;
    }
    const std::uint64_t low = static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
                              static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
    const std::uint64_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(c)) |
                               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(d))) << 32;
    return p + FirstOfTwo(low, high);
  }
  for (; end - p >= 32; p += 32) {
    if (const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits(p))); mask != 0) {
      return p + std::countr_zero(mask);
    }
  }
  return FindAtSignOf<kOrEnd>(p, end);
}
__attribute__((target("avx2,bmi"))) inline const char* FindAtSignAvx2(const char* p, const char* end) {
  return FindAtSignOfAvx2<false>(p, end);
}
__attribute__((target("avx2,bmi"))) inline const char* FindAtSignOrEndAvx2(const char* p, const char* end) {
  return FindAtSignOfAvx2<true>(p, end);
}

// FindAtSignOf with 64-byte vectors, 256 bytes at a time; the last bytes by
// a load that reads no byte past `end`.
template <bool kOrEnd>
__attribute__((target("avx512f,avx512bw,bmi"))) inline const char* FindAtSignOfAvx512(const char* p,
                                                                                      const char* end) {
  const __m512i atSigns = _mm512_set1_epi8('@');
  const __m512i endMarks = _mm512_set1_epi8(kEndMark);
  const auto of = [&atSigns, &endMarks](__m512i v) __attribute__((target("avx512f,avx512bw"))) {
    const __mmask64 found = _mm512_cmpeq_epi8_mask(v, atSigns);
    return kOrEnd ? found | _mm512_cmpeq_epi8_mask(v, endMarks) : found;
  };
  const auto hits = [&of](const char* at) __attribute__((target("avx512f,avx512bw"))) {
    return of(_mm512_loadu_si512(at));
  };
  for (; end - p >= 256; p += 256) {
    const __mmask64 a = hits(p), b = hits(p + 64), c = hits(p + 128), d = hits(p + 192);
    if ((a | b | c | d) == 0) continue;
    return p + FirstOfFour(a, b, c, d);
  }
  for (; end - p >= 64; p += 64) {
    if (const __mmask64 mask = hits(p); mask != 0) return p + std::countr_zero(mask);
  }
  if (p == end) return end;
  const __mmask64 within = (std::uint64_t{1} << (end - p)) - 1;  // fewer than 64 bytes are left
  // (The bytes past `end` load as 0, which is neither.)
  const __mmask64 mask = of(_mm512_maskz_loadu_epi8(within, p)) & within;
  return mask != 0 ? p + std::countr_zero(mask) : end;
}
__attribute__((target("avx512f,avx512bw,bmi"))) inline const char* FindAtSignAvx512(const char* p, const char* end) {
  return FindAtSignOfAvx512<false>(p, end);
}
__attribute__((target("avx512f,avx512bw,bmi"))) inline const char* FindAtSignOrEndAvx512(const char* p,
                                                                                         const char* end) {
  return FindAtSignOfAvx512<true>(p, end);
}
#endif

#if defined(MAILSIEVE_WIDE_SCAN)
// The 64 bytes `bytes` as an address holds them (AddressCharacter): each
// byte below 128 looked up in the table of the first 128 characters, which
// gives capitals as small letters and 0 for every byte an address cannot
// hold, and 0 for the bytes from 128 on. One lookup tells the address's
// characters and folds them at once, where the sixteen-byte tests take a
// dozen steps for each.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i AsAddressCharacters64(__m512i bytes) {
  const __m512i low = _mm512_loadu_si512(detail::kAddressCharacters.data());
  const __m512i high = _mm512_loadu_si512(detail::kAddressCharacters.data() + 64);
  return _mm512_maskz_permutex2var_epi8(~_mm512_movepi8_mask(bytes), low, bytes, high);
}
#endif

using AtSignFinder = const char* (*)(const char* p, const char* end);

// The fastest FindAtSign this processor runs; with `orEnd`, the fastest
// FindAtSignOrEnd.
inline AtSignFinder WidestAtSignFinder(bool orEnd = false) {
#if defined(MAILSIEVE_WIDE_SCAN)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("avx512bw")) {
    return orEnd ? FindAtSignOrEndAvx512 : FindAtSignAvx512;
  }
  if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("avx2")) return orEnd ? FindAtSignOrEndAvx2 : FindAtSignAvx2;
#endif
  return orEnd ? FindAtSignOrEnd : FindAtSign;
}

#if defined(__SSE2__)
// Bit k set where byte k of the sixteen at `at` is an address character:
// "-", ".", "+", "_", a digit or a letter of either case (AddressCharacter
// of address_rules.h, sixteen at a time).
inline unsigned AddressCharacters16(const char* at) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // Signed compares: bytes above 127 are below every bound.
  const auto within = [](__m128i v, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  const __m128i letters = within(_mm_or_si128(c, _mm_set1_epi8(0x20)), 'a', 'z');
  const __m128i others = _mm_or_si128(_mm_or_si128(within(c, '0', '9'), within(c, '-', '.')),
                                      _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('_')),
                                                   _mm_cmpeq_epi8(c, _mm_set1_epi8('+'))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letters, others)));
}

// Stores the sixteen bytes at `from` at `to`, capitals "A" to "Z" as small letters.
inline void FoldCapitals16(const char* from, char* to) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i capitals = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('Z' + 1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_add_epi8(c, _mm_and_si128(capitals, _mm_set1_epi8(0x20))));
}
#endif

// The run of address characters around an at sign, and its bytes folded
// around a copy of the at sign (FoldRunAround).
struct RunAround {
  std::size_t left;   // the run's first byte before the at sign
  std::size_t right;  // the first byte after it that is no address character, or the end
};

// The run around the at sign at text[at]: `left` from at - 79 on (where it
// is at - 79, the part on the left is longer than an address holds, or just
// as long: a byte before it would tell), `right` up to `end`. Where the part
// on the left, at - left, holds at most 78 bytes, they are copied as an
// address holds them (capitals as small letters) to just before `atSign`,
// and of the right part as many as fit beside them in 79 bytes to just after
// it. Reads text[at - 80] to text[end + 15]; writes up to 96 bytes on either
// side of `atSign`, some of them beyond the address (where it writes nothing
// of the address, it may still write there).
#if defined(__SSE2__)
inline RunAround FoldRunAround(const char* text, std::size_t at, std::size_t end, char* atSign) {
  constexpr std::size_t kVector = 16;
  constexpr std::size_t kMostOnLeft = kAddressCapacity - 2;
  const std::size_t leftmost = at - kMostOnLeft - 1;
  std::size_t left = at;
  // The run's start: after the last byte that is no address character.
  for (; left > leftmost; left -= kVector) {
    const unsigned stops = ~AddressCharacters16(text + left - kVector) & 0xFFFFu;
    if (stops != 0) {
      left = left - kVector + static_cast<std::size_t>(std::bit_width(stops));
      break;
    }
  }
  left = std::max(left, leftmost);
  const bool fits = at - left <= kMostOnLeft;
  if (fits) {
    for (std::size_t k = at; k > left; k -= std::min(k - left, kVector)) {
      FoldCapitals16(text + k - kVector, atSign - (at - k) - kVector);
    }
  }
  std::size_t right = at + 1;
  for (; right < end; right += kVector) {
    const unsigned stops = ~AddressCharacters16(text + right) & 0xFFFFu;
    if (stops != 0) {
      right += static_cast<std::size_t>(std::countr_zero(stops));
      break;
    }
  }
  right = std::min(right, end);
  const std::size_t room = fits ? kAddressCapacity - 1 - (at - left) : 0;
  const std::size_t rightPart = std::min(right - at - 1, room);
  for (std::size_t k = 0; k < rightPart; k += kVector) FoldCapitals16(text + at + 1 + k, atSign + 1 + k);
  return {left, right};
}
#endif

#if defined(MAILSIEVE_WIDE_SCAN)
// FoldRunAround 64 bytes a side at once (AsAddressCharacters64): most
// addresses' parts are shorter, and their ends are found and their bytes
// folded in one step each; a longer part goes on sixteen bytes at a time.
// Reads and writes as FoldRunAround does. Chosen once the program runs
// (WideRunsAround).
__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi"))) inline RunAround FoldRunAroundWide(const char* text,
                                                                                              std::size_t at,
                                                                                              std::size_t end,
                                                                                              char* atSign) {
  constexpr std::size_t kVector = 16;
  constexpr std::size_t kMostOnLeft = kAddressCapacity - 2;
  const __m512i before = AsAddressCharacters64(_mm512_loadu_si512(text + at - 64));
  _mm512_storeu_si512(atSign - 64, before);
  const std::uint64_t leftStops = ~_mm512_test_epi8_mask(before, before);
  std::size_t left;
  if (leftStops != 0) {
    left = at - 64 + static_cast<std::size_t>(std::bit_width(leftStops));
  } else {
    // The 15 bytes before those, and the one before them.
    const unsigned stops = ~AddressCharacters16(text + at - 80) & 0xFFFFu;
    left = std::max(at - 80 + static_cast<std::size_t>(std::bit_width(stops)), at - kMostOnLeft - 1);
    if (at - left <= kMostOnLeft) FoldCapitals16(text + at - 80, atSign - 80);
  }
  const std::size_t available = end - at - 1;
  const __mmask64 within = available >= 64 ? ~__mmask64{0} : (__mmask64{1} << available) - 1;
  // (The bytes not loaded are 0, which is no address character.)
  const __m512i after = AsAddressCharacters64(_mm512_maskz_loadu_epi8(within, text + at + 1));
  _mm512_storeu_si512(atSign + 1, after);
  const std::uint64_t rightStops = ~_mm512_test_epi8_mask(after, after);
  std::size_t right = at + 1 + static_cast<std::size_t>(std::countr_zero(rightStops));
  if (rightStops == 0) {
    for (right = at + 65; right < end; right += kVector) {
      const unsigned stops = ~AddressCharacters16(text + right) & 0xFFFFu;
      if (stops != 0) {
        right += static_cast<std::size_t>(std::countr_zero(stops));
        break;
      }
    }
    right = std::min(right, end);
    if (at - left <= kMostOnLeft) {
      const std::size_t rightPart = std::min(right - at - 1, kAddressCapacity - 1 - (at - left));
      for (std::size_t k = 64; k < rightPart; k += kVector) FoldCapitals16(text + at + 1 + k, atSign + 1 + k);
    }
  }
  return {left, right};
}

// Whether this processor runs FoldRunAroundWide.
inline bool WideRunsAround() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}
#endif

}  // namespace mailsieve::scan
