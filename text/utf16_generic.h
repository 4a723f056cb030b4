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

// Where each unit's bytes go: the first 16 units, each with the third byte made for it after its
// first two, from "first" (units 0 to 31) and "last" (32 to 63), in 32-bit lanes; the last 16 so;
// and the unit before each.
struct Interleaved {
  alignas(64) std::uint16_t low[32];
  alignas(64) std::uint16_t high[32];
  alignas(64) std::uint16_t before[32];
};

constexpr Interleaved makeInterleaved() {
  Interleaved made{};
  for (int at = 0; at < 32; ++at) {
    made.low[at] = static_cast<std::uint16_t>(at / 2 + at % 2 * 32);
    made.high[at] = static_cast<std::uint16_t>(16 + at / 2 + at % 2 * 32);
    made.before[at] = static_cast<std::uint16_t>((at + 31) % 32);
  }
  return made;
}

constexpr Interleaved kInterleaved = makeInterleaved();

// The constants of the 32-unit form, made once before its loop and kept in registers: made where
// they are used, each is made again in every block, from an immediate (measured against the
// AVX2 form on runs of 16,384 units held in the cache: blocks of CJK and ASCII took 0.46 of its
// time so, 0.36 with the constants kept; blocks each with a pair 0.94 and 0.76).
template <typename V>
struct CompressConstants {
  // The last units of one and of two bytes; which units are halves of pairs (and of which kind).
  V lastAscii = V::splat16(0x7F).opaque();
  V lastOfTwo = V::splat16(0x7FF).opaque();
  V aboveTwo = V::splat16(0xF800).opaque();
  V halfMask = V::splat16(0xFC00).opaque();
  V high = V::splat16(0xD800).opaque();
  V low = V::splat16(0xDC00).opaque();
  // Each byte's bits from their place in the unit (of a 64-bit lane, four units): 110xxxxx
  // 10xxxxxx from bits 6 and 0; 1110xxxx 10xxxxxx, the first two of three, from bits 12 and 6;
  // 11110xxx 10xxxxxx from bits 8 and 2 of the code point's bits 10 to 20.
  V twoFrom = V::splat64(0x3036202610160006).opaque();
  V threeFrom = V::splat64(0x363C262C161C060C).opaque();
  V highFrom = V::splat64(0x3238222812180208).opaque();
  V twoBits = V::splat16(0x3F1F).opaque();
  V twoMarks = V::splat16(0x80C0).opaque();
  V threeBits = V::splat16(0x3F0F).opaque();
  V threeMarks = V::splat16(0x80E0).opaque();
  V lastBits = V::splat16(0x3F).opaque();
  V lastMarks = V::splat16(0x80).opaque();
  V plane = V::splat16(0x40).opaque();
  V highBits = V::splat16(0x3F07).opaque();
  V highMarks = V::splat16(0x80F0).opaque();
  V lowFromHigh = V::splat16(0x30).opaque();
  V lowMarks = V::splat16(0x8080).opaque();
  V lowOrder = V::loadUnits(kInterleaved.low).opaque();
  V highOrder = V::loadUnits(kInterleaved.high).opaque();
  V before = V::loadUnits(kInterleaved.before).opaque();
};

// Writes the UTF-8 of 32 units below U+0800, each made in its 16-bit lane and packed; "longer"
// has bit i set for unit i if it takes two bytes, and tells which bytes are kept, spread by the
// bit deposit.
template <typename V>
M3U2PLP_COMPRESS_OP char* putUpToTwoCompressed(const CompressConstants<V>& k, char* out, V unit,
                                               typename V::Mask longer) {
  const V two = (unit.bitFields(k.twoFrom) & k.twoBits) | k.twoMarks;
  const V bytes = selectUnits(longer, two, unit);
  const std::uint64_t keep = _pdep_u64(longer.bits(), 0xAAAAAAAAAAAAAAAA) | 0x5555555555555555;
  bytes.compress({keep}).store(out);
  return out + __builtin_popcountll(keep);
}

