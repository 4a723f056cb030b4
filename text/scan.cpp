#include "text/scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define M3U2PLP_AVX2 1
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

std::size_t markLines(const char* base, std::size_t from, std::size_t to, std::uint64_t* separators,
                      std::uint64_t* specials, std::uint32_t* ends) {
  std::size_t count = 0;
  for (std::size_t word = from / 64; word * 64 < to; ++word) {
    const std::size_t first = std::max(from, word * 64);
    const std::size_t last = std::min(to, word * 64 + 64);
    const std::uint64_t kept = first % 64 == 0 ? 0 : ~std::uint64_t{0} >> (64 - first % 64);
    separators[word] &= kept;
    specials[word] &= kept;
    for (std::size_t at = first; at < last; ++at) {
      const std::uint64_t bit = std::uint64_t{1} << (at % 64);
      const char c = base[at];
      if (c == '\\' || c == '/') separators[word] |= bit;
      if (c == '\0' || c == '%') specials[word] |= bit;
      const bool afterCr = at > 0 && base[at - 1] == '\r';
      if (c == '\r' || (c == '\n' && !afterCr)) ends[count++] = static_cast<std::uint32_t>(at);
    }
  }
  return count;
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

// The bits of the 64 bytes of a word that a byte test sets, the lanes' masks put together.
template <typename Test>
std::uint64_t wordBits(const __m128i (&lanes)[4], Test test) {
  const auto lane = [&](int i) {
    return static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm_movemask_epi8(test(lanes[i]))));
  };
  return lane(0) | lane(1) << 16 | lane(2) << 32 | lane(3) << 48;
}

// Appends the offsets of the bits of "bits", word "word" of the marks, to "ends" at "count";
// returns the new count. Most words hold one or two line ends: two are written whether or not
// there are as many, and the count moves on only by those there are.
__attribute__((always_inline)) inline std::size_t appendEnds(std::uint64_t bits, std::size_t word,
                                                             std::uint32_t* ends,
                                                             std::size_t count) {
  const auto base = static_cast<std::uint32_t>(64 * word);
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;  // ends the bit search when bits is 0
  const auto next = [&] {
    ends[count] = base + static_cast<std::uint32_t>(__builtin_ctzll(bits | kTop));
    count += bits != 0 ? 1 : 0;
    bits &= bits - 1;
  };
  next();
  next();
  for (; bits != 0; bits &= bits - 1) {
    ends[count++] = base + static_cast<std::uint32_t>(__builtin_ctzll(bits));
  }
  return count;
}

std::size_t markLines16(const char* base, std::size_t from, std::size_t to,
                        std::uint64_t* separators, std::uint64_t* specials, std::uint32_t* ends) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i nul = _mm_setzero_si128();
  const __m128i percent = _mm_set1_epi8('%');
  std::size_t count = 0;  // of line ends
  const std::size_t firstWord = from / 64;
  const std::size_t endWord = (to + 63) / 64;
  for (std::size_t word = firstWord; word < endWord; ++word) {
    const char* p = base + 64 * word;
    const __m128i lanes[4] = {load(p), load(p + 16), load(p + 32), load(p + 48)};
    const std::uint64_t crs = wordBits(lanes, [&](__m128i b) { return _mm_cmpeq_epi8(b, cr); });
    const std::uint64_t lfs = wordBits(lanes, [&](__m128i b) { return _mm_cmpeq_epi8(b, lf); });
    const std::uint64_t seps = wordBits(lanes, [&](__m128i b) {
      return _mm_or_si128(_mm_cmpeq_epi8(b, backslash), _mm_cmpeq_epi8(b, slash));
    });
    const std::uint64_t marks = wordBits(lanes, [&](__m128i b) {
      return _mm_or_si128(_mm_cmpeq_epi8(b, nul), _mm_cmpeq_epi8(b, percent));
    });
    const std::uint64_t crBefore = word > 0 && p[-1] == '\r' ? 1 : 0;
    const std::uint64_t lineEnds = crs | (lfs & ~((crs << 1) | crBefore));
    std::uint64_t inside = ~std::uint64_t{0};
    std::uint64_t kept = 0;
    if (word == firstWord && from % 64 != 0) {
      kept = ~std::uint64_t{0} >> (64 - from % 64);
      inside = ~kept;
    }
    if (word + 1 == endWord && to % 64 != 0) inside &= ~std::uint64_t{0} >> (64 - to % 64);
    separators[word] = (separators[word] & kept) | (seps & inside);
    specials[word] = (specials[word] & kept) | (marks & inside);
    count = appendEnds(lineEnds & inside, word, ends, count);
  }
  return count;
}

#if defined(M3U2PLP_AVX2)

// The 64 bits of two 32-byte masks of a word, low half first.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t wordBits32(__m256i low,
                                                                               __m256i high) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

__attribute__((target("avx2"), always_inline)) inline __m256i either32(__m256i bytes, __m256i a,
                                                                       __m256i b) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, a), _mm256_cmpeq_epi8(bytes, b));
}

// markLines16 with 32-byte lanes, for the processors that have AVX2.
__attribute__((target("avx2"))) std::size_t markLines32(const char* base, std::size_t from,
                                                        std::size_t to, std::uint64_t* separators,
                                                        std::uint64_t* specials,
                                                        std::uint32_t* ends) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i nul = _mm256_setzero_si256();
  const __m256i percent = _mm256_set1_epi8('%');
  std::size_t count = 0;  // of line ends
  const std::size_t firstWord = from / 64;
  const std::size_t endWord = (to + 63) / 64;
  for (std::size_t word = firstWord; word < endWord; ++word) {
    const char* p = base + 64 * word;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const std::uint64_t crs = wordBits32(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr));
    const std::uint64_t lfs = wordBits32(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf));
    const std::uint64_t seps =
        wordBits32(either32(low, backslash, slash), either32(high, backslash, slash));
    const std::uint64_t marks =
        wordBits32(either32(low, nul, percent), either32(high, nul, percent));
    const std::uint64_t crBefore = word > 0 && p[-1] == '\r' ? 1 : 0;
    const std::uint64_t lineEnds = crs | (lfs & ~((crs << 1) | crBefore));
    std::uint64_t inside = ~std::uint64_t{0};
    std::uint64_t kept = 0;
    if (word == firstWord && from % 64 != 0) {
      kept = ~std::uint64_t{0} >> (64 - from % 64);
      inside = ~kept;
    }
    if (word + 1 == endWord && to % 64 != 0) inside &= ~std::uint64_t{0} >> (64 - to % 64);
    separators[word] = (separators[word] & kept) | (seps & inside);
    specials[word] = (specials[word] & kept) | (marks & inside);
    count = appendEnds(lineEnds & inside, word, ends, count);
  }
  return count;
}

#endif

}  // namespace

std::size_t markLines(const char* base, std::size_t from, std::size_t to, std::uint64_t* separators,
                      std::uint64_t* specials, std::uint32_t* ends) {
#if defined(M3U2PLP_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return markLines32(base, from, to, separators, specials, ends);
#endif
  return markLines16(base, from, to, separators, specials, ends);
}

std::vector<MarkLines> markLinesForms() {
  std::vector<MarkLines> forms = {markLines16};
#if defined(M3U2PLP_AVX2)
  if (__builtin_cpu_supports("avx2")) forms.push_back(markLines32);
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
std::size_t markLines(const char* base, std::size_t from, std::size_t to, std::uint64_t* separators,
                      std::uint64_t* specials, std::uint32_t* ends) {
  return plain::markLines(base, from, to, separators, specials, ends);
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
