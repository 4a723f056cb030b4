#pragma once

// UTF-8 into UTF-16 for a text of 1 to 64 bytes, in one 64-byte lane with AVX-512's mask registers,
// its byte permutes and its 16-bit compress: built only in the files compiled for AVX-512
// (AVX512BW), its functions for the rest of what they need (M3U2PLP_UTF8_COMPRESS), which they use
// only where the processor has it. Internal linkage, as the vector wrappers.

#if defined(__AVX512BW__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace scan {
namespace {

// UTF-8 into UTF-16 for a text of 1 to 64 bytes, as names are, in one 64-byte lane and with no
// branch on its characters but on whether it holds one of four bytes: with AVX-512's mask
// registers, its byte permutes (AVX512_VBMI) and its 16-bit compress (AVX512_VBMI2), which the
// wrapper does not have, so written for them alone. The text is read in one masked load, which
// reads nothing past it; its lead bytes and the bytes that follow them are checked with masks of
// its bytes, first, as most names that are not UTF-8 (in a code page) fail there; each byte's
// 16-bit lane gets the unit of the character that the byte would lead, made from the pair of the
// byte and the next in that lane (a multiply-add of their payloads) and the byte after them (the
// lane after a lead of four bytes gets the low surrogate); the longer forms, the surrogates and
// the points above U+10FFFF are found on the units; and the lanes of the lead bytes are packed.
// Writes 32 bytes at "out" for a text of up to 16 bytes, else 64, and where the text is longer
// than 32 bytes, the units of its second half after those of the first, no further than they go.
//
// Measured against the form it replaces, which did the same for 16 to 31 bytes with the text put
// together from two 16-byte loads, its bytes, the next and the one after in 16-bit lanes of their
// own, and the byte ranges of the leads checked on more compares: converting the benchmark's
// names in several scripts from memory took 0.77 of the time (medians of paired runs), and 0.82
// by the best of 18 runs each. Their kernels alone, on those names: 0.6 of the time. On names of
// 6 to 15 bytes in those scripts, this kernel takes 0.5 of the time of the plain form with its
// runs of ASCII widened (toUtf16Short), which took them before; on names of 33 to 63 bytes (each
// of the benchmark's twice), 0.18 of the time of the AVX2 form, and 0.22 where they are in
// Windows-1252 and fail.
#define M3U2PLP_UTF8_COMPRESS [[gnu::target("avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi2")]]

// The registers of like bytes and of like units that the kernel compares with, masks by and
// permutes with, read from memory: the compiler is kept from making them in the code, which made
// converting the benchmark's names take 1.2 times as long.
struct LaneConstants {
  // The pairs of bytes i, i + 1 in 16-bit lane i, of bytes 0 to 31 and 32 to 63; byte i + 2.
  alignas(64) std::uint8_t pairLow[64], pairHigh[64], thirdLow[64], thirdHigh[64];
  alignas(64) std::uint8_t bC0[64], bE0[64], bF0[64], weights[64];
  alignas(64) std::uint16_t u80[32], u800[32], uD800[32], uFC00[32];
  std::uint32_t payloads, lowBytes, low6, highSurrogate, low10, lowSurrogate;
};
constexpr LaneConstants laneConstants() {
  LaneConstants c{};
  for (unsigned i = 0; i < 32; ++i) {
    c.pairLow[2 * i] = static_cast<std::uint8_t>(i);
    c.pairLow[2 * i + 1] = static_cast<std::uint8_t>(i + 1);
    c.pairHigh[2 * i] = static_cast<std::uint8_t>(32 + i);
    c.pairHigh[2 * i + 1] = static_cast<std::uint8_t>((33 + i) & 63);
    c.thirdLow[2 * i] = c.thirdLow[2 * i + 1] = static_cast<std::uint8_t>(i + 2);
    c.thirdHigh[2 * i] = c.thirdHigh[2 * i + 1] = static_cast<std::uint8_t>((34 + i) & 63);
    c.weights[2 * i] = 64;
    c.weights[2 * i + 1] = 1;
    c.u80[i] = 0x80;
    c.u800[i] = 0x800;
    c.uD800[i] = 0xD800;
    c.uFC00[i] = 0xFC00;
  }
  for (unsigned i = 0; i < 64; ++i) {
    c.bC0[i] = 0xC0;
    c.bE0[i] = 0xE0;
    c.bF0[i] = 0xF0;
  }
  c.payloads = 0x3F1F3F1F;
  c.lowBytes = 0x00FF00FF;
  c.low6 = 0x003F003F;
  c.highSurrogate = 0xD7C0D7C0;
  c.low10 = 0x03FF03FF;
  c.lowSurrogate = 0xDC00DC00;
  return c;
}
inline constexpr LaneConstants kLane = laneConstants();

M3U2PLP_UTF8_COMPRESS inline __m512i lane(const std::uint8_t* bytes) {
  return _mm512_load_si512(bytes);
}
M3U2PLP_UTF8_COMPRESS inline __m512i lane(const std::uint16_t* units) {
  return _mm512_load_si512(units);
}
M3U2PLP_UTF8_COMPRESS inline __m512i splat(const std::uint32_t& value) {
  return _mm512_set1_epi32(static_cast<int>(value));
}

// The units of 32 bytes of the text, whose lead bytes are "leads", those of three bytes or more
// "threes" and of four "fours"; "lows" are the lanes of the low surrogates. Adds to "bad" the
// lanes whose characters are not well-formed, where "kChecked".
template <bool kFour, bool kChecked>
M3U2PLP_UTF8_COMPRESS inline __m512i unitsOfHalf(const LaneConstants& k, __m512i bytes,
                                                 const std::uint8_t* pair,
                                                 const std::uint8_t* third, __mmask32 leads,
                                                 __mmask32 threes, __mmask32 fours, __mmask32 lows,
                                                 __mmask32& bad) {
  // Zero-masked with every bit set: the same instruction, whose unmasked intrinsic g++ 12 warns of.
  const __m512i pairs = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, lane(pair), bytes);
  const __m512i thirds = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, lane(third), bytes);
  const __m512i two =
      _mm512_maddubs_epi16(_mm512_and_si512(pairs, splat(k.payloads)), lane(k.weights));
  const __m512i three =
      _mm512_ternarylogic_epi32(_mm512_slli_epi16(two, 6), thirds, splat(k.low6), 0xF8);
  __m512i units = _mm512_and_si512(pairs, splat(k.lowBytes));
  units = _mm512_mask_mov_epi16(units, leads, two);
  const __mmask32 onlyThrees = kFour ? _kandn_mask32(fours, threes) : threes;
  units = _mm512_mask_mov_epi16(units, onlyThrees, three);
  if (kChecked) {
    // A unit below U+0080 after a lead of two bytes, or below U+0800 after one of three, is the
    // longer form of a shorter character; one of D800 to DFFF, a surrogate, which the exclusive
    // or with D800 brings below U+0800 too, where it does nothing to the others (measured: the
    // benchmark's names converted in 0.96 of the time of two compares and a mask).
    const __m512i least = _mm512_mask_mov_epi16(lane(k.u80), onlyThrees, lane(k.u800));
    const __m512i folded = _mm512_min_epu16(units, _mm512_xor_si512(units, lane(k.uD800)));
    bad |= _mm512_mask_cmplt_epu16_mask(leads, folded, least);
  }
  if (kFour) {
    const __m512i high = _mm512_add_epi16(_mm512_srli_epi16(three, 4), splat(k.highSurrogate));
    const __m512i low =
        _mm512_ternarylogic_epi32(three, splat(k.low10), splat(k.lowSurrogate), 0xEA);
    if (kChecked) {
      bad |= _mm512_mask_cmpneq_epi16_mask(fours, _mm512_and_si512(high, lane(k.uFC00)),
                                           lane(k.uD800));
    }
    units = _mm512_mask_mov_epi16(units, fours, high);
    units = _mm512_mask_mov_epi16(units, lows, low);
  }
  return units;
}

