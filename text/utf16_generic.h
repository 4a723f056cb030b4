#pragma once

// UTF-16 into UTF-8 (utf16::toUtf8 says what it gives), 16 units at a time, written over the
// vector wrapper V and its Half, 8 units: it needs their byte shuffle, blend and test, so it is
// built only in the files compiled for AVX2. Internal linkage, as the wrappers.
//
// Sixteen units of ASCII are narrowed at once; else each 8 are written by the longest character
// among them: narrowed, or each unit's bytes made in its 16-bit lane (up to two bytes) or 32-bit
// lane (up to three) and gathered into one run with a byte shuffle from a table. A surrogate
// pair is written one unit pair at a time.

#include <cstddef>
#include <cstdint>

#include "text/utf16.h"

namespace scan {
namespace {

// How to gather the UTF-8 of units written each in a lane of its own, first byte lowest, into
// one run: a shuffle, and the run's length, for each set of the units that take more bytes. Eight
// units of up to two bytes in 16-bit lanes, by the set of those of two (bit i for unit i); or four
// units of up to three bytes in 32-bit lanes, by the set of those of two or more (bits 0 to 3) and
// of those of three (bits 4 to 7).
struct Gather {
  alignas(16) std::uint8_t shuffle[256][16];
  std::uint8_t length[256];
};

constexpr Gather makeGather(int lane) {
  Gather gather{};
  for (int index = 0; index < 256; ++index) {
    int at = 0;
    for (int unit = 0; unit < 16 / lane; ++unit) {
      const int longer = index >> unit & 1;
      const int length = 1 + longer + (lane == 4 ? index >> (4 + unit) & 1 : 0);
      for (int byte = 0; byte < length; ++byte) {
        gather.shuffle[index][at++] = static_cast<std::uint8_t>(lane * unit + byte);
      }
    }
    gather.length[index] = static_cast<std::uint8_t>(at);
    for (; at < 16; ++at) gather.shuffle[index][at] = 0x80;  // a zero byte
  }
  return gather;
}

constexpr Gather kUpToTwo = makeGather(2);
constexpr Gather kUpToThree = makeGather(4);

template <typename H>
[[gnu::always_inline]] inline H gatherOf(const Gather& gather, unsigned index) {
  return H::load(reinterpret_cast<const char*>(gather.shuffle[index]));
}

// Writes the UTF-8 of eight units below U+0800, in 16-bit lanes.
template <typename H>
[[gnu::always_inline]] inline char* putUpToTwo(char* out, H unit) {
  // 110xxxxx 10xxxxxx
  const H low = unit & H::splat16(0x3F);
  const H two = (unit.shiftUnitsRight(6) | low.shiftUnitsLeft(8)) | H::splat16(0x80C0);
  const H isTwo = unitsGreater(unit, H::splat16(0x7F));
  const unsigned index = isTwo.unitBits();
  shuffle(select(isTwo, two, unit), gatherOf<H>(kUpToTwo, index)).store(out);
  return out + kUpToTwo.length[index];
}

// Writes the UTF-8 of eight units of the basic plane in the 32-bit lanes of "unit", and returns
// the end of that of the first "valid" of them, none a surrogate.
template <typename V>
[[gnu::always_inline]] inline char* putUpToThree(char* out, V unit, int valid = 8) {
  using H = typename V::Half;
  const V six = V::splat32(0x3F);
  const V low = unit & six;
  const V middle = unit.shiftLanesRight(6) & six;
  // 110xxxxx 10xxxxxx, and 1110xxxx 10xxxxxx 10xxxxxx
  const V two = (unit.shiftLanesRight(6) | low.shiftLanesLeft(8)) | V::splat32(0x80C0);
  const V three = (unit.shiftLanesRight(12) | middle.shiftLanesLeft(8)) |
                  (low.shiftLanesLeft(16) | V::splat32(0x8080E0));
  const V twoOrMore = lanesGreater(unit, V::splat32(0x7F));
  const V isThree = lanesGreater(unit, V::splat32(0x7FF));
  const V bytes = select(isThree, three, select(twoOrMore, two, unit));
  const unsigned longer = twoOrMore.laneBits();
  const unsigned longest = isThree.laneBits();
  const unsigned first = (longer & 0x0F) | (longest & 0x0F) << 4;
  const unsigned second = longer >> 4 | (longest & 0xF0);
  const V gathered =
      shuffle(bytes, V::combine(gatherOf<H>(kUpToThree, first), gatherOf<H>(kUpToThree, second)));
  gathered.low().store(out);
  gathered.high().store(out + kUpToThree.length[first]);
  if (valid == 8) return out + kUpToThree.length[first] + kUpToThree.length[second];
  // Each table length counts a byte for each of four units, and one more for each longer.
  const unsigned keep = (1u << valid) - 1;
  const unsigned validLonger = longer & keep;
  const unsigned validLongest = longest & keep;
  return out + valid + kUpToThree.length[(validLonger & 0x0F) | (validLongest & 0x0F) << 4] - 4 +
         kUpToThree.length[validLonger >> 4 | (validLongest & 0xF0)] - 4;
}

// Writes the character of the pair of units at "units" (of "count"), if they are one: false if
// they are not.
inline bool putPair(const char* units, std::size_t count, bool littleEndian, char*& out) {
  if (count < 2) return false;
  const auto unit = [units, littleEndian](int i) {
    const auto first = static_cast<unsigned char>(units[2 * i]);
    const auto second = static_cast<unsigned char>(units[2 * i + 1]);
    return static_cast<char32_t>(littleEndian ? first | second << 8 : first << 8 | second);
  };
  const char32_t high = unit(0);
  const char32_t low = unit(1);
  if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return false;
  const char32_t point = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  out[0] = static_cast<char>(0xF0 | point >> 18);
  out[1] = static_cast<char>(0x80 | (point >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (point & 0x3F));
  out += 4;
  return true;
}

template <typename V>
utf16::Converted utf16ToUtf8Of(const char* units, std::size_t count, bool littleEndian, char* out) {
  using H = typename V::Half;
  static_assert(V::kSize == 32, "16 units, in two halves of 8");
  const V aboveAscii = V::splat16(0xFF80);
  const H halfAboveAscii = H::splat16(0xFF80);
  const H aboveTwo = H::splat16(0xF800);
  const H surrogate = H::splat16(0xD800);
  std::size_t i = 0;
  while (count - i >= 16) {
    V sixteen = V::load(units + 2 * i);
    if (!littleEndian) sixteen = sixteen.swapUnitBytes();
    if (!intersects(sixteen, aboveAscii)) {
      sixteen.storeNarrowed(out);
      out += 16;
      i += 16;
      continue;
    }
    for (int half = 0; half < 2; ++half) {
      const H block = half == 0 ? sixteen.low() : sixteen.high();
      const H surrogates = unitsEqual(block & aboveTwo, surrogate);
      if (!intersects(block, halfAboveAscii)) {
        block.storeNarrowed(out);
        out += 8;
      } else if (!intersects(block, aboveTwo)) {
        out = putUpToTwo(out, block);
      } else if (!intersects(surrogates, surrogates)) {
        out = putUpToThree(out, V::lanesOf(block));
      } else {
        // The units before the first surrogate, then the pair it begins, if it does; the next
        // block begins after it.
        const int before = __builtin_ctzll(surrogates.bits()) / 2;
        out = putUpToThree(out, V::lanesOf(block), before);
        i += static_cast<std::size_t>(before);
        if (!putPair(units + 2 * i, count - i, littleEndian, out)) return {i, out};
        i += 2;
        break;
      }
      i += 8;
    }
  }
  const utf16::Converted rest = utf16::plain::toUtf8(units + 2 * i, count - i, littleEndian, out);
  return {i + rest.units, rest.end};
}

#if defined(M3U2PLP_COMPRESS_OP)

// The UTF-8 of 16 units, each made in a 32-bit lane, as putUpToThree makes it: a surrogate's lane
// holds what stands for no character.
template <typename V>
M3U2PLP_COMPRESS_OP V bytesOfUnits(V unit) {
  // Each byte's bits from their place in the unit at once: 110xxxxx 10xxxxxx from bits 6 and 0,
  // 1110xxxx 10xxxxxx 10xxxxxx from bits 12, 6 and 0 (of a 64-bit lane, two units).
  const V twoFrom = V::splat64(0x0000202600000006);
  const V threeFrom = V::splat64(0x0020262C0000060C);
  const V two = (unit.bitFields(twoFrom) & V::splat32(0x3F1F)) | V::splat32(0x80C0);
  const V three = (unit.bitFields(threeFrom) & V::splat32(0x3F3F0F)) | V::splat32(0x8080E0);
  return selectLanes(lanesGreater(unit, V::splat32(0x7FF)), three,
                     selectLanes(lanesGreater(unit, V::splat32(0x7F)), two, unit));
}

// Packs the bytes of the UTF-8 made in the 32-bit lanes of "bytes" at "out", of those "wanted"
// (four a lane, first lane lowest), and returns the end of what it wrote.
template <typename V>
M3U2PLP_COMPRESS_OP char* putPacked(char* out, V bytes, std::uint64_t wanted) {
  // A lane's first byte is always one of its character (a NUL too); the others where not 0, as
  // every byte after the first of a character is.
  const std::uint64_t keep = (bytes.nonZero().bits() | 0x1111111111111111) & wanted;
  bytes.compress({keep}).store(out);
  return out + __builtin_popcountll(keep);
}

// Writes the UTF-8 of 32 units below U+0800, each made in its 16-bit lane and packed.
template <typename V>
M3U2PLP_COMPRESS_OP char* putUpToTwoCompressed(char* out, V unit) {
  // 110xxxxx 10xxxxxx, from bits 6 and 0 of each unit of a 64-bit lane
  const V two =
      (unit.bitFields(V::splat64(0x3036202610160006)) & V::splat16(0x3F1F)) | V::splat16(0x80C0);
  const V bytes = selectUnits(unitsAbove(unit, V::splat16(0x7F)), two, unit);
  const std::uint64_t keep = bytes.nonZero().bits() | 0x5555555555555555;
  bytes.compress({keep}).store(out);
  return out + __builtin_popcountll(keep);
}

// Writes the UTF-8 of 16 units of the basic plane, none a surrogate, of those "wanted".
template <typename V>
M3U2PLP_COMPRESS_OP char* putCompressed(char* out, typename V::Half units,
                                        std::uint64_t wanted = ~std::uint64_t{0}) {
  return putPacked(out, bytesOfUnits(V::lanesOf(units)), wanted);
}

// Writes the UTF-8 of 16 units among which each surrogate is a half of a pair whose high half
// ("highs", bit i for unit i) is right before its low half ("lows"), "previous" holding the unit
// before each: a pair's four bytes are made two in each half's lane.
template <typename V>
M3U2PLP_COMPRESS_OP char* putCompressedPairs(char* out, typename V::Half units,
                                             typename V::Half previous, std::uint64_t highs,
                                             std::uint64_t lows, std::uint64_t wanted) {
  const V unit = V::lanesOf(units);
  const V six = V::splat32(0x3F);
  // The code point's bits 10 to 20, from the high half: 11110xxx 10xxxxxx.
  const V top = addLanes(unit & V::splat32(0x3FF), V::splat32(0x40));
  const V high = (top.shiftLanesRight(8) | (top.shiftLanesRight(2) & six).shiftLanesLeft(8)) |
                 V::splat32(0x80F0);
  // Its bits 0 to 9, with two of the high half's: 10xxxxxx 10xxxxxx.
  const V low = (((V::lanesOf(previous) & V::splat32(3)).shiftLanesLeft(4) |
                  (unit.shiftLanesRight(6) & V::splat32(0xF))) |
                 (unit & six).shiftLanesLeft(8)) |
                V::splat32(0x8080);
  const V bytes = selectLanes({highs}, high, selectLanes({lows}, low, bytesOfUnits(unit)));
  return putPacked(out, bytes, wanted);
}

// UTF-16 into UTF-8 32 units at a time, over a wrapper V of 64 bytes with a byte compress: 32
// units of ASCII narrowed at once, else each 16 made in 32-bit lanes and packed, a pair's high
// half that ends the 32 left for the next. Where a surrogate is not in a pair, the units before
// it, then the pair it begins, if it does, one unit pair at a time. Fewer than 32 units are left
// to the 16-unit form, over V::Half.
template <typename V>
M3U2PLP_COMPRESS_OP utf16::Converted utf16ToUtf8CompressedOf(const char* units, std::size_t count,
                                                             bool littleEndian, char* out) {
  static_assert(V::kSize == 64, "32 units, in two halves of 16");
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  std::size_t i = 0;
  while (count - i >= 32) {
    V block = V::load(units + 2 * i);
    if (!littleEndian) block = block.swapUnitBytes();
    if (!intersects(block, V::splat16(0xFF80))) {
      block.storeNarrowed(out);
      out += 32;
      i += 32;
      continue;
    }
    const V halves = block & V::splat16(0xFC00);
    const std::uint64_t highs = unitsEqual(halves, V::splat16(0xD800)).bits();
    const std::uint64_t lows = unitsEqual(halves, V::splat16(0xDC00)).bits();
    if (!intersects(block, V::splat16(0xF800))) {
      out = putUpToTwoCompressed(out, block);
      i += 32;
      continue;
    }
    if ((highs | lows) == 0) {
      out = putCompressed<V>(out, block.low());
      out = putCompressed<V>(out, block.high());
      i += 32;
      continue;
    }
    const std::uint64_t paired = highs & 0x7FFFFFFF;
    if (lows == paired << 1) {
      const V previous = block.previousUnits();
      out = putCompressedPairs<V>(out, block.low(), previous.low(), paired & 0xFFFF, lows & 0xFFFF,
                                  kAll);
      const bool last = paired != highs;  // the high half of a pair that the next block ends
      out = putCompressedPairs<V>(out, block.high(), previous.high(), paired >> 16, lows >> 16,
                                  last ? (std::uint64_t{1} << 60) - 1 : kAll);
      i += last ? 31 : 32;
      continue;
    }
    // The units before the first surrogate, then the pair it begins, if it does.
    const int before = __builtin_ctzll(highs | lows);
    if (before >= 16) {
      out = putCompressed<V>(out, block.low());
      out = putCompressed<V>(out, block.high(), (std::uint64_t{1} << 4 * (before - 16)) - 1);
    } else {
      out = putCompressed<V>(out, block.low(), (std::uint64_t{1} << 4 * before) - 1);
    }
    i += static_cast<std::size_t>(before);
    if (!putPair(units + 2 * i, count - i, littleEndian, out)) return {i, out};
    i += 2;
  }
  const utf16::Converted rest =
      utf16ToUtf8Of<typename V::Half>(units + 2 * i, count - i, littleEndian, out);
  return {i + rest.units, rest.end};
}

#endif

}  // namespace
}  // namespace scan
