#include "text/scan.h"

#include "text/scan_implementations.h"

// glibc's header is written in C, with _Bool, which g++ reads and clang++ does not.
#if defined(M3U2PLP_AVX2) && defined(__GLIBC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define M3U2PLP_FEATURES_FROM_LIBC
#endif

// The choice of a form, made once: the forms themselves are in scan_plain.cpp, scan_sse2.cpp and
// scan_avx2.cpp.
namespace scan {
namespace {

// Whether the processor and the system let the program use the instructions. The C library's
// answer is taken where it has one: the compiler's own test asks the processor again, in a
// constructor run at every start (measured: a run on a playlist of 1,000 tracks, start to exit,
// took 1.03 times as long with it).
#if defined(M3U2PLP_AVX2)
bool hasAvx2() {
#if defined(M3U2PLP_FEATURES_FROM_LIBC)
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return __builtin_cpu_supports("avx2");
#endif
}
#endif

#if defined(M3U2PLP_AVX512)
bool hasAvx512() {
#if defined(M3U2PLP_FEATURES_FROM_LIBC)
  return CPU_FEATURE_ACTIVE(AVX512BW);
#else
  return __builtin_cpu_supports("avx512bw");
#endif
}

// Both byte permutes and selects (AVX512_VBMI) and the byte compress (AVX512_VBMI2).
bool hasAvx512Vbmi() {
#if defined(M3U2PLP_FEATURES_FROM_LIBC)
  return CPU_FEATURE_ACTIVE(AVX512_VBMI) && CPU_FEATURE_ACTIVE(AVX512_VBMI2);
#else
  return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
#endif
}
#endif

}  // namespace

const std::vector<const Implementation*>& implementations() {
  static const std::vector<const Implementation*> available = [] {
    std::vector<const Implementation*> forms = {&kPlainScans};
#if defined(__SSE2__)
    forms.push_back(&kSse2Scans);
#endif
#if defined(M3U2PLP_AVX2)
    if (hasAvx2()) forms.push_back(&kAvx2Scans);
#endif
#if defined(M3U2PLP_AVX512)
    if (hasAvx512()) forms.push_back(&kAvx512Scans);
    if (hasAvx512() && hasAvx512Vbmi()) forms.push_back(&kAvx512Vbmi2Scans);
#endif
    return forms;
  }();
  return available;
}

const Implementation& active() {
  static const Implementation& best = *implementations().back();
  return best;
}

Marked markLines(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends) {
  return active().markLines(base, from, to, ends);
}

}  // namespace scan