// The units of the text "bytes" of "size" bytes (1 to 64), whose lead bytes and the bytes that
// follow them are known to agree, as utf8ToUtf16LaneOf gives them; those of four bytes only where
// kFour; checked where kChecked.
template <bool kFour, bool kChecked, bool kRoomy>
M3U2PLP_UTF8_COMPRESS inline char* putLane(char* out, const LaneConstants& k, __m512i bytes,
                                           unsigned size, std::uint64_t within, std::uint64_t leads,
                                           std::uint64_t threes, std::uint64_t fours,
                                           std::uint64_t continuation) {
  const std::uint64_t lows = fours << 1;
  const std::uint64_t kept = (~continuation | lows) & within;
  __mmask32 bad = 0;
  const __m512i first =
      unitsOfHalf<kFour, kChecked>(k, bytes, k.pairLow, k.thirdLow, static_cast<__mmask32>(leads),
                                   static_cast<__mmask32>(threes), static_cast<__mmask32>(fours),
                                   static_cast<__mmask32>(lows), bad);
  const auto keptFirst = static_cast<__mmask32>(kept);
  if (size <= 32) {
    if (bad != 0) return nullptr;
    const __m512i packed = _mm512_maskz_compress_epi16(keptFirst, first);
    if (size <= 16) {  // its units in 32 bytes, which is as far as it may write
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(out),
          _mm512_maskz_extracti64x4_epi64(0xFF, packed, 0));  // g++ 12 warns of the cast
    } else {
      _mm512_storeu_si512(out, packed);
    }
    return out + 2 * __builtin_popcount(keptFirst);
  }
  const __m512i second = unitsOfHalf<kFour, kChecked>(
      k, bytes, k.pairHigh, k.thirdHigh, static_cast<__mmask32>(leads >> 32),
      static_cast<__mmask32>(threes >> 32), static_cast<__mmask32>(fours >> 32),
      static_cast<__mmask32>(lows >> 32), bad);
  if (bad != 0) return nullptr;
  const auto keptSecond = static_cast<__mmask32>(kept >> 32);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(keptFirst, first));
  out += 2 * __builtin_popcount(keptFirst);
  const int secondUnits = __builtin_popcount(keptSecond);
  if (kRoomy) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(keptSecond, second));
  } else {
    _mm512_mask_storeu_epi16(out, static_cast<__mmask32>((std::uint64_t{1} << secondUnits) - 1),
                             _mm512_maskz_compress_epi16(keptSecond, second));
  }
  return out + 2 * secondUnits;
}

