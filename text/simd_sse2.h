#pragma once

// The vector wrapper for SSE2, which every x86-64 processor has: Bytes16 holds 16 bytes in a
// register, Bytes8 and Bytes4 the first 8 and 4 of one, for the runs too short for 16. The scan
// kernels (text/scan_generic.h) are written once over these operations; text/simd_avx2.h gives
// the same ones for 32 bytes.
//
// Everything here has internal linkage: scan_avx2.cpp, compiled for AVX2, includes this file too,
// and none of its copies may stand in for those of the files compiled for SSE2 alone.

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#define M3U2PLP_LANE_OP [[gnu::always_inline]] inline

namespace scan {
namespace {

// The operations each wrapper has, for a wrapper V of V::kSize bytes:
//   V::load(p)             the bytes at p (unaligned)
//   V::splat(c)            every byte c
//   V::splat16(u)          every 16-bit unit u
//   a & b, a | b, a ^ b    bytewise
//   a - b, min(a, b)       bytewise: a - b wraps around, min is of the bytes as unsigned ones
//   a.bits()               bit i: the top bit of byte i
//   a == b, a <= b         a V::Mask: which bytes are equal, which at most (unsigned)
//   a.storeUnits(out)      writes the bytes as 16-bit little-endian units: 2 kSize bytes
//   a.swapUnitBytes()      the bytes of each 16-bit unit swapped
//   a.storeNarrowed(out)   writes the low byte of each 16-bit unit, each at most 0xFF:
//                          kSize / 2 bytes
// and of its V::Mask, one flag a byte:
//   V::none()              no byte's flag set
//   m | n, andNot(m, n)    flagwise; andNot is m & ~n
//   m.bits()               bit i: the flag of byte i
//   m.any()                whether any flag is set
//   anyOf(m, n)            whether any flag of either is set
// Here a Mask is a V whose bytes are 0xFF or 0, as the compare instructions give them.
// V::Half is the wrapper of half as many bytes, void for the shortest.
//
// For the kernels that work on 16-bit units (text/utf16_generic.h), Bytes16 and Bytes32 also have
//   a.store(out)                       the bytes at out (unaligned)
//   a.shiftUnitsLeft(n), ...Right(n)   each 16-bit unit shifted by n bits
//   unitsGreater(a, b), unitsEqual     16-bit compares (greater as signed units), as masks
//   a.unitBits()                       of Bytes16, bit i: the top bit of unit i
// and Bytes16, for the kernels that work on UTF-8 (text/utf8_generic.h),
//   Bytes16::fromWords(low, high)      the bytes of two 64-bit words, low first
//   lessSigned(a, b), greaterSigned    bytewise compares of the bytes as signed ones, as masks
//   shiftBytesDown<n>(a)               byte i: byte i + n, or 0 past the end
//   a.unitsOfLow(), a.unitsOfHigh()    its first and last 8 bytes, each in a 16-bit unit
// and, where the compiler targets AVX2 (their byte shuffle, blend and test), so only in the files
// built for it:
//   intersects(a, b)                   whether a & b has any bit set
//   select(m, a, b)                    each byte of a where m's is set, else b's
//   shuffle(a, indices)                byte i: a's byte indices[i], or 0 where its top bit is
//                                      set (within each 16-byte half of a Bytes32)

template <std::size_t N>
struct Sse2Bytes {
  static constexpr std::size_t kSize = N;
  static constexpr std::uint64_t kAllBits = (std::uint64_t{1} << N) - 1;
  using Half = typename std::conditional<N == 4, void, Sse2Bytes<N / 2>>::type;
  using Mask = Sse2Bytes;

  __m128i v;

