#pragma once

// UTF-8 into UTF-16 (utf8::toUtf16 says what it gives), 16 bytes at a time, written over the
// vector wrapper Bytes16: it needs its byte shuffle and blend, so it is built only in the files
// compiled for AVX2. Internal linkage, as the wrappers.
//
// Each window of the text is checked whole with masks of its bytes; its characters of one to
// three bytes are decoded in 16-bit lanes, one lane for each byte as if it led a character; and
// the lanes of the bytes that do lead one are packed with a byte shuffle. A character of four
// bytes is decoded by the plain form.

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__AVX512BW__)
#include <immintrin.h>
#endif

#include "text/utf8.h"

namespace scan {
namespace {

// The shuffles that pack the 16-bit lanes named by 8 bits to the front, and how many there are.
struct Packs {
  alignas(16) std::uint8_t shuffle[256][16];
  std::uint8_t count[256];
};
constexpr Packs packs() {
  Packs packs{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    unsigned count = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((bits >> lane & 1) == 0) continue;
      packs.shuffle[bits][2 * count] = static_cast<std::uint8_t>(2 * lane);
      packs.shuffle[bits][2 * count + 1] = static_cast<std::uint8_t>(2 * lane + 1);
      ++count;
    }
    for (unsigned at = 2 * count; at < 16; ++at) packs.shuffle[bits][at] = 0x80;
    packs.count[bits] = static_cast<std::uint8_t>(count);
  }
  return packs;
}
constexpr Packs kPacks = packs();

// Every byte c, for the compares of bytes as signed ones: a byte of 0x80 or above is below
// every ASCII one.
template <typename V>
[[gnu::always_inline]] inline V splatByte(unsigned char c) {
  return V::splat(static_cast<char>(c));
}

// The unit of the character that each of 8 bytes would lead, in 16-bit lanes: "lead" holds the
// bytes, "second" and "third" the ones after each. Meaningless in the lanes of other bytes.
template <typename V>
[[gnu::always_inline]] inline V unitsLed(V lead, V second, V third) {
  const V low6 = V::splat16(0x3F);
  const V next = second & low6;
  const V two = (lead & V::splat16(0x1F)).shiftUnitsLeft(6) | next;
  const V three = (lead.shiftUnitsLeft(12) | next.shiftUnitsLeft(6)) | (third & low6);
  const V isAscii = unitsGreater(V::splat16(0x80), lead);
  const V isThree = unitsGreater(lead, V::splat16(0xDF));
  return select(isAscii, lead, select(isThree, three, two));
}

// The "left" bytes at "at", fewer than 16, followed by NULs; reads none past them.
template <typename V>
[[gnu::always_inline]] inline V loadShort(const char* at, std::size_t left) {
  // Two reads of 8 (or 4) bytes, the second ending with the text, shifted down over the first.
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  if (left >= 8) {
    std::memcpy(&low, at, 8);
    if (left > 8) {
      std::memcpy(&high, at + left - 8, 8);
      high >>= 8 * (16 - left);
    }
  } else if (left >= 4) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, at, 4);
    std::memcpy(&last, at + left - 4, 4);
    low = first | (left > 4 ? std::uint64_t{last >> 8 * (8 - left)} << 32 : 0);
  } else {
    for (std::size_t i = 0; i < left; ++i) {
      low |= std::uint64_t{static_cast<unsigned char>(at[i])} << 8 * i;
    }
  }
  return V::fromWords(low, high);
}

