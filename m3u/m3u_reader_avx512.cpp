// The reader's loop over the lines that the marks decide, compiled for AVX-512 (AVX512BW), and
// called only where the processor has it (m3u_reader.cpp): a line's last separator among its last
// 64 bytes is sought in one load of them, where the SSE2 search takes a loop of two lanes a step
// (measured from memory against the loop built with that search, the best of four interleaved
// rounds on one core: ASCII names with #EXTINF lines in 0.94 of the time, short bare names 0.945,
// multilingual names 0.956, blanks at both ends 0.96, CR-only line ends 1.0).

#include "m3u/m3u_reader_lines.h"
#include "text/scan_generic.h"
#include "text/simd_avx512.h"

namespace readerLines {

[[gnu::flatten]] bool takeQuickLinesAvx512(const char* buf, const std::uint32_t* listed,
                                           std::size_t specialsBefore, std::size_t nameLimit,
                                           QuickLines& lines) {
  return takeQuickLinesOf<scan::lastSeparatorShortOf<scan::Bytes64>, true>(
      buf, listed, specialsBefore, nameLimit, lines);
}

}  // namespace readerLines