// Writes the UTF-8 of 32 units of any script at "out", of those "wanted" (four bits a unit, the
// first 16 units' in "wantedLow", the others' in "wantedHigh"). "longer" and "longest" have bit i
// set for unit i if it is above U+007F and above U+07FF; none is a surrogate unless "withPairs",
// and then "highs" and "lows" tell each half of a pair, whose high half is right before its low
// half, the last unit perhaps a high half not wanted. Each unit's first two bytes are made in its
// 16-bit lane (those of a pair, two in each half's), a third in a second vector, and the two
// placed in a 32-bit lane a unit, whose bytes of UTF-8 are packed, 16 units at a time (measured
// against making each 16 units' bytes in 32-bit lanes, on runs of 16,384 units held in the cache:
// blocks of CJK and ASCII take 0.67 of the time, blocks each with a pair 0.73). The units are
// taken in their order, so that the masks of the block's classification serve here too.
template <bool withPairs, typename V>
M3U2PLP_COMPRESS_OP char* putCompressed(const CompressConstants<V>& k, char* out, V unit,
                                        typename V::Mask longer, typename V::Mask longest,
                                        std::uint64_t highs, std::uint64_t lows,
                                        std::uint64_t wantedLow, std::uint64_t wantedHigh) {
  using Mask = typename V::Mask;
  const V two = (unit.bitFields(k.twoFrom) & k.twoBits) | k.twoMarks;
  const V three = (unit.bitFields(k.threeFrom) & k.threeBits) | k.threeMarks;
  V first = selectUnits(longest, three, selectUnits(longer, two, unit));
  std::uint64_t threes = longest.bits();
  if (withPairs) {
    threes &= ~(highs | lows);
    // The code point's bits 10 to 20 are the high half's low ten bits plus 0x40, which are bits 0
    // to 10 of the high half plus 0x40, as its bit 10 is 0; its bits 0 to 9 come from the low
    // half, with two of the high half's, which is the unit before it.
    const V top = addUnits(unit, k.plane);
    const V high = (top.bitFields(k.highFrom) & k.highBits) | k.highMarks;
    const V fromHigh =
        (unit.unitsFrom(k.before, Mask{~std::uint64_t{1}}).shiftUnitsLeft(4) & k.lowFromHigh) |
        k.lowMarks;
    const V low = (unit.bitFields(k.twoFrom) & k.threeBits) | fromHigh;
    first = selectUnits(Mask{lows}, low, selectUnits(Mask{highs}, high, first));
  }
  // A unit's third byte, kept only where it has one.
  const V last = (unit & k.lastBits) | k.lastMarks;
  // A lane's first byte is always one of its character (a NUL too), its second where the unit is
  // above ASCII, its third where it takes three bytes.
  const std::uint64_t more = longer.bits();
  const V lowHalf = unitsOfBoth(first, k.lowOrder, last);
  const std::uint64_t keepLow = (_pdep_u64(more, 0x2222222222222222) |
                                 _pdep_u64(threes, 0x4444444444444444) | 0x1111111111111111) &
                                wantedLow;
  lowHalf.compress({keepLow}).store(out);
  out += __builtin_popcountll(keepLow);
  if (wantedHigh == 0) return out;
  const V highHalf = unitsOfBoth(first, k.highOrder, last);
  const std::uint64_t keepHigh =
      (_pdep_u64(more >> 16, 0x2222222222222222) | _pdep_u64(threes >> 16, 0x4444444444444444) |
       0x1111111111111111) &
      wantedHigh;
  highHalf.compress({keepHigh}).store(out);
  return out + __builtin_popcountll(keepHigh);
}

