/*
 * Decodes UTF-16 of either byte order into UTF-8. The run converters stop at a surrogate that is
 * not half of a pair and report how far they got; toUtf8Replacing calls them again and again,
 * deals itself with the unit that stopped them, and carries a trailing high half to its next call
 * in "waiting".
 */
#include "text/utf16.h"

#include "text/scan.h"
#include "text/utf8.h"

namespace utf16 {

namespace {

char16_t unitAt(const char* units, std::size_t i, bool littleEndian) {
  const auto first = static_cast<unsigned char>(units[2 * i]);
  const auto second = static_cast<unsigned char>(units[2 * i + 1]);
  return static_cast<char16_t>(littleEndian ? first | second << 8 : first << 8 | second);
}

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes the character of the pair of units at "i", if they are one; false if they are not.
bool putPair(const char* units, std::size_t i, std::size_t count, bool littleEndian, char*& out) {
  const char16_t high = unitAt(units, i, littleEndian);
  // A high half in last place is no pair yet: "out" stays unmoved and the caller stops before it.
  if (!isHigh(high) || i + 1 == count) return false;
  const char16_t low = unitAt(units, i + 1, littleEndian);
  if (!isLow(low)) return false;
  // Each half gives 10 bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  out = utf8::encode(out, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (low - 0xDC00));
  return true;
}

}  // namespace

namespace detail {

Converted toUtf8Ascii(const char* units, std::size_t count, bool littleEndian, char* out) {
  std::size_t i = 0;
  for (;;) {
    // Must take at least one unit when the next is ASCII: the inner loop breaks on it without
    // advancing, so a run of 0 there would loop forever.
    const std::size_t run = scan::narrowAscii(units + 2 * i, count - i, littleEndian, out);
    i += run;
    out += run;
    for (; i < count; ++i) {
      const char16_t unit = unitAt(units, i, littleEndian);
      if (unit < 0x80) break;
      if (!isSurrogate(unit)) {
        out = utf8::encode(out, unit);
      } else if (putPair(units, i, count, littleEndian, out)) {
        ++i;
      } else {
        return {i, out};
      }
    }
    if (i == count) return {i, out};
  }
}

}  // namespace detail

namespace plain {

Converted toUtf8(const char* units, std::size_t count, bool littleEndian, char* out) {
  std::size_t i = 0;
  for (; i < count; ++i) {
    const char16_t unit = unitAt(units, i, littleEndian);
    if (!isSurrogate(unit)) {
      out = utf8::encode(out, unit);
    } else if (putPair(units, i, count, littleEndian, out)) {
      ++i;
    } else {
      break;
    }
  }
  return {i, out};
}

}  // namespace plain

char* toUtf8Replacing(const char* units, std::size_t count, bool littleEndian, char* out,
                      char16_t& waiting) {
  constexpr char32_t kReplacement = 0xFFFD;
  for (std::size_t i = 0; i < count; ++i) {
    // With a high half waiting, the next unit has to be looked at alone first, as it may be its
    // low half.
    if (waiting == 0) {  // the units up to the next surrogate in bulk
      const Converted run = toUtf8(units + 2 * i, count - i, littleEndian, out);
      out = run.end;
      i += run.units;
      if (i == count) break;
    }
    const char16_t unit = unitAt(units, i, littleEndian);
    if (waiting != 0) {
      const char16_t high = waiting;
      waiting = 0;
      if (isLow(unit)) {
        out = utf8::encode(out, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // The waiting half is replaced, but this unit is still handled below: D800 then 0041 gives
      // U+FFFD and "A".
      out = utf8::encode(out, kReplacement);
    }
    if (isHigh(unit)) {
      waiting = unit;
    } else {
      out = utf8::encode(out, isLow(unit) ? kReplacement : unit);
    }
  }
  return out;
}

Converted toUtf8(const char* units, std::size_t count, bool littleEndian, char* out) {
  // Looked up on the first call only; later calls reuse the pointer.
  static const scan::Utf16ToUtf8 best = scan::active().utf16ToUtf8;
  return best(units, count, littleEndian, out);
}

}  // namespace utf16
