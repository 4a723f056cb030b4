// The scans with SSE2, 16 bytes at a time.

#if defined(__SSE2__)

#include "text/code_page.h"
#include "text/scan_generic.h"
#include "text/scan_implementations.h"
#include "text/simd_sse2.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace scan {

// Without a byte shuffle, as with SSE2 alone, packing the units of a window of UTF-8 costs more
// than the plain form saves: UTF-8 and UTF-16 are converted here with their runs of ASCII widened
// or narrowed in bulk, the other characters one at a time.
const Implementation kSse2Scans =
    implementationOf<Bytes16>("sse2", utf8::detail::toUtf16Short, utf16::detail::toUtf8Ascii);

// The scans called for each name and line, mostly of a few dozen bytes, are these forms on every
// processor, which every x86-64 one runs: called directly, they are inlined into their callers.
// Through the table they cost 1.4 times as much on a playlist of short names, and wider lanes
// gain nothing on runs this short: with the reader's and the writer's loops built for AVX-512 and
// these scans inlined there over 64-byte lanes (all of them, or the last separator's search
// alone, or with a name of up to 32 bytes widened by one masked load and one masked store),
// playlists of short lines were converted in memory in 0.97 to 1.06 of the time, the medians of
// paired runs, none a gain beyond their noise. The writer's loop is built for AVX-512 all the same
// where the processor has the 64-byte lane of UTF-8 (plp/plp_writer_avx512.cpp): a name beyond
// ASCII is converted there from the load that found it so, with no call between; and so is the
// reader's loop over the lines that the marks decide (m3u/m3u_reader_avx512.cpp), now a loop of
// its own that calls nothing, where a line's last separator among its last 64 bytes is found by
// one load.
const char* findLineEnd(const char* begin, const char* end) {
  return findLineEndOf<Bytes16>(begin, end);
}

// The blanks at the ends of a line, where it begins with one, are a few bytes: 16 are looked at a
// time, where a loop byte by byte took 0.07 of the instructions of converting a playlist with
// blanks at both ends of every line.
const char* skipBlanks(const char* begin, const char* end) {
  return skipBlanksOf<Bytes16>(begin, end);
}

const char* trimBlanks(const char* begin, const char* end) {
  return trimBlanksOf<Bytes16>(begin, end);
}

// A line's last separator is most often within a few lanes of its end; the search past those, for
// a long name, is handed to the best form (measured: lines of 10 KB with a 4,000-byte name are
// converted in memory in 0.89 of the time; the other shapes within 2% either way).
const char* lastSeparator(const char* begin, const char* end) {
  constexpr std::size_t kNear = 64;
  if (static_cast<std::size_t>(end - begin) <= kNear) return lastSeparatorOf<Bytes16>(begin, end);
  if (const char* separator = lastSeparatorOf<Bytes16>(end - kNear, end)) return separator;
  return active().lastSeparator(begin, end - kNear);
}

// The kernel of the sse2 table, which the tests hold equal to the plain one; the caller's loop
// calls nothing where this is inlined.
const char* lastSeparatorShort(const char* begin, const char* end) {
  return lastSeparatorOf<Bytes16>(begin, end);
}

const char* lastSeparatorWithin(const char* begin, const char* end) {
  return lastSeparatorWithinOf<Bytes16>(begin, end);
}

std::size_t copyToPercent(char* out, const char* begin, const char* end) {
  return copyToPercentOf<Bytes16>(out, begin, end);
}

ComponentMarks lastComponentMarks(const char* begin, const char* end) {
  return lastComponentMarksOf<Bytes16>(begin, end);
}

bool isAscii(const char* begin, const char* end) { return isAsciiOf<Bytes16>(begin, end); }

char* widen(char* out, const char* begin, const char* end) {
  return widenOf<Bytes16>(out, begin, end);
}

char* widenIfAscii(char* out, const char* begin, const char* end) {
  return widenIfAsciiOf<Bytes16>(out, begin, end);
}

std::size_t widenAscii(char* out, const char* begin, const char* end) {
  return widenAsciiOf<Bytes16>(out, begin, end);
}

std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out) {
  return narrowAsciiOf<Bytes16>(units, count, littleEndian, out);
}

// The scans of UTF-16 lines, called for each line and name, are these forms too.
const char* lastSeparator16(const char* begin, const char* end) {
  return lastSeparator16Of<Bytes16>(begin, end);
}

std::size_t utf8Size16(const char* begin, const char* end) {
  return utf8Size16Of<Bytes16>(begin, end);
}

unsigned specials16(const char* begin, const char* end) {
  return specials16Of<Bytes16>(begin, end);
}

bool pairedSurrogates16(const char* begin, const char* end) {
  return pairedSurrogates16Of<Bytes16>(begin, end);
}

}  // namespace scan

// Names in a code page are decoded one at a time, as the scans above are: this form directly.
char* decodeWindows1252(std::string_view name, char* out) {
  return scan::decodeWindows1252Of<scan::Bytes16>(name, out);
}

#endif
