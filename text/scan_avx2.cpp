// The scans with AVX2, 32 bytes at a time: this file alone is compiled for AVX2, and scan.cpp
// chooses its table only where the processor says it has AVX2. What it includes has internal
// linkage, so that none of its code stands in for another file's.

#include "text/scan_generic.h"
#include "text/scan_implementations.h"
#include "text/simd_avx2.h"

namespace scan {
const Implementation kAvx2Scans = implementationOf<Bytes32>("avx2");
}  // namespace scan
