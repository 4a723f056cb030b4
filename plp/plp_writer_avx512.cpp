// The writer's loop over a batch of names, compiled for AVX-512 (AVX512BW), and called only where
// the processor has it and the rest of what the 64-byte lane of UTF-8 needs (plp_writer.cpp).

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
  // lineRoom(size), as 2 size and this: no function of the header is called from this file, so
  // that no code of it built for AVX-512 can stand in for the same function in another file.
  constexpr std::size_t kRoom = lineRoom(0);
  static_assert(lineRoom(64) == 2 * 64 + kRoom);
  for (; name != end; ++name) {
    const std::size_t size = name->size();
    if (size > 64 || size == 0 || static_cast<std::size_t>(blockEnd - out) < 2 * size + kRoom)
      break;
    const scan::LaneText text = scan::laneText(name->data(), name->data() + size);
    const std::uint64_t high = _mm512_movepi8_mask(text.bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), prefix);
    std::memcpy(out + 32, kWidePrefix + 32, kPrefixBytes - 32);
    char* at = out + kPrefixBytes;
    if (high == 0) {
      // Each byte widened to its unit: the line's room holds 38 bytes past the units of the name.
      const __m512i low =
          _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, text.bytes, 0));
      if (size <= 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                            _mm512_maskz_extracti64x4_epi64(0xFF, low, 0));
      } else {
        _mm512_storeu_si512(at, low);
        if (size > 32) {
          const __m512i rest =
              _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, text.bytes, 1));
          _mm512_mask_storeu_epi16(at + 64, _bzhi_u32(~0u, static_cast<unsigned>(size - 32)), rest);
        }
      }
      at += 2 * size;
    } else {
      at = scan::utf8ToUtf16LaneOfBytes<kChecked>(at, text.bytes, text.size, text.within, high);
      if (at == nullptr) at = decodeOther(*name, out + kPrefixBytes);
    }
    std::memcpy(at, kWideLineEnd, sizeof kWideLineEnd - 1);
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

}  // namespace plpLines
