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

Line scanLine(const char* begin, const char* end) {
  Line line;
  for (; begin < end && *begin != '\r' && *begin != '\n'; ++begin) {
    if (*begin == '\\' || *begin == '/') line.lastSeparator = begin;
    if (*begin == '\0' || *begin == '%') line.special = true;
  }
  line.end = begin;
  return line;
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

Line scanLine(const char* begin, const char* end) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i nul = _mm_setzero_si128();
  const __m128i percent = _mm_set1_epi8('%');
  Line line;
  for (; end - begin >= 16; begin += 16) {
    const __m128i bytes = load(begin);
    const auto mask = [&bytes](__m128i a, __m128i b) {
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b))));
    };
    const unsigned ends = mask(cr, lf);
    // Of the separators and special bytes, only those before the line end count.
    const unsigned before = ends != 0 ? (ends & (0u - ends)) - 1 : 0xFFFFu;
    const unsigned separators = mask(backslash, slash) & before;
    if (separators != 0) line.lastSeparator = begin + 31 - __builtin_clz(separators);
    if ((mask(nul, percent) & before) != 0) line.special = true;
    if (ends != 0) {
      line.end = begin + __builtin_ctz(ends);
      return line;
    }
  }
  const Line rest = plain::scanLine(begin, end);
  if (rest.lastSeparator != nullptr) line.lastSeparator = rest.lastSeparator;
  line.special = line.special || rest.special;
  line.end = rest.end;
  return line;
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
Line scanLine(const char* begin, const char* end) { return plain::scanLine(begin, end); }
bool isAscii(const char* begin, const char* end) { return plain::isAscii(begin, end); }
char* widen(char* out, const char* begin, const char* end) { return plain::widen(out, begin, end); }

#endif

}  // namespace scan
