// The line marks with 32-byte lanes, for the processors that have AVX2: this file alone is
// compiled for them, and scan.cpp calls it only where the processor says it has AVX2. It makes
// no inline function that other files also make (each such copy is one for the linker, which
// might keep this file's), only the one function it exports.

#include <immintrin.h>

#include "text/mark_words.h"

namespace scan {
namespace {

struct Lanes32 {
  using Seen = __m256i;
  static Seen none() { return _mm256_setzero_si256(); }
  static bool any(Seen seen) { return _mm256_testz_si256(seen, seen) == 0; }
  static std::uint64_t bits(__m256i lane) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lane));
  }
  static void word(const char* p, std::uint64_t& lineEnds, std::uint64_t& seps, Seen& special) {
    const __m256i cr = _mm256_set1_epi8('\r');
    for (int lane = 0; lane < 2; ++lane) {
      const char* at = p + 32 * lane;
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i afterCr =
          _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1)), cr);
      const __m256i ends = _mm256_or_si256(
          _mm256_cmpeq_epi8(bytes, cr),
          _mm256_andnot_si256(afterCr, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))));
      const __m256i separator = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\\')),
                                                _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('/')));
      special = _mm256_or_si256(special,
                                _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()),
                                                _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('%'))));
      lineEnds |= bits(ends) << (32 * lane);
      seps |= bits(separator) << (32 * lane);
    }
  }
};

}  // namespace

Marked markLinesAvx2(const char* base, std::size_t from, std::size_t to, std::uint64_t* separators,
                     std::uint32_t* ends) {
  return markWords<Lanes32>(base, from, to, separators, ends);
}

}  // namespace scan
