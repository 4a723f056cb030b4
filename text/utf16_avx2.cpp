// UTF-16 into UTF-8 with AVX2, for the processors that have it: this file alone is compiled for
// them, and scan.cpp chooses it only where the processor says it has AVX2. It makes no inline
// function that other files also make (each such copy is one for the linker, which might keep
// this file's), only the one function it exports.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "text/utf16.h"

namespace utf16 {
namespace {

// How to gather the UTF-8 of units written each in a lane of its own, first byte lowest, into
// one run: a shuffle, and the run's length, for each set of the units that take more bytes. Eight
// units of up to two bytes in 16-bit lanes, by the set of those of two (bit i for unit i); or four
// units of up to three bytes in 32-bit lanes, by the set of those of two or more (bits 0 to 3) and
// of those of three (bits 4 to 7).
struct Gather {
  alignas(16) std::uint8_t shuffle[256][16];
  std::uint8_t length[256];
};

constexpr Gather makeGather(int lane) {
  Gather gather{};
  for (int index = 0; index < 256; ++index) {
    int at = 0;
    for (int unit = 0; unit < 16 / lane; ++unit) {
      const int longer = index >> unit & 1;
      const int length = 1 + longer + (lane == 4 ? index >> (4 + unit) & 1 : 0);
      for (int byte = 0; byte < length; ++byte) {
        gather.shuffle[index][at++] = static_cast<std::uint8_t>(lane * unit + byte);
      }
    }
    gather.length[index] = static_cast<std::uint8_t>(at);
    for (; at < 16; ++at) gather.shuffle[index][at] = 0x80;  // a zero byte
  }
  return gather;
}

constexpr Gather kUpToTwo = makeGather(2);
constexpr Gather kUpToThree = makeGather(4);

__m128i load128(const std::uint8_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

void store128(char* out, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// Writes the UTF-8 of eight units below U+0800, in 16-bit lanes.
char* putUpToTwo(char* out, __m128i unit) {
  // 110xxxxx 10xxxxxx
  const __m128i low = _mm_and_si128(unit, _mm_set1_epi16(0x3F));
  const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi16(unit, 6), _mm_slli_epi16(low, 8)),
                                   _mm_set1_epi16(static_cast<short>(0x80C0)));
  const __m128i isTwo = _mm_cmpgt_epi16(unit, _mm_set1_epi16(0x7F));
  const __m128i bytes = _mm_blendv_epi8(unit, two, isTwo);
  const int index = _mm_movemask_epi8(_mm_packs_epi16(isTwo, isTwo)) & 0xFF;
  store128(out, _mm_shuffle_epi8(bytes, load128(kUpToTwo.shuffle[index])));
  return out + kUpToTwo.length[index];
}

// Writes the UTF-8 of eight units of the basic plane in 32-bit lanes, and returns the end of
// that of the first "valid" of them, none a surrogate.
char* putUpToThree(char* out, __m256i unit, int valid = 8) {
  const __m256i six = _mm256_set1_epi32(0x3F);
  const __m256i low = _mm256_and_si256(unit, six);
  const __m256i middle = _mm256_and_si256(_mm256_srli_epi32(unit, 6), six);
  // 110xxxxx 10xxxxxx, and 1110xxxx 10xxxxxx 10xxxxxx
  const __m256i two =
      _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(unit, 6), _mm256_slli_epi32(low, 8)),
                      _mm256_set1_epi32(0x80C0));
  const __m256i three =
      _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(unit, 12), _mm256_slli_epi32(middle, 8)),
                      _mm256_or_si256(_mm256_slli_epi32(low, 16), _mm256_set1_epi32(0x8080E0)));
  const __m256i twoOrMore = _mm256_cmpgt_epi32(unit, _mm256_set1_epi32(0x7F));
  const __m256i isThree = _mm256_cmpgt_epi32(unit, _mm256_set1_epi32(0x7FF));
  const __m256i bytes =
      _mm256_blendv_epi8(_mm256_blendv_epi8(unit, two, twoOrMore), three, isThree);
  const int longer = _mm256_movemask_ps(_mm256_castsi256_ps(twoOrMore));
  const int longest = _mm256_movemask_ps(_mm256_castsi256_ps(isThree));
  const int first = (longer & 0x0F) | (longest & 0x0F) << 4;
  const int second = longer >> 4 | (longest & 0xF0);
  const __m256i shuffle =
      _mm256_inserti128_si256(_mm256_castsi128_si256(load128(kUpToThree.shuffle[first])),
                              load128(kUpToThree.shuffle[second]), 1);
  const __m256i gathered = _mm256_shuffle_epi8(bytes, shuffle);
  store128(out, _mm256_castsi256_si128(gathered));
  store128(out + kUpToThree.length[first], _mm256_extracti128_si256(gathered, 1));
  if (valid == 8) return out + kUpToThree.length[first] + kUpToThree.length[second];
  // Each table length counts a byte for each of four units, and one more for each longer.
  const int keep = (1 << valid) - 1;
  const int validLonger = longer & keep;
  const int validLongest = longest & keep;
  return out + valid + kUpToThree.length[(validLonger & 0x0F) | (validLongest & 0x0F) << 4] - 4 +
         kUpToThree.length[validLonger >> 4 | (validLongest & 0xF0)] - 4;
}

