// The rule for a file URI's path (m3u/file_uri_rule.h) compiled for AVX-512 with its byte
// permutes (AVX512_VBMI) and byte compress (AVX512_VBMI2), and called only where the processor has
// them (line_rules.cpp). What it includes has internal linkage, so that none of its code stands in
// for another file's.

#include <immintrin.h>

#include "m3u/file_uri_rule.h"
#include "text/scan_generic.h"
#include "text/simd_avx512.h"

namespace lineRules {
namespace {

// The lanes the decode below permutes and compares with, read from memory rather than made in the
// code at every name.
struct UriLaneConstants {
  // The value of each byte of 0-63, then 64-127, as a hex digit; 0x80 for any other byte.
  alignas(64) std::uint8_t hexLow[64], hexHigh[64];
  // 0x80 for each byte of 0-63, then 64-127, that an escape may not stand for in a short name: a
  // separator, or a byte that ends a name.
  alignas(64) std::uint8_t stopsLow[64], stopsHigh[64];
  // Byte i: i + 1 (byte 63: 0).
  alignas(64) std::uint8_t next[64];
  alignas(64) std::uint8_t highNibbles[64];
};
constexpr UriLaneConstants uriLaneConstants() {
  UriLaneConstants c{};
  for (int i = 0; i < 64; ++i) {
    const int low = kHexValues[i];
    const int high = kHexValues[i + 64];
    c.hexLow[i] = static_cast<std::uint8_t>(low < 0 ? 0x80 : low);
    c.hexHigh[i] = static_cast<std::uint8_t>(high < 0 ? 0x80 : high);
    c.stopsLow[i] = kSeparatesOrEndsName[i] ? 0x80 : 0;
    c.stopsHigh[i] = kSeparatesOrEndsName[i + 64] ? 0x80 : 0;
    c.next[i] = static_cast<std::uint8_t>((i + 1) & 63);
    c.highNibbles[i] = 0xF0;
  }
  return c;
}
alignas(64) constexpr UriLaneConstants kUriLane = uriLaneConstants();

[[gnu::always_inline]] inline __m512i laneOf(const std::uint8_t* bytes) {
  return _mm512_load_si512(bytes);
}

// The 64 bytes that end at "end", read at once where they lie in the line from "lineStart", so
// that the load waits for nothing but the end, else in one masked load of the bytes that "wanted"
// marks (bit i for end[i - 64]), which reads nothing before them.
[[gnu::always_inline]] inline __m512i bytesEndingAt(const char* lineStart, const char* end,
                                                    std::uint64_t wanted) {
  const char* const from = end - 64;
  return __builtin_expect(
             reinterpret_cast<std::uintptr_t>(from) >= reinterpret_cast<std::uintptr_t>(lineStart),
             1)
             ? _mm512_loadu_si512(from)
             : _mm512_maskz_loadu_epi8(wanted, from);
}

// decodeShortName in one 64-byte lane, with no loop over the escapes. The lane holds the 64 bytes
// that end where the name ends, as bytesEndingAt reads them; no byte past the name is read, so a
// '%' one or two bytes before its end starts no escape, as there. Each byte's value as a hex digit
// is looked up at once; an escape is a '%' whose next two bytes are hex digits (no two escapes
// overlap, as no '%' is one), and the byte it stands for is made in every lane from the values of
// the next two bytes and put at its '%'; the two digits after each escape's '%', and the bytes
// before the name, are dropped by the byte compress into a register, which one masked store writes.
// Gives nullptr, as decodeShortName does, where an escape stands for a separator or a byte that
// ends a name. Measured on a playlist of file: URIs (names of about 27 bytes with two escapes),
// the best of 10 to 12 interleaved rounds from memory, pinned, against decodeShortName: 0.89 to
// 0.97 of the time (four runs: 0.941, 0.972, 0.889, 0.941). The name read alone in a masked load
// measured no better (0.93 to 0.98); a whole 64-byte store where the room holds it, 0.93 to 0.97
// against this form's 0.89 to 0.94 in the same rounds; the lane that the path's marks read last
// held for this decode, in place of reading it again, 0.97 to 0.99 against 0.94 to 0.97.
[[gnu::always_inline]] inline const char* decodeShortNameInLane(const char* lineStart,
                                                                const char* in, const char* end,
                                                                std::uint64_t percents,
                                                                char* name) {
  const auto size = static_cast<unsigned>(end - in);  // 1 to 64, as "percents" is not 0
  const unsigned before = 64 - size;                  // the lane's bytes before the name
  const __mmask64 inName = ~std::uint64_t{0} << before;
  const __m512i bytes = bytesEndingAt(lineStart, end, inName);
  const __m512i values =
      _mm512_permutex2var_epi8(laneOf(kUriLane.hexLow), bytes, laneOf(kUriLane.hexHigh));
  // A byte of 0x80 or above is no digit, whatever its low seven bits look up.
  const std::uint64_t digits = ~_mm512_movepi8_mask(_mm512_or_si512(values, bytes));
  const std::uint64_t escapes = (percents << before) & (digits >> 1) & (digits >> 2);
  // Byte i: the value of byte i, shifted up by four bits, and that of byte i + 1 (the 16-bit shift
  // carries bits from the byte below, which the mask drops): the byte that an escape at i - 1
  // stands for, moved to i - 1. It is looked up as is for the bytes that no escape may stand for
  // (one of 0x80 or above stops nothing, whatever its low seven bits look up).
  const __m512i next = laneOf(kUriLane.next);
  const __m512i pairs =
      _mm512_ternarylogic_epi32(laneOf(kUriLane.highNibbles), _mm512_permutexvar_epi8(next, values),
                                _mm512_slli_epi16(values, 4), 0xEC);
  const __m512i stops =
      _mm512_permutex2var_epi8(laneOf(kUriLane.stopsLow), pairs, laneOf(kUriLane.stopsHigh));
  const std::uint64_t stopping = _mm512_movepi8_mask(_mm512_andnot_si512(pairs, stops)) >> 1;
  if (__builtin_expect((stopping & escapes) != 0, 0)) return nullptr;
  const __m512i merged =
      _mm512_mask_blend_epi8(escapes, bytes, _mm512_permutexvar_epi8(next, pairs));
  const std::uint64_t kept = inName & ~((escapes << 1) | (escapes << 2));
  // Merged into the lane it packs, which the compress waits on anyway, rather than zeroed, which
  // would wait on whatever the register held before.
  const __m512i packed = _mm512_mask_compress_epi8(merged, kept, merged);
  const auto decodedSize = size - 2 * static_cast<unsigned>(__builtin_popcountll(escapes));
  _mm512_mask_storeu_epi8(name, _bzhi_u64(~std::uint64_t{0}, decodedSize), packed);
  return name + decodedSize;
}

}  // namespace

namespace detail {
std::string_view fileUriEntryInLanesVbmi2(std::string_view line, char* room, std::size_t nameLimit,
                                          const LeadByteTable* leadBytes) {
  const char* const lineStart = line.data();
  const char* const path = lineStart + 5;
  const char* const end = lineStart + line.size();
  return uriPathEntryOf(
      path, end, room, nameLimit, leadBytes,
      [](const char* begin, const char* stop) {
        return scan::pathMarksOf<scan::Bytes64>(begin, stop);
      },
      [&](const char* in, const char* stop, std::uint64_t percents, char* name) {
        return decodeShortNameInLane(lineStart, in, stop, percents, name);
      });
}
}  // namespace detail
}  // namespace lineRules
