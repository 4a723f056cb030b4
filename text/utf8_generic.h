#pragma once

// UTF-8 into UTF-16 (utf8::toUtf16 says what it gives), 16 bytes at a time, written over the
// vector wrapper Bytes16: it needs its byte shuffle and blend, so it is built only in the files
// compiled for AVX2. Internal linkage, as the wrappers.
//
// Each window of the text is checked whole with masks of its bytes; its characters of one to
// three bytes are decoded in 16-bit lanes, one lane for each byte as if it led a character; and
// the lanes of the bytes that do lead one are packed with a byte shuffle. A character of four
// bytes is decoded by the plain form.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace scan {
namespace {

// The shuffles that pack the 16-bit lanes named by 8 bits to the front, and how many there are.
struct Packs {
  alignas(16) std::uint8_t shuffle[256][16];
  std::uint8_t count[256];
};
constexpr Packs packs() {
  Packs packs{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    unsigned count = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((bits >> lane & 1) == 0) continue;
      packs.shuffle[bits][2 * count] = static_cast<std::uint8_t>(2 * lane);
      packs.shuffle[bits][2 * count + 1] = static_cast<std::uint8_t>(2 * lane + 1);
      ++count;
    }
    for (unsigned at = 2 * count; at < 16; ++at) packs.shuffle[bits][at] = 0x80;
    packs.count[bits] = static_cast<std::uint8_t>(count);
  }
  return packs;
}
constexpr Packs kPacks = packs();

// Every byte c, for the compares of bytes as signed ones: a byte of 0x80 or above is below
// every ASCII one.
template <typename V>
[[gnu::always_inline]] inline V splatByte(unsigned char c) {
  return V::splat(static_cast<char>(c));
}

// The unit of the character that each of 8 bytes would lead, in 16-bit lanes: "lead" holds the
// bytes, "second" and "third" the ones after each. Meaningless in the lanes of other bytes.
template <typename V>
[[gnu::always_inline]] inline V unitsLed(V lead, V second, V third) {
  const V low6 = V::splat16(0x3F);
  const V next = second & low6;
  const V two = (lead & V::splat16(0x1F)).shiftUnitsLeft(6) | next;
  const V three = (lead.shiftUnitsLeft(12) | next.shiftUnitsLeft(6)) | (third & low6);
  const V isAscii = unitsGreater(V::splat16(0x80), lead);
  const V isThree = unitsGreater(lead, V::splat16(0xDF));
  return select(isAscii, lead, select(isThree, three, two));
}

// The "left" bytes at "at", fewer than 16, followed by NULs; reads none past them.
template <typename V>
[[gnu::always_inline]] inline V loadShort(const char* at, std::size_t left) {
  // Two reads of 8 (or 4) bytes, the second ending with the text, shifted down over the first.
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  if (left >= 8) {
    std::memcpy(&low, at, 8);
    if (left > 8) {
      std::memcpy(&high, at + left - 8, 8);
      high >>= 8 * (16 - left);
    }
  } else if (left >= 4) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, at, 4);
    std::memcpy(&last, at + left - 4, 4);
    low = first | (left > 4 ? std::uint64_t{last >> 8 * (8 - left)} << 32 : 0);
  } else {
    for (std::size_t i = 0; i < left; ++i) {
      low |= std::uint64_t{static_cast<unsigned char>(at[i])} << 8 * i;
    }
  }
  return V::fromWords(low, high);
}

template <typename V>
char* utf8ToUtf16Of(char* out, const char* begin, const char* end) {
  static_assert(V::kSize == 16, "windows of 16 bytes, in 16-bit lanes of 8");
  const char* at = begin;
  while (at != end) {
    // A window of 16 bytes, whose characters led from bytes "first" to "last" are decoded: the
    // first 14 where 16 bytes are left, whose characters end within the window; else the last
    // bytes of the text, in the window that ends with it, or, of a short text, padded with NULs.
    const auto left = static_cast<std::size_t>(end - at);
    V bytes;
    unsigned first = 0;
    unsigned last = 14;
    if (left >= 16) {
      bytes = V::load(at);
      if (bytes.bits() == 0) {
        bytes.storeUnits(out);
        out += 32;
        at += 16;
        continue;
      }
    } else if (end - begin >= 16) {
      bytes = V::load(end - 16);
      first = static_cast<unsigned>(16 - left);
      last = 16;
    } else {
      bytes = loadShort<V>(at, left);
      last = static_cast<unsigned>(left);
    }

    // A lead byte of 4 (or a byte that leads nothing, F5 to FF) ends the stretch decoded here.
    const V belowF0 = lessSigned(bytes, splatByte<V>(0xF0));
    const auto high = static_cast<unsigned>(bytes.bits());
    const unsigned four = high & ~static_cast<unsigned>(belowF0.bits()) & ~((1u << first) - 1);
    if (four != 0) {
      const auto firstFour = static_cast<unsigned>(__builtin_ctz(four));
      if (firstFour < last) last = firstFour;
    }
    if (last == first) {
      if (left < 4) return nullptr;
      out = utf8::plain::toUtf16(out, at, at + 4);
      if (out == nullptr) return nullptr;
      at += 4;
      continue;
    }

    // Each lead byte is followed by as many bytes 80 to BF as its character needs, within the
    // window, and no other byte is one of those; the second byte is in range after E0 and ED; C0
    // and C1 lead nothing.
    const unsigned within = ((1u << last) - 1) & ~((1u << first) - 1);
    const V aboveBF = greaterSigned(bytes, splatByte<V>(0xBF));
    const auto continuation = static_cast<unsigned>(lessSigned(bytes, splatByte<V>(0xC0)).bits());
    const auto leadsTwoOrThree = static_cast<unsigned>((aboveBF & belowF0).bits()) & within;
    const auto leadsThree =
        static_cast<unsigned>((greaterSigned(bytes, splatByte<V>(0xDF)) & belowF0).bits()) & within;
    const unsigned due = leadsTwoOrThree << 1 | leadsThree << 2;
    const V second = shiftBytesDown<1>(bytes);
    const V secondBelowA0 = lessSigned(second, splatByte<V>(0xA0));
    const V wrong = (aboveBF & lessSigned(bytes, splatByte<V>(0xC2))) |
                    ((bytes == splatByte<V>(0xE0)) & secondBelowA0) |
                    andNot(bytes == splatByte<V>(0xED), secondBelowA0);
    if ((due & ~continuation) | (continuation & ~due & within) |
        (static_cast<unsigned>(wrong.bits()) & within)) {
      return nullptr;
    }

    // The lanes of lead bytes, packed, the first 8 lanes and then the others.
    const V third = shiftBytesDown<2>(bytes);
    const unsigned kept = ~continuation & within;
    const unsigned low = kept & 0xFF;
    const unsigned rest = kept >> 8;
    const V lowUnits = unitsLed(bytes.unitsOfLow(), second.unitsOfLow(), third.unitsOfLow());
    const V highUnits = unitsLed(bytes.unitsOfHigh(), second.unitsOfHigh(), third.unitsOfHigh());
    shuffle(lowUnits, V::load(reinterpret_cast<const char*>(kPacks.shuffle[low]))).store(out);
    out += 2 * kPacks.count[low];
    shuffle(highUnits, V::load(reinterpret_cast<const char*>(kPacks.shuffle[rest]))).store(out);
    out += 2 * kPacks.count[rest];
    // The bytes of the last characters that lie past "last".
    at += last - first + (due >> last & 1) + (due >> (last + 1) & 1);
  }
  return out;
}

}  // namespace
}  // namespace scan
