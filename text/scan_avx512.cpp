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
}  // namespace scan
