// The writer's loops over a batch of names, compiled for AVX-512 (AVX512BW) and called only where
// the processor has it (plp_writer.cpp): the loop of names in UTF-8 where it has the rest of what
// the 64-byte lane of UTF-8 needs too, and the loop of names given as UTF-16 units.

#include <cstdint>
#include <cstring>

#include "plp/plp_writer_lines.h"
#include "text/utf8_lane.h"

namespace plpLines {

// Each name of up to 64 bytes is read in one masked load, which tells whether it is ASCII, then
// widened, or else converted by the lane of UTF-8 from the same register, called with no test
// between: where the names are read by the writer's loop built for SSE2, a name beyond ASCII is
// read by the widening's two loads, and the choice of its form and a call through a pointer come
// before the lane's own load (measured from memory, against the writer's loop built for SSE2
// alone: the benchmark's names in several scripts converted in 0.965 of the time, ASCII names in
// 0.98, the best of 20 runs each, interleaved). A name that is not UTF-8 is decoded here too:
// handed back to the writer's loop, to be tried again as UTF-8 there, names in Windows-1252 took
// 1.16 times as long as with the loop built for SSE2 alone, and take 0.90 of its time so.
namespace {

template <bool kChecked>
M3U2PLP_UTF8_COMPRESS inline const std::string_view* putLines(char*& outAt, const char* blockEnd,
                                                              const std::string_view* name,
                                                              const std::string_view* end,
                                                              CodePageDecoder decodeOther) {
  char* out = outAt;
  const __m256i prefix = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kWidePrefix));
  constexpr std::size_t kPrefixBytes = sizeof kWidePrefix - 1;
  static_assert(kPrefixBytes == 36 && sizeof kWideLineEnd - 1 == 6);
  // Only while the block has room for the line of the longest name this loop takes: one test of
  // the room for every name, and the units of a name written in whole 32- and 64-byte stores,
  // past its line where it is shorter (the next line writes over those bytes, and the block ends
  // before them). The room is a constant, so that no function of the header is called from this
  // file, and no code of it built for AVX-512 can stand in for the same function in another file.
  // (Measured against a test of each line's own room, a masked store for the units past the first
  // 32 and the line end in two stores: converted from memory in 0.95 to 1.02 of the time on names
  // in several scripts, 0.94 to 1.00 on ASCII names, 0.97 to 1.01 on short bare names, in three
  // interleaved runs of the best of 25 each.)
  constexpr std::size_t kRoom = lineRoom(64);
  static_assert(kRoom >= kPrefixBytes + 128 + 8);
  for (; name != end; ++name) {
    const std::size_t size = name->size();
    if (size - 1 >= 64 || static_cast<std::size_t>(blockEnd - out) < kRoom) break;
    const scan::LaneText text = scan::laneText(name->data(), name->data() + size);
    const std::uint64_t high = _mm512_movepi8_mask(text.bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), prefix);
    std::memcpy(out + 32, kWidePrefix + 32, kPrefixBytes - 32);
    char* at = out + kPrefixBytes;
    if (high == 0) {
      // Each byte widened to its unit, in as many stores as the units take: two 64-byte stores
      // for every name made short names take 1.085 times as long.
      const __m512i low =
          _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, text.bytes, 0));
      if (size <= 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                            _mm512_maskz_extracti64x4_epi64(0xFF, low, 0));
      } else {
        _mm512_storeu_si512(at, low);
        if (size > 32) {
          _mm512_storeu_si512(
              at + 64, _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, text.bytes, 1)));
        }
      }
      at += 2 * size;
    } else {
      at = scan::utf8ToUtf16LaneOfBytes<kChecked, true>(at, text.bytes, text.size, text.within,
                                                        high);
      if (at == nullptr) at = decodeOther(*name, out + kPrefixBytes);
    }
    // The line end, and two bytes past it.
    std::memcpy(at, "\r\0\r\0\n\0\0\0", 8);
    out = at + sizeof kWideLineEnd - 1;
  }
  outAt = out;
  return name;
}

}  // namespace

// The choice of the checked or unchecked form made once for the batch.
M3U2PLP_UTF8_COMPRESS const std::string_view* putLinesInLanes(char*& out, const char* blockEnd,
                                                              const std::string_view* name,
                                                              const std::string_view* end,
                                                              bool wellFormed,
                                                              CodePageDecoder decodeOther) {
  return wellFormed ? putLines<false>(out, blockEnd, name, end, decodeOther)
                    : putLines<true>(out, blockEnd, name, end, decodeOther);
}

// The units of a name copied in 32-byte moves, which this build has (measured on the benchmark's
// names as UTF-16, written from memory, against the loop built for SSE2 with its 16-byte moves:
// 0.82 to 0.90 of the time on ASCII names, 0.83 to 0.95 on names in several scripts, in three
// runs of the best of 20 each; in this build, 16-byte moves took 0.95 of the time of the loop
// built for SSE2, masked 64-byte loads and stores 0.87 to 0.95, against 0.82 to 0.90 for 32-byte
// moves, the best of 40 runs each, interleaved).
const std::string_view* putUtf16LinesInLanes(char*& out, const char* blockEnd,
                                             const std::string_view* name,
                                             const std::string_view* end) {
  char* at = out;
  for (; name != end; ++name) {
    if (static_cast<std::size_t>(blockEnd - at) < utf16LineRoom(name->size())) break;
    at = putUtf16Line<32>(at, *name);
  }
  out = at;
  return name;
}

}  // namespace plpLines
