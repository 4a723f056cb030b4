#include "text/scan.h"

#include "text/scan_implementations.h"

// The choice of a form, made once: the forms themselves are in scan_plain.cpp, scan_sse2.cpp and
// scan_avx2.cpp.
namespace scan {

const std::vector<const Implementation*>& implementations() {
  static const std::vector<const Implementation*> available = [] {
    std::vector<const Implementation*> forms = {&kPlainScans};
#if defined(__SSE2__)
    forms.push_back(&kSse2Scans);
#endif
#if defined(M3U2PLP_AVX2)
    if (__builtin_cpu_supports("avx2")) forms.push_back(&kAvx2Scans);
#endif
#if defined(M3U2PLP_AVX512)
    if (__builtin_cpu_supports("avx512bw")) forms.push_back(&kAvx512Scans);
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2")) {
      forms.push_back(&kAvx512Vbmi2Scans);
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

}  // namespace scan
