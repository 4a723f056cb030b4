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
// vector, in place of looking each digit up, took 1.10 of the time. A form of its own where the
// processor has AVX512_VBMI and AVX512_VBMI2, with a name of up to 64 bytes decoded in one lane
// and no loop (the 64 bytes ending at the name's end read in one load, the digits' values looked
// up by one permute, the decoded bytes made in every lane and blended in at the '%'s, the
// escapes that stand for a separator or end a name told from one more permute, the digits dropped
// by the byte compress into the lane itself, one masked store: commit 2a50dae), measured against
// this one at 0.85 to 1.01 of the time (the median about 0.96; the best of 3 to 12 pinned,
// interleaved rounds from memory, as noisy as that from run to run); the rule's share of the
// samples against the rest of the conversion, the mean of 4 to 8 paired runs, three times:
// 0.94, 1.00 and 1.05 of this one's. Not kept; writing the whole lane where the room holds it, or
// decoding from the lane the path's marks read last, did no better.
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
