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
// on its characters: with AVX-512's mask registers, its byte permutes (AVX512_VBMI) and its
// 16-bit compress (AVX512_VBMI2), which the wrapper does not have, so written for them alone.
// The text is put together in one register from its first and last 16 bytes; it is checked whole
// with masks of its bytes, as the AVX2 form checks a window; each byte's 16-bit lane holds the
// unit of the character that the byte would lead (the lane after a lead of four bytes, the low
// surrogate); and the lanes of the units are packed. Writes 64 bytes at "out".
//
// Measured against the plain form with its runs of ASCII widened (toUtf16Short), the benchmark's
// playlist of names in several scripts converted from memory in 0.95 to 0.97 of the time (medians
// of paired runs).
#define M3U2PLP_UTF8_COMPRESS [[gnu::target("avx512vl,avx512vbmi,avx512vbmi2,popcnt")]]
// Which of the bytes are at least "c", and which are "c".
M3U2PLP_UTF8_COMPRESS inline std::uint64_t bytesFrom(__m256i bytes, unsigned c) {
  return _mm256_cmpge_epu8_mask(bytes, _mm256_set1_epi8(static_cast<char>(c)));
}
M3U2PLP_UTF8_COMPRESS inline std::uint64_t bytesEqual(__m256i bytes, unsigned c) {
  return _mm256_cmpeq_epi8_mask(bytes, _mm256_set1_epi8(static_cast<char>(c)));
}

M3U2PLP_UTF8_COMPRESS char* utf8ToUtf16ShortCompressed(char* out, const char* begin,
                                                       const char* end) {
  const auto size = static_cast<unsigned>(end - begin);
  const std::uint64_t within = (std::uint64_t{1} << size) - 1;
  const auto byte = [](unsigned c) { return static_cast<char>(c); };
  const __m256i index =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  // Byte i of the text: of the first 16 bytes below 16, else of the last 16, the byte
  // i - (size - 16), which is source byte 32 + 16 + i - size of the permute of two registers.
  const __m256i first =
      _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(begin)));
  const __m256i last =
      _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)));
  const __m256i source =
      _mm256_mask_add_epi8(index, 0xFFFF0000u, index, _mm256_set1_epi8(byte(48 - size)));
  const __m256i bytes =
      _mm256_maskz_permutex2var_epi8(static_cast<__mmask32>(within), first, source, last);
  const __m256i second = _mm256_maskz_permutexvar_epi8(
      static_cast<__mmask32>(within >> 1), _mm256_add_epi8(index, _mm256_set1_epi8(1)), bytes);
  const __m256i third = _mm256_maskz_permutexvar_epi8(
      static_cast<__mmask32>(within >> 2), _mm256_add_epi8(index, _mm256_set1_epi8(2)), bytes);

  // Each lead byte is followed by as many bytes 80 to BF as its character needs, within the text,
  // and no other byte is one of those; no byte of 0x80 or above leads nothing (C0, C1, F5 to FF);
  // the second byte is in its row's range after E0, ED, F0 and F4.
  const std::uint64_t fromC0 = bytesFrom(bytes, 0xC0);
  const std::uint64_t fromC2 = bytesFrom(bytes, 0xC2);
  const std::uint64_t fromE0 = bytesFrom(bytes, 0xE0);
  const std::uint64_t fromF0 = bytesFrom(bytes, 0xF0);
  const std::uint64_t fromF5 = bytesFrom(bytes, 0xF5);
  const std::uint64_t continuation = _mm256_movepi8_mask(bytes) & ~fromC0;
  const std::uint64_t two = fromC2 & ~fromE0;
  const std::uint64_t three = fromE0 & ~fromF0;
  const std::uint64_t four = fromF0 & ~fromF5;
  const std::uint64_t due = (fromC2 & ~fromF5) << 1 | (fromE0 & ~fromF5) << 2 | four << 3;
  const std::uint64_t wrong =
      _mm256_mask_cmplt_epu8_mask(bytesEqual(bytes, 0xE0), second, _mm256_set1_epi8(byte(0xA0))) |
      _mm256_mask_cmpge_epu8_mask(bytesEqual(bytes, 0xED), second, _mm256_set1_epi8(byte(0xA0))) |
      _mm256_mask_cmplt_epu8_mask(bytesEqual(bytes, 0xF0), second, _mm256_set1_epi8(byte(0x90))) |
      _mm256_mask_cmpge_epu8_mask(bytesEqual(bytes, 0xF4), second, _mm256_set1_epi8(byte(0x90)));
  const std::uint64_t leadNothing = (fromC0 & ~fromC2) | fromF5;
  if ((due != continuation) | ((leadNothing | wrong) != 0)) return nullptr;

  // The units, in the 16-bit lanes of the bytes.
  const __m512i lead = _mm512_cvtepu8_epi16(bytes);
  const __m512i next = _mm512_cvtepu8_epi16(second);
  const __m512i after = _mm512_cvtepu8_epi16(third);
  const auto unit = [](unsigned u) { return _mm512_set1_epi16(static_cast<short>(u)); };
  const __m512i next6 = _mm512_and_si512(next, unit(0x3F));
  const __m512i after6 = _mm512_and_si512(after, unit(0x3F));
  const __m512i ofTwo =
      _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(lead, unit(0x1F)), 6), next6);
  // The lead's bits 4 to 7 fall off the unit.
  const __m512i ofThree = _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi16(lead, 12), _mm512_slli_epi16(next6, 6)), after6);
  // Of four bytes: the high surrogate from the first three, D800 + (the point - 0x10000) >> 10,
  // in the lead's lane; the low one from the last two, in the lane of the second byte.
  const __m512i highSurrogate =
      _mm512_add_epi16(_mm512_add_epi16(unit(0xD800 - 0x40),
                                        _mm512_slli_epi16(_mm512_and_si512(lead, unit(0x07)), 8)),
                       _mm512_add_epi16(_mm512_slli_epi16(next6, 2),
                                        _mm512_and_si512(_mm512_srli_epi16(after, 4), unit(0x03))));
  const __m512i lowSurrogate = _mm512_or_si512(
      unit(0xDC00),
      _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(next, unit(0x0F)), 6), after6));
  __m512i units = _mm512_mask_mov_epi16(lead, static_cast<__mmask32>(two), ofTwo);
  units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(three), ofThree);
  units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(four), highSurrogate);
  units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(four << 1), lowSurrogate);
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
