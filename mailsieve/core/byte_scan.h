// Finding the at signs of a text, and the address characters around them,
// many bytes at a time: most of a text's bytes are neither.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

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

}  // namespace mailsieve::scan
