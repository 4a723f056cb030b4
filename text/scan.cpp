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

// Whether the processor and the system let the program use the instructions of FEATURE (as
// glibc names it) or NAME (as the compiler does). The C library's answer is taken where it has
// one: the compiler's own test asks the processor again, in a constructor run at every start
// (measured: a run on a playlist of 1,000 tracks, start to exit, took 1.03 times as long with it).
#if defined(M3U2PLP_FEATURES_FROM_LIBC)
#define M3U2PLP_HAS(FEATURE, NAME) CPU_FEATURE_ACTIVE(FEATURE)
#else
#define M3U2PLP_HAS(FEATURE, NAME) __builtin_cpu_supports(NAME)
#endif

const std::vector<const Implementation*>& implementations() {
  static const std::vector<const Implementation*> available = [] {
    std::vector<const Implementation*> forms = {&kPlainScans};
#if defined(__SSE2__)
    forms.push_back(&kSse2Scans);
#endif
#if defined(M3U2PLP_AVX2)
    // The file of the AVX2 forms is built for the count of a mask's bits (POPCNT) too, which the
    // compiler takes AVX2 to bring and a processor reports apart: a virtual one may lack it.
    if (M3U2PLP_HAS(AVX2, "avx2") && M3U2PLP_HAS(POPCNT, "popcnt")) forms.push_back(&kAvx2Scans);
#endif
#if defined(M3U2PLP_AVX512)
    // The file of the AVX-512 forms is built for the bit instructions that every processor with
    // AVX512BW has too: the count of a mask's bits (POPCNT), its lowest bit found and cleared
    // (BMI1), the shifts and the mask of a length (BMI2).
    if (M3U2PLP_HAS(AVX512BW, "avx512bw") && M3U2PLP_HAS(POPCNT, "popcnt") &&
        M3U2PLP_HAS(BMI1, "bmi") && M3U2PLP_HAS(BMI2, "bmi2")) {
      forms.push_back(&kAvx512Scans);
      // Byte permutes and selects (AVX512_VBMI), the byte and 16-bit compress (AVX512_VBMI2), and
      // these on 32 bytes too (AVX512VL), which every such processor has as well.
      if (M3U2PLP_HAS(AVX512_VBMI, "avx512vbmi") && M3U2PLP_HAS(AVX512_VBMI2, "avx512vbmi2") &&
          M3U2PLP_HAS(AVX512VL, "avx512vl")) {
        forms.push_back(&kAvx512Vbmi2Scans);
      }
    }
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

Marked16 markLines16(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends,
                     std::uint32_t* specials) {
  return active().markLines16(base, from, to, ends, specials);
}

}  // namespace scan