// Converts the 32-unit blocks of the "count" units at "units" from unit "i" on, as
// utf16ToUtf8CompressedOf says, and returns where it stopped: before fewer than 32 units, or at
// a surrogate that is not in a pair. A block is told by the compares whose masks then make its
// bytes and tell which to keep, in the units' order; whether it holds a surrogate by one compare,
// the halves of its pairs only where it does (measured against units put in the order of their
// lanes first, compared again there and their bytes kept where not 0, on 64 KiB of the
// benchmark's names in several scripts held in the cache: 0.84 of the time; blocks of Greek and
// ASCII 0.82, of CJK and ASCII 0.71, each with a pair 1.02).
template <typename V>
M3U2PLP_COMPRESS_OP utf16::Converted putBlocks(const char* units, std::size_t count,
                                               bool littleEndian, std::size_t i, char* out) {
  using Mask = typename V::Mask;
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  const CompressConstants<V> k;
  while (count - i >= 32) {
    V block = V::load(units + 2 * i);
    if (!littleEndian) block = block.swapUnitBytes();
    const Mask longer = unitsAbove(block, k.lastAscii);
    if (!longer.any()) {
      block.storeNarrowed(out);
      out += 32;
      i += 32;
      continue;
    }
    const Mask longest = unitsAbove(block, k.lastOfTwo);
    if (!longest.any()) {
      out = putUpToTwoCompressed(k, out, block, longer);
      i += 32;
      continue;
    }
    if (!unitsEqual(block & k.aboveTwo, k.high).any()) {
      out = putCompressed<false>(k, out, block, longer, longest, 0, 0, kAll, kAll);
      i += 32;
      continue;
    }
    const V halves = block & k.halfMask;
    const std::uint64_t highs = unitsEqual(halves, k.high).bits();
    const std::uint64_t lows = unitsEqual(halves, k.low).bits();
    const std::uint64_t paired = highs & 0x7FFFFFFF;
    if (lows == paired << 1) {
      const bool last = paired != highs;  // the high half of a pair that the next block ends
      out = putCompressed<true>(k, out, block, longer, longest, paired, lows, kAll,
                                last ? (std::uint64_t{1} << 60) - 1 : kAll);
      // A branch, not a conditional add: the next block's load would wait for this block's
      // classification, each block's in turn (measured on 64 KiB of the benchmark's names in
      // several scripts held in the cache: 0.97 of the time; blocks each with a pair, 0.90).
      if (__builtin_expect(last, false)) {
        asm volatile("");  // kept a branch
        i += 31;
        continue;
      }
      i += 32;
      continue;
    }
    // The units before the first surrogate, then the pair it begins, if it does.
    const int before = __builtin_ctzll(highs | lows);
    if (before >= 16) {
      out = putCompressed<false>(k, out, block, longer, longest, 0, 0, kAll,
                                 (std::uint64_t{1} << 4 * (before - 16)) - 1);
    } else {
      out = putCompressed<false>(k, out, block, longer, longest, 0, 0,
                                 (std::uint64_t{1} << 4 * before) - 1, 0);
    }
    i += static_cast<std::size_t>(before);
    if (!putPair(units + 2 * i, count - i, littleEndian, out)) break;
    i += 2;
  }
  return {i, out};
}

// UTF-16 into UTF-8 32 units at a time, over a wrapper V of 64 bytes with a byte compress: 32
// units of ASCII narrowed at once, 32 below U+0800 made in their 16-bit lanes and packed at once,
// else as putCompressed makes them, a pair's high half that ends the 32 left for the next. Where
// a surrogate is not in a pair, the units before it, then the pair it begins, if it does, one unit
// pair at a time. Fewer than 32 units are left to the 16-unit form, over V::Half, which stops at
// once at a surrogate not in a pair. Blocks of ASCII before any other are narrowed before the
// constants of the others are made, which a text all of ASCII never needs (measured on
// the benchmark's ASCII names, 64 KiB at a time: 0.72 of the time of making them first).
template <typename V>
M3U2PLP_COMPRESS_OP utf16::Converted utf16ToUtf8CompressedOf(const char* units, std::size_t count,
                                                             bool littleEndian, char* out) {
  static_assert(V::kSize == 64, "32 units, in two halves of 16");
  std::size_t i = 0;
  for (; count - i >= 32; i += 32, out += 32) {
    V block = V::load(units + 2 * i);
    if (!littleEndian) block = block.swapUnitBytes();
    if (intersects(block, V::splat16(0xFF80))) {
      const utf16::Converted blocks = putBlocks<V>(units, count, littleEndian, i, out);
      i = blocks.units;
      out = blocks.end;
      break;
    }
    block.storeNarrowed(out);
  }
  const utf16::Converted rest =
      utf16ToUtf8Of<typename V::Half>(units + 2 * i, count - i, littleEndian, out);
  return {i + rest.units, rest.end};
}

#endif

}  // namespace
}  // namespace scan
