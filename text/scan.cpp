#include "text/scan.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scan {
namespace plain {

std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out) {
  std::size_t i = 0;
  for (; i < count; ++i) {
    const auto low = static_cast<unsigned char>(units[2 * i + (littleEndian ? 0 : 1)]);
    const auto high = static_cast<unsigned char>(units[2 * i + (littleEndian ? 1 : 0)]);
    if (high != 0 || low >= 0x80) break;
    out[i] = static_cast<char>(low);
  }
  return i;
}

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

Line scanLine16(const char* begin, const char* end) {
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

Line scanLine(const char* begin, const char* end) { return scanLine16(begin, end); }

// Short runs are read as two loads that overlap, rather than a byte at a time.
template <typename Word>
Word loadWord(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out) {
  std::size_t i = 0;
  const __m128i notAscii = _mm_set1_epi16(static_cast<short>(littleEndian ? 0xFF80 : 0x80FF));
  for (; count - i >= 8; i += 8) {
    __m128i pair = load(units + 2 * i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(pair, notAscii), _mm_setzero_si128())) !=
        0xFFFF) {
      break;
    }
    if (!littleEndian) pair = _mm_or_si128(_mm_srli_epi16(pair, 8), _mm_slli_epi16(pair, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(pair, pair));
  }
  return i + plain::narrowAscii(units + 2 * i, count - i, littleEndian, out + i);
}

bool isAscii(const char* begin, const char* end) {
  const std::size_t size = static_cast<std::size_t>(end - begin);
  if (size >= 16) {
    __m128i seen = load(end - 16);
    for (; end - begin > 16; begin += 16) seen = _mm_or_si128(seen, load(begin));
    return _mm_movemask_epi8(seen) == 0;
  }
  if (size >= 8) {
    return ((loadWord<std::uint64_t>(begin) | loadWord<std::uint64_t>(end - 8)) &
            0x8080808080808080u) == 0;
  }
  if (size >= 4) {
    return ((loadWord<std::uint32_t>(begin) | loadWord<std::uint32_t>(end - 4)) & 0x80808080u) == 0;
  }
  return plain::isAscii(begin, end);
}

char* widen(char* out, const char* begin, const char* end) {
  const __m128i zero = _mm_setzero_si128();
  const std::size_t size = static_cast<std::size_t>(end - begin);
  char* const outEnd = out + 2 * size;
  const auto store = [](char* at, __m128i units) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), units);
  };
  if (size >= 16) {
    // The last 16 bytes are widened apart, over what the loop may already have written.
    const __m128i last = load(end - 16);
    for (; end - begin > 16; begin += 16, out += 32) {
      const __m128i bytes = load(begin);
      store(out, _mm_unpacklo_epi8(bytes, zero));
      store(out + 16, _mm_unpackhi_epi8(bytes, zero));
    }
    store(outEnd - 32, _mm_unpacklo_epi8(last, zero));
    store(outEnd - 16, _mm_unpackhi_epi8(last, zero));
    return outEnd;
  }
  if (size >= 8) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(begin));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8));
    store(out, _mm_unpacklo_epi8(first, zero));
    store(outEnd - 16, _mm_unpacklo_epi8(last, zero));
    return outEnd;
  }
  if (size >= 4) {
    const __m128i first = _mm_cvtsi32_si128(loadWord<int>(begin));
    const __m128i last = _mm_cvtsi32_si128(loadWord<int>(end - 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(first, zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outEnd - 8), _mm_unpacklo_epi8(last, zero));
    return outEnd;
  }
  return plain::widen(out, begin, end);
}

#else

const char* findLineEnd(const char* begin, const char* end) {
  return plain::findLineEnd(begin, end);
}
Line scanLine(const char* begin, const char* end) { return plain::scanLine(begin, end); }

std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out) {
  return plain::narrowAscii(units, count, littleEndian, out);
}
bool isAscii(const char* begin, const char* end) { return plain::isAscii(begin, end); }
char* widen(char* out, const char* begin, const char* end) { return plain::widen(out, begin, end); }

#endif

}  // namespace scan
