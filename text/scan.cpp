#include "text/scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/mark_words.h"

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

Marked markLines(const char* base, std::size_t from, std::size_t to, std::uint64_t* separators,
                 std::uint32_t* ends) {
  Marked marked;
  for (std::size_t word = from / 64; word * 64 < to; ++word) {
    for (std::size_t at = word * 64; at < word * 64 + 64; ++at) {
      if (base[at] == '\0' || base[at] == '%') marked.special = true;
    }
    const std::size_t first = std::max(from, word * 64);
    const std::size_t last = std::min(to, word * 64 + 64);
    separators[word] &= first % 64 == 0 ? 0 : ~std::uint64_t{0} >> (64 - first % 64);
    for (std::size_t at = first; at < last; ++at) {
      const char c = base[at];
      if (c == '\\' || c == '/') separators[word] |= std::uint64_t{1} << (at % 64);
      const bool afterCr = base[static_cast<std::ptrdiff_t>(at) - 1] == '\r';
      if (c == '\r' || (c == '\n' && !afterCr))
        ends[marked.ends++] = static_cast<std::uint32_t>(at);
    }
  }
  return marked;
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

std::size_t widenAscii(char* out, const char* begin, const char* end) {
  const char* at = begin;
  for (; at < end && static_cast<unsigned char>(*at) < 0x80; ++at) {
    *out++ = *at;
    *out++ = '\0';
  }
  return static_cast<std::size_t>(at - begin);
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

namespace {

struct Lanes16 {
  using Seen = __m128i;
  static Seen none() { return _mm_setzero_si128(); }
  static bool any(Seen seen) { return _mm_movemask_epi8(seen) != 0; }
  static void word(const char* p, std::uint64_t& lineEnds, std::uint64_t& seps, Seen& special) {
    const __m128i cr = _mm_set1_epi8('\r');
    for (int lane = 0; lane < 4; ++lane) {
      const __m128i bytes = load(p + 16 * lane);
      const __m128i afterCr = _mm_cmpeq_epi8(load(p + 16 * lane - 1), cr);
      const __m128i ends =
          _mm_or_si128(_mm_cmpeq_epi8(bytes, cr),
                       _mm_andnot_si128(afterCr, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
      const __m128i separator = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')),
                                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')));
      special = _mm_or_si128(special, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('%'))));
      lineEnds |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(ends)))
                  << (16 * lane);
      seps |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(separator)))
              << (16 * lane);
    }
  }
};

Marked markLines16(const char* base, std::size_t from, std::size_t to, std::uint64_t* separators,
                   std::uint32_t* ends) {
  return markWords<Lanes16>(base, from, to, separators, ends);
}

}  // namespace

Marked markLines(const char* base, std::size_t from, std::size_t to, std::uint64_t* separators,
                 std::uint32_t* ends) {
#if defined(M3U2PLP_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return markLinesAvx2(base, from, to, separators, ends);
#endif
  return markLines16(base, from, to, separators, ends);
}

std::vector<MarkLines> markLinesForms() {
  std::vector<MarkLines> forms = {markLines16};
#if defined(M3U2PLP_AVX2)
  if (__builtin_cpu_supports("avx2")) forms.push_back(markLinesAvx2);
#endif
  return forms;
}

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

std::size_t widenAscii(char* out, const char* begin, const char* end) {
  const __m128i zero = _mm_setzero_si128();
  const char* at = begin;
  for (; end - at >= 16; at += 16, out += 32) {
    const __m128i bytes = load(at);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(bytes, zero));
    const int high = _mm_movemask_epi8(bytes);
    if (high != 0) return static_cast<std::size_t>(at - begin) + __builtin_ctz(high);
  }
  if (end - at >= 8) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    const int high = _mm_movemask_epi8(bytes) & 0xFF;
    if (high != 0) return static_cast<std::size_t>(at - begin) + __builtin_ctz(high);
    at += 8;
    out += 16;
  }
  if (end - at >= 4) {
    const __m128i bytes = _mm_cvtsi32_si128(loadWord<int>(at));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    const int high = _mm_movemask_epi8(bytes) & 0xF;
    if (high != 0) return static_cast<std::size_t>(at - begin) + __builtin_ctz(high);
    at += 4;
    out += 8;
  }
  return static_cast<std::size_t>(at - begin) + plain::widenAscii(out, at, end);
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
Marked markLines(const char* base, std::size_t from, std::size_t to, std::uint64_t* separators,
                 std::uint32_t* ends) {
  return plain::markLines(base, from, to, separators, ends);
}
std::vector<MarkLines> markLinesForms() { return {markLines}; }

std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out) {
  return plain::narrowAscii(units, count, littleEndian, out);
}
bool isAscii(const char* begin, const char* end) { return plain::isAscii(begin, end); }
std::size_t widenAscii(char* out, const char* begin, const char* end) {
  return plain::widenAscii(out, begin, end);
}
char* widen(char* out, const char* begin, const char* end) { return plain::widen(out, begin, end); }

#endif

}  // namespace scan
