#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "text/code_page.h"

namespace codePage {
namespace sse2 {

namespace {

// Widens the 16 bytes at "in" to "out", and returns the bits of the bytes 0x80 to 0x9F.
unsigned widen16(const char* in, char* out) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(bytes, zero));
  // 0x80 to 0x9F are the bytes that, less 0x80, are below 0x20 as unsigned ones.
  const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
  const __m128i looked = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(0x1F)), offset);
  return static_cast<unsigned>(_mm_movemask_epi8(looked));
}

void lookUp(const char* in, char* out, unsigned looked) {
  for (; looked != 0; looked &= looked - 1) {
    const auto i = static_cast<unsigned>(__builtin_ctz(looked));
    const char16_t unit = kWindows1252[static_cast<unsigned char>(in[i]) - 0x80];
    out[2 * i] = static_cast<char>(unit & 0xFF);
    out[2 * i + 1] = static_cast<char>(unit >> 8);
  }
}

}  // namespace

char* decodeWindows1252(std::string_view name, char* out) {
  const char* in = name.data();
  const char* const end = in + name.size();
  for (; end - in >= 16; in += 16, out += 32) lookUp(in, out, widen16(in, out));
  if (in == end) return out;
  const auto left = static_cast<std::size_t>(end - in);
  if (name.size() >= 16) {
    // The last 16 bytes, over units already written, which come out the same.
    const std::size_t back = 16 - left;
    lookUp(in - back, out - 2 * back, widen16(in - back, out - 2 * back));
    return out + 2 * left;
  }
  // A short name, from a copy padded with NULs.
  char padded[16] = {};
  char units[32];
  std::memcpy(padded, in, left);
  lookUp(padded, units, widen16(padded, units));
  std::memcpy(out, units, 2 * left);
  return out + 2 * left;
}

}  // namespace sse2
}  // namespace codePage

#endif
