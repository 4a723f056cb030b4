/*
 * Byte-at-a-time versions of the scans, which mark line ends, find path parts, test and widen
 * ASCII, and measure UTF-16 text. The table at the end offers them to whoever picks an instruction
 * set, and where SSE2 is not targeted they also stand behind the functions called directly. Larger
 * scans are built from smaller ones: a path is cut at its end first, then its last component is
 * searched for percent signs. The functions keep no state between calls, so what they need beyond
 * their range, such as the unit before a line feed, is read from the caller's buffer.
 */
#include <algorithm>
#include <cstdint>

#include "text/code_page.h"
#include "text/scan.h"
#include "text/scan_implementations.h"
#include "text/utf16.h"
#include "text/utf8.h"

// The plain form of every scan: byte by byte, as the functions' contracts in scan.h say. The
// other forms must give what these give, and what the plain codecs give (utf8.cpp, utf16.cpp,
// code_page.cpp).
namespace scan {
namespace plain {

// The result is the number of units copied, so a caller can resume at the unit that stopped the
// loop. With littleEndian false, the bytes 00 41 give high 0 and low 0x41, and 'A' is written.
std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out) {
  std::size_t i = 0;
  for (; i < count; ++i) {
    const auto low = static_cast<unsigned char>(units[2 * i + (littleEndian ? 0 : 1)]);
    const auto high = static_cast<unsigned char>(units[2 * i + (littleEndian ? 1 : 0)]);
    if (high != 0 || low >= 0x80) break;
    out[i] = static_cast<char>(low);
  }
  return i;
}

const char* findLineEnd(const char* begin, const char* end) {
  while (begin < end && *begin != '\r' && *begin != '\n') ++begin;
  return begin;
}

const char* findPathEnd(const char* begin, const char* end) {
  while (begin < end && *begin != '\0' && *begin != '?' && *begin != '#') ++begin;
  return begin;
}

// Offsets in ends are relative to base and lie in [from, to), but the two flags cover whole
// 64-byte words. From 70 to 100, bytes 64 to 127 are all examined, so they must be readable, and a
// '%' at 120 sets special.
Marked markLines(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends) {
  Marked marked;
  for (std::size_t word = from / 64; word * 64 < to; ++word) {
    for (std::size_t at = word * 64; at < word * 64 + 64; ++at) {
      if (base[at] == '\0' || base[at] == '%') marked.special = true;
      if (base[at] == '\x1A') marked.endOfText = true;
    }
  }
  for (std::size_t at = from; at < to; ++at) {
    const char c = base[at];
    // CR LF counts as one end, at the CR: "a\r\n\nb" gives 1 and 3. The byte before from is read
    // too, so a pair split between two calls is not counted twice; at offset 0 the signed index
    // reaches base[-1], which must exist.
    const bool afterCr = base[static_cast<std::ptrdiff_t>(at) - 1] == '\r';
    if (c == '\r' || (c == '\n' && !afterCr)) ends[marked.ends++] = static_cast<std::uint32_t>(at);
  }
  return marked;
}

const char* skipBlanks(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  return begin;
}

const char* trimBlanks(const char* begin, const char* end) {
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  return end;
}

// Nothing found, or an empty range, gives nullptr, unlike the forward scans, which give end.
const char* lastSeparator(const char* begin, const char* end) {
  while (end != begin) {
    --end;
    if (*end == '\\' || *end == '/') return end;
  }
  return nullptr;
}

// lastSeparator reads nothing outside [begin, end) already.
const char* lastSeparatorWithin(const char* begin, const char* end) {
  return lastSeparator(begin, end);
}

// The count excludes the '%', which is not copied.
std::size_t copyToPercent(char* out, const char* begin, const char* end) {
  const char* at = begin;
  for (; at < end && *at != '%'; ++at) *out++ = *at;
  return static_cast<std::size_t>(at - begin);
}

// Bit i of percents stands for start[i]: "a/b%20c" gives start at 'b' and percents 2. A component
// over 64 bytes does not fit the mask and gets 0, so 0 means no '%' only for shorter ones.
ComponentMarks lastComponentMarks(const char* begin, const char* end) {
  const char* const separator = lastSeparator(begin, end);
  const char* const start = separator != nullptr ? separator + 1 : begin;
  std::uint64_t percents = 0;
  if (end - start <= 64) {
    for (std::size_t i = 0; start + i < end; ++i) {
      if (start[i] == '%') percents |= std::uint64_t{1} << i;
    }
  }
  return {start, percents};
}

// Searching only up to stop keeps separators in a query or fragment out: in "a/b?c/d" the last
// component is "b".
PathMarks pathMarks(const char* begin, const char* end) {
  const char* const stop = findPathEnd(begin, end);
  return {stop, lastComponentMarks(begin, stop)};
}

bool isAscii(const char* begin, const char* end) {
  for (; begin < end; ++begin) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // as ASCII.
    if (static_cast<unsigned char>(*begin) >= 0x80) return false;
  }
  return true;
}

