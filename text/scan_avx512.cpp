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
// by the byte compress, pairs of surrogates among them; the other scans are the same (measured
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
}  // namespace
const Implementation kAvx512Vbmi2Scans = implementationOf<Bytes64>(
    "avx512vbmi2", utf8ToUtf16Compressed, utf16ToUtf8CompressedOf<Bytes64>,
    utf8ToUtf16LaneCompressed, utf8ToUtf16LaneCompressedWellFormed);
}  // namespace scan
