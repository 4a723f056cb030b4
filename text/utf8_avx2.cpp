// UTF-8 to UTF-16 for the processors that have AVX2, 16 bytes at a time: this file alone is
// compiled for them, and scan.cpp chooses it only where the processor says it has AVX2. It uses no
// inline function that other files also make (the linker might keep this file's copy), only its
// own and the plain form's.
//
// Each window of the text is checked whole with masks of its bytes; its characters of one to
// three bytes are decoded in 16-bit lanes, one lane for each byte as if it led a character; and
// the lanes of the bytes that do lead one are packed with a byte shuffle. A character of four
// bytes is decoded by the plain form.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace utf8 {
namespace avx2 {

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

unsigned maskOf(__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); }

// Compares bytes as signed ones: a byte of 0x80 or above is below every ASCII one.
__m128i below(__m128i bytes, unsigned char c) {
  return _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(c)));
}
__m128i above(__m128i bytes, unsigned char c) {
  return _mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(c)));
}

// The unit of the character that each of 8 bytes would lead, in 16-bit lanes: "lead" holds the
// bytes, "second" and "third" the ones after each. Meaningless in the lanes of other bytes.
__m128i unitsLed(__m128i lead, __m128i second, __m128i third) {
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i next = _mm_and_si128(second, low6);
  const __m128i two =
      _mm_or_si128(_mm_slli_epi16(_mm_and_si128(lead, _mm_set1_epi16(0x1F)), 6), next);
  const __m128i three = _mm_or_si128(
      _mm_or_si128(_mm_slli_epi16(lead, 12), _mm_slli_epi16(next, 6)), _mm_and_si128(third, low6));
  const __m128i isAscii = _mm_cmplt_epi16(lead, _mm_set1_epi16(0x80));
  const __m128i isThree = _mm_cmpgt_epi16(lead, _mm_set1_epi16(0xDF));
  return _mm_blendv_epi8(_mm_blendv_epi8(two, three, isThree), lead, isAscii);
}

// The "left" bytes at "at", fewer than 16, followed by NULs; reads none past them.
__m128i loadShort(const char* at, std::size_t left) {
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
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

}  // namespace

char* toUtf16(char* out, const char* begin, const char* end) {
  const __m128i zero = _mm_setzero_si128();
  const char* at = begin;
  while (at != end) {
    // A window of 16 bytes, whose characters led from bytes "first" to "last" are decoded: the
    // first 14 where 16 bytes are left, whose characters end within the window; else the last
    // bytes of the text, in the window that ends with it, or, of a short text, padded with NULs.
    const auto left = static_cast<std::size_t>(end - at);
    __m128i bytes;
    unsigned first = 0;
    unsigned last = 14;
    if (left >= 16) {
      bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      if (maskOf(bytes) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(bytes, zero));
        out += 32;
        at += 16;
        continue;
      }
    } else if (end - begin >= 16) {
      bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
      first = static_cast<unsigned>(16 - left);
      last = 16;
    } else {
      bytes = loadShort(at, left);
      last = static_cast<unsigned>(left);
    }

    // A lead byte of 4 (or a byte that leads nothing, F5 to FF) ends the stretch decoded here.
    const __m128i belowF0 = below(bytes, 0xF0);
    const unsigned four = maskOf(bytes) & ~maskOf(belowF0) & ~((1u << first) - 1);
    if (four != 0) {
      const auto firstFour = static_cast<unsigned>(__builtin_ctz(four));
      if (firstFour < last) last = firstFour;
    }
    if (last == first) {
      if (left < 4) return nullptr;
      out = plain::toUtf16(out, at, at + 4);
      if (out == nullptr) return nullptr;
      at += 4;
      continue;
    }

    // Each lead byte is followed by as many bytes 80 to BF as its character needs, within the
    // window, and no other byte is one of those; the second byte is in range after E0 and ED; C0
    // and C1 lead nothing.
    const unsigned within = ((1u << last) - 1) & ~((1u << first) - 1);
    const unsigned continuation = maskOf(below(bytes, 0xC0));
    const unsigned leadsTwoOrThree = maskOf(_mm_and_si128(above(bytes, 0xBF), belowF0)) & within;
    const unsigned leadsThree = maskOf(_mm_and_si128(above(bytes, 0xDF), belowF0)) & within;
    const unsigned due = leadsTwoOrThree << 1 | leadsThree << 2;
    const __m128i second = _mm_srli_si128(bytes, 1);
    const __m128i secondBelowA0 = below(second, 0xA0);
    const __m128i wrong = _mm_or_si128(
        _mm_and_si128(above(bytes, 0xBF), below(bytes, 0xC2)),
        _mm_or_si128(
            _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                          secondBelowA0),
            _mm_andnot_si128(secondBelowA0,
                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xED))))));
    if ((due & ~continuation) | (continuation & ~due & within) | (maskOf(wrong) & within)) {
      return nullptr;
    }

    // The lanes of lead bytes, packed, the first 8 lanes and then the others.
    const __m128i third = _mm_srli_si128(bytes, 2);
    const unsigned kept = ~continuation & within;
    const unsigned low = kept & 0xFF;
    const unsigned high = kept >> 8;
    const __m128i lowUnits =
        unitsLed(_mm_cvtepu8_epi16(bytes), _mm_cvtepu8_epi16(second), _mm_cvtepu8_epi16(third));
    const __m128i highUnits =
        unitsLed(_mm_unpackhi_epi8(bytes, zero), _mm_unpackhi_epi8(second, zero),
                 _mm_unpackhi_epi8(third, zero));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_shuffle_epi8(lowUnits,
                         _mm_load_si128(reinterpret_cast<const __m128i*>(kPacks.shuffle[low]))));
    out += 2 * kPacks.count[low];
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_shuffle_epi8(highUnits,
                         _mm_load_si128(reinterpret_cast<const __m128i*>(kPacks.shuffle[high]))));
    out += 2 * kPacks.count[high];
    // The bytes of the last characters that lie past "last".
    at += last - first + (due >> last & 1) + (due >> (last + 1) & 1);
  }
  return out;
}

}  // namespace avx2
}  // namespace utf8
