// The scans with AVX-512, 64 bytes at a time: this file alone is compiled for AVX-512 (AVX512BW),
// and scan.cpp chooses its table only where the processor says it has that. What it includes has
// internal linkage, so that none of its code stands in for another file's.

#include "text/scan_generic.h"
#include "text/scan_implementations.h"
#include "text/simd_avx512.h"
#include "text/utf16_generic.h"
#include "text/utf8_generic.h"
#include "text/utf8_lane.h"

namespace scan {
// UTF-8 and UTF-16 are converted by their AVX2 kernels (over the 16- and 32-byte wrappers), which
// every processor with AVX512BW runs.
const Implementation kAvx512Scans =
    implementationOf<Bytes64>("avx512", utf8ToUtf16Of<Bytes16>, utf16ToUtf8Of<Bytes32>);
// Where the processor also has AVX512_VBMI and AVX512_VBMI2, UTF-16 is converted 32 units at a
// time, the bytes of each unit made from their bit fields (those of 32 units below U+0800 in their
// 16-bit lanes, else two in its 16-bit lane and a third in a second vector, interleaved) and packed
// by the byte compress, pairs of surrogates among them; the other scans are the same but the
// UTF-16 marks, 64 units a step with the byte permute (markLines16Gathered, below) (measured
// against the AVX2 form, on runs of 64 KiB held in the cache: ASCII takes 0.49 of its time, Greek
// 0.38, CJK 0.54; on the benchmark's names in several scripts, read from a file 64 KiB at a time,
// 0.77, where making each 16 units' bytes in 32-bit lanes took 0.95).
//
// UTF-8 is converted by the AVX2 kernel too, but for a text of 1 to 64 bytes, as most names are,
// which is converted in one 64-byte lane by the compress (utf8ToUtf16LaneCompressed says how).
namespace {
char* utf8ToUtf16Compressed(char* out, const char* begin, const char* end) {
  const std::ptrdiff_t size = end - begin;
  if (size >= utf8::kShortVectorFrom && size <= utf8::kShortVectorTo) {
    return utf8ToUtf16LaneCompressed(out, begin, end);
  }
  return utf8ToUtf16Of<Bytes16>(out, begin, end);
}

// The marks of UTF-16LE units (markLines16), 64 units a step: the units of two words clamped to
// 0xFF and their low bytes gathered into one vector by a permute of both, so that each unit sought
// below U+0100 is one compare of bytes, with a mask of a bit a unit (a unit above 0xFF becomes
// 0xFF, which is none of them); the surrogates are told from the high bytes, gathered the same
// way. A last word of its own is marked 32 units at a time, as by the other form (measured from
// memory, best of interleaved rounds on one core: names in several scripts converted in 0.87 to
// 0.89 of the time of marks 32 units a step, four runs; names of one script, no change beyond the
// noise; the whole run of names in several scripts, 100 MB, 5 interleaved rounds: 0.92 of the time,
// 1.21 times the I/O limit, from 1.28).
[[gnu::target("avx512vbmi,avx512vbmi2,bmi2")]] Marked16 markLines16Gathered(
    const char* base, std::size_t from, std::size_t to, std::uint32_t* ends,
    std::uint32_t* specials) {
  Marked16 marked;
  if (from >= to) return marked;
  std::uint32_t* listed = ends;
  std::uint32_t* listedSpecials = specials;
  const char* const first = base + from / 64 * 64;
  const char* const last = base + (to - 1) / 64 * 64;
  const __m512i lowIndexes = _mm512_set_epi8(
      126, 124, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 96, 94, 92, 90, 88,
      86, 84, 82, 80, 78, 76, 74, 72, 70, 68, 66, 64, 62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42,
      40, 38, 36, 34, 32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i highIndexes = _mm512_add_epi8(lowIndexes, _mm512_set1_epi8(1));
  const __m512i byteMax = _mm512_set1_epi16(0xFF);
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i nul = _mm512_setzero_si512();
  const __m512i percent = _mm512_set1_epi8('%');
  const __m512i endOfText = _mm512_set1_epi8('\x1A');
  const __m512i belowControls = _mm512_set1_epi8('\x1B');
  const __m512i surrogateBits = _mm512_set1_epi8(static_cast<char>(0xF8));
  const __m512i surrogate = _mm512_set1_epi8(static_cast<char>(0xD8));
  std::uint64_t crBefore = plain::unitAt(first - 2) == '\r' ? 1 : 0;
  const auto mark = [&](const char* at, std::uint64_t wanted)
      __attribute__((always_inline, target("avx512vbmi,avx512vbmi2,bmi2"))) {
    const __m512i a = _mm512_loadu_si512(at);
    const __m512i b = _mm512_loadu_si512(at + 64);
    const __m512i low = _mm512_permutex2var_epi8(_mm512_min_epu16(a, byteMax), lowIndexes,
                                                 _mm512_min_epu16(b, byteMax));
    const __mmask64 crs = _mm512_cmpeq_epi8_mask(low, cr);
    const __mmask64 lfs = _mm512_cmpeq_epi8_mask(low, lf);
    const std::uint64_t afterCr = crs << 1 | crBefore;
    crBefore = crs >> 63;
    const std::uint64_t lineEnds = (crs | (lfs & ~afterCr)) & wanted;
    listed = appendEnds<2>(lineEnds, static_cast<std::uint32_t>(at - base), listed);
    const __m512i high = _mm512_permutex2var_epi8(a, highIndexes, b);
    const __mmask64 surrogates =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(high, surrogateBits), surrogate);
    // A NUL and a U+001A are units below U+001B that end no line: one compare for both, and the
    // step is looked at again only where it holds one (or a tab, or another control unit).
    const __mmask64 rare = _kor_mask64(
        _kor_mask64(
            _kandn_mask64(_kor_mask64(crs, lfs), _mm512_cmplt_epu8_mask(low, belowControls)),
            _mm512_cmpeq_epi8_mask(low, percent)),
        surrogates);
    if (rare != 0) {
      const std::uint64_t specialBits =
          (_mm512_cmpeq_epi8_mask(low, nul) | _mm512_cmpeq_epi8_mask(low, percent) | surrogates) &
          wanted;
      if (specialBits != 0) {
        listedSpecials =
            appendEnds<2>(specialBits, static_cast<std::uint32_t>(at - base), listedSpecials);
      }
      if ((_mm512_cmpeq_epi8_mask(low, endOfText) & wanted) != 0) marked.endOfText = true;
    }
  };
  // Only the first and the last word hold units outside the stretch (a bit a unit).
  const std::uint64_t all = ~std::uint64_t{0};
  const std::uint64_t firstWanted = all << (from % 64 / 2);
  const std::uint64_t word = 0xFFFFFFFF;  // the units of one word
  const std::uint64_t lastWanted = to % 64 == 0 ? word : word >> (32 - to % 64 / 2);
  const char* at = first;
  if (last - at >= 64) {
    // The first step, and the last where they are the same.
    std::uint64_t wanted = firstWanted;
    if (at + 64 == last) wanted &= lastWanted << 32 | word;
    mark(at, wanted);
    for (at += 128; last - at > 64; at += 128) mark(at, all);
    if (at + 64 == last) {
      mark(at, lastWanted << 32 | word);
      at += 128;
    }
  }
  marked.ends = static_cast<std::size_t>(listed - ends);
  marked.specials = static_cast<std::size_t>(listedSpecials - specials);
  if (at == last) {
    const Marked16 rest = markLines16InUnitsOf<Bytes64>(
        base, std::max(from, static_cast<std::size_t>(at - base)), to, listed, listedSpecials);
    marked.ends += rest.ends;
    marked.specials += rest.specials;
    marked.endOfText = marked.endOfText || rest.endOfText;
  }
  return marked;
}
}  // namespace
const Implementation kAvx512Vbmi2Scans = implementationOf<Bytes64>(
    "avx512vbmi2", utf8ToUtf16Compressed, utf16ToUtf8CompressedOf<Bytes64>,
    utf8ToUtf16LaneCompressed, utf8ToUtf16LaneCompressedWellFormed, markLines16Gathered);
}  // namespace scan