// Writes the character of the pair of units at "units" (of "count"), if they are one: false if
// they are not.
bool putPair(const char* units, std::size_t count, bool littleEndian, char*& out) {
  if (count < 2) return false;
  const auto unit = [units, littleEndian](int i) {
    const auto first = static_cast<unsigned char>(units[2 * i]);
    const auto second = static_cast<unsigned char>(units[2 * i + 1]);
    return static_cast<char32_t>(littleEndian ? first | second << 8 : first << 8 | second);
  };
  const char32_t high = unit(0);
  const char32_t low = unit(1);
  if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return false;
  const char32_t point = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  out[0] = static_cast<char>(0xF0 | point >> 18);
  out[1] = static_cast<char>(0x80 | (point >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (point & 0x3F));
  out += 4;
  return true;
}

}  // namespace

// Sixteen units at a time where they are ASCII, else eight at a time, by the longest character
// among them.
namespace avx2 {

Converted toUtf8(const char* units, std::size_t count, bool littleEndian, char* out) {
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0,
                                        3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const __m256i aboveAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
  const __m128i aboveTwo = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  std::size_t i = 0;
  while (count - i >= 16) {
    __m256i sixteen = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + 2 * i));
    if (!littleEndian) sixteen = _mm256_shuffle_epi8(sixteen, swap);
    if (_mm256_testz_si256(sixteen, aboveAscii)) {
      // Units 0 to 7 packed in the first quarter, 8 to 15 in the third.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sixteen, sixteen), 0x08);
      store128(out, _mm256_castsi256_si128(packed));
      out += 16;
      i += 16;
      continue;
    }
    for (int half = 0; half < 2; ++half) {
      const __m128i block =
          half == 0 ? _mm256_castsi256_si128(sixteen) : _mm256_extracti128_si256(sixteen, 1);
      const __m128i surrogates = _mm_cmpeq_epi16(_mm_and_si128(block, aboveTwo), surrogate);
      if (_mm_testz_si128(block, _mm256_castsi256_si128(aboveAscii))) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(block, block));
        out += 8;
      } else if (_mm_testz_si128(block, aboveTwo)) {
        out = putUpToTwo(out, block);
      } else if (_mm_testz_si128(surrogates, surrogates)) {
        out = putUpToThree(out, _mm256_cvtepu16_epi32(block));
      } else {
        // The units before the first surrogate, then the pair it begins, if it does; the next
        // block begins after it.
        const int before = __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(surrogates))) / 2;
        out = putUpToThree(out, _mm256_cvtepu16_epi32(block), before);
        i += static_cast<std::size_t>(before);
        if (!putPair(units + 2 * i, count - i, littleEndian, out)) return {i, out};
        i += 2;
        break;
      }
      i += 8;
    }
  }
  const Converted rest = plain::toUtf8(units + 2 * i, count - i, littleEndian, out);
  return {i + rest.units, rest.end};
}

}  // namespace avx2

}  // namespace utf16
