// The scans with AVX2, 32 bytes at a time: this file alone is compiled for AVX2, and scan.cpp
// chooses its table only where the processor says it has AVX2. What it includes has internal
// linkage, so that none of its code stands in for another file's.

#include "text/scan_generic.h"
#include "text/scan_implementations.h"
#include "text/simd_avx2.h"
#include "text/utf16_generic.h"
#include "text/utf8_generic.h"

namespace scan {
// UTF-8 and UTF-16 by their kernels over the wrapper, which need AVX2.
const Implementation kAvx2Scans =
    implementationOf<Bytes32>("avx2", utf8ToUtf16Of<Bytes16>, utf16ToUtf8Of<Bytes32>);
}  // namespace scan
