#include "text/scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scan {
namespace plain {

const char* findLineEnd(const char* begin, const char* end) {
  while (begin < end && *begin != '\r' && *begin != '\n') ++begin;
  return begin;
}

bool isAscii(const char* begin, const char* end) {
  for (; begin < end; ++begin) {
    if (static_cast<unsigned char>(*begin) >= 0x80) return false;
  }
  return true;
}

char* widen(char* out, const char* begin, const char* end) {
  for (; begin < end; ++begin) {
    *out++ = *begin;
    *out++ = '\0';
  }
  return out;
}

}  // namespace plain

#if defined(__SSE2__)

namespace {

__m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

const char* findLineEnd(const char* begin, const char* end) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - begin >= 16; begin += 16) {
    const __m128i bytes = load(begin);
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (hits != 0) return begin + __builtin_ctz(static_cast<unsigned>(hits));
  }
  return plain::findLineEnd(begin, end);
}

bool isAscii(const char* begin, const char* end) {
  __m128i seen = _mm_setzero_si128();
  for (; end - begin >= 16; begin += 16) seen = _mm_or_si128(seen, load(begin));
  return _mm_movemask_epi8(seen) == 0 && plain::isAscii(begin, end);
}

char* widen(char* out, const char* begin, const char* end) {
  const __m128i zero = _mm_setzero_si128();
  for (; end - begin >= 16; begin += 16, out += 32) {
    const __m128i bytes = load(begin);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(bytes, zero));
  }
  return plain::widen(out, begin, end);
}

#else

const char* findLineEnd(const char* begin, const char* end) {
  return plain::findLineEnd(begin, end);
}
bool isAscii(const char* begin, const char* end) { return plain::isAscii(begin, end); }
char* widen(char* out, const char* begin, const char* end) { return plain::widen(out, begin, end); }

#endif

}  // namespace scan