// The kernel, with its checks where kChecked, on the text of "size" bytes (1 to 64) already in
// "bytes", the rest of the lane 0: "within" has a bit for each of its bytes, "high" for each of
// them of 0x80 or above.
//
// Where kRoomy, the caller has room for 128 bytes at "out" whatever the size: the units of the
// second 32 bytes are then written in a whole 64-byte store.
template <bool kChecked, bool kRoomy = false>
M3U2PLP_UTF8_COMPRESS inline char* utf8ToUtf16LaneOfBytes(char* out, __m512i bytes, unsigned size,
                                                          std::uint64_t within,
                                                          std::uint64_t high) {
  const LaneConstants* constants = &kLane;
  asm("" : "+r"(constants));
  const LaneConstants& k = *constants;
  const std::uint64_t leads = _mm512_cmpge_epu8_mask(bytes, lane(k.bC0));
  const std::uint64_t threes = _mm512_cmpge_epu8_mask(bytes, lane(k.bE0));
  const std::uint64_t fours = _mm512_cmpge_epu8_mask(bytes, lane(k.bF0));
  // Bit i of "due": byte i + 1 continues a character, as the leads say. Byte 0 continues none,
  // and the lane's last byte leads none (its due byte is past the text, which ends in the lane).
  const std::uint64_t continuation = high & ~leads;
  const std::uint64_t due = leads | threes << 1 | fours << 2;
  if (kChecked && ((due << 1 ^ continuation) | due >> 63)) return nullptr;
  if (fours != 0) {
    return putLane<true, kChecked, kRoomy>(out, k, bytes, size, within, leads, threes, fours,
                                           continuation);
  }
  return putLane<false, kChecked, kRoomy>(out, k, bytes, size, within, leads, threes, fours,
                                          continuation);
}

// The text [begin, end), of 1 to 64 bytes, read in one masked load, which reads nothing past it.
struct LaneText {
  __m512i bytes;
  unsigned size;
  std::uint64_t within;  // a bit for each of its bytes
};
M3U2PLP_UTF8_COMPRESS inline LaneText laneText(const char* begin, const char* end) {
  const auto size = static_cast<unsigned>(end - begin);
  const std::uint64_t within = _bzhi_u64(~std::uint64_t{0}, size);  // 0.97 of the time of a shift
  return {_mm512_maskz_loadu_epi8(within, begin), size, within};
}

template <bool kChecked>
M3U2PLP_UTF8_COMPRESS inline char* utf8ToUtf16LaneOf(char* out, const char* begin,
                                                     const char* end) {
  const LaneText text = laneText(begin, end);
  return utf8ToUtf16LaneOfBytes<kChecked>(out, text.bytes, text.size, text.within,
                                          _mm512_movepi8_mask(text.bytes));
}

M3U2PLP_UTF8_COMPRESS inline char* utf8ToUtf16LaneCompressed(char* out, const char* begin,
                                                             const char* end) {
  return utf8ToUtf16LaneOf<true>(out, begin, end);
}

// utf8ToUtf16LaneCompressed of a text known to be well-formed UTF-8 (utf8::toUtf16WellFormed):
// the same units, made and packed the same way, with none of the checks. Given a text that is not
// well-formed it writes units of no meaning, but no more bytes than that form.
M3U2PLP_UTF8_COMPRESS inline char* utf8ToUtf16LaneCompressedWellFormed(char* out, const char* begin,
                                                                       const char* end) {
  return utf8ToUtf16LaneOf<false>(out, begin, end);
}

}  // namespace
}  // namespace scan

#endif