template <typename V>
char* utf8ToUtf16Of(char* out, const char* begin, const char* end) {
  static_assert(V::kSize == 16, "windows of 16 bytes, in 16-bit lanes of 8");
  const char* at = begin;
  while (at != end) {
    // A window of 16 bytes, whose characters led from bytes "first" to "last" are decoded: the
    // first 14 where 16 bytes are left, whose characters end within the window; else the last
    // bytes of the text, in the window that ends with it, or, of a short text, padded with NULs.
    const auto left = static_cast<std::size_t>(end - at);
    V bytes;
    unsigned first = 0;
    unsigned last = 14;
    if (left >= 16) {
      bytes = V::load(at);
      if (bytes.bits() == 0) {
        bytes.storeUnits(out);
        out += 32;
        at += 16;
        continue;
      }
    } else if (end - begin >= 16) {
      bytes = V::load(end - 16);
      first = static_cast<unsigned>(16 - left);
      last = 16;
    } else {
      bytes = loadShort<V>(at, left);
      last = static_cast<unsigned>(left);
    }

    // A lead byte of 4 (or a byte that leads nothing, F5 to FF) ends the stretch decoded here.
    const V belowF0 = lessSigned(bytes, splatByte<V>(0xF0));
    const auto high = static_cast<unsigned>(bytes.bits());
    const unsigned four = high & ~static_cast<unsigned>(belowF0.bits()) & ~((1u << first) - 1);
    if (four != 0) {
      const auto firstFour = static_cast<unsigned>(__builtin_ctz(four));
      if (firstFour < last) last = firstFour;
    }
    if (last == first) {
      if (left < 4) return nullptr;
      out = utf8::plain::toUtf16(out, at, at + 4);
      if (out == nullptr) return nullptr;
      at += 4;
      continue;
    }

    // Each lead byte is followed by as many bytes 80 to BF as its character needs, within the
    // window, and no other byte is one of those; the second byte is in range after E0 and ED; C0
    // and C1 lead nothing.
    const unsigned within = ((1u << last) - 1) & ~((1u << first) - 1);
    const V aboveBF = greaterSigned(bytes, splatByte<V>(0xBF));
    const auto continuation = static_cast<unsigned>(lessSigned(bytes, splatByte<V>(0xC0)).bits());
    const auto leadsTwoOrThree = static_cast<unsigned>((aboveBF & belowF0).bits()) & within;
    const auto leadsThree =
        static_cast<unsigned>((greaterSigned(bytes, splatByte<V>(0xDF)) & belowF0).bits()) & within;
    const unsigned due = leadsTwoOrThree << 1 | leadsThree << 2;
    const V second = shiftBytesDown<1>(bytes);
    const V secondBelowA0 = lessSigned(second, splatByte<V>(0xA0));
    const V wrong = (aboveBF & lessSigned(bytes, splatByte<V>(0xC2))) |
                    ((bytes == splatByte<V>(0xE0)) & secondBelowA0) |
                    andNot(bytes == splatByte<V>(0xED), secondBelowA0);
    if ((due & ~continuation) | (continuation & ~due & within) |
        (static_cast<unsigned>(wrong.bits()) & within)) {
      return nullptr;
    }

    // The lanes of lead bytes, packed, the first 8 lanes and then the others.
    const V third = shiftBytesDown<2>(bytes);
    const unsigned kept = ~continuation & within;
    const unsigned low = kept & 0xFF;
    const unsigned rest = kept >> 8;
    const V lowUnits = unitsLed(bytes.unitsOfLow(), second.unitsOfLow(), third.unitsOfLow());
    const V highUnits = unitsLed(bytes.unitsOfHigh(), second.unitsOfHigh(), third.unitsOfHigh());
    shuffle(lowUnits, V::load(reinterpret_cast<const char*>(kPacks.shuffle[low]))).store(out);
    out += 2 * kPacks.count[low];
    shuffle(highUnits, V::load(reinterpret_cast<const char*>(kPacks.shuffle[rest]))).store(out);
    out += 2 * kPacks.count[rest];
    // The bytes of the last characters that lie past "last".
    at += last - first + (due >> last & 1) + (due >> (last + 1) & 1);
  }
  return out;
}

#if defined(__AVX512BW__)
// UTF-8 into UTF-16 for a text of 16 to 31 bytes, as most names are, in one pass with no branch
// on its characters (only on whether it holds one of four bytes): with AVX-512's mask registers,
// its byte permutes (AVX512_VBMI) and its 16-bit compress (AVX512_VBMI2), which the wrapper does
// not have, so written for them alone. The text is put together in one register from its first and
// last 16 bytes; each byte's 16-bit lane holds the unit of the character that the byte would lead
// (the lane after a lead of four bytes, the low surrogate); the text is checked whole, its lead
// bytes and the bytes that follow them with masks of its bytes, the longer forms, surrogates and
// points above U+10FFFF on the units made; and the lanes of the units are packed. Writes 64 bytes
// at "out".
//
// Measured against the plain form with its runs of ASCII widened (toUtf16Short), converting the
// benchmark's playlists from memory: names in several scripts took about 0.95 of the time, the
// same names read from UTF-16 about 0.98 (medians of paired runs, each the best of 5); the second
// byte's ranges checked on the bytes, as the AVX2 form does, and the surrogates made for every
// text took about as long as the plain form.
#define M3U2PLP_UTF8_COMPRESS [[gnu::target("avx512vl,avx512vbmi,avx512vbmi2,popcnt")]]

