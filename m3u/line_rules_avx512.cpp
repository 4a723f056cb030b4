// The rule for a file URI's path (m3u/file_uri_rule.h) compiled for AVX-512 (AVX512BW), and
// called only where the processor has it (line_rules.cpp). What it includes has internal linkage,
// so that none of its code stands in for another file's.

#include "m3u/file_uri_rule.h"
#include "text/scan_generic.h"
#include "text/simd_avx512.h"

namespace lineRules {
namespace detail {
// The search for the path's marks, in 64-byte lanes, is inlined into the rule, where the form
// every processor runs calls it through a pointer and waits for the marks it returns in memory
// (measured on a playlist of file: URIs: 0.97 of the time in memory, the median of 10 paired
// runs). Decoding the name's escapes from the same lane, each byte from its two hex digits in a
// vector, in place of looking each digit up, took 1.10 of the time.
std::string_view fileUriEntryInLanes(std::string_view line, char* room, std::size_t nameLimit,
                                     const LeadByteTable* leadBytes) {
  const char* const path = line.data() + 5;
  const char* const end = line.data() + line.size();
  return uriPathEntryOf(path, end, room, nameLimit, leadBytes,
                        [](const char* begin, const char* stop) {
                          return scan::pathMarksOf<scan::Bytes64>(begin, stop);
                        });
}

}  // namespace detail
}  // namespace lineRules
