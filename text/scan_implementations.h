#pragma once

// The table of each instruction set's scans, for scan.cpp to choose from; each defined in the file
// built for that instruction set, where it is built.

#include "text/scan.h"

namespace scan {
extern const Implementation kPlainScans;        // scan_plain.cpp
extern const Implementation kSse2Scans;         // scan_sse2.cpp, where the compiler targets SSE2
extern const Implementation kAvx2Scans;         // scan_avx2.cpp, where built (M3U2PLP_AVX2)
extern const Implementation kAvx512Scans;       // scan_avx512.cpp, where built (M3U2PLP_AVX512)
extern const Implementation kAvx512Vbmi2Scans;  // scan_avx512.cpp, where built (M3U2PLP_AVX512)
}  // namespace scan