// The registers of like bytes and of like units that the kernel compares with and masks by, read
// from memory: built in the code, they took a fifth of its instructions.
struct ByteLanes {
  alignas(32) std::uint8_t of[32];
};
constexpr ByteLanes byteLanes(unsigned first, unsigned step) {
  ByteLanes lanes{};
  for (unsigned i = 0; i < 32; ++i) lanes.of[i] = static_cast<std::uint8_t>(first + step * i);
  return lanes;
}
struct UnitLanes {
  alignas(64) std::uint16_t of[32];
};
constexpr UnitLanes unitLanes(unsigned unit) {
  UnitLanes lanes{};
  for (std::uint16_t& lane : lanes.of) lane = static_cast<std::uint16_t>(unit);
  return lanes;
}
struct ShortConstants {
  ByteLanes index, afterIndex, index2, bC0, bC2, bE0, bF0, bF5;
  UnitLanes u3F, u1F, u0F, u07, u03, u800, uF800, uD800, uFC00, uDC00, uHighSurrogate;
};
inline constexpr ShortConstants kShort = {
    byteLanes(0, 1),    byteLanes(1, 1),    byteLanes(2, 1),         byteLanes(0xC0, 0),
    byteLanes(0xC2, 0), byteLanes(0xE0, 0), byteLanes(0xF0, 0),      byteLanes(0xF5, 0),
    unitLanes(0x3F),    unitLanes(0x1F),    unitLanes(0x0F),         unitLanes(0x07),
    unitLanes(0x03),    unitLanes(0x800),   unitLanes(0xF800),       unitLanes(0xD800),
    unitLanes(0xFC00),  unitLanes(0xDC00),  unitLanes(0xD800 - 0x40)};

M3U2PLP_UTF8_COMPRESS inline __m256i bytesOf(const ByteLanes& lanes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.of));
}
M3U2PLP_UTF8_COMPRESS inline __m512i unitsOf(const UnitLanes& lanes) {
  return _mm512_load_si512(lanes.of);
}
// Which of the bytes are at least those of "lanes".
M3U2PLP_UTF8_COMPRESS inline std::uint64_t bytesFrom(__m256i bytes, const ByteLanes& lanes) {
  return _mm256_cmpge_epu8_mask(bytes, bytesOf(lanes));
}

