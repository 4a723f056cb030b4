#pragma once

#include <cstddef>

// UTF-16 into UTF-8 a run at a time: what the reader makes of a UTF-16 playlist. Each form has
// the plain one as its twin, which the tests and the fuzzer hold it equal to: one that narrows
// runs of ASCII 8 units at a time with SSE2, which every x86-64 processor has, and one that
// converts 16 units at a time, of any script, with AVX2, where the processor has it, and one
// that converts 32 at a time with AVX-512 where it also has AVX512_VBMI and AVX512_VBMI2 (a
// bit-field select and a byte compress);
// the best is chosen once, with the scans (text/scan.h).
namespace utf16 {

// How far past the UTF-8 that it may give at most a form may write.
constexpr std::size_t kOverwrite = 16;

// What a run gave: how many units it read, and the end of the UTF-8 it wrote.
struct Converted {
  std::size_t units;
  char* end;
};

// Of the "count" 16-bit units at "units" (low byte first where "littleEndian"), writes those
// before the first surrogate (D800 to DFFF) that is not the high half of a pair among them at
// "out" as UTF-8, each character in its shortest form, a pair as the one character it stands
// for. May write past what it gives, but not past out + 3 count + kOverwrite.
Converted toUtf8(const char* units, std::size_t count, bool littleEndian, char* out);

// Writes the "count" units at "units" at "out" as UTF-8, each surrogate that is not one half of a
// pair as U+FFFD, and returns the end of what it wrote: the decode of a stream of units, of which
// these are the next. "waiting" holds the high half that the units before ended with, or 0: it is
// paired with a low half at the start, else written as U+FFFD; a high half that these end with is
// left in it, not written. Writes at most 3 count + 3 + kOverwrite bytes.
char* toUtf8Replacing(const char* units, std::size_t count, bool littleEndian, char* out,
                      char16_t& waiting);

// The forms of toUtf8, each in the table of scan::implementations() (the AVX2 and AVX-512 ones
// written over the vector wrapper, text/utf16_generic.h); toUtf8 calls that of scan::active().
namespace plain {
Converted toUtf8(const char* units, std::size_t count, bool littleEndian, char* out);
}  // namespace plain

namespace detail {
// Runs of ASCII narrowed 8 units at a time (scan::narrowAscii), the other units one at a time.
Converted toUtf8Ascii(const char* units, std::size_t count, bool littleEndian, char* out);
}  // namespace detail

}  // namespace utf16
