#pragma once

// The vector wrapper for AVX2: Bytes32 holds 32 bytes in a register, with the operations that
// text/simd_sse2.h lists; its Half is SSE2's Bytes16. For the kernels that work on code points in
// 32-bit lanes it also has
//   Bytes32::splat32(u)                  every 32-bit lane u
//   Bytes32::lanesOf(units)              the 8 16-bit units of a Bytes16, each in a 32-bit lane
//   Bytes32::combine(low, high)          two Bytes16 as one; a.low(), a.high() its halves
//   a.shiftLanesLeft(n), ...Right(n)     each 32-bit lane shifted by n bits
//   lanesGreater(a, b)                   32-bit signed compare, as a mask
//   a.laneBits()                         bit i: the top bit of 32-bit lane i Included only by
//   scan_avx2.cpp, the one file
// compiled for AVX2; internal linkage, as there.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "text/simd_sse2.h"

namespace scan {
namespace {

struct Bytes32 {
  static constexpr std::size_t kSize = 32;
  static constexpr std::uint64_t kAllBits = 0xFFFFFFFFu;
  using Half = Bytes16;
  using Mask = Bytes32;

  __m256i v;

  M3U2PLP_LANE_OP static Bytes32 load(const char* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
  }
  M3U2PLP_LANE_OP static Bytes32 splat(char c) { return {_mm256_set1_epi8(c)}; }
  M3U2PLP_LANE_OP static Mask none() { return {_mm256_setzero_si256()}; }
  M3U2PLP_LANE_OP static Bytes32 splat16(std::uint16_t u) {
    return {_mm256_set1_epi16(static_cast<short>(u))};
  }
  M3U2PLP_LANE_OP friend Bytes32 operator==(Bytes32 a, Bytes32 b) {
    return {_mm256_cmpeq_epi8(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes32 operator|(Bytes32 a, Bytes32 b) {
    return {_mm256_or_si256(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes32 operator&(Bytes32 a, Bytes32 b) {
    return {_mm256_and_si256(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes32 operator^(Bytes32 a, Bytes32 b) {
    return {_mm256_xor_si256(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes32 operator-(Bytes32 a, Bytes32 b) {
    return {_mm256_sub_epi8(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes32 min(Bytes32 a, Bytes32 b) { return {_mm256_min_epu8(a.v, b.v)}; }
  M3U2PLP_LANE_OP friend Bytes32 andNot(Bytes32 a, Bytes32 b) {
    return {_mm256_andnot_si256(b.v, a.v)};
  }
  M3U2PLP_LANE_OP friend Mask operator<=(Bytes32 a, Bytes32 b) {
    return {_mm256_cmpeq_epi8(_mm256_min_epu8(a.v, b.v), a.v)};
  }
  M3U2PLP_LANE_OP std::uint64_t bits() const {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
  }
  M3U2PLP_LANE_OP bool any() const { return _mm256_testz_si256(v, v) == 0; }
  M3U2PLP_LANE_OP friend bool anyOf(Bytes32 a, Bytes32 b) { return (a | b).any(); }
  M3U2PLP_LANE_OP void storeUnits(char* out) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
  }
  M3U2PLP_LANE_OP Bytes32 swapUnitBytes() const {
    return {_mm256_or_si256(_mm256_srli_epi16(v, 8), _mm256_slli_epi16(v, 8))};
  }
  M3U2PLP_LANE_OP void store(char* out) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  }
  M3U2PLP_LANE_OP Bytes32 shiftUnitsLeft(int n) const { return {_mm256_slli_epi16(v, n)}; }
  M3U2PLP_LANE_OP Bytes32 shiftUnitsRight(int n) const { return {_mm256_srli_epi16(v, n)}; }
  M3U2PLP_LANE_OP friend Bytes32 unitsGreater(Bytes32 a, Bytes32 b) {
    return {_mm256_cmpgt_epi16(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes32 unitsEqual(Bytes32 a, Bytes32 b) {
    return {_mm256_cmpeq_epi16(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend bool intersects(Bytes32 a, Bytes32 b) {
    return _mm256_testz_si256(a.v, b.v) == 0;
  }
  M3U2PLP_LANE_OP friend Bytes32 select(Bytes32 m, Bytes32 a, Bytes32 b) {
    return {_mm256_blendv_epi8(b.v, a.v, m.v)};
  }
  M3U2PLP_LANE_OP friend Bytes32 shuffle(Bytes32 a, Bytes32 indices) {
    return {_mm256_shuffle_epi8(a.v, indices.v)};
  }
  M3U2PLP_LANE_OP static Bytes32 splat32(std::uint32_t u) {
    return {_mm256_set1_epi32(static_cast<int>(u))};
  }
  M3U2PLP_LANE_OP static Bytes32 lanesOf(Bytes16 units) { return {_mm256_cvtepu16_epi32(units.v)}; }
  M3U2PLP_LANE_OP static Bytes32 combine(Bytes16 low, Bytes16 high) {
    return {_mm256_inserti128_si256(_mm256_castsi128_si256(low.v), high.v, 1)};
  }
  M3U2PLP_LANE_OP Bytes16 low() const { return {_mm256_castsi256_si128(v)}; }
  M3U2PLP_LANE_OP Bytes16 high() const { return {_mm256_extracti128_si256(v, 1)}; }
  M3U2PLP_LANE_OP Bytes32 shiftLanesLeft(int n) const { return {_mm256_slli_epi32(v, n)}; }
  M3U2PLP_LANE_OP Bytes32 shiftLanesRight(int n) const { return {_mm256_srli_epi32(v, n)}; }
  M3U2PLP_LANE_OP friend Bytes32 lanesGreater(Bytes32 a, Bytes32 b) {
    return {_mm256_cmpgt_epi32(a.v, b.v)};
  }
  M3U2PLP_LANE_OP unsigned laneBits() const {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
  }
  M3U2PLP_LANE_OP void storeNarrowed(char* out) const {
    // Packing works within each 16-byte half: the two halves' 8 bytes are gathered first.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  }
};

}  // namespace
}  // namespace scan