M3U2PLP_UTF8_COMPRESS char* utf8ToUtf16ShortCompressed(char* out, const char* begin,
                                                       const char* end) {
  const auto size = static_cast<unsigned>(end - begin);
  const std::uint64_t within = (std::uint64_t{1} << size) - 1;
  // Byte i of the text: of the first 16 bytes below 16, else of the last 16, the byte
  // i - (size - 16), which is source byte 32 + 16 + i - size of the permute of two registers.
  const __m256i index = bytesOf(kShort.index);
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
  // A name in a code page most often has a byte of C0 or above with no byte 80 to BF after it in
  // its first 16 bytes: looked for first, on those alone (measured: the benchmark's playlist of
  // names in Windows-1252 took 1.04 times the plain form's time without it, with it about 0.9).
  const auto headContinuations = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmplt_epi8(head, _mm_set1_epi8(static_cast<char>(0xC0)))));
  const auto headLeads = static_cast<unsigned>(_mm_movemask_epi8(head)) & ~headContinuations;
  if ((headLeads << 1 & ~headContinuations & 0xFFFF) != 0) return nullptr;
  const __m256i first = _mm256_zextsi128_si256(head);
  const __m256i last =
      _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)));
  const __m256i source = _mm256_mask_add_epi8(index, 0xFFFF0000u, index,
                                              _mm256_set1_epi8(static_cast<char>(48 - size)));
  const __m256i bytes =
      _mm256_maskz_permutex2var_epi8(static_cast<__mmask32>(within), first, source, last);
  const __m256i second = _mm256_maskz_permutexvar_epi8(static_cast<__mmask32>(within >> 1),
                                                       bytesOf(kShort.afterIndex), bytes);
  const __m256i third = _mm256_maskz_permutexvar_epi8(static_cast<__mmask32>(within >> 2),
                                                      bytesOf(kShort.index2), bytes);

  // Each lead byte is followed by as many bytes 80 to BF as its character needs, within the text,
  // and no other byte is one of those; no byte of 0x80 or above leads nothing (C0, C1, F5 to FF).
  const std::uint64_t fromC0 = bytesFrom(bytes, kShort.bC0);
  const std::uint64_t fromC2 = bytesFrom(bytes, kShort.bC2);
  const std::uint64_t fromE0 = bytesFrom(bytes, kShort.bE0);
  const std::uint64_t fromF0 = bytesFrom(bytes, kShort.bF0);
  const std::uint64_t fromF5 = bytesFrom(bytes, kShort.bF5);
  const std::uint64_t continuation = _mm256_movepi8_mask(bytes) & ~fromC0;
  const std::uint64_t two = fromC2 & ~fromE0;
  const std::uint64_t three = fromE0 & ~fromF0;
  const std::uint64_t four = fromF0 & ~fromF5;
  const std::uint64_t due = (fromC2 & ~fromF5) << 1 | (fromE0 & ~fromF5) << 2 | four << 3;
  const std::uint64_t leadNothing = (fromC0 & ~fromC2) | fromF5;
  // Checked before the units are made, as most names that are not UTF-8 (in a code page) fail
  // here: a name in Windows-1252 took 1.13 times as long, checked only at the end.
  if ((due != continuation) | (leadNothing != 0)) return nullptr;

  // The units, in the 16-bit lanes of the bytes.
  const __m512i lead = _mm512_cvtepu8_epi16(bytes);
  const __m512i next = _mm512_cvtepu8_epi16(second);
  const __m512i after = _mm512_cvtepu8_epi16(third);
  const __m512i low6 = unitsOf(kShort.u3F);
  const __m512i next6 = _mm512_and_si512(next, low6);
  const __m512i after6 = _mm512_and_si512(after, low6);
  const __m512i ofTwo =
      _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(lead, unitsOf(kShort.u1F)), 6), next6);
  // The lead's bits 4 to 7 fall off the unit. A unit below U+0800 is a longer form of a shorter
  // character (after E0), one of D800 to DFFF a surrogate (after ED).
  const __m512i ofThree = _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi16(lead, 12), _mm512_slli_epi16(next6, 6)), after6);
  std::uint64_t wrong =
      _mm512_mask_cmplt_epu16_mask(static_cast<__mmask32>(three), ofThree, unitsOf(kShort.u800)) |
      _mm512_mask_cmpeq_epi16_mask(static_cast<__mmask32>(three),
                                   _mm512_and_si512(ofThree, unitsOf(kShort.uF800)),
                                   unitsOf(kShort.uD800));
  __m512i units = _mm512_mask_mov_epi16(lead, static_cast<__mmask32>(two), ofTwo);
  units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(three), ofThree);
  if (four != 0) {
    // Of four bytes: the high surrogate from the first three, D800 + (the point - 0x10000) >> 10,
    // in the lead's lane, which is D800 to DBFF only for a point of U+10000 to U+10FFFF; the low
    // one from the last two, in the lane of the second byte.
    const __m512i highSurrogate = _mm512_add_epi16(
        _mm512_add_epi16(unitsOf(kShort.uHighSurrogate),
                         _mm512_slli_epi16(_mm512_and_si512(lead, unitsOf(kShort.u07)), 8)),
        _mm512_add_epi16(_mm512_slli_epi16(next6, 2),
                         _mm512_and_si512(_mm512_srli_epi16(after, 4), unitsOf(kShort.u03))));
    const __m512i lowSurrogate = _mm512_or_si512(
        unitsOf(kShort.uDC00),
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(next, unitsOf(kShort.u0F)), 6), after6));
    wrong |= _mm512_mask_cmpneq_epi16_mask(static_cast<__mmask32>(four),
                                           _mm512_and_si512(highSurrogate, unitsOf(kShort.uFC00)),
                                           unitsOf(kShort.uD800));
    units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(four), highSurrogate);
    units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(four << 1), lowSurrogate);
  }
  if (wrong != 0) return nullptr;
  const auto kept = static_cast<__mmask32>((~continuation | four << 1) & within);
  const __m512i packed = _mm512_maskz_compress_epi16(kept, units);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm512_maskz_extracti64x4_epi64(0xFF, packed, 0));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                      _mm512_maskz_extracti64x4_epi64(0xFF, packed, 1));
  return out + 2 * __builtin_popcount(kept);
}

