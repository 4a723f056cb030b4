#pragma once

#include <cstddef>

// The byte loops that the reader and the writer spend their time in. Each has a plain twin
// beside it that the tests and the fuzzer hold it equal to. The fast ones work 16 bytes at a
// time with SSE2, which every x86-64 processor has; elsewhere they are the plain ones.
namespace scan {

// The first CR or LF in [begin, end), or "end".
const char* findLineEnd(const char* begin, const char* end);

// What one pass over a line finds, up to its end.
struct Line {
  const char* end = nullptr;            // the first CR or LF, or the end of the bytes given
  const char* lastSeparator = nullptr;  // the last '\' or '/' before "end", or nullptr
  bool special = false;                 // a NUL or a '%' lies before "end"
};

// Scans [begin, end) once for the end of its first line, its last separator and its special
// bytes.
Line scanLine(const char* begin, const char* end);

// Whether every byte of [begin, end) is below 0x80.
bool isAscii(const char* begin, const char* end);

// Writes each byte of [begin, end) at "out" as the 16-bit little-endian unit of the same value;
// returns the end of what it wrote.
char* widen(char* out, const char* begin, const char* end);

// Of the "count" 16-bit units at "units" (low byte first where "littleEndian"), narrows those
// before the first one above 0x7F to one byte each at "out"; returns how many it narrowed.
std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out);

namespace plain {
std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out);
const char* findLineEnd(const char* begin, const char* end);
Line scanLine(const char* begin, const char* end);
bool isAscii(const char* begin, const char* end);
char* widen(char* out, const char* begin, const char* end);
}  // namespace plain

}  // namespace scan