char* widen(char* out, const char* begin, const char* end) {
  for (; begin < end; ++begin) {
    *out++ = *begin;
    *out++ = '\0';
  }
  return out;
}

// An empty range gives out, not nullptr, so nullptr always means a byte beyond ASCII.
char* widenIfAscii(char* out, const char* begin, const char* end) {
  return isAscii(begin, end) ? widen(out, begin, end) : nullptr;
}

// The count is of bytes read; twice as many are written.
std::size_t widenAscii(char* out, const char* begin, const char* end) {
  const char* at = begin;
  for (; at < end && static_cast<unsigned char>(*at) < 0x80; ++at) {
    *out++ = *at;
    *out++ = '\0';
  }
  return static_cast<std::size_t>(at - begin);
}

// Reads a little-endian unit at any alignment; the casts keep a high byte from being sign-extended
// over the other bits.
unsigned unitAt(const char* at) {
  return static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8;
}

namespace {
bool isSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
}  // namespace

// Offsets, both taken and recorded, are in bytes, not units. Unlike in markLines, endOfText is set
// only by units within [from, to).
Marked16 markLines16(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends,
                     std::uint32_t* specials) {
  Marked16 marked;
  for (std::size_t at = from; at < to; at += 2) {
    const unsigned unit = unitAt(base + at);
    if (unit == '\r' || (unit == '\n' && unitAt(base + at - 2) != '\r')) {
      ends[marked.ends++] = static_cast<std::uint32_t>(at);
    }
    if (unit == 0 || unit == '%' || isSurrogate(unit)) {
      specials[marked.specials++] = static_cast<std::uint32_t>(at);
    }
    if (unit == 0x1A) marked.endOfText = true;
  }
  return marked;
}

// The range must hold whole units, since the loop stops only when end meets begin exactly.
// Comparing whole units keeps U+2F00, whose high byte is '/', from matching.
const char* lastSeparator16(const char* begin, const char* end) {
  while (end != begin) {
    end -= 2;
    if (unitAt(end) == '\\' || unitAt(end) == '/') return end;
  }
  return nullptr;
}

std::size_t utf8Size16(const char* begin, const char* end) {
  std::size_t size = 0;
  for (; begin != end; begin += 2) {
    const unsigned unit = unitAt(begin);
    // Each surrogate counts 2, so a pair makes the 4 bytes of its character. 'a', U+00E9 and
    // U+20AC give 1 + 2 + 3 = 6.
    size += unit < 0x80 ? 1 : unit < 0x800 || isSurrogate(unit) ? 2 : 3;
  }
  return size;
}

unsigned specials16(const char* begin, const char* end) {
  unsigned found = 0;
  for (; begin != end; begin += 2) {
    const unsigned unit = unitAt(begin);
    if (unit == 0 || unit == '%') found |= kNulOrPercent;
    if (isSurrogate(unit)) found |= kSurrogate;
  }
  return found;
}

