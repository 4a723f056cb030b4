#pragma once

// The vector wrapper for AVX-512 (its byte and word instructions, AVX512BW): Bytes64 holds 64
// bytes in a register, with the operations that text/simd_sse2.h lists; its Mask is a mask
// register of one bit a byte, as the compare instructions give it, and its Half is AVX2's Bytes32.
// Included only by scan_avx512.cpp, the one file compiled for AVX-512; internal linkage, as
// there.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "text/simd_avx2.h"

namespace scan {
namespace {

struct Flags64 {
  __mmask64 m;

  M3U2PLP_LANE_OP friend Flags64 operator|(Flags64 a, Flags64 b) { return {a.m | b.m}; }
  M3U2PLP_LANE_OP friend Flags64 andNot(Flags64 a, Flags64 b) { return {a.m & ~b.m}; }
  M3U2PLP_LANE_OP std::uint64_t bits() const { return m; }
  M3U2PLP_LANE_OP bool any() const { return m != 0; }
};

struct Bytes64 {
  static constexpr std::size_t kSize = 64;
  static constexpr std::uint64_t kAllBits = ~std::uint64_t{0};
  using Half = Bytes32;
  using Mask = Flags64;

  __m512i v;

  M3U2PLP_LANE_OP static Bytes64 load(const char* p) { return {_mm512_loadu_si512(p)}; }
  M3U2PLP_LANE_OP static Bytes64 splat(char c) { return {_mm512_set1_epi8(c)}; }
  M3U2PLP_LANE_OP static Mask none() { return {0}; }
  M3U2PLP_LANE_OP static Bytes64 splat16(std::uint16_t u) {
    return {_mm512_set1_epi16(static_cast<short>(u))};
  }
  M3U2PLP_LANE_OP friend Mask operator==(Bytes64 a, Bytes64 b) {
    return {_mm512_cmpeq_epi8_mask(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes64 operator|(Bytes64 a, Bytes64 b) {
    return {_mm512_or_si512(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes64 operator&(Bytes64 a, Bytes64 b) {
    return {_mm512_and_si512(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes64 operator-(Bytes64 a, Bytes64 b) {
    return {_mm512_sub_epi8(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Mask operator<=(Bytes64 a, Bytes64 b) {
    return {_mm512_cmple_epu8_mask(a.v, b.v)};
  }
  M3U2PLP_LANE_OP std::uint64_t bits() const { return _mm512_movepi8_mask(v); }
  M3U2PLP_LANE_OP void storeUnits(char* out) const {
    // The zeroing forms of the instructions: the plain ones make GCC 12 warn of its own headers.
    _mm512_storeu_si512(out, _mm512_maskz_cvtepu8_epi16(
                                 ~__mmask32{0}, _mm512_maskz_extracti64x4_epi64(0xFF, v, 0)));
    _mm512_storeu_si512(out + 64, _mm512_maskz_cvtepu8_epi16(
                                      ~__mmask32{0}, _mm512_maskz_extracti64x4_epi64(0xFF, v, 1)));
  }
  M3U2PLP_LANE_OP Bytes64 swapUnitBytes() const {
    return {_mm512_or_si512(_mm512_srli_epi16(v, 8), _mm512_slli_epi16(v, 8))};
  }
  M3U2PLP_LANE_OP void storeNarrowed(char* out) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, v));
  }
};

}  // namespace
}  // namespace scan
