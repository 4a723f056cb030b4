#pragma once

// The vector wrapper for AVX-512 (its byte and word instructions, AVX512BW): Bytes64 holds 64
// bytes in a register, with the operations that text/simd_sse2.h lists; its Mask is a mask
// register of one bit a byte, as the compare instructions give it, and its Half is AVX2's Bytes32.
// Included only by scan_avx512.cpp, the one file compiled for AVX-512; internal linkage, as
// there.
//
// For the kernel that converts UTF-16 32 units at a time (text/utf16_generic.h), Bytes64 also has
//   Bytes64::splat64(u)                  every 64-bit lane u
//   Bytes64::loadUnits(units)            the 32 16-bit units at units
//   a.opaque()                           a itself, which the compiler no longer knows, so that a
//                                        constant made once is kept rather than made again
//   intersects(a, b)                     whether a & b has any bit set
//   a.unitsFrom(indexes, keep)           16-bit unit i: a's unit indexes[i] (0 where keep's bit
//                                        i is clear)
//   unitsOfBoth(a, indexes, b)           16-bit unit i: unit indexes[i] of a's 32 and then b's
//   addUnits(a, b)                       16-bit sums
//   a.shiftUnitsLeft(n)                  each 16-bit unit shifted by n bits
//   unitsEqual(a, b), unitsAbove(a, b)   16-bit compares (above as unsigned units), as a Mask of
//                                        one bit a unit
//   selectUnits(m, a, b)                 each 16-bit unit of a where m's bit is set, else b's
//   a.store(out)                         the bytes at out (unaligned)
// and, with the byte compress of AVX512_VBMI2 and the bit-field select of AVX512_VBMI, only in
// functions built for them (M3U2PLP_COMPRESS_OP, which may also use BMI2's bit deposit):
//   a.compress(keep)                     the bytes whose bit of "keep" is set, packed from byte 0
//   a.bitFields(offsets)                 byte i: the 8 bits of a's 64-bit lane from the bit
//                                        that byte i of "offsets" gives, on round

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "text/simd_avx2.h"

// An operation, or a kernel, that uses AVX512_VBMI and AVX512_VBMI2, which the file is not compiled
// for: it runs only where the processor has them, through a form of its own (scan.cpp).
#define M3U2PLP_COMPRESS_OP \
  [[gnu::always_inline, gnu::target("avx512vbmi,avx512vbmi2,bmi2")]] inline

namespace scan {
namespace {

struct Flags64 {
  __mmask64 m;

  // Combined in the mask registers, where the compiler would move each mask to a general
  // register to combine it there (measured: the line marks in 0.9 of the time).
  M3U2PLP_LANE_OP friend Flags64 operator|(Flags64 a, Flags64 b) { return {_kor_mask64(a.m, b.m)}; }
  M3U2PLP_LANE_OP friend Flags64 andNot(Flags64 a, Flags64 b) { return {_kandn_mask64(b.m, a.m)}; }
  M3U2PLP_LANE_OP std::uint64_t bits() const { return m; }
  M3U2PLP_LANE_OP bool any() const { return m != 0; }
  // One test of both masks, where their union would take an instruction of its own (measured:
  // the marks of 10 KB lines, most of whose words are passed over, in 0.9 of the time).
  M3U2PLP_LANE_OP friend bool anyOf(Flags64 a, Flags64 b) { return !_kortestz_mask64_u8(a.m, b.m); }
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
  M3U2PLP_LANE_OP friend Bytes64 operator^(Bytes64 a, Bytes64 b) {
    return {_mm512_xor_si512(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes64 operator-(Bytes64 a, Bytes64 b) {
    return {_mm512_sub_epi8(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes64 min(Bytes64 a, Bytes64 b) { return {_mm512_min_epu8(a.v, b.v)}; }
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
  M3U2PLP_LANE_OP static Bytes64 splat64(std::uint64_t u) {
    return {_mm512_set1_epi64(static_cast<long long>(u))};
  }
  M3U2PLP_LANE_OP friend bool intersects(Bytes64 a, Bytes64 b) {
    return _mm512_test_epi64_mask(a.v, b.v) != 0;
  }
  M3U2PLP_LANE_OP friend Mask unitsEqual(Bytes64 a, Bytes64 b) {
    return {_mm512_cmpeq_epi16_mask(a.v, b.v)};
  }
  M3U2PLP_LANE_OP Bytes64 shiftUnitsLeft(int n) const {
    return {_mm512_maskz_slli_epi16(~__mmask32{0}, v, static_cast<unsigned>(n))};
  }
  M3U2PLP_LANE_OP friend Mask unitsAbove(Bytes64 a, Bytes64 b) {
    return {_mm512_cmpgt_epu16_mask(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes64 selectUnits(Mask m, Bytes64 a, Bytes64 b) {
    return {_mm512_mask_blend_epi16(static_cast<__mmask32>(m.m), b.v, a.v)};
  }
  M3U2PLP_LANE_OP void store(char* out) const { _mm512_storeu_si512(out, v); }
  M3U2PLP_LANE_OP static Bytes64 loadUnits(const std::uint16_t* units) {
    return {_mm512_loadu_si512(units)};
  }
  M3U2PLP_LANE_OP Bytes64 unitsFrom(Bytes64 indexes, Mask keep) const {
    return {_mm512_maskz_permutexvar_epi16(static_cast<__mmask32>(keep.m), indexes.v, v)};
  }
  M3U2PLP_LANE_OP friend Bytes64 addUnits(Bytes64 a, Bytes64 b) {
    return {_mm512_add_epi16(a.v, b.v)};
  }
  M3U2PLP_LANE_OP friend Bytes64 unitsOfBoth(Bytes64 a, Bytes64 indexes, Bytes64 b) {
    return {_mm512_maskz_permutex2var_epi16(~__mmask32{0}, a.v, indexes.v, b.v)};
  }
  M3U2PLP_LANE_OP Bytes64 opaque() const {
    __m512i held = v;
    asm("" : "+v"(held));
    return {held};
  }
  M3U2PLP_COMPRESS_OP Bytes64 bitFields(Bytes64 offsets) const {
    return {_mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, offsets.v, v)};
  }
  M3U2PLP_COMPRESS_OP Bytes64 compress(Mask keep) const {
    return {_mm512_maskz_compress_epi8(keep.m, v)};
  }
};

}  // namespace
}  // namespace scan