// utf8ToUtf16ShortCompressed of a text known to be well-formed UTF-8 (utf8::toUtf16WellFormed):
// the same units, made and packed the same way, with none of the checks. Given a text that is not
// well-formed it writes units of no meaning, but no more bytes than that form.
M3U2PLP_UTF8_COMPRESS char* utf8ToUtf16ShortCompressedWellFormed(char* out, const char* begin,
                                                                 const char* end) {
  const auto size = static_cast<unsigned>(end - begin);
  const std::uint64_t within = (std::uint64_t{1} << size) - 1;
  const __m256i index = bytesOf(kShort.index);
  const __m256i first =
      _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(begin)));
  const __m256i last =
      _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)));
  const __m256i source = _mm256_mask_add_epi8(index, 0xFFFF0000u, index,
                                              _mm256_set1_epi8(static_cast<char>(48 - size)));
  const __m256i bytes =
      _mm256_maskz_permutex2var_epi8(static_cast<__mmask32>(within), first, source, last);
  const __m256i second = _mm256_maskz_permutexvar_epi8(static_cast<__mmask32>(within >> 1),
                                                       bytesOf(kShort.afterIndex), bytes);
  const __m256i third = _mm256_maskz_permutexvar_epi8(static_cast<__mmask32>(within >> 2),
                                                      bytesOf(kShort.index2), bytes);
  const std::uint64_t fromC0 = bytesFrom(bytes, kShort.bC0);
  const std::uint64_t fromE0 = bytesFrom(bytes, kShort.bE0);
  const std::uint64_t four = bytesFrom(bytes, kShort.bF0);
  const std::uint64_t continuation = _mm256_movepi8_mask(bytes) & ~fromC0;

  const __m512i lead = _mm512_cvtepu8_epi16(bytes);
  const __m512i next = _mm512_cvtepu8_epi16(second);
  const __m512i after = _mm512_cvtepu8_epi16(third);
  const __m512i low6 = unitsOf(kShort.u3F);
  const __m512i next6 = _mm512_and_si512(next, low6);
  const __m512i after6 = _mm512_and_si512(after, low6);
  const __m512i ofTwo =
      _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(lead, unitsOf(kShort.u1F)), 6), next6);
  const __m512i ofThree = _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi16(lead, 12), _mm512_slli_epi16(next6, 6)), after6);
  __m512i units = _mm512_mask_mov_epi16(lead, static_cast<__mmask32>(fromC0), ofTwo);
  units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(fromE0 & ~four), ofThree);
  if (four != 0) {
    const __m512i highSurrogate = _mm512_add_epi16(
        _mm512_add_epi16(unitsOf(kShort.uHighSurrogate),
                         _mm512_slli_epi16(_mm512_and_si512(lead, unitsOf(kShort.u07)), 8)),
        _mm512_add_epi16(_mm512_slli_epi16(next6, 2),
                         _mm512_and_si512(_mm512_srli_epi16(after, 4), unitsOf(kShort.u03))));
    const __m512i lowSurrogate = _mm512_or_si512(
        unitsOf(kShort.uDC00),
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(next, unitsOf(kShort.u0F)), 6), after6));
    units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(four), highSurrogate);
    units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(four << 1), lowSurrogate);
  }
  const auto kept = static_cast<__mmask32>((~continuation | four << 1) & within);
  const __m512i packed = _mm512_maskz_compress_epi16(kept, units);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm512_maskz_extracti64x4_epi64(0xFF, packed, 0));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                      _mm512_maskz_extracti64x4_epi64(0xFF, packed, 1));
  return out + 2 * __builtin_popcount(kept);
}
#endif

}  // namespace
}  // namespace scan