bool pairedSurrogates16(const char* begin, const char* end) {
  for (; begin != end; begin += 2) {
    const unsigned unit = unitAt(begin);
    if (!isSurrogate(unit)) continue;
    // A low surrogate met here has no high one before it. The length is tested before the next
    // unit is read, so a high one at the end fails without reading past it.
    if (unit >= 0xDC00 || end - begin < 4 || unitAt(begin + 2) < 0xDC00 ||
        unitAt(begin + 2) > 0xDFFF) {
      return false;
    }
    // Steps over the low half, which the next turn would otherwise take for a lone one.
    begin += 2;
  }
  return true;
}

}  // namespace plain

// Entries match members by position, and several share a signature, so two swapped scans would
// still compile.
const Implementation kPlainScans = {"plain",
                                    plain::findLineEnd,
                                    plain::markLines,
                                    plain::skipBlanks,
                                    plain::trimBlanks,
                                    plain::lastSeparator,
                                    plain::lastSeparatorWithin,
                                    plain::lastSeparator,
                                    plain::copyToPercent,
                                    plain::lastComponentMarks,
                                    plain::pathMarks,
                                    plain::isAscii,
                                    plain::widen,
                                    plain::widenIfAscii,
                                    plain::widenAscii,
                                    plain::narrowAscii,
                                    utf8::plain::toUtf16,
                                    nullptr,
                                    nullptr,
                                    utf16::plain::toUtf8,
                                    codePage::plain::decodeWindows1252,
                                    plain::markLines16,
                                    plain::lastSeparator16,
                                    plain::utf8Size16,
                                    plain::specials16,
                                    plain::pairedSurrogates16};

#if !defined(__SSE2__)
// Without vector instructions, the scans called for each name and line are the plain ones (as
// scan_sse2.cpp says, these are not called through the table).
const char* findLineEnd(const char* begin, const char* end) {
  return plain::findLineEnd(begin, end);
}
// The opposite conditions on __SSE2__ here and in scan_sse2.cpp leave one set of these
// definitions; a scan added to one needs its twin in the other.
const char* skipBlanks(const char* begin, const char* end) { return plain::skipBlanks(begin, end); }
const char* trimBlanks(const char* begin, const char* end) { return plain::trimBlanks(begin, end); }
const char* lastSeparator(const char* begin, const char* end) {
  return plain::lastSeparator(begin, end);
}
// The plain search has no length limit, so it serves short ranges unchanged.
const char* lastSeparatorShort(const char* begin, const char* end) {
  return plain::lastSeparator(begin, end);
}
const char* lastSeparatorWithin(const char* begin, const char* end) {
  return plain::lastSeparatorWithin(begin, end);
}
std::size_t copyToPercent(char* out, const char* begin, const char* end) {
  return plain::copyToPercent(out, begin, end);
}
ComponentMarks lastComponentMarks(const char* begin, const char* end) {
  return plain::lastComponentMarks(begin, end);
}
bool isAscii(const char* begin, const char* end) { return plain::isAscii(begin, end); }
char* widen(char* out, const char* begin, const char* end) { return plain::widen(out, begin, end); }
char* widenIfAscii(char* out, const char* begin, const char* end) {
  return plain::widenIfAscii(out, begin, end);
}
std::size_t widenAscii(char* out, const char* begin, const char* end) {
  return plain::widenAscii(out, begin, end);
}
std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out) {
  return plain::narrowAscii(units, count, littleEndian, out);
}
// Unlike narrowAscii, the UTF-16 scans from here on take no byte order: their units must be
// little-endian.
const char* lastSeparator16(const char* begin, const char* end) {
  return plain::lastSeparator16(begin, end);
}
std::size_t utf8Size16(const char* begin, const char* end) { return plain::utf8Size16(begin, end); }
unsigned specials16(const char* begin, const char* end) { return plain::specials16(begin, end); }
bool pairedSurrogates16(const char* begin, const char* end) {
  return plain::pairedSurrogates16(begin, end);
}
#endif

}  // namespace scan