  M3U2PLP_LANE_OP static Sse2Bytes load(const char* p) {
    if constexpr (N == 16) {
      return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    } else if constexpr (N == 8) {
      return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))};
    } else {
      int word;
      std::memcpy(&word, p, sizeof word);
      return {_mm_cvtsi32_si128(word)};
    }
  }
  M3U2PLP_LANE_OP static Sse2Bytes splat(char c) { return {_mm_set1_epi8(c)}; }
  M3U2PLP_LANE_OP static Mask none() { return {_mm_setzero_si128()}; }
  M3U2PLP_LANE_OP static Sse2Bytes splat16(std::uint16_t u) {
    return {_mm_set1_epi16(static_cast<short>(u))};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes operator==(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_cmpeq_epi8(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes operator|(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_or_si128(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes operator&(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_and_si128(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes operator^(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_xor_si128(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes operator-(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_sub_epi8(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes min(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_min_epu8(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes andNot(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_andnot_si128(b.v, a.v)};
  }
  M3U2PLP_LANE_OP friend Mask operator<=(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_cmpeq_epi8(_mm_min_epu8(a.v, b.v), a.v)};
  }
  M3U2PLP_LANE_OP std::uint64_t bits() const {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(v)) & kAllBits;
  }
  M3U2PLP_LANE_OP bool any() const { return bits() != 0; }
  M3U2PLP_LANE_OP friend bool anyOf(Sse2Bytes a, Sse2Bytes b) { return (a | b).any(); }
  M3U2PLP_LANE_OP void storeUnits(char* out) const {
    const __m128i low = _mm_unpacklo_epi8(v, _mm_setzero_si128());
    if constexpr (N == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                       _mm_unpackhi_epi8(v, _mm_setzero_si128()));
    } else if constexpr (N == 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
    }
  }
  M3U2PLP_LANE_OP Sse2Bytes swapUnitBytes() const {
    return {_mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8))};
  }
  M3U2PLP_LANE_OP void store(char* out) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  }
  M3U2PLP_LANE_OP Sse2Bytes shiftUnitsLeft(int n) const { return {_mm_slli_epi16(v, n)}; }
  M3U2PLP_LANE_OP Sse2Bytes shiftUnitsRight(int n) const { return {_mm_srli_epi16(v, n)}; }
  M3U2PLP_LANE_OP friend Sse2Bytes unitsGreater(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_cmpgt_epi16(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes unitsEqual(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_cmpeq_epi16(a.v, b.v)};
  }
  M3U2PLP_LANE_OP unsigned unitBits() const {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(v, v))) & 0xFF;
  }
  M3U2PLP_LANE_OP static Sse2Bytes fromWords(std::uint64_t low, std::uint64_t high) {
    return {_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low))};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes lessSigned(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_cmplt_epi8(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes greaterSigned(Sse2Bytes a, Sse2Bytes b) {
    return {_mm_cmpgt_epi8(a.v, b.v)};
  }
  M3U2PLP_LANE_OP Sse2Bytes unitsOfHigh() const {
    return {_mm_unpackhi_epi8(v, _mm_setzero_si128())};
  }
#if defined(__AVX2__)
  M3U2PLP_LANE_OP Sse2Bytes unitsOfLow() const { return {_mm_cvtepu8_epi16(v)}; }
  M3U2PLP_LANE_OP friend bool intersects(Sse2Bytes a, Sse2Bytes b) {
    return _mm_testz_si128(a.v, b.v) == 0;
  }
  M3U2PLP_LANE_OP friend Sse2Bytes select(Sse2Bytes m, Sse2Bytes a, Sse2Bytes b) {
    return {_mm_blendv_epi8(b.v, a.v, m.v)};
  }
  M3U2PLP_LANE_OP friend Sse2Bytes shuffle(Sse2Bytes a, Sse2Bytes indices) {
    return {_mm_shuffle_epi8(a.v, indices.v)};
  }
#endif
  M3U2PLP_LANE_OP void storeNarrowed(char* out) const {
    const __m128i packed = _mm_packus_epi16(v, v);
    if constexpr (N == 16) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    } else if constexpr (N == 8) {
      const int word = _mm_cvtsi128_si32(packed);
      std::memcpy(out, &word, 4);
    } else {
      const int word = _mm_cvtsi128_si32(packed);
      std::memcpy(out, &word, 2);
    }
  }
};

using Bytes16 = Sse2Bytes<16>;

template <int n>
M3U2PLP_LANE_OP Bytes16 shiftBytesDown(Bytes16 a) {
  return {_mm_srli_si128(a.v, n)};
}

}  // namespace
}  // namespace scan
