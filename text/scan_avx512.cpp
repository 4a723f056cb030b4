// The scans with AVX-512, 64 bytes at a time: this file alone is compiled for AVX-512 (AVX512BW),
// and scan.cpp chooses its table only where the processor says it has that. What it includes has
// internal linkage, so that none of its code stands in for another file's.

#include "text/scan_generic.h"
#include "text/scan_implementations.h"
#include "text/simd_avx512.h"
#include "text/utf16_generic.h"
#include "text/utf8_generic.h"

namespace scan {
// UTF-8 and UTF-16 are converted by their AVX2 kernels (over the 16- and 32-byte wrappers), which
// every processor with AVX512BW runs.
const Implementation kAvx512Scans =
    implementationOf<Bytes64>("avx512", utf8ToUtf16Of<Bytes16>, utf16ToUtf8Of<Bytes32>);
// Where the processor also has AVX512_VBMI2, UTF-16 is converted 32 units at a time, the bytes of
// each 16 (of 32 below U+0800) packed by its byte compress, pairs of surrogates among them; the
// other scans are the same (measured against the AVX2 form, on runs of 64 KiB held in the cache:
// Greek text takes 0.38 of its time, CJK 0.50, the benchmark's names in several scripts 0.95 to
// 1.0; that playlist in UTF-16LE is converted in memory in 0.96 of the time).
const Implementation kAvx512Vbmi2Scans = implementationOf<Bytes64>(
    "avx512vbmi2", utf8ToUtf16Of<Bytes16>, utf16ToUtf8CompressedOf<Bytes64>);
}  // namespace scan
